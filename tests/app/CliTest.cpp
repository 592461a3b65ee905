// mossbell-cli as its users meet it: a process with arguments, output streams, a log file and an exit status.

#include "capture/CheckTick.h"
#include "capture/ConfiguredValues.h"
#include "support/FileText.h"
#include "support/Process.h"
#include "support/RecordingServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include <sys/stat.h>

namespace mossbell::test {
namespace {

class CliTest : public ::testing::Test {
  protected:
    // Records go to the test's own folder, not beside the program that every test shares.
    RProcessResult Cli(std::vector<std::string> Args) {
        Args.push_back("--history=" + (Work.path() / "history.db").string());
        return RunProcess(MOSSBELL_CLI, Args, Work.path());
    }

    // The session as a user keeps it: in a file only its owner may read.
    std::vector<std::string> Session() const {
        const std::filesystem::path File = Work.path() / "session";
        WriteSessionFile(File, SessionFileText());
        return {"--session-file", File.string()};
    }

    std::string SessionFileText() const {
        return "uid=123\nsid=s3cr3t-s1d\nservice-url=" + Server.Url("/service/main.ashx") +
               "\nreferer=http://game.test/Main.swf\n";
    }

    static void WriteSessionFile(const std::filesystem::path& File, const std::string& szText, ::mode_t nMode = 0600) {
        std::filesystem::remove(File);
        std::ofstream(File, std::ios::binary) << szText;
        ::chmod(File.c_str(), nMode);
    }

    // The same on the command line, where every user of the machine can read it.
    std::vector<std::string> SessionOnCommandLine() const {
        return {"--service-url", Server.Url("/service/main.ashx"),
                "--referer",     "http://game.test/Main.swf",
                "--uid",         "123",
                "--sid",         "s3cr3t-s1d"};
    }

    std::filesystem::path LogFolder() const { return Work.path() / "Log"; }

    // A portal on the recording server: the game page with its loader and command service, a forum page
    // that leads to it and one that leads only to itself, a login page.
    void ServePortal(const std::string& szGamePage, int nLoaderStatus = 200) {
        const std::string szBase = Server.Url("/");
        const std::string szLoader = "embedSWF(\"" + szBase + "Main.swf\", \"g\"); c.serviceUrl = \"" + szBase + "\";";
        const std::map<std::string, RReply> pages = {
            {"/game", Reply(200, szGamePage)},
            {"/forum", Reply(200, ForumPageTo("game"))},
            {"/forum-loop", Reply(200, ForumPageTo("forum-loop"))},
            {"/Scripts/LoadGame.ashx", Reply(nLoaderStatus, szLoader)},
            {"/missing", Reply(404, "not here")},
        };
        const std::map<int, std::string> commands = {
            {1001, R"({"ret":0,"data":{"username":"Hero"}})"},
            {1005, R"({"ret":0,"data":{"res":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18]}})"},
        };
        Server.SetHandler([pages, commands](const RRecordedRequest& req) {
            if (req.szMethod == "POST") {
                const auto it = commands.find(req.Cmd());
                return Reply(200, it != commands.end() ? it->second : R"({"ret":99})");
            }
            const auto it = pages.find(req.szPath);
            return it != pages.end() ? it->second : Reply(200, "<html>login</html>");
        });
    }

    // A forum page whose Flash wrapper leads to szPath on the recording server.
    std::string ForumPageTo(const std::string& szPath) const {
        return std::string(ForumPageMarker) + "<embed src=\"http://flash.mossbell-forum.test/Files/swffiles/w.swf" +
               "?url=http%3A%2F%2F127.0.0.1%3A" + std::to_string(Server.Port()) + "%2F" + szPath + "\">";
    }

    // "METHOD /path" of every request, in order of arrival.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const RRecordedRequest& req : Server.Requests()) {
            paths.push_back(req.szMethod + " " + req.szPath);
        }
        return paths;
    }

    RecordingServer Server;
    TempDir Work;
};

const std::string kGamePage =
    "<html><script src=\"/Scripts/LoadGame.ashx?u=777&amp;x=1\"></script>"
    "<script>var sid='s3cr3t-777'; LoadGame(0,777);</script></html>";

// yyyymmdd-hhnnss.log
bool IsLogFileName(const std::string& name) {
    if (name.size() != 19 || name[8] != '-' || name.substr(15) != ".log") {
        return false;
    }
    for (std::size_t i = 0; i < 15; ++i) {
        if (i != 8 && !std::isdigit(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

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

    const auto files = LogFiles(LogFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(IsLogFileName(files[0].filename().string())) << files[0];
    EXPECT_EQ(ReadFileText(files[0]),
              "[SYSTEM]获取用户信息\r\n[SYSTEM]角色名：Hero[123]\r\n[SYSTEM]刷新矿石数量！\r\n");
    EXPECT_EQ(r.szOut.find("s3cr3t-s1d"), std::string::npos);
    EXPECT_EQ(r.szErr.find("s3cr3t-s1d"), std::string::npos);
}

TEST_F(CliTest, LogTimePutsTheTimeOfDayBeforeEachLogLineInBothPlaces) {
    Server.SetCommandReplies({{1001, R"({"ret":0,"data":{"username":"Hero"}})"},
                              {1005, R"({"ret":0,"data":{"res":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18]}})"}});

    const RProcessResult r = Cli(std::vector<std::string>{"run", "--log-time", "userinfo", "refresh"} + Session());

    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    const std::vector<std::string> Untimed = {"[SYSTEM]获取用户信息", "[SYSTEM]角色名：Hero[123]",
                                              "[SYSTEM]刷新矿石数量！"};
    std::vector<std::string> Lines;
    std::istringstream Out(r.szOut);
    for (std::string szLine; std::getline(Out, szLine);) {
        Lines.push_back(szLine);
    }
    ASSERT_EQ(Lines.size(), Untimed.size()) << r.szOut;
    std::string szFileText;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(Lines[i].substr(0, 9), std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d )")))
            << Lines[i];
        EXPECT_EQ(Lines[i].substr(9), Untimed[i]);
        szFileText += Lines[i] + "\r\n";
    }
    const auto files = LogFiles(LogFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ReadFileText(files[0]), szFileText);
    // The window side's lines on stderr are no log lines and stay as they are.
    EXPECT_EQ(r.szErr,
              "status: 辅助启动成功，开始工作！ 当前角色名：Hero\n"
              "inventory: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n");
}

TEST_F(CliTest, OptionsMayStandOnEitherSideOfTheCommandInBothForms) {
    Server.SetCommandReplies({{1001, R"({"ret":0,"data":{"username":"Hero"}})"}});
    const RProcessResult r =
        Cli({"--uid=123", "--sid", "s3cr3t-s1d", "run", "--service-url=" + Server.Url("/service/main.ashx"), "userinfo",
             "--referer", "http://game.test/Main.swf", "--read-timeout=5000"});
    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001}));
    EXPECT_EQ(Server.Requests().at(0).Header("Referer"), "http://game.test/Main.swf");
}

