// The desktop program as a new user meets it: a real X server (Xvfb) with a window manager (openbox) and a
// panel with a task bar and a tray (tint2), the local world on the address the program opens at start. The
// test looks at the desktop from outside, through the X server, as the user's eyes would: which windows are
// mapped, what the window manager lists and how it places them, and what the window shows.

#include "support/FileText.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// After every C++ header: Xlib's macros (None, Bool, Status) would change their meaning.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace mossbell::test {
namespace {

using namespace std::chrono_literals;

// WebEngine starts slowly on a busy machine; the window manager answers within a moment.
constexpr auto kStartTime = 40s;
constexpr auto kDesktopTime = 10s;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
// The program's built-in start page is the local world on this port.
constexpr char kWorldPort[] = "8090";

// The page host's top left in the window's client area: below the title area, right of the page tool bar.
constexpr int kPageLeft = 201;
constexpr int kPageTop = 56;
// The last of the page tool bar's four buttons, 45 high each: the help page.
constexpr int kHelpButtonX = 100;
constexpr int kHelpButtonY = kPageTop + 3 * 45 + 22;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
}

// Whether done() holds at every look for the whole period.
bool HoldsFor(const std::function<bool()>& done, std::chrono::milliseconds period) {
    return !WaitUntil([&] { return !done(); }, period);
}

std::string InPath(const std::string& szProgram) {
    std::istringstream Path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string szFolder; std::getline(Path, szFolder, ':');) {
        const std::filesystem::path Candidate = std::filesystem::path(szFolder) / szProgram;
        if (access(Candidate.c_str(), X_OK) == 0) {
            return Candidate.string();
        }
    }
    return {};
}

struct RRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Windows come and go while the test looks: a request about one that just went is not an error here.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

// What the X server knows, asked the way a desktop's own tools ask it.
class TXDesktop {
  public:
    explicit TXDesktop(const std::string& szDisplay) : F_pDisplay(XOpenDisplay(szDisplay.c_str())) {
        XSetErrorHandler(IgnoreXErrors);
    }
    ~TXDesktop() {
        if (F_pDisplay) {
            XCloseDisplay(F_pDisplay);
        }
    }
    TXDesktop(const TXDesktop&) = delete;
    TXDesktop& operator=(const TXDesktop&) = delete;

    bool Open() const { return F_pDisplay != nullptr; }
    Window Root() const { return DefaultRootWindow(F_pDisplay); }
    Atom A(const char* szName) const { return XInternAtom(F_pDisplay, szName, False); }

    std::vector<unsigned long> Cardinals(Window w, const char* szProperty) const {
        std::vector<unsigned long> Values;
        Atom Type = None;
        int nFormat = 0;
        unsigned long nItems = 0, nAfter = 0;
        unsigned char* pData = nullptr;
        if (XGetWindowProperty(F_pDisplay, w, A(szProperty), 0, 1024, False, AnyPropertyType, &Type, &nFormat, &nItems,
                               &nAfter, &pData) == Success &&
            pData) {
            if (nFormat == 32) {
                const auto* pLongs = reinterpret_cast<const unsigned long*>(pData);
                Values.assign(pLongs, pLongs + nItems);
            }
            XFree(pData);
        }
        return Values;
    }

    std::string Class(Window w) const {
        XClassHint Hint{};
        if (!XGetClassHint(F_pDisplay, w, &Hint)) {
            return {};
        }
        std::string szClass = Hint.res_name ? Hint.res_name : "";
        XFree(Hint.res_name);
        XFree(Hint.res_class);
        return szClass;
    }

    std::vector<Window> Children(Window w) const {
        Window Root = None, Parent = None;
        Window* pChildren = nullptr;
        unsigned int nChildren = 0;
        std::vector<Window> List;
        if (XQueryTree(F_pDisplay, w, &Root, &Parent, &pChildren, &nChildren) && pChildren) {
            List.assign(pChildren, pChildren + nChildren);
            XFree(pChildren);
        }
        return List;
    }

    Window Parent(Window w) const {
        Window Root = None, Parent = None;
        Window* pChildren = nullptr;
        unsigned int nChildren = 0;
        if (!XQueryTree(F_pDisplay, w, &Root, &Parent, &pChildren, &nChildren)) {
            return None;
        }
        if (pChildren) {
            XFree(pChildren);
        }
        return Parent;
    }

