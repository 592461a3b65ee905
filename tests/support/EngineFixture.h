#pragma once

#include "engine/GameAction.h"
#include "engine/SessionState.h"
#include "logging/LogContainers.h"
#include "support/FileText.h"
#include "support/RecordingServer.h"
#include "support/RecordingWindowSide.h"
#include "support/TempDir.h"
#include "threading/EventLoopUiThread.h"
#include "threading/RunTracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace mossbell::test {

// How often a wait of the loop looks at a condition that no hand-off or run's end announces (a request that
// reached the test's server).
inline constexpr auto kPoll = std::chrono::milliseconds(2);

// An engine with a loop standing in for the UI thread, a log box, a recording window side and a
// command service on loopback. The session is complete unless a test changes it.
class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        pUi = std::make_shared<EventLoopUiThread>();
        pEngine = std::make_unique<TGameAction>(pUi, Logs.folder());
        pEngine->SetLogComp(&Box);
        pWindow = std::make_shared<RecordingWindowSide>();
        pEngine->SetWindowSide(pWindow);
        pRuns = pEngine->Runs();
        TServiceGlobals::SetServiceUrl(Server.Url("/service/main.ashx"));
        TServiceGlobals::SetReferer("http://game.test/Main.swf");
        pEngine->SetUserInfo("123", "s3ss10n");
    }

    void TearDown() override {
        // Nothing may outlive the test: let every run finish before the server goes.
        Server.ReleaseStalled();
        WaitIdle();
        pEngine.reset();
        TServiceGlobals::SetServiceUrl({});
        TServiceGlobals::SetReferer({});
    }

    // Pumps hand-offs until no run is in flight.
    void WaitIdle(std::chrono::seconds timeout = std::chrono::seconds(30)) {
        const bool idle = pUi ? pUi->runUntil([&] { return pRuns->Idle(); }, timeout) : pRuns->WaitIdle(timeout);
        ASSERT_TRUE(idle) << "runs still in flight";
    }

    const std::vector<std::string>& LogLines() const { return Box.Lines(); }

    std::string LogFileText() const { return LogFolderText(Logs.path()); }

    RecordingServer Server;
    TempDir Logs;
    TStringsMemo Box;
    std::shared_ptr<EventLoopUiThread> pUi;
    std::unique_ptr<TGameAction> pEngine;
    std::shared_ptr<RecordingWindowSide> pWindow;
    std::shared_ptr<TRunTracker> pRuns;
};

}  // namespace mossbell::test