TEST_F(CliTest, AnIncompleteSessionRunsNothingAndSaysSo) {
    const RProcessResult r = Cli({"run", "userinfo", "refresh", "--uid", "123", "--sid", "x", "--service-url",
                                  Server.Url("/service/main.ashx")});
    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    EXPECT_EQ(r.szOut, "");
    EXPECT_EQ(r.szErr,
              "warning: --sid is visible to other users of this machine; use --session-file\n"
              "warning: no complete session: actions need --service-url, --referer, --uid and --sid\n");
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(CliTest, SessionValuesAreHeldToWhatAGamePageGives) {
    const struct {
        const char* szOption;
        std::string szValue;
    } Cases[] = {
        {"--uid", "12a"},
        {"--uid", "-1"},
        {"--sid", "s3cr3t s1d"},
        {"--sid", "s3cr3t&t=1"},
        {"--sid", "s3cr3t'"},
        {"--sid", "s\xC3\xA9"},
        {"--referer", "http://game.test/\r\nX-Injected: 1"},
        {"--service-url", "http://127.0.0.1:1/\n"},
    };
    for (const auto& c : Cases) {
        std::vector<std::string> Args = {"run", "userinfo"};
        const std::vector<std::string> Good = SessionOnCommandLine();
        for (std::size_t i = 0; i < Good.size(); i += 2) {
            Args.push_back(Good[i]);
            Args.push_back(Good[i] == c.szOption ? c.szValue : Good[i + 1]);
        }
        const RProcessResult r = Cli(Args);
        SCOPED_TRACE(std::string(c.szOption) + " " + c.szValue);
        EXPECT_EQ(r.nExitStatus, 2) << r.szErr;
        EXPECT_EQ(std::count(r.szErr.begin(), r.szErr.end(), '\n'), 1) << "one line";
    }
    EXPECT_TRUE(Server.Requests().empty());
}

// Precedence: the command line, then the session file, then the environment. Only the command line warns.
TEST_F(CliTest, TheSessionComesFromTheCommandLineElseTheSessionFileElseTheEnvironment) {
    Server.SetCommandReplies({{1001, R"({"ret":0,"data":{"username":"Hero"}})"}});
    const std::string szService = Server.Url("/service/main.ashx");
    const std::filesystem::path File = Work.path() / "session";
    const std::string kSidWarning = "warning: --sid is visible to other users of this machine; use --session-file\n";
    const struct {
        const char* szName;
        std::string szFile;  // "": no session file
        std::vector<std::string> Env;
        std::vector<std::string> Args;
        const char* szUid;
        const char* szSid;
        bool bWarns;
    } Cases[] = {
        {"the file alone", SessionFileText(), {}, {}, "123", "s3cr3t-s1d", false},
        {"the environment alone",
         "",
         {"MOSSBELL_UID=77", "MOSSBELL_SID=env-s1d", "MOSSBELL_SERVICE_URL=" + szService,
          "MOSSBELL_REFERER=http://game.test/Main.swf"},
         {},
         "77",
         "env-s1d",
         false},
        {"the file over the environment",
         SessionFileText(),
         {"MOSSBELL_SID=env-s1d", "MOSSBELL_UID=77"},
         {},
         "123",
         "s3cr3t-s1d",
         false},
        {"the environment for what the file leaves out",
         "# no session id here\r\n  uid = 55  \r\n\r\nservice-url=" + szService +
             "\r\nreferer=http://game.test/Main.swf\r\n",
         {"MOSSBELL_SID=env-s1d", "MOSSBELL_UID=77"},
         {},
         "55",
         "env-s1d",
         false},
        {"the command line over both",
         SessionFileText(),
         {"MOSSBELL_SID=env-s1d"},
         {"--sid", "cli-s1d"},
         "123",
         "cli-s1d",
         true},
        {"an empty variable counts as unset", SessionFileText(), {"MOSSBELL_SID="}, {}, "123", "s3cr3t-s1d", false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        const std::size_t nBefore = Server.Requests().size();
        std::vector<std::string> Args = Case.Env;
        Args.insert(Args.end(), {MOSSBELL_CLI, "run", "userinfo", "--no-history"});
        if (!Case.szFile.empty()) {
            WriteSessionFile(File, Case.szFile);
            Args.insert(Args.end(), {"--session-file", File.string()});
        }
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        const RProcessResult r = RunProcess("/usr/bin/env", Args, Work.path());
        EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
        EXPECT_EQ(r.szErr, (Case.bWarns ? kSidWarning : "") + "status: 辅助启动成功，开始工作！ 当前角色名：Hero\n");
        const std::vector<RRecordedRequest> Requests = Server.Requests();
        ASSERT_EQ(Requests.size(), nBefore + 1);
        EXPECT_EQ(Requests.back().Field("userid"), Case.szUid);
        EXPECT_EQ(Requests.back().Field("sid"), Case.szSid);
        EXPECT_EQ(Requests.back().Header("Referer"), "http://game.test/Main.swf");
    }
}

// Refused with one line and exit 1 before anything runs: a session others may know, or a file that says
// something else than it seems to.
TEST_F(CliTest, ASessionFileThatIsNotPrivateOrNotPlainIsRefused) {
    const std::filesystem::path File = Work.path() / "session";
    const std::filesystem::path Private = Work.path() / "private-session";
    const struct {
        const char* szName;
        std::string szText;
        ::mode_t nMode;
        const char* szSays;
    } Cases[] = {
        {"its group may read it", SessionFileText(), 0640, "chmod 600"},
        {"anybody may read it", SessionFileText(), 0604, "chmod 600"},
        {"its group may write it", SessionFileText(), 0620, "chmod 600"},
        {"an unknown key", SessionFileText() + "sessionid=x\n", 0600, "line 5: unknown key 'sessionid'"},
        {"a key given twice", SessionFileText() + "sid=other\n", 0600, "line 5: sid is given twice"},
        {"no key=value", "uid 123\n", 0600, "line 1: no key=value"},
        {"larger than 64 KB", "#" + std::string(64 * 1024, 'x') + "\n", 0600, "larger than 64 KB"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        WriteSessionFile(File, Case.szText, Case.nMode);
        const RProcessResult r = Cli({"run", "userinfo", "--session-file", File.string()});
        EXPECT_EQ(r.nExitStatus, 1);
        EXPECT_EQ(r.szErr.rfind("mossbell-cli: " + File.string() + ": ", 0), 0u) << r.szErr;
        EXPECT_NE(r.szErr.find(Case.szSays), std::string::npos) << r.szErr;
        EXPECT_EQ(std::count(r.szErr.begin(), r.szErr.end(), '\n'), 1) << r.szErr;
        EXPECT_EQ(r.szOut, "");
    }
    // A link, even to a private file, and a file that is not there.
    WriteSessionFile(Private, SessionFileText());
    std::filesystem::remove(File);
    std::filesystem::create_symlink(Private, File);
    const RProcessResult Link = Cli({"run", "userinfo", "--session-file", File.string()});
    EXPECT_EQ(Link.nExitStatus, 1);
    EXPECT_NE(Link.szErr.find("is a symbolic link"), std::string::npos) << Link.szErr;
    const RProcessResult Missing = Cli({"run", "userinfo", "--session-file", (Work.path() / "none").string()});
    EXPECT_EQ(Missing.nExitStatus, 1);
    EXPECT_NE(Missing.szErr.find("no such file"), std::string::npos) << Missing.szErr;

    // A value the file gives is held to the same limits as on the command line, and the message says where.
    WriteSessionFile(File, "uid=12a\n");
    const RProcessResult Bad = Cli({"run", "userinfo", "--session-file", File.string()});
    EXPECT_EQ(Bad.nExitStatus, 2);
    EXPECT_NE(Bad.szErr.find("uid in the session file"), std::string::npos) << Bad.szErr;
    EXPECT_TRUE(Server.Requests().empty());
}

// A webhook's secret is in its user part, path or query: on the command line it warns as --sid does.
TEST_F(CliTest, AWebhookAddressWithASecretOnTheCommandLineWarns) {
    Server.SetCommandReplies({{1001, R"({"ret":0,"data":{"username":"Hero"}})"}});
    const std::string kWarning =
        "warning: --notify-url is visible to other users of this machine; use --session-file\n";
    const std::string szOrigin = "http://127.0.0.1:" + std::to_string(Server.Port());
    for (const auto& [szUrl, bWarns] : std::vector<std::pair<std::string, bool>>{
             {szOrigin + "/hook/t0ken", true},
             {szOrigin + "/?token=t0ken", true},
             {"http://user:t0ken@127.0.0.1:" + std::to_string(Server.Port()) + "/", true},
             {szOrigin + "/", false},
             {"", false},
         }) {
        SCOPED_TRACE(szUrl);
        const RProcessResult r = Cli(std::vector<std::string>{"run", "userinfo", "--notify-url", szUrl} + Session());
        EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
        EXPECT_EQ(r.szErr.rfind(kWarning, 0) == 0, bWarns) << r.szErr;
    }
    // From the session file it is nobody else's business.
    WriteSessionFile(Work.path() / "session", SessionFileText() + "notify-url=" + szOrigin + "/hook/t0ken\n");
    const RProcessResult r =
        Cli({"run", "userinfo", "--session-file", (Work.path() / "session").string(), "--log-time"});
    EXPECT_EQ(r.szErr.find("warning"), std::string::npos) << r.szErr;
    EXPECT_NE(r.szOut.find("[SYSTEM]网络通知已开启：" + szOrigin + "（json）"), std::string::npos) << r.szOut;
}

TEST_F(CliTest, AFailedCommandIsAWarningThatNamesNoSession) {
    Server.SetHandler([](const RRecordedRequest&) { return Reply(500, "s3cr3t-s1d"); });
    const RProcessResult r = Cli(std::vector<std::string>{"run", "openbox"} + Session());
    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    EXPECT_EQ(r.szErr, "warning: 5007: HTTP/1.1 500 Internal Server Error\n");
    for (const std::string& szText : {r.szOut, r.szErr, LogFolderText(LogFolder())}) {
        EXPECT_EQ(szText.find("s3cr3t-s1d"), std::string::npos) << szText;
    }
}

TEST_F(CliTest, ALostSessionLeavesTheRemainingActionsUnstartedAndExitsWithThree) {
    Server.SetCommandReplies({{1001, R"({"ret":3})"}, {5007, R"({"ret":3})"}});
    const RProcessResult r =
        Cli(std::vector<std::string>{"run", "openbox", "openbox", "openbox", "food", "openbox"} + Session());
    EXPECT_EQ(r.nExitStatus, 3) << r.szErr;
    EXPECT_EQ(Server.Commands(), (std::vector<int>{5007, 5007, 5007, 1001}));
    EXPECT_NE(r.szOut.find("[SYSTEM]登录已失效"), std::string::npos) << r.szOut;
    EXPECT_EQ(r.szErr.find("s3cr3t-s1d"), std::string::npos) << r.szErr;

    // Without a capture address to fetch a new session from, the schedule ends too.
    const RProcessResult s =
        Cli(std::vector<std::string>{"schedule", "--ticks", "5000", "--tick-ms", "1", "--switches", "1"} + Session());
    EXPECT_EQ(s.nExitStatus, 3) << s.szErr;
}

TEST_F(CliTest, AnOptionsFileThatCannotBeReadIsAWarningAndTheDefaultsHold) {
    const std::filesystem::path Folder = Work.path() / "folder.ini";
    std::filesystem::create_directories(Folder);
    const std::filesystem::path Big = Work.path() / "big.ini";
    std::ofstream(Big) << "[BaseSetting]\r\nCleanBagNoKuang=1\r\n" << std::string((1 << 20) + 1, ';');
    const std::filesystem::path Fifo = Work.path() / "fifo.ini";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& File : {Folder, Big, Fifo, std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(File.string());
        // Gifts are refused while CleanBagNoKuang holds; with the defaults they are collected.
        Server.SetCommandReplies({{4005, R"({"ret":0,"data":[]})"}});
        const RProcessResult r = Cli(std::vector<std::string>{"run", "gifts", "--settings", File.string()} + Session());
        EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
        EXPECT_EQ(r.szErr.rfind("warning: options file " + File.string() + ": ", 0), 0u) << r.szErr;
        EXPECT_NE(r.szErr.find("; using the defaults\n"), std::string::npos) << r.szErr;
        EXPECT_EQ(r.szOut, "[SYSTEM]获取礼物信息\n");
    }
}

TEST_F(CliTest, ClosedStandardStreamsNeverBecomeTheLogFile) {
    Server.SetCommandReplies({{5007, R"({"ret":0})"}});
    std::vector<std::string> Args = {"-c",          "exec \"$0\" \"$@\" >&- 2>&-", MOSSBELL_CLI, "run", "openbox",
                                     "--no-history"};
    for (const std::string& szArg : Session()) {
        Args.push_back(szArg);
    }
    const RProcessResult r = RunProcess("/bin/sh", Args, Work.path());
    EXPECT_EQ(r.nExitStatus, 0);
    EXPECT_EQ(LogFolderText(LogFolder()), "[SYSTEM]执行开箱子\r\n") << "each line once, and only log lines";
}

TEST_F(CliTest, ALogFileThatCannotBeWrittenIsToldOnceAndFailsTheExitStatus) {
    Server.SetCommandReplies({{1001, R"({"ret":0,"data":{"username":"Hero"}})"}});
    // Files may not grow at all: the log file opens, and its first line cannot be written. Play goes on.
    // The limit holds for the program alone; its streams pass through processes without it.
    std::vector<std::string> Args = {"-c",
                                     "exec 3>&1 4>&2; trap '' XFSZ; (ulimit -f 0; exec \"$0\" \"$@\") "
                                     "> >(cat >&3) 2> >(cat >&4); s=$?; wait; exit $s",
                                     MOSSBELL_CLI,
                                     "run",
                                     "userinfo",
                                     "userinfo",
                                     "--no-history"};
    for (const std::string& szArg : Session()) {
        Args.push_back(szArg);
    }
    const RProcessResult r = RunProcess("/bin/bash", Args, Work.path());
    EXPECT_EQ(r.nExitStatus, 1);
    EXPECT_EQ(std::count(r.szOut.begin(), r.szOut.end(), '\n'), 4) << r.szOut;
    EXPECT_EQ(r.szErr.find("mossbell-cli: "), r.szErr.rfind("mossbell-cli: ")) << "told once: " << r.szErr;
    EXPECT_NE(r.szErr.find("mossbell-cli: "), std::string::npos) << r.szErr;
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001, 1001}));
}