    // Every window of the process, wherever it sits in the tree.
    std::vector<Window> WindowsOf(int nPid) const {
        std::vector<Window> Found, Todo{Root()};
        while (!Todo.empty()) {
            const Window w = Todo.back();
            Todo.pop_back();
            const std::vector<unsigned long> Pid = Cardinals(w, "_NET_WM_PID");
            if (!Pid.empty() && Pid.front() == static_cast<unsigned long>(nPid)) {
                Found.push_back(w);
            }
            const std::vector<Window> Kids = Children(w);
            Todo.insert(Todo.end(), Kids.begin(), Kids.end());
        }
        return Found;
    }

    // Inside the panel: the tray's icons are embedded there.
    bool InPanel(Window w) const {
        for (Window Up = Parent(w); Up != None && Up != Root(); Up = Parent(Up)) {
            if (Class(Up) == "tint2") {
                return true;
            }
        }
        return false;
    }

    bool Viewable(Window w) const {
        XWindowAttributes Attributes{};
        return XGetWindowAttributes(F_pDisplay, w, &Attributes) && Attributes.map_state == IsViewable;
    }

    RRect Geometry(Window w) const {
        XWindowAttributes Attributes{};
        RRect Rect;
        Window Child = None;
        if (XGetWindowAttributes(F_pDisplay, w, &Attributes) &&
            XTranslateCoordinates(F_pDisplay, w, Root(), 0, 0, &Rect.x, &Rect.y, &Child)) {
            Rect.w = Attributes.width;
            Rect.h = Attributes.height;
        }
        return Rect;
    }

    RRect WorkArea() const {
        const std::vector<unsigned long> Area = Cardinals(Root(), "_NET_WORKAREA");
        if (Area.size() < 4) {
            return {};
        }
        return {static_cast<int>(Area[0]), static_cast<int>(Area[1]), static_cast<int>(Area[2]),
                static_cast<int>(Area[3])};
    }

    bool Listed(Window w) const {
        const std::vector<unsigned long> Clients = Cardinals(Root(), "_NET_CLIENT_LIST");
        return std::find(Clients.begin(), Clients.end(), w) != Clients.end();
    }

