// mossbell-cli as its users meet it: a process with arguments, output streams, a log file and an exit status.

#include "support/Process.h"
#include "support/RecordingServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace mossbell::test {
namespace {

class CliTest : public ::testing::Test {
protected:
    RProcessResult Cli(std::vector<std::string> Args) { return RunProcess(MOSSBELL_CLI, Args, Work.path()); }

    std::vector<std::string> Session() const {
        return {"--service-url", Server.Url("/service/main.ashx"), "--referer", "http://game.test/Main.swf",
                "--uid", "123", "--sid", "s3cr3t-s1d"};
    }

    std::vector<std::filesystem::path> LogFiles() const {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(Work.path() / "Log")) {
            for (const auto& entry : std::filesystem::directory_iterator(Work.path() / "Log")) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    RecordingServer Server;
    TempDir Work;
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(CliTest, RunPrintsTheLogOnStdoutAndTheWindowOnStderr) {
    Server.SetCommandReplies({{1001, R"({"ret":0,"data":{"username":"Hero"}})"},
                              {1005, R"({"ret":0,"data":{"res":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18]}})"}});

    const RProcessResult r = Cli(std::vector<std::string>{"run", "userinfo", "refresh"} + Session());

    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    EXPECT_EQ(r.szOut, "[SYSTEM]获取用户信息\n[SYSTEM]角色名：Hero[123]\n[SYSTEM]刷新矿石数量！\n");
    EXPECT_EQ(r.szErr,
              "status: 辅助启动成功，开始工作！ 当前角色名：Hero\n"
              "inventory: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n");
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001, 1005}));  // one after the other

    const auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\d{8}-\d{6}\.log)")));
    std::ifstream in(files[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "[SYSTEM]获取用户信息\r\n[SYSTEM]角色名：Hero[123]\r\n[SYSTEM]刷新矿石数量！\r\n");
    EXPECT_EQ(r.szOut.find("s3cr3t-s1d"), std::string::npos);
    EXPECT_EQ(r.szErr.find("s3cr3t-s1d"), std::string::npos);
}

TEST_F(CliTest, OptionsMayStandOnEitherSideOfTheCommandInBothForms) {
    Server.SetCommandReplies({{1001, R"({"ret":0,"data":{"username":"Hero"}})"}});
    const RProcessResult r =
        Cli({"--uid=123", "--sid", "s3cr3t-s1d", "run", "--service-url=" + Server.Url("/service/main.ashx"),
             "userinfo", "--referer", "http://game.test/Main.swf", "--read-timeout=5000"});
    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001}));
    EXPECT_EQ(Server.Requests().at(0).Header("Referer"), "http://game.test/Main.swf");
}

TEST_F(CliTest, AnIncompleteSessionRunsNothingAndStillSucceeds) {
    const RProcessResult r = Cli({"run", "userinfo", "refresh", "--uid", "123", "--sid", "x", "--service-url",
                                  Server.Url("/service/main.ashx")});
    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    EXPECT_EQ(r.szOut, "");
    EXPECT_EQ(r.szErr, "");
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(CliTest, UsageErrorsExitWithTwoBeforeAnythingRuns) {
    const std::vector<std::vector<std::string>> cases = {
        {"run"},
        {"run", "userinfo", "bogus"},
        {"run", "openbox-typo"},
        {"frobnicate"},
        {},
        {"run", "userinfo", "--gongfang-level", "12"},
        {"run", "userinfo", "--gongfang-level", "abc"},
        {"run", "userinfo", "--min-pickaxes", "1001"},
        {"run", "userinfo", "--max-statues", "0"},
        {"run", "userinfo", "--read-timeout", "0"},
        {"run", "userinfo", "--read-timeout", "600001"},
        {"run", "userinfo", "--no-such-option"},
    };
    for (const auto& args : cases) {
        const RProcessResult r = Cli(args + Session());
        SCOPED_TRACE(r.szErr);
        EXPECT_EQ(r.nExitStatus, 2);
        EXPECT_EQ(r.szOut, "");
        EXPECT_EQ(std::count(r.szErr.begin(), r.szErr.end(), '\n'), 1) << "one line";
    }
    EXPECT_TRUE(Server.Requests().empty());
    EXPECT_TRUE(LogFiles().empty());
}

TEST_F(CliTest, HelpShowsTheUsageAndSucceeds) {
    const RProcessResult r = Cli({"--help"});
    EXPECT_EQ(r.nExitStatus, 0);
    EXPECT_NE(r.szOut.find("mossbell-cli [OPTIONS] run ACTION..."), std::string::npos) << r.szOut;
    EXPECT_NE(r.szOut.find("userinfo refresh"), std::string::npos);
}

TEST_F(CliTest, ALogFolderThatCannotBeCreatedFailsTheStart) {
    std::ofstream(Work.path() / "Log") << "a file, not a folder";
    const RProcessResult r = Cli(std::vector<std::string>{"run", "userinfo"} + Session());
    EXPECT_EQ(r.nExitStatus, 1);
    EXPECT_EQ(r.szErr, "错误的路径，日志类对象不能被创建\n");
    EXPECT_TRUE(Server.Requests().empty());
}

}  // namespace
}  // namespace mossbell::test
