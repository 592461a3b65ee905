/*
 * Gives the window an icon in the notification area and passes the user's choices there back
 * through two callbacks. The menu's first entry and a double click share one callback, so both
 * toggle the window alike. Menu and icon are freed through their Qt parents.
 */
#include "ui/WindowTray.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <utility>

namespace mossbell {

TWindowTray::TWindowTray(QWidget* pWindow, const QString& szToolTip, std::function<void()> fnToggle,
                         std::function<void()> fnQuit)
    : QObject(pWindow) {
    setObjectName("WindowTray");
    auto* PM = new QMenu(pWindow);
    PM->setObjectName("PM");
    QAction* N1 = PM->addAction("显示 / 隐藏");
    N1->setObjectName("N1");
    PM->addSeparator()->setObjectName("N2");
    QAction* N3 = PM->addAction("退出");
    N3->setObjectName("N3");
    // Copied, not moved: the double click below still needs fnToggle.
    connect(N1, &QAction::triggered, this, fnToggle);
    connect(N3, &QAction::triggered, this, std::move(fnQuit));

    F_pIcon = new QSystemTrayIcon(QIcon(":/mossbell/logo.png"), this);
    F_pIcon->setObjectName("MlTrayIcon");
    F_pIcon->setToolTip(szToolTip);
    F_pIcon->setContextMenu(PM);
    connect(F_pIcon, &QSystemTrayIcon::activated, this,
            [fnToggle = std::move(fnToggle)](QSystemTrayIcon::ActivationReason Reason) {
                if (Reason == QSystemTrayIcon::DoubleClick) {
                    fnToggle();
                }
            });
    // An icon that was never shown stays invisible, and ShowMessage then drops its messages.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        F_pIcon->show();
    }
}

void TWindowTray::ShowMessage(const QString& szTitle, const QString& szText, bool bTrouble) {
    if (F_pIcon->isVisible() && QSystemTrayIcon::supportsMessages()) {
        F_pIcon->showMessage(szTitle, szText, bTrouble ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
    }
}

void TWindowTray::Hide() {
    F_pIcon->hide();
}

}  // namespace mossbell
