/*
 * Runs the reload and give-up steps for a lost session on single-shot timers that are never
 * cancelled: each carries the number of its recovery and does nothing once Start or End has moved
 * the count on.
 */
#include "ui/SessionRecovery.h"

#include <QTimer>

#include <utility>

namespace mossbell {

TSessionRecovery::TSessionRecovery(RSessionRecovery Schedule, std::function<bool()> fnStillLost,
                                   std::function<void()> fnReload, std::function<void()> fnGiveUp, QObject* pParent)
    : QObject(pParent),
      F_schedule(std::move(Schedule)),
      F_fnStillLost(std::move(fnStillLost)),
      F_fnReload(std::move(fnReload)),
      F_fnGiveUp(std::move(fnGiveUp)) {
    setObjectName("SessionRecovery");
}

void TSessionRecovery::Start() {
    const int nRecovery = ++F_nRecovery;
    const auto Current = [this, nRecovery] { return nRecovery == F_nRecovery && F_fnStillLost(); };
    for (const std::chrono::milliseconds Delay : F_schedule.ReloadAfter) {
        // The context object this makes Qt drop a pending timer when the recovery object is
        // destroyed.
        QTimer::singleShot(Delay, this, [this, Current] {
            if (Current()) {
                F_fnReload();
            }
        });
    }
    QTimer::singleShot(F_schedule.GiveUpAfter, this, [this, Current] {
        if (Current()) {
            F_fnGiveUp();
        }
    });
}

}  // namespace mossbell
