#pragma once

#include "logging/LogContainers.h"
#include "remote/LogRing.h"

#include <QWidget>

#include <string>
#include <string_view>

class QPlainTextEdit;

namespace mossbell {

class TGameAction;

// The engine log's text box over a Qt text widget. Line indexes count the box's lines since it was last
// emptied, as the log output's clear limit expects.
class TPlainTextMemo final : public TLogMemo {
  public:
    explicit TPlainTextMemo(QPlainTextEdit& Edit) : F_edit(Edit) {}

    std::string ClassName() const override { return "TPlainTextMemo"; }
    int AddLine(std::string_view szLine) override;
    void Clear() override;

  private:
    QPlainTextEdit& F_edit;
    int F_nLines = 0;
};

// The operation log page: one read-only text box that the engine's log output writes to. The engine must
// outlive the page, which detaches its text box again when it goes. The last lines stay at hand for the
// status page (Ring()).
//
// At the bottom the box follows the newest line, whatever changes its height (a banner line above it, the
// window's size); scrolled up by the player it stays where it is; Ctrl+End goes to the end and follows again.
class TFrmLog final : public QWidget {
    Q_OBJECT
  public:
    TFrmLog(TGameAction& Engine, QWidget* pParent = nullptr);
    ~TFrmLog() override;

    QPlainTextEdit* const mmoLog;
    const TLogRing& Ring() const { return F_ring; }
    // Whether the box keeps its newest line in sight.
    bool bFollowing() const { return F_bFollow; }

  protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

  private:
    TGameAction& F_engine;
    // Set and cleared only by the player's scrolling, never by the box's own changes of range.
    bool F_bFollow = true;
    TPlainTextMemo F_memo;
    TLogRing F_ring{&F_memo};
};

}  // namespace mossbell
