#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QTabWidget;

namespace mossbell {

// The help page: a hint at the status panel's toggle and three tabs of fixed text (release notes, common
// questions, a beginner's tab with an advert).
class TFrmHelp final : public QWidget {
    Q_OBJECT
  public:
    explicit TFrmHelp(QWidget* pParent = nullptr);

    QLabel* const lbl1;
    QTabWidget* const PC;
    QPlainTextEdit* const mmoVersion;
    QPlainTextEdit* const Memo1;
    QPlainTextEdit* const Memo2;
};

}  // namespace mossbell
