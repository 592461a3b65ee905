/*
 * Checks how command-line arguments pick a window profile, and what follows from that choice:
 * folders, lock, window title and browser storage. Each test gets a new fixture, which points
 * XDG_DATA_HOME at a temporary folder before any profile is opened and puts the old value back
 * afterwards. The tests open profiles through Open(), and hold on to the returned value where the
 * lock has to stay taken. A refused start arrives as a TProfileRefused, whose text one test passes
 * on to the message box.
 */
#include "ui/WindowProfile.h"

#include "WindowTestSupport.h"
#include "engine/GameAction.h"
#include "support/TempDir.h"
#include "ui/MainFrm.h"
#include "ui/QtUiThread.h"
#include "ui/WebbrowserFrm.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mossbell::test {
namespace {

namespace fs = std::filesystem;

// Qt's data folder for the user is a folder of the test's own.
class WindowProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An unset variable and an empty one are kept apart: unset leaves the optional empty, so
        // TearDown removes the variable instead of setting it to "".
        if (qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
            F_szOldDataHome = qgetenv("XDG_DATA_HOME");
        }
        qputenv("XDG_DATA_HOME", Work.path().string().c_str());
        fs::create_directories(ExeFolder());
    }
    void TearDown() override {
        if (F_szOldDataHome) {
            qputenv("XDG_DATA_HOME", *F_szOldDataHome);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }

    // The default profile's files lie beside the executable; here that is the test's own folder "bin".
    RWindowProfile Open(std::vector<const char*> Args) const {
        // The program name takes the place of argv[0], so Open({"--profile", "alice"}) passes a
        // count of 3.
        Args.insert(Args.begin(), "mossbell");
        return OpenWindowProfile(static_cast<int>(Args.size()), Args.data(), ExeFolder());
    }
    fs::path ExeFolder() const { return Work.path() / "bin"; }

    // Matches the XDG_DATA_HOME set in SetUp: "alice" gives mossbell/profiles/alice below the
    // temporary folder.
    fs::path ProfileFolder(const std::string& szName) const { return Work.path() / "mossbell/profiles" / szName; }

    TempDir Work;

  private:
    std::optional<QByteArray> F_szOldDataHome;
};

TEST_F(WindowProfileTest, TheArgumentsChooseTheProfileAndASecondWindowOnItIsRefused) {
    // Kept in a named variable so that the profile is still held when the second Open for alice
    // runs below.
    const RWindowProfile Alice = Open({"--disable-gpu", "--profile", "alice"});
    EXPECT_EQ(Alice.Places.Folder, ProfileFolder("alice"));
    EXPECT_TRUE(fs::is_directory(ProfileFolder("alice")));
    EXPECT_TRUE(Alice.Lock.bHeld());
    EXPECT_EQ(Open({"--profile=bob"}).Places.Folder, ProfileFolder("bob")) << "another profile is free";

    try {
        Open({"--profile=alice"});
        ADD_FAILURE() << "a second window on the profile";
    } catch (const TProfileRefused& e) {
        // Both opens happen in this process, so the process number in the message must be the
        // test's own.
        EXPECT_NE(std::string(e.what()).find("配置 alice 已在另一个窗口中使用（进程 " + std::to_string(::getpid())),
                  std::string::npos)
            << e.what();
    }
    // In turn: a parent-folder name, a name with a path separator, and the option as last argument
    // with no value.
    for (const char* szBad : {"--profile=..", "--profile=a/b", "--profile"}) {
        EXPECT_THROW(Open({szBad}), TProfileRefused) << szBad;
    }

    // Without the option: the default profile, its files beside the executable, no browser storage of its own.
    const RWindowProfile Default = Open({});
    EXPECT_EQ(Default.Places.SettingsFile, ExeFolder() / "setting.ini");
    EXPECT_TRUE(Default.Lock.bHeld()) << "a window locks the default profile too";
    EXPECT_EQ(Default.Places.LogFolder.string(), kDefaultLogFolder);
    EXPECT_FALSE(BrowserStorageOf(Default.Places));
}

TEST_F(WindowProfileTest, ASecondStartIsRefusedInABoxWhoseOnlyButtonSpeaksChinese) {
    const RWindowProfile Alice = Open({"--profile", "alice"});
    std::string szRefusal;
    try {
        Open({"--profile", "alice"});
    } catch (const TProfileRefused& e) {
        szRefusal = e.what();
    }
    // Stays empty if the second Open did not throw; the test then ends before a box is shown.
    ASSERT_FALSE(szRefusal.empty());

    // As the program starts: no translations of Qt's own texts are installed yet.
    QStringList Buttons;
    QString szText;
    // Must exist before ShowStartRefused is called: its timer finds the box while that call is
    // still running the box's event loop. The texts are copied out before the click that closes
    // the box.
    ModalAnswer Answer([&](QWidget* pModal) {
        auto* pBox = qobject_cast<QMessageBox*>(pModal);
        ASSERT_NE(pBox, nullptr);
        szText = pBox->text();
        for (const QAbstractButton* pButton : pBox->buttons()) {
            Buttons << pButton->text();
        }
        pBox->defaultButton()->click();
    });
    ShowStartRefused(szRefusal);
    ASSERT_TRUE(Answer.Seen());
    EXPECT_EQ(szText.toStdString(), szRefusal);
    // Comparing the whole list checks the label and that there is just one button.
    EXPECT_EQ(Buttons, QStringList{"确定"});
}

TEST_F(WindowProfileTest, TheWindowNamesItsProfileAndItsBrowserKeepsItsOwnStorage) {
    const RWindowProfile Alice = Open({"--profile", "alice"});
    auto pUi = std::make_shared<QtUiThread>();
    TIniOptions Options;
    {
        // The inner block destroys the window first and the engine after it, both before pUi is
        // shut down; Options, declared outside, outlives them.
        TGameAction Engine(pUi, Alice.Places.LogFolder.string());
        RMainWindowConfig Config;
        Config.SettingsFile = Alice.Places.SettingsFile;
        Config.szProfileName = Alice.Places.szName;
        RWebbrowserConfig BrowserConfig;
        BrowserConfig.Portals.clear();
        BrowserConfig.Storage = BrowserStorageOf(Alice.Places);
        TFrmMain Window(Engine, Options, MainBrowserPage(Engine, {}, BrowserConfig), Config);

        EXPECT_EQ(Window.windowTitle(), "Mossbell - alice");
        auto* pTray = Window.findChild<QSystemTrayIcon*>("MlTrayIcon");
        ASSERT_NE(pTray, nullptr);
        EXPECT_EQ(pTray->toolTip(), "Mossbell - alice");

        for (const char* szView : {"WB", "WB2"}) {
            auto* pView = Window.findChild<QWebEngineView*>(szView);
            ASSERT_NE(pView, nullptr) << szView;
            const QWebEngineProfile* pProfile = pView->page()->profile();
            EXPECT_NE(pProfile, QWebEngineProfile::defaultProfile()) << szView;
            // An off-the-record profile keeps its data in memory only, so the folders checked
            // below would mean nothing for it.
            EXPECT_FALSE(pProfile->isOffTheRecord()) << szView;
            EXPECT_EQ(pProfile->storageName(), "alice") << szView;
            EXPECT_EQ(pProfile->persistentStoragePath().toStdString(), (ProfileFolder("alice") / "browser").string());
            EXPECT_EQ(pProfile->cachePath().toStdString(), (ProfileFolder("alice") / "browser-cache").string());
        }
    }
    pUi->shutdown();
}

}  // namespace
}  // namespace mossbell::test
