// The command-line runner at the usual limit of 1024 descriptors, its status server flooded with 1100 idle
// connections: the runner keeps its descriptors for the game, whose commands (each on a new connection to a
// recording server on loopback) still go out, and the player's own requests are still answered.

#include "support/Process.h"
#include "support/RawHttp.h"
#include "support/RecordingServer.h"
#include "support/TempDir.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace mossbell {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::RChildSetup;
using test::TClientSocket;

std::string FileText(const std::filesystem::path& File) {
    std::ifstream In(File);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

std::size_t OpenDescriptors(int nPid) {
    std::error_code Error;
    const std::filesystem::directory_iterator Fds("/proc/" + std::to_string(nPid) + "/fd", Error);
    return Error ? 0 : static_cast<std::size_t>(std::distance(Fds, std::filesystem::directory_iterator()));
}

TEST(RemoteDescriptorTest, AFloodOfIdleConnectionsLeavesTheGameItsDescriptors) {
    ASSERT_TRUE(test::AllowOpenFiles(4096)) << "the test needs room for 1100 connections of its own";
    test::TempDir Work;
    test::RecordingServer Game;
    Game.SetCloseAfterReply(true);  // every command needs a descriptor of its own
    std::ofstream(Work.path() / "opts.ini") << "";
    const std::filesystem::path ErrFile = Work.path() / "err.txt";
    // Soft and hard limit 1024: the runner cannot raise it.
    ChildProcess Runner("/bin/sh",
                        {"-c", "ulimit -n 1024 && exec \"$0\" \"$@\"", MOSSBELL_CLI, "schedule", "--api-port", "0",
                         "--settings", "opts.ini", "--service-url", Game.Url("/service/main.ashx"), "--referer",
                         "http://game.test/Main.swf", "--uid", "123", "--sid", "s3cr3t-s1d"},
                        RChildSetup{Work.path(), ErrFile, Work.path() / "out.txt"});
    std::smatch Api;
    std::smatch Token;
    std::string szErr;
    const auto tpUntil = std::chrono::steady_clock::now() + 20s;
    while (!(std::regex_search(szErr = FileText(ErrFile), Api, std::regex("api: http://127\\.0\\.0\\.1:([0-9]+)/\n")) &&
             std::regex_search(szErr, Token, std::regex("token: ([0-9a-f]{64})\n"))) &&
           std::chrono::steady_clock::now() < tpUntil) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(Api.empty()) << szErr;
    ASSERT_FALSE(Token.empty()) << szErr;
    const int nPort = std::stoi(Api[1]);
    const httplib::Headers Bearer{{"Authorization", "Bearer " + Token[1].str()}};

    std::vector<std::unique_ptr<TClientSocket>> Flood;
    for (int i = 0; i < 1100; ++i) {
        Flood.push_back(std::make_unique<TClientSocket>(nPort));
    }
    const std::size_t nBoxesBefore = Game.Commands().size();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        httplib::Client Player("127.0.0.1", nPort);
        Player.set_read_timeout(10, 0);
        const auto Run = Player.Post("/api/run/openbox", Bearer, "{}", "application/json");
        ASSERT_TRUE(Run);
        EXPECT_EQ(Run->status, 200) << Run->body;
        const auto Status = Player.Get("/api/status", Bearer);
        ASSERT_TRUE(Status);
        EXPECT_EQ(Status->status, 200);
        EXPECT_EQ(Status->body.find("network_down"), std::string::npos) << Status->body;
        // The runner holds far fewer descriptors than it may.
        EXPECT_LT(OpenDescriptors(Runner.Pid()), 600u);
    }
    // Each run opens boxes with a command of its own (5007).
    const auto Boxes = [&] {
        const std::vector<int> Commands = Game.Commands();
        return static_cast<std::size_t>(
            std::count(Commands.begin() + static_cast<std::ptrdiff_t>(nBoxesBefore), Commands.end(), 5007));
    };
    const auto tpBoxes = std::chrono::steady_clock::now() + 20s;
    std::size_t nBoxes = 0;
    while ((nBoxes = Boxes()) < 3 && std::chrono::steady_clock::now() < tpBoxes) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(nBoxes, 3u) << FileText(ErrFile);
    EXPECT_EQ(FileText(ErrFile).find("Couldn't connect"), std::string::npos) << FileText(ErrFile);
    EXPECT_EQ(Runner.Stop(), 0);
}

}  // namespace
}  // namespace mossbell