    bool Maximised(Window w) const {
        const std::vector<unsigned long> State = Cardinals(w, "_NET_WM_STATE");
        auto Has = [&](const char* szAtom) { return std::find(State.begin(), State.end(), A(szAtom)) != State.end(); };
        return Has("_NET_WM_STATE_MAXIMIZED_VERT") && Has("_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    bool HasWindowManager() const { return !Cardinals(Root(), "_NET_SUPPORTING_WM_CHECK").empty(); }
    bool HasTray() const { return XGetSelectionOwner(F_pDisplay, A("_NET_SYSTEM_TRAY_S0")) != None; }

    // The pixels of a part of a window's client area, as the screen shows them.
    std::vector<unsigned long> Pixels(Window w, const RRect& Part) const {
        std::vector<unsigned long> Values;
        XImage* pImage = XGetImage(F_pDisplay, w, Part.x, Part.y, static_cast<unsigned>(Part.w),
                                   static_cast<unsigned>(Part.h), AllPlanes, ZPixmap);
        if (!pImage) {
            return Values;
        }
        for (int y = 0; y < Part.h; ++y) {
            for (int x = 0; x < Part.w; ++x) {
                Values.push_back(XGetPixel(pImage, x, y));
            }
        }
        XDestroyImage(pImage);
        return Values;
    }

    // What the frame's close button does: the window manager asks the program to close the window.
    void Close(Window w) const {
        XEvent Event{};
        Event.xclient.type = ClientMessage;
        Event.xclient.window = w;
        Event.xclient.message_type = A("_NET_CLOSE_WINDOW");
        Event.xclient.format = 32;
        Event.xclient.data.l[0] = CurrentTime;
        Event.xclient.data.l[1] = 2;  // from a pager or task bar: the user's own request
        XSendEvent(F_pDisplay, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &Event);
        XFlush(F_pDisplay);
    }

  private:
    Display* F_pDisplay;
};

bool Painted(const std::vector<unsigned long>& Pixels) {
    return !Pixels.empty() &&
           std::any_of(Pixels.begin(), Pixels.end(), [&](unsigned long v) { return v != Pixels[0]; });
}

class GuiDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* szTool : {"Xvfb", "openbox", "tint2", "xdotool"}) {
            ASSERT_FALSE(InPath(szTool).empty()) << szTool << " is not installed (scripts/deps.sh installs it)";
        }
        // A display of its own, whichever number is free, so that other tests may run beside this one.
        Xvfb = std::make_unique<ChildProcess>(
            InPath("Xvfb"),
            std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                     std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                                     "-nolisten", "tcp"},
            RChildSetup{{}, Work.path() / "xvfb.err", {}});
        const std::string szNumber = Xvfb->ReadLine(kDesktopTime);
        ASSERT_FALSE(szNumber.empty()) << ReadFileText(Work.path() / "xvfb.err");
        szDisplay = ":" + szNumber;
        // Everything started from here on draws there, the window on the platform a desktop user has.
        setenv("DISPLAY", szDisplay.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
        // No session bus: the tray icon is the desktop's own, embedded in the panel.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        X = std::make_unique<TXDesktop>(szDisplay);
        ASSERT_TRUE(X->Open()) << szDisplay;

        Openbox = std::make_unique<ChildProcess>(
            InPath("openbox"), std::vector<std::string>{"--sm-disable"},
            RChildSetup{Work.path(), Work.path() / "openbox.err", Work.path() / "openbox.out"});
        std::ofstream(Work.path() / "tint2rc") << "panel_items = TS\n"
                                                  "panel_position = bottom center horizontal\n"
                                                  "panel_size = 100% 30\n"
                                                  "strut_policy = follow_size\n"
                                                  "taskbar_mode = single_desktop\n"
                                                  "systray_icon_size = 22\n";
        Panel = std::make_unique<ChildProcess>(
            InPath("tint2"), std::vector<std::string>{"-c", (Work.path() / "tint2rc").string()},
            RChildSetup{Work.path(), Work.path() / "tint2.err", Work.path() / "tint2.out"});
        // The panel's strut shrinks the work area once the window manager has seen it.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return X->HasWindowManager() && X->HasTray() && X->WorkArea().h > 0 && X->WorkArea().h < kScreenHeight;
            },
            kDesktopTime))
            << "no window manager and tray panel on " << szDisplay << "\n"
            << ReadFileText(Work.path() / "openbox.err") << ReadFileText(Work.path() / "tint2.err");

        World = std::make_unique<ChildProcess>(MOSSBELL_SIM, std::vector<std::string>{"--port", kWorldPort});
        const std::string szListening = World->ReadLine(kDesktopTime);
        ASSERT_EQ(szListening.rfind("mossbell-sim listening on", 0), 0u)
            << "the local world cannot serve on port " << kWorldPort << " (is ./run.sh running?)";
    }

    void TearDown() override {
        // The program first, the desktop last.
        Program.reset();
        World.reset();
        Panel.reset();
        Openbox.reset();
        X.reset();
        Xvfb.reset();
    }

    void StartProgram() {
        std::filesystem::create_directories(Work.path() / "run");
        // The default profile keeps its files beside the executable: a copy in the test's folder keeps them there.
        const std::filesystem::path Gui = Work.path() / "bin" / "mossbell";
        if (!std::filesystem::exists(Gui)) {
            std::filesystem::create_directories(Gui.parent_path());
            std::filesystem::copy_file(MOSSBELL_GUI, Gui);
        }
        Program = std::make_unique<ChildProcess>(
            Gui.string(), std::vector<std::string>{},
            RChildSetup{Work.path() / "run", Work.path() / "mossbell.err", Work.path() / "mossbell.out"});
    }

    std::string ProgramOutput() const { return ReadFileText(Work.path() / "mossbell.err"); }

    // The program's managed window: the one the window manager lists.
    std::optional<Window> ListedWindow() const {
        for (Window w : X->WindowsOf(Program->Pid())) {
            if (X->Listed(w)) {
                return w;
            }
        }
        return std::nullopt;
    }

    // Windows of the program the user can see, the tray icon aside.
    std::vector<Window> MappedWindows() const {
        std::vector<Window> Mapped;
        for (Window w : X->WindowsOf(Program->Pid())) {
            if (X->Viewable(w) && !X->InPanel(w)) {
                Mapped.push_back(w);
            }
        }
        return Mapped;
    }

    std::optional<Window> TrayIcon() const {
        for (Window w : X->WindowsOf(Program->Pid())) {
            if (X->Viewable(w) && X->InPanel(w)) {
                return w;
            }
        }
        return std::nullopt;
    }

    // Maximised as the window manager says, and filling the work area the panel leaves.
    bool FillsWorkArea(Window w) const {
        const RRect Area = X->WorkArea(), Shown = X->Geometry(w);
        return X->Maximised(w) && Shown.x == Area.x && Shown.w == Area.w && Shown.y + Shown.h == Area.y + Area.h;
    }

    void Xdotool(const std::vector<std::string>& Args) {
        const RProcessResult Result = RunProcess(InPath("xdotool"), Args, Work.path());
        EXPECT_EQ(Result.nExitStatus, 0) << Result.szErr;
    }

    TempDir Work;
    std::string szDisplay;
    std::unique_ptr<ChildProcess> Xvfb;
    std::unique_ptr<TXDesktop> X;
    std::unique_ptr<ChildProcess> Openbox;
    std::unique_ptr<ChildProcess> Panel;
    std::unique_ptr<ChildProcess> World;
    std::unique_ptr<ChildProcess> Program;
};