TEST_F(CliTest, UsageErrorsExitWithTwoBeforeAnythingRuns) {
    const std::vector<std::vector<std::string>> cases = {
        {"run"},
        {"run", "userinfo", "bogus"},
        {"run", "openbox-typo"},
        {"run", "initkuang", "WaKuang"},
        {"frobnicate"},
        {},
        {"run", "userinfo", "--gongfang-level", "12"},
        {"run", "userinfo", "--gongfang-level", "abc"},
        {"run", "userinfo", "--min-pickaxes", "1001"},
        {"run", "userinfo", "--max-statues", "0"},
        {"run", "userinfo", "--read-timeout", "0"},
        {"run", "userinfo", "--read-timeout", "600001"},
        {"run", "userinfo", "--no-such-option"},
        {"capture"},
        {"capture", "http://127.0.0.1:1/", "bogus"},
        {"run", "userinfo", "--notify-format", "slack"},
        {"run", "userinfo", "--notify-format", ""},
        {"run", "userinfo", "--notify-url", "ftp://127.0.0.1/hook"},
        {"run", "userinfo", "--notify-url", "127.0.0.1/hook"},
    };
    for (const auto& args : cases) {
        const RProcessResult r = Cli(args + Session());
        SCOPED_TRACE(r.szErr);
        EXPECT_EQ(r.nExitStatus, 2);
        EXPECT_EQ(r.szOut, "");
        EXPECT_EQ(std::count(r.szErr.begin(), r.szErr.end(), '\n'), 1) << "one line";
    }
    EXPECT_TRUE(Server.Requests().empty());
    EXPECT_TRUE(LogFiles(LogFolder()).empty());
}

