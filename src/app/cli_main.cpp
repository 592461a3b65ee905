// mossbell-cli: the automatic play without a window, over the same engine as the window.

#include "app/CliCommands.h"
#include "app/CliOptions.h"
#include "app/CliWindowSide.h"
#include "threading/EventLoopUiThread.h"
#include "engine/GameAction.h"
#include "engine/SessionState.h"
#include "logging/LogContainers.h"
#include "replies/GameJson.h"
#include "settings/untIniOptions.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>

using namespace mossbell;

namespace {

// The options reach the engine as the window's start-up hands them over; the gift limit passes through
// a field that holds 0..1000.
void ApplyOptions(const TIniOptions& Options, TGameAction& Engine) {
    static_assert(kKuangKindCount == KuangKindCount, "the engine and the options store know the same ore kinds");
    Engine.SetSetting(1, Options.CleanBagNoKuang() ? 1 : 0);
    Engine.SetSetting(2, Options.GetGiftLimit() ? 1 : 0);
    Engine.SetSetting(3, std::clamp(Options.GetGiftLimitNum(), 0, 1000));
    Engine.SetKuangSettingSource([&Options] {
        RKuangSetting Setting;
        for (std::size_t i = 0; i < kKuangKindCount; ++i) {
            Setting.KuangOpen[i] = Options.KuangSettingKuangOpen[i];
            Setting.KuangOrder[i] = Options.KuangSettingKuangOrder[i];
        }
        return Setting;
    });
}

}  // namespace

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
    auto pWindow =
        std::make_shared<TCliWindowSide>(std::cerr, Args.nGongFangLevel, Args.nMinPickaxes, Args.nMaxStatues);
    pEngine->SetWindowSide(pWindow);
    ApplyOptions(Options, *pEngine);

    if (!Args.szServiceUrl.empty()) {
        TServiceGlobals::SetServiceUrl(Args.szServiceUrl);
    }
    if (!Args.szReferer.empty()) {
        TServiceGlobals::SetReferer(Args.szReferer);
    }
    if (!Args.szUid.empty() || !Args.szSid.empty()) {
        pEngine->SetUserInfo(Args.szUid, Args.szSid);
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
