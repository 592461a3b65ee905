#pragma once

#include "replies/GameRecord.h"

#include <QTableWidget>

namespace mossbell {

// The player's mineral stock at the top of the status panel: nine rows of two fixed mineral names, each
// beside its count. The counts stand in the order of the inventory reply.
class TInventoryPanel final : public QTableWidget {
    Q_OBJECT
  public:
    explicit TInventoryPanel(QWidget* pParent = nullptr);

    // Shows the counts of a good reply; a failed one (ret other than 0) leaves the list as it was.
    void RefreshKuangWuList(const RKuangWuList& KuangWu);

    // The count shown beside mineral nIndex (0..17), as text; the empty text for any other index.
    QString CountText(int nIndex) const;
};

}  // namespace mossbell