// Three refused commands make the engine probe the session; a refused probe loses it, which is a notice.
TEST_F(CliTest, NoticesGoToStderrAndToTheWebhookTheOptionsOrTheCommandLineName) {
    // The first name request tells the character's name; every later command is refused. The hook fails its
    // first attempt, so the notice gets through only if the program waits for the retry before it ends.
    auto pNamed = std::make_shared<std::atomic<bool>>(false);
    auto pHookTried = std::make_shared<std::atomic<bool>>(false);
    Server.SetHandler([pNamed, pHookTried](const RRecordedRequest& req) {
        if (req.szPath == "/hook/t0ken") {
            return Reply(pHookTried->exchange(true) ? 200 : 503, "ok");
        }
        if (req.Cmd() == 1001 && !pNamed->exchange(true)) {
            return Reply(200, R"({"ret":0,"data":{"username":"Hero"}})");
        }
        return Reply(200, R"({"ret":3})");
    });
    const std::string szHook = Server.Url("/hook/t0ken");
    std::ofstream(Work.path() / "opts.ini")
        << "[Notify]\r\nWebhookUrl=" << szHook << "\r\nWebhookFormat=discord\r\nEvents=session_lost\r\n";
    const RProcessResult r = Cli(std::vector<std::string>{"--settings", "opts.ini", "--notify-format", "ntfy", "run",
                                                          "userinfo", "openbox", "openbox", "openbox", "openbox"} +
                                 Session());
    EXPECT_EQ(r.nExitStatus, 3) << r.szErr;
    const std::string szOrigin = "http://127.0.0.1:" + std::to_string(Server.Port());
    EXPECT_NE(r.szOut.find("[SYSTEM]网络通知已开启：" + szOrigin + "（ntfy）\n"), std::string::npos) << r.szOut;
    EXPECT_EQ(r.szOut.find("t0ken"), std::string::npos) << "the hook's path is never shown";
    EXPECT_NE(r.szErr.find("notify: session_lost: 角色 Hero 的登录已失效，正在重新获取。\n"), std::string::npos)
        << r.szErr;

    std::vector<RRecordedRequest> Hooks;
    for (const RRecordedRequest& req : Server.Requests()) {
        if (req.szPath == "/hook/t0ken") {
            Hooks.push_back(req);
        }
    }
    ASSERT_EQ(Hooks.size(), 2u) << "tried once more before the program ended";
    EXPECT_EQ(Hooks[1].Header("Tags"), "session_lost");
    EXPECT_EQ(Hooks[1].szBody, "角色 Hero 的登录已失效，正在重新获取。");
    EXPECT_EQ(r.szOut.find("网络通知发送失败"), std::string::npos) << "the retry got through";

    // The options file alone: its address, refused.
    std::ofstream(Work.path() / "opts.ini") << "[Notify]\r\nWebhookUrl=file:///etc/passwd\r\n";
    const RProcessResult Refused =
        Cli(std::vector<std::string>{"--settings", "opts.ini", "run", "openbox"} + Session());
    EXPECT_NE(Refused.szOut.find("[SYSTEM]网络通知地址不可用，通知未开启：只接受 http 或 https 地址，不接受 file:\n"),
              std::string::npos)
        << Refused.szOut;
}

