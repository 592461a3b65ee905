#pragma once

#include "capture/CaptureRules.h"

#include <cstdint>
#include <functional>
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
    Rested,        // the browser was busy, a session is set, or the loader is still being asked
    Captured,      // the game page was found and its session handed to the engine
    Forwarded,     // the forum page was found and the browser sent on to the game
    NothingFound,  // the first-login text is shown
    Fetching,      // the game page was found and its loader asked; the answer completes the capture
};

// The game page's loader request: where it goes, and the ids that its answer completes.
struct RLoaderRequest {
    std::string szLoaderUrl;
    RSessionIds Ids;
};

// A tick up to the loader request, on the user-interface thread: rests, forwards the browser, shows the
// first-login text, or (Fetching) fills Request with what the game page asks for.
//
// While the engine holds a lost session the first-login text is not shown: the status line then tells of
// the lost session, until a fresh one is captured.
TCheckOutcome ScanForCapture(TBrowserView& Browser, TWindowSide& Window, TGameAction& Engine, RLoaderRequest& Request);

// The loader's answer, from any thread: a GET with the program's client profile and shared cookies, for at
// most the client's read time-out. Throws THttpError when it cannot be fetched or announces an address
// that no command may carry.
RLoaderReply FetchLoader(const std::string& szLoaderUrl);

// The capture with the loader's answer, on the user-interface thread: referer, service address and ids are
// stored as one, then the player's name is asked for. Rested when the engine refuses the ids (the session
// that was lost).
TCheckOutcome ApplyLoaderReply(TGameAction& Engine, const RSessionIds& Ids, const RLoaderReply& Reply);

// One whole tick on the calling (user-interface) thread, the loader's answer waited for: for callers
// without an event loop of their own to wait in. Throws THttpError as FetchLoader does; nothing is stored
// then, so the next tick tries again.
TCheckOutcome CheckCodeTick(TBrowserView& Browser, TWindowSide& Window, TGameAction& Engine);

// The capture timer's tick for a window that must never wait on the network: the loader is asked on a run
// of the engine's, and its answer applied on the user-interface thread when it comes. While it is out,
// ticks rest. An answer that comes after a navigation belongs to a page that is gone and is dropped.
//
// A loader that keeps failing is reported once per streak of failures: LoaderFailed with the first
// failure's reason and the streak's number in the run (1 for the first), LoaderAnswered when it answers
// again.
//
// User-interface thread only. The browser, the window side and the engine must outlive this object; an
// answer that comes after it is gone is dropped.
class TAsyncCheckTick {
  public:
    struct RHooks {
        std::function<void(const std::string& szError, int nStreak)> LoaderFailed;
        std::function<void()> LoaderAnswered;
    };

    TAsyncCheckTick(TBrowserView& Browser, TWindowSide& Window, TGameAction& Engine, RHooks Hooks = {});
    ~TAsyncCheckTick();
    TAsyncCheckTick(const TAsyncCheckTick&) = delete;
    TAsyncCheckTick& operator=(const TAsyncCheckTick&) = delete;

    // Rested while the loader is out; Fetching when this tick asked it.
    TCheckOutcome Tick();
    // The browser began a navigation: an answer still out is for the page that was.
    void Navigated();

    bool Fetching() const { return F_bFetching; }
    // Loader failures in a row, up to now.
    int nFailures() const { return F_nFailures; }

  private:
    struct RShared;
    void Answered(std::uint64_t nGeneration, const RSessionIds& Ids, const RLoaderReply& Reply,
                  const std::string& szError);

    TBrowserView& F_browser;
    TWindowSide& F_window;
    TGameAction& F_engine;
    const RHooks F_hooks;
    const std::shared_ptr<RShared> F_pShared;
    std::uint64_t F_nGeneration = 0;
    bool F_bFetching = false;
    int F_nFailures = 0;
    int F_nStreaks = 0;
};

}  // namespace mossbell
