#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace mossbell {

// The window's icon in the notification area: its tooltip, its menu (显示 / 隐藏, 退出), a double click that
// shows or hides the window, and the notices as its messages. Shown where the desktop has a notification
// area.
class TWindowTray final : public QObject {
  public:
    // pWindow owns the tray and its menu. fnToggle shows or hides the window; fnQuit closes it.
    TWindowTray(QWidget* pWindow, const QString& szToolTip, std::function<void()> fnToggle,
                std::function<void()> fnQuit);

    // A message of the tray's, where it is shown and the desktop shows messages: a warning for a trouble,
    // news otherwise.
    void ShowMessage(const QString& szTitle, const QString& szText, bool bTrouble);
    // The program ends: the icon leaves the notification area.
    void Hide();

  private:
    QSystemTrayIcon* F_pIcon = nullptr;
};

}  // namespace mossbell