TEST_F(CliTest, EveryPeriodicActionRunsInTurnWithTheOptionsApplied) {
    Server.SetCommandReplies({
        {1007,
         R"({"ret":0,"data":{"list":[{"id":4,"itemid":1000002,"isnew":0,"value":0},{"id":5,"itemid":3,"isnew":0,"value":0}],"packagelv":1}})"},
        {6001,
         R"({"ret":0,"data":{"list":[{"id":8,"sex":1,"figure":1,"username":"a","battlevalue":1,"lv":1,"iswin":1,"userid":9}],"time":0,"arenacount":3,"arenabox1isget":0,"arenabox2isget":1,"arenabox3isget":1}})"},
        {2016, R"({"ret":0,"data":[{"id":1,"sid":0}]})"},
        {7001, R"({"ret":0,"data":[{"id":1,"foodid":301,"count":2}]})"},
        {5002, R"({"ret":0,"data":{"bzd":100}})"},
        {4005,
         R"({"ret":0,"data":[{"senderid":1,"sendername":"Ann","sendersex":1,"senderfigure":1,"id":61,"gifttype":1,"state":0,"type":1,"isnew":1}]})"},
    });
    std::ofstream(Work.path() / "opts.ini") << "[BaseSetting]\r\nGetGiftLimit=1\r\nGetGiftLimitNum=5000\r\n";

    const RProcessResult r = Cli(std::vector<std::string>{"run", "openbox", "cleanbag", "battle", "gongfang", "food",
                                                          "gifts", "--gongfang-level", "5", "--settings", "opts.ini"} +
                                 Session());

    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    std::vector<std::string> sent;
    for (const RRecordedRequest& req : Server.Requests()) {
        sent.push_back(req.szBody.substr(req.szBody.find("t=")));
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"t=5007", "t=1007", "t=1009&id=4", "t=1009&id=5", "t=6001",
                                              "t=6006&type=1", "t=2003", "t=2016", "t=2017&id=10006", "t=7001",
                                              "t=5002", "t=7002&foodid=301", "t=4005", "t=4006&id=61"}));
    EXPECT_EQ(r.szOut,
              "[SYSTEM]执行开箱子\n[SYSTEM]执行清理背包\n[SYSTEM]开始竞技场\n[SYSTEM]执行工坊操作\n[SYSTEM]检测吃食物\n"
              "[SYSTEM]获取礼物信息\n[SYSTEM]获取[Ann]的礼品\n");
    EXPECT_FALSE(std::filesystem::exists(Work.path() / "setting.ini")) << "options are never written";
}

