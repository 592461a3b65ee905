// mossbell-cli: the automatic play without a window, over the same engine as the window.

#include "app/CliOptions.h"
#include "app/CliWindowSide.h"
#include "engine/EventLoopUiThread.h"
#include "engine/GameAction.h"
#include "engine/RunTracker.h"
#include "engine/SessionState.h"
#include "logging/LogContainers.h"
#include "logging/UntTIO.h"
#include "replies/GameJson.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace mossbell;

namespace {

// The one place where action names meet engine calls.
const std::vector<std::pair<std::string, std::function<void(TGameAction&)>>>& ActionTable() {
    static const std::vector<std::pair<std::string, std::function<void(TGameAction&)>>> table = {
        {"userinfo", [](TGameAction& e) { e.DoGetNowUserInfo(); }},
        {"refresh", [](TGameAction& e) { e.DoRefreshKuangWuList(); }},
    };
    return table;
}

std::vector<std::string> ActionNames() {
    std::vector<std::string> names;
    for (const auto& [name, call] : ActionTable()) {
        names.push_back(name);
    }
    return names;
}

void RunActions(TGameAction& Engine, EventLoopUiThread& Ui, const std::vector<std::string>& Actions) {
    const std::shared_ptr<TRunTracker> pRuns = Engine.Runs();
    for (const std::string& action : Actions) {
        for (const auto& [name, call] : ActionTable()) {
            if (name == action) {
                call(Engine);
            }
        }
        // Pump the hand-offs of the run until it and everything it handed over are done.
        Ui.runUntil([&] { return pRuns->Idle(); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    RCliOptions Options;
    if (auto status = ParseCliOptions(argc, argv, ActionNames(), Options, std::cout, std::cerr)) {
        return *status;
    }
    SetDefaultReadTimeout(std::chrono::milliseconds(Options.nReadTimeoutMs));

    auto pUi = std::make_shared<EventLoopUiThread>();
    auto pJson = std::make_shared<const TGameJSON>();
    std::unique_ptr<TGameAction> pEngine;
    try {
        pEngine = std::make_unique<TGameAction>(pUi, kDefaultLogFolder, pJson);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }

    TStreamMemo Stdout(std::cout);
    pEngine->SetLogComp(&Stdout);
    auto pWindow = std::make_shared<TCliWindowSide>(std::cerr, Options.nGongFangLevel, Options.nMinPickaxes,
                                                    Options.nMaxStatues);
    pEngine->SetWindowSide(pWindow);

    if (!Options.szServiceUrl.empty()) {
        TServiceGlobals::SetServiceUrl(Options.szServiceUrl);
    }
    if (!Options.szReferer.empty()) {
        TServiceGlobals::SetReferer(Options.szReferer);
    }
    pEngine->SetUserInfo(Options.szUid, Options.szSid);

    switch (Options.Command) {
        case RCliOptions::TCommand::Run:
            RunActions(*pEngine, *pUi, Options.Actions);
            break;
    }

    pEngine.reset();
    pUi->shutdown();
    std::cout.flush();
    return 0;
}
