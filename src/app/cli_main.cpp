// mossbell-cli: the automatic play without a window, over the same engine as the window.

#include "app/CliCommands.h"
#include "app/CliOptions.h"
#include "app/CliWindowSide.h"
#include "engine/GameAction.h"
#include "engine/SessionState.h"
#include "logging/LogContainers.h"
#include "replies/GameJson.h"
#include "settings/untIniOptions.h"
#include "threading/EventLoopUiThread.h"

#include <chrono>
#include <iostream>
#include <memory>

using namespace mossbell;

int main(int argc, char** argv) {
    RCliOptions Args;
    if (auto status = ParseCliOptions(argc, argv, CliActionNames(), Args, std::cout, std::cerr)) {
        return *status;
    }
    SetDefaultReadTimeout(std::chrono::milliseconds(Args.nReadTimeoutMs));

    // Read only: the command-line runner never writes the options file.
    TIniOptions Options;
    Options.LoadFromFile(Args.szSettingsFile ? std::filesystem::path(*Args.szSettingsFile) : DefaultSettingsFile());

    auto pUi = std::make_shared<EventLoopUiThread>();
    std::unique_ptr<TGameAction> pEngine;
    try {
        pEngine = std::make_unique<TGameAction>(pUi, kDefaultLogFolder, std::make_shared<const TGameJSON>());
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }

    TStreamMemo Stdout(std::cout);
    pEngine->SetLogComp(&Stdout);
    auto pWindow = std::make_shared<TCliWindowSide>(std::cerr);
    pEngine->SetWindowSide(pWindow);
    // As the window's start-up hands them over, and the fields' values from the command line.
    pEngine->ApplyOptions(Options);
    pEngine->SetGongFangLevel(Args.nGongFangLevel);
    pEngine->SetMiningThresholds(Args.nMinPickaxes, Args.nMaxStatues);

    if (!Args.szUid.empty() || !Args.szSid.empty()) {
        pEngine->SetCapturedSession({Args.szUid, Args.szSid, Args.szServiceUrl, Args.szReferer});
    } else {
        TServiceGlobals::SetServiceUrl(Args.szServiceUrl);
        TServiceGlobals::SetReferer(Args.szReferer);
    }

    RCliContext Context{*pEngine, *pUi, Options, *pWindow, std::cerr};
    int nStatus = 0;
    switch (Args.Command) {
        case RCliOptions::TCommand::Run:
            RunCliActions(Context, Args.Actions);
            break;
        case RCliOptions::TCommand::Schedule:
            if (!Args.szCaptureUrl.empty()) {
                nStatus = CaptureCliSession(Context, Args.szCaptureUrl);
            }
            if (nStatus == 0) {
                RunCliSchedule(Context, Args.nTicks, Args.nTickMs, Args.Switches);
            }
            break;
        case RCliOptions::TCommand::Capture:
            nStatus = RunCliCapture(Context, Args.szCaptureUrl, Args.Actions);
            break;
    }

    pEngine.reset();
    pUi->shutdown();
    return nStatus;
}