TEST_F(CliTest, GiftsAreRefusedWhileTheOptionsKeepPickaxePacks) {
    std::ofstream(Work.path() / "opts.ini") << "[BaseSetting]\r\nCleanBagNoKuang=1\r\n";
    const RProcessResult r = Cli(std::vector<std::string>{"run", "gifts", "--settings=opts.ini"} + Session());
    EXPECT_EQ(r.nExitStatus, 0);
    EXPECT_EQ(r.szErr,
              "message: 提示: 您已经开启了跳过矿锄包清理背包功能，为了保障您的礼品不因为空间不足丢失，"
              "请关闭此选项后再进行收礼！\n");
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(CliTest, ScheduleTicksTheSwitchedSlotsAndRefreshesTheInventory) {
    Server.SetCommandReplies({{1005, R"({"ret":0,"data":{"res":[3]}})"}});
    const RProcessResult r =
        Cli(std::vector<std::string>{"schedule", "--ticks", "60", "--tick-ms", "2", "--switches", "1,5"} + Session());
    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    auto commands = Server.Commands();
    std::sort(commands.begin(), commands.end());
    // Slot 1 twice (ticks 30 and 60), slot 5 not yet (120), the inventory at ticks 30 and 60.
    EXPECT_EQ(commands, (std::vector<int>{1005, 1005, 5007, 5007}));
    // The two inventory lines, then what the schedule achieved (the replies said nothing was accepted).
    EXPECT_EQ(r.szErr.rfind("inventory: 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                            "inventory: 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                            "summary: boxes_opened: 0\n",
                            0),
              0u)
        << r.szErr;
    EXPECT_EQ(std::count(r.szErr.begin(), r.szErr.end(), '\n'), 10) << r.szErr;
}

TEST_F(CliTest, ScheduleSwitchesFollowTheOptionsUnlessListed) {
    std::ofstream(Work.path() / "opts.ini") << "[BaseSetting]\r\nOpenAllTimerOnCreate=1\r\n";
    const RProcessResult all = Cli(
        std::vector<std::string>{"schedule", "--ticks", "30", "--tick-ms", "1", "--settings", "opts.ini"} + Session());
    EXPECT_EQ(all.nExitStatus, 0) << all.szErr;
    auto commands = Server.Commands();
    std::sort(commands.begin(), commands.end());  // two runs at once: either may arrive first
    EXPECT_EQ(commands, (std::vector<int>{1005, 5007}));

    const RProcessResult none =
        Cli(std::vector<std::string>{"schedule", "--ticks", "29", "--tick-ms", "1"} + Session());
    EXPECT_EQ(none.nExitStatus, 0);
    EXPECT_EQ(Server.Commands().size(), 2u);

    for (const char* bad : {"0", "7", "1,x", ""}) {
        const RProcessResult r = Cli({"schedule", "--ticks", "5", "--switches", bad});
        EXPECT_EQ(r.nExitStatus, 2) << bad;
    }
    EXPECT_EQ(Cli({"schedule", "--ticks", "0"}).nExitStatus, 2);
    EXPECT_EQ(Cli({"schedule", "--ticks", "3", "--tick-ms", "60001"}).nExitStatus, 2);
}

TEST_F(CliTest, TheStatusServerComesWithScheduleOnlyAndAnUnsafeStartIsAStartUpFailure) {
    const std::vector<std::vector<std::string>> Usage = {
        {"schedule", "--api-port", "-1"},       {"schedule", "--api-port", "65536"},
        {"schedule", "--api-port", "x"},        {"schedule", "--api-port", "0", "--api-bind", ""},
        {"run", "openbox", "--api-port", "0"},  {"capture", "http://127.0.0.1:1/", "--api-port", "0"},
        {"history", "--api-bind", "127.0.0.1"},
    };
    for (const auto& Args : Usage) {
        EXPECT_EQ(Cli(Args).nExitStatus, 2) << Args[0] << " " << Args[1];
    }

    // A token that others may have read is not used: one line says why, and nothing is played.
    const std::filesystem::path Token = Work.path() / "remote-token";  // beside the options file
    std::ofstream(Token) << std::string(64, 'a') << "\n";
    ::chmod(Token.c_str(), 0644);
    std::ofstream(Work.path() / "opts.ini") << "";
    const std::vector<std::string> Schedule{"schedule",   "--ticks", "30",         "--tick-ms", "1",
                                            "--switches", "1",       "--settings", "opts.ini"};
    const RProcessResult open = Cli(Schedule + std::vector<std::string>{"--api-port", "0"} + Session());
    EXPECT_EQ(open.nExitStatus, 1);
    EXPECT_NE(open.szErr.find("remote-token: other users may read or write it"), std::string::npos) << open.szErr;
    EXPECT_EQ(std::count(open.szErr.begin(), open.szErr.end(), '\n'), 1) << open.szErr;
    EXPECT_TRUE(Server.Commands().empty());

    // The options file switches it on; a port that is taken is a start-up failure too.
    ::chmod(Token.c_str(), 0600);
    std::ofstream(Work.path() / "opts.ini") << "[Remote]\r\nEnabled=1\r\nPort=" << Server.Port() << "\r\n";
    const RProcessResult taken = Cli(Schedule + Session());
    EXPECT_EQ(taken.nExitStatus, 1);
    EXPECT_NE(taken.szErr.find("cannot listen on 127.0.0.1:" + std::to_string(Server.Port())), std::string::npos)
        << taken.szErr;
    EXPECT_TRUE(Server.Commands().empty());
    EXPECT_EQ(ReadFileText(Token), std::string(64, 'a') + "\n") << "the token is kept";
}

// Under a service manager stderr goes to the journal, which others may read: a new token is not printed
// there, only where it is kept. The journal's stream is the one JOURNAL_STREAM names ("device:inode").
TEST_F(CliTest, ANewTokenIsNotPrintedIntoTheJournal) {
    std::ofstream(Work.path() / "opts.ini") << "";
    const std::filesystem::path Token = Work.path() / "remote-token";
    const std::filesystem::path Err = Work.path() / "stderr";
    const std::string szScript =
        "err=$1; stream=$2; shift 2; exec 2>\"$err\"; "
        "if [ \"$stream\" = journal ]; then stream=$(stat -c %d:%i \"$err\"); fi; "
        "JOURNAL_STREAM=$stream exec \"$@\"";
    for (const char* szStream : {"journal", "1:2"}) {
        SCOPED_TRACE(szStream);
        std::filesystem::remove(Token);
        std::vector<std::string> Args = {"-c",         szScript,     "sh",      Err.string(),  szStream,
                                         MOSSBELL_CLI, "schedule",   "--ticks", "1",           "--settings",
                                         "opts.ini",   "--api-port", "0",       "--no-history"};
        const RProcessResult r = RunProcess("/bin/sh", Args + Session(), Work.path());
        EXPECT_EQ(r.nExitStatus, 0) << ReadFileText(Err);
        const std::string szErr = ReadFileText(Err);
        const std::string szHex = ReadFileText(Token).substr(0, 64);
        ASSERT_EQ(szHex.size(), 64u);
        if (std::string_view(szStream) == "journal") {
            EXPECT_NE(szErr.find("token-file: " + Token.string() + "\n"), std::string::npos) << szErr;
            EXPECT_EQ(szErr.find(szHex), std::string::npos) << szErr;
        } else {
            EXPECT_NE(szErr.find("token: " + szHex + "\n"), std::string::npos) << szErr;
        }
    }
}

TEST_F(CliTest, MiningRunsOverTheStateOfTheProcessAndStopsOnTooManyStatues) {
    const std::string base =
        R"({"ret":0,"data":{"time":0,"szg":4,"szglv":1,"wjxl":0,"monstercount":5,"monsterlv":1,"yanmoLv":1,"time1":0,)"
        R"("szgmax":9,"slszg":0,"lg":0,"isreset":false,"orebag1":0,"orebag2":0,"orebag3":0}})";
    Server.SetCommandReplies({
        {2005, R"({"ret":0,"data":{"list":[{"x":2,"y":3,"type":6},{"x":2,"y":4,"type":0}]}})"},
        {2003, base},
        {2006, R"({"ret":0,"data":[]})"},
        {2004,
         R"({"ret":0,"data":{"x":2,"y":3,"type":6,"exploit":{"x":2,"y":3,"type":6,"storage":1,"time":0,"needtime":9}},"nodeList":[]})"},
    });
    std::ofstream(Work.path() / "opts.ini") << "[KuangSetting]\r\nKuangOpen0=1\r\n";
    const std::vector<std::string> args{"run", "initkuang", "wakuang", "--settings", "opts.ini"};

    const RProcessResult stopped = Cli(args + Session());
    EXPECT_EQ(stopped.nExitStatus, 0) << stopped.szErr;
    EXPECT_EQ(stopped.szErr,
              "mining: off\nnotify: mining_stopped: 角色 用户123：魔像数超出（5>=5），"
              "已停止自动挖矿，如需开启请重新勾选挖矿总开关。\n");
    EXPECT_EQ(Server.Commands(), (std::vector<int>{2005, 2003}));

    const RProcessResult dug =
        Cli(args + Session() + std::vector<std::string>{"--max-statues", "6", "--min-pickaxes=4"});
    EXPECT_EQ(dug.nExitStatus, 0) << dug.szErr;
    EXPECT_EQ(dug.szErr, "");
    EXPECT_NE(dug.szOut.find("[SYSTEM]挖矿X:2 Y:3\n[SYSTEM]更新矿物地图！\n"), std::string::npos) << dug.szOut;

    const RProcessResult few =
        Cli(args + Session() + std::vector<std::string>{"--max-statues", "6", "--min-pickaxes=5"});
    EXPECT_NE(few.szOut.find("[SYSTEM]矿锄数不足4<5\n"), std::string::npos) << few.szOut;

    // Without the options, the thresholds the file stores serve, each until the command line gives it.
    std::ofstream(Work.path() / "opts.ini") << "[KuangSetting]\r\nKuangOpen0=1\r\nMinKuangChu=5\r\nMaxDiaoXiang=6\r\n";
    const RProcessResult stored = Cli(args + Session());
    EXPECT_NE(stored.szOut.find("[SYSTEM]矿锄数不足4<5\n"), std::string::npos) << stored.szOut;
    const RProcessResult given = Cli(args + Session() + std::vector<std::string>{"--min-pickaxes=4"});
    EXPECT_EQ(given.szErr, "") << "the stored statue maximum, 6";
    EXPECT_NE(given.szOut.find("[SYSTEM]挖矿X:2 Y:3\n"), std::string::npos) << given.szOut;
}

TEST_F(CliTest, TheWorkshopLevelIsTheStoredOneUnlessGiven) {
    Server.SetCommandReplies({{2016, R"({"ret":0,"data":[{"id":1,"sid":0}]})"}});
    const struct {
        const char* szFile;
        std::vector<std::string> Args;
        const char* szStart;
    } Cases[] = {
        {"", {}, "t=2017&id=10004"},
        {"[BaseSetting]\r\nGongFangLevel=7\r\n", {}, "t=2017&id=10008"},
        {"[BaseSetting]\r\nGongFangLevel=99\r\n", {}, "t=2017&id=10012"},  // held to the list's range
        {"[BaseSetting]\r\nGongFangLevel=7\r\n", {"--gongfang-level", "0"}, "t=2017&id=10001"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.szFile);
        std::ofstream(Work.path() / "opts.ini") << c.szFile;
        const RProcessResult r =
            Cli(std::vector<std::string>{"run", "gongfang", "--settings", "opts.ini"} + c.Args + Session());
        EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
        const std::vector<RRecordedRequest> Sent = Server.Requests();
        ASSERT_FALSE(Sent.empty());
        EXPECT_TRUE(Sent.back().szBody.ends_with(c.szStart)) << Sent.back().szBody;
    }
}

TEST_F(CliTest, CaptureTakesTheSessionFromTheGamePageThenRunsTheActions) {
    ServePortal(kGamePage);
    const RProcessResult r = Cli({"capture", Server.Url("/game"), "refresh"});

    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    EXPECT_EQ(r.szOut, "[SYSTEM]获取用户信息\n[SYSTEM]角色名：Hero[777]\n[SYSTEM]刷新矿石数量！\n");
    EXPECT_EQ(r.szErr,
              "status: 辅助启动成功，开始工作！ 当前角色名：Hero\n"
              "inventory: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n");
    EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /game", "GET /Scripts/LoadGame.ashx", "POST /service/main.ashx",
                                                 "POST /service/main.ashx"}));
    EXPECT_EQ(Server.Commands(), (std::vector<int>{1001, 1005}));
    const RRecordedRequest name = Server.Requests().at(2);
    EXPECT_EQ(name.szBody, "userid=777&sid=s3cr3t-777&t=1001");
    EXPECT_EQ(name.Header("Referer"), Server.Url("/Main.swf"));
    EXPECT_EQ(r.szOut.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(r.szErr.find("s3cr3t"), std::string::npos);
}

