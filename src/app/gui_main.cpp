// mossbell: the desktop program. Creates the process-wide objects, the application and its main window, runs
// until the window closes, and releases everything in the opposite order.

#include "engine/GameAction.h"
#include "httpserver/DescriptorLimit.h"
#include "logging/UntTIO.h"
#include "records/RecordEvents.h"
#include "replies/GameJson.h"
#include "settings/untIniOptions.h"
#include "ui/BrowserRendering.h"
#include "ui/MainFrm.h"
#include "ui/QtUiThread.h"
#include "ui/WebbrowserFrm.h"
#include "ui/WindowProfile.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QWidget>

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

using namespace mossbell;

namespace {

// The browser page as the main window hosts it. Its errors (an undecodable start address) go to the
// application's error report: a message the user sees, and a line in the log.
RBrowserPage BrowserPage(TGameAction& Engine, RWebbrowserConfig Config) {
    return MainBrowserPage(
        Engine,
        [&Engine](QWidget* pWindow, const std::string& szError) {
            try {
                Engine.AddBrowserLog(szError);
            } catch (const std::exception&) {
                // The message box below still tells the user.
            }
            QMessageBox::critical(pWindow, "Mossbell", QString::fromStdString(szError));
        },
        std::move(Config));
}

int StartUpFailed(int& argc, char** argv, const std::string& szMessage) {
    std::cerr << szMessage << std::endl;
    QApplication App(argc, argv);
    ShowStartRefused(szMessage);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Room for the game's connections and the browser's beside the status server's (which refuses
    // connections long before the limit).
    RaiseDescriptorLimit();
    // The account's files, held against a second window until this one ends.
    RWindowProfile Profile;
    try {
        Profile = OpenWindowProfile(argc, argv);
    } catch (const TProfileRefused& e) {
        return StartUpFailed(argc, argv, e.what());
    }
    if (const std::string szWarning = LockWarning(Profile); !szWarning.empty()) {
        std::cerr << szWarning << std::endl;
    }
    auto pUi = std::make_shared<QtUiThread>();
    auto pJson = std::make_shared<const TGameJSON>();
    auto pOptions = std::make_unique<TIniOptions>();
    std::unique_ptr<TGameAction> pEngine;
    try {
        pEngine = std::make_unique<TGameAction>(pUi, Profile.Places.LogFolder.string(), pJson);
    } catch (const std::exception& e) {
        return StartUpFailed(argc, argv, e.what());
    }

    int nExit = 0;
    {
        // Qt WebEngine in a widgets program shares its GL contexts; the attribute must be set before the
        // application object exists.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication App(argc, argv);
        QApplication::setApplicationName("Mossbell");
        QApplication::setFont(MossbellFont());
        // The window speaks Chinese, and so do Qt's own buttons and dialogs where Qt's translations are
        // installed; elsewhere they stay in English.
        InstallQtTranslations(App);
        ChooseBrowserRendering();
        // The program ends with its main window, not with whichever window happens to close last.
        QApplication::setQuitOnLastWindowClosed(false);

        // A log file that cannot be written is told once; play goes on without it.
        pEngine->Gio().SetFileErrorHandler([](const std::string& szError) {
            std::cerr << szError << std::endl;
            auto* pBox = new QMessageBox(QMessageBox::Critical, "Mossbell", QString::fromStdString(szError));
            pBox->setAttribute(Qt::WA_DeleteOnClose);
            pBox->open();
        });
        RMainWindowConfig Config;
        Config.SettingsFile = Profile.Places.SettingsFile;
        Config.HistoryFile = Profile.Places.HistoryFile;
        Config.szProfileName = Profile.Places.szName;
        // The status server, when the options switch it on, keeps its token in the profile's folder.
        Config.RemoteTokenFile = Profile.Places.TokenFile;
        // Records of play, in the profile's folder beside its options. The store's own lines (a file it cannot
        // use) go to the log.
        auto pStore = std::make_shared<TRecordStore>(
            Config.HistoryFile, [pUi, pEngine = pEngine.get()](const std::string& szLine) {
                pUi->post([pEngine, szLine] { pEngine->AddBrowserLog(szLine); });
            });
        TEventSubscription Recording = pEngine->Subscribe(RecordsListener(pStore));
        // A named profile's browser keeps its cookies and site data in the profile's folder; the default one
        // keeps the storage every earlier version used.
        RWebbrowserConfig BrowserConfig;
        BrowserConfig.Storage = BrowserStorageOf(Profile.Places);
        // The window; its page 数据记录 reads the file the store writes.
        TFrmMain Window(*pEngine, *pOptions, BrowserPage(*pEngine, std::move(BrowserConfig)), std::move(Config));
        QObject::connect(&Window, &TFrmMain::Closed, &App, &QApplication::quit);
        Window.showMaximized();
        nExit = App.exec();
        // From here on a request still in flight at the status server is refused, so the window can wait for
        // the server as it goes.
        EndOfRun(*pUi);
        // What is still queued is written before the program ends.
        Recording.Cancel();
        pStore.reset();
    }

    // Options are never written here: only the settings page saves them.
    pEngine.reset();
    pOptions.reset();
    pJson.reset();
    pUi.reset();
    return nExit;
}
