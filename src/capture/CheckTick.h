#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace mossbell {

class TDocumentView;
class TGameAction;
class TWindowSide;

// What capture needs of the browser: the browser page implements it over its visible browser.
class TBrowserView {
  public:
    virtual ~TBrowserView() = default;

    virtual bool Busy() const = 0;
    // The current document, or null when there is none. May throw.
    virtual std::shared_ptr<const TDocumentView> CurrentDocument() const = 0;
    virtual void Navigate(const std::string& szUrl) = 0;
};

// The status line while no game page shows: players who have just created their character must log in
// again before the game page carries their session.
inline constexpr std::string_view kFirstLoginText = "首次登陆游戏创建角色后需要重新登陆(刷新)后才可正常启用辅助。";

enum class TCheckOutcome {
    Rested,        // the browser was busy or a session is set
    Captured,      // the game page was found and its session handed to the engine
    Forwarded,     // the forum page was found and the browser sent on to the game
    NothingFound,  // the first-login text is shown
};

// One tick of the capture timer, on the user-interface thread. On the game page it fetches the game
// loader (blocking, with the program's client profile and shared cookies), stores the referer and the
// command-service address, hands the ids to the engine and asks for the player's name.
// Throws THttpError when the loader cannot be fetched; nothing is stored then, so the next tick tries again.
TCheckOutcome CheckCodeTick(TBrowserView& Browser, TWindowSide& Window, TGameAction& Engine);

}  // namespace mossbell