TEST_F(CliTest, CaptureFollowsAForumPageOnce) {
    ServePortal(kGamePage);
    const RProcessResult r = Cli({"capture", Server.Url("/forum")});
    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /forum", "GET /game", "GET /Scripts/LoadGame.ashx",
                                                 "POST /service/main.ashx"}));
}

TEST_F(CliTest, CaptureWithoutAGamePageEndsOnTheFirstLoginText) {
    ServePortal(kGamePage);
    const struct {
        std::string path;
        std::vector<std::string> fetched;
    } cases[] = {
        {"/login", {"GET /login"}},
        {"/forum-loop", {"GET /forum-loop", "GET /forum-loop"}},  // a second forum page is not followed
    };
    for (const auto& c : cases) {
        const std::size_t nBefore = Server.Requests().size();
        // A session on the command line is cleared by the capture's navigation, as in the browser.
        const RProcessResult r = Cli(std::vector<std::string>{"capture", Server.Url(c.path), "openbox"} + Session());
        EXPECT_EQ(r.nExitStatus, 1) << c.path;
        EXPECT_EQ(r.szOut, "");
        EXPECT_EQ(r.szErr, "status: " + std::string(kFirstLoginText) + "\n");
        const std::vector<std::string> paths = Paths();
        EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(nBefore), paths.end()),
                  c.fetched);
    }
}

