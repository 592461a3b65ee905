// mossbell: the desktop program. Creates the process-wide objects, the application and its main window, runs
// until the window closes, and releases everything in the opposite order.

#include "engine/GameAction.h"
#include "replies/GameJson.h"
#include "settings/untIniOptions.h"
#include "ui/MainFrm.h"
#include "ui/QtUiThread.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QWidget>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

using namespace mossbell;

namespace {

// Holds the browser page's place until the page itself is wired in.
RBrowserPage PlaceholderBrowserPage() {
    return {
        [](QWidget* pOwner) {
            auto* pPage = new QWidget(pOwner);
            pPage->setObjectName("FrmWebbrowser");
            return pPage;
        },
        {},
    };
}

int StartUpFailed(int& argc, char** argv, const std::string& szMessage) {
    std::cerr << szMessage << std::endl;
    QApplication App(argc, argv);
    QMessageBox::critical(nullptr, "Mossbell", QString::fromStdString(szMessage));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    auto pUi = std::make_shared<QtUiThread>();
    auto pJson = std::make_shared<const TGameJSON>();
    auto pOptions = std::make_unique<TIniOptions>();
    std::unique_ptr<TGameAction> pEngine;
    try {
        pEngine = std::make_unique<TGameAction>(pUi, kDefaultLogFolder, pJson);
    } catch (const std::exception& e) {
        return StartUpFailed(argc, argv, e.what());
    }

    int nExit = 0;
    {
        QApplication App(argc, argv);
        QApplication::setApplicationName("Mossbell");
        QApplication::setFont(MossbellFont());
        // The program ends with its main window, not with whichever window happens to close last.
        QApplication::setQuitOnLastWindowClosed(false);

        TFrmMain Window(*pEngine, *pOptions, PlaceholderBrowserPage());
        QObject::connect(&Window, &TFrmMain::Closed, &App, &QApplication::quit);
        Window.showMaximized();
        nExit = App.exec();
        EndOfRun(*pUi);
    }

    // Options are never written here: only the settings page saves them.
    pEngine.reset();
    pOptions.reset();
    pJson.reset();
    pUi.reset();
    return nExit;
}