TEST_F(GuiDesktopTest, StartsMaximisedMinimisesToTheTrayComesBackAsItWasAndClosesForGood) {
    StartProgram();

    // Starts maximised, on the task bar.
    std::optional<Window> Main;
    ASSERT_TRUE(WaitUntil(
        [&] {
            Main = ListedWindow();
            return Main && X->Viewable(*Main) && FillsWorkArea(*Main);
        },
        kStartTime))
        << "no maximised window; work area " << X->WorkArea().w << "x" << X->WorkArea().h << ", window "
        << (Main ? X->Geometry(*Main).w : 0) << "x" << (Main ? X->Geometry(*Main).h : 0) << "\n"
        << ProgramOutput();
    const Window w = *Main;

    // The help page in front, and what the page host shows of it.
    const RRect PageTop{kPageLeft, kPageTop, 400, 40};
    std::vector<unsigned long> Before;
    ASSERT_TRUE(WaitUntil(
        [&] {
            Before = X->Pixels(w, PageTop);
            return Painted(Before);
        },
        kStartTime))
        << "the window shows nothing";
    Xdotool({"mousemove", "--window", std::to_string(w), std::to_string(kHelpButtonX), std::to_string(kHelpButtonY),
             "click", "1"});
    std::vector<unsigned long> Help;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<unsigned long> Now = X->Pixels(w, PageTop);
            const bool bSettled = Painted(Now) && Now != Before && Now == Help;
            Help = Now;
            return bSettled;
        },
        kDesktopTime))
        << "the help page did not come in front";

    // Minimising hides the window: nothing of it left on screen or in the task bar, for good.
    Xdotool({"windowminimize", std::to_string(w)});
    auto Gone = [&] { return MappedWindows().empty() && !X->Listed(w); };
    ASSERT_TRUE(WaitUntil(Gone, kDesktopTime))
        << MappedWindows().size() << " windows still mapped, listed " << X->Listed(w);
    EXPECT_TRUE(HoldsFor(Gone, 1500ms)) << "the window came back by itself";

    // A double click on the tray icon brings it back maximised, with the help page in front.
    std::optional<Window> Icon = TrayIcon();
    ASSERT_TRUE(Icon) << "no tray icon in the panel";
    const RRect IconPlace = X->Geometry(*Icon);
    Xdotool({"mousemove", std::to_string(IconPlace.x + IconPlace.w / 2), std::to_string(IconPlace.y + IconPlace.h / 2),
             "click", "--repeat", "2", "--delay", "100", "1"});
    EXPECT_TRUE(WaitUntil([&] { return X->Viewable(w) && X->Listed(w) && FillsWorkArea(w); }, kDesktopTime))
        << "viewable " << X->Viewable(w) << ", listed " << X->Listed(w) << ", maximised " << X->Maximised(w);
    EXPECT_TRUE(WaitUntil([&] { return X->Pixels(w, PageTop) == Help; }, kDesktopTime))
        << "the window does not show the help page again";
    EXPECT_EQ(MappedWindows(), std::vector<Window>{w});

    // Closing the window ends the program.
    X->Close(w);
    const std::optional<int> Exit = Program->WaitForExit(kDesktopTime);
    ASSERT_TRUE(Exit) << "the program goes on after its window was closed";
    EXPECT_EQ(*Exit, 0) << ProgramOutput();
    EXPECT_EQ(ProgramOutput().find("setNetWmState"), std::string::npos) << ProgramOutput();
}

}  // namespace
}  // namespace mossbell::test