TEST_F(CliTest, CaptureFailsWithOneLineAndStoresNothingWhenAPageCannotBeFetched) {
    const struct {
        std::string path;
        int nLoaderStatus;
    } cases[] = {{"/missing", 200}, {"/game", 500}};
    for (const auto& c : cases) {
        ServePortal(kGamePage, c.nLoaderStatus);
        // With a session on the command line too, nothing is sent: actions run only after a capture.
        const RProcessResult r = Cli(std::vector<std::string>{"capture", Server.Url(c.path), "userinfo"} + Session());
        SCOPED_TRACE(r.szErr);
        EXPECT_EQ(r.nExitStatus, 1);
        EXPECT_EQ(r.szOut, "");
        EXPECT_EQ(std::count(r.szErr.begin(), r.szErr.end(), '\n'), 1);
        EXPECT_EQ(r.szErr.rfind("mossbell-cli: ", 0), 0u);
        EXPECT_EQ(r.szErr.find("s3cr3t"), std::string::npos);
    }
    EXPECT_TRUE(Server.Commands().empty());
}

TEST_F(CliTest, AGamePageWithoutASessionIdIsNoCapture) {
    ServePortal("<p>LoadGame(0,42)</p>");
    const RProcessResult r = Cli({"capture", Server.Url("/game"), "openbox"});
    // The rules would cut an empty session id: nothing is stored or sent, and the page counts as none.
    EXPECT_EQ(r.nExitStatus, 1) << r.szErr;
    EXPECT_EQ(r.szOut, "");
    EXPECT_EQ(r.szErr, "status: " + std::string(kFirstLoginText) + "\n");
    EXPECT_EQ(Paths(), (std::vector<std::string>{"GET /game"}));
}

// `plan` reads the options file alone: the runs of a window that opens later, the condition they run under,
// and why each switched-on action waits now.
TEST_F(CliTest, PlanListsTheRunsTheRulesAllowAndWhyEachActionWaits) {
    using namespace std::chrono;
    const auto Local = [](system_clock::time_point Time, const char* szFormat) {
        const std::time_t t = system_clock::to_time_t(Time);
        std::tm Tm{};
        localtime_r(&t, &Tm);
        char sz[64];
        std::strftime(sz, sizeof sz, szFormat, &Tm);
        return std::string(sz);
    };
    // A window of two minutes that opens two hours from the next whole minute.
    const auto Open = ceil<minutes>(system_clock::now()) + hours(2);
    const std::string szWindow = Local(Open, "%H:%M") + "-" + Local(Open + minutes(2), "%H:%M");
    // Food on the day after tomorrow only: no run of it within the three hours asked.
    const int nLater = std::stoi(Local(system_clock::now() + hours(48), "%u"));
    std::ofstream(Work.path() / "opts.ini")
        << "[Rules]\r\nOpenBoxWindow=" << szWindow << "\r\nOpenBoxStopWhen=铜>=500\r\nFoodDays=" << nLater << "\r\n";

    const RProcessResult r = Cli({"plan", "--switches", "1,5", "--hours", "3", "--settings", "opts.ini"});
    ASSERT_EQ(r.nExitStatus, 0) << r.szErr;
    std::vector<std::string> Lines;
    for (std::istringstream In(r.szOut); std::getline(In, Lines.emplace_back());) {
    }
    Lines.pop_back();
    std::vector<std::string> Expected;
    for (int n = 0; n < 4; ++n) {
        Expected.push_back("plan: " + Local(Open + seconds(30 * n), "%Y-%m-%d %H:%M:%S") + " openbox if 铜 < 500");
    }
    const bool bTomorrow = Local(Open, "%F") != Local(system_clock::now(), "%F");
    Expected.push_back("waiting: openbox: " + std::string(bTomorrow ? "明天 " : "") + Local(Open, "%H:%M") + " 开始");
    constexpr const char* kWeekdays[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    Expected.push_back(std::string("waiting: food: ") + kWeekdays[nLater - 1] + "开始");
    EXPECT_EQ(Lines, Expected) << r.szOut;
    EXPECT_FALSE(std::filesystem::exists(Work.path() / "history.db")) << "plan writes nothing";
    EXPECT_FALSE(std::filesystem::exists(LogFolder()));

    // A value the rules cannot read is a warning, and its rule is off.
    std::ofstream(Work.path() / "bad.ini") << "[Rules]\r\nOpenBoxDailyMax=many\r\n";
    const RProcessResult bad = Cli({"plan", "--switches", "1", "--hours", "1", "--settings", "bad.ini"});
    EXPECT_EQ(bad.nExitStatus, 0);
    EXPECT_NE(bad.szErr.find("warning: 运行规则 OpenBoxDailyMax=many"), std::string::npos) << bad.szErr;
    EXPECT_NE(bad.szOut.find(" openbox\n"), std::string::npos) << bad.szOut;
    EXPECT_EQ(Cli({"plan", "--hours", "0"}).nExitStatus, 2);
}

TEST_F(CliTest, HelpShowsTheUsageAndSucceeds) {
    const RProcessResult r = Cli({"--help"});
    EXPECT_EQ(r.nExitStatus, 0);
    EXPECT_NE(r.szOut.find("mossbell-cli [OPTIONS] run ACTION..."), std::string::npos) << r.szOut;
    EXPECT_NE(r.szOut.find("userinfo refresh"), std::string::npos);
    EXPECT_NE(r.szOut.find("--log-time"), std::string::npos);
    EXPECT_NE(r.szOut.find("mossbell-cli [OPTIONS] plan [--hours N] [--switches LIST]"), std::string::npos);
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
