// The engine's own rules: the start rule, command fields, settings, overlapping runs and shutdown.

#include "engine/GameAction.h"
#include "settings/untIniOptions.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

namespace mossbell::test {
namespace {

using GameActionTest = EngineFixture;

// Drives an engine against a recording server and judges it by what it leaves behind: the
// requests, the log box, the log file and the calls on the window. Actions start runs on other
// threads, so a test waits for them to end before it reads these traces. To act in the middle of a
// run, a test has the server hold the reply back, turns the user interface loop until the request
// has arrived, changes the session or destroys the engine, and then releases the reply. The
// fixture provides a complete session for user 123, on which many expected texts rest.
const char* const kHeroReply = R"({"ret":0,"data":{"username":"Hero"}})";

// The flag holds the reply at the server until ReleaseStalled, which gives a test a fixed point:
// the command has been sent, but its run has not yet seen the answer.
RReply Stalled(std::string szBody) {
    RReply r;
    r.szBody = std::move(szBody);
    r.bStall = true;
    return r;
}

TEST_F(GameActionTest, ActionsWithoutACompleteSessionDoNothingAtAll) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"no user id", [&] { pEngine->SetUserInfo("", "s3ss10n"); }},
        {"no session id", [&] { pEngine->SetUserInfo("123", ""); }},
        {"no service address", [&] { TServiceGlobals::SetServiceUrl(""); }},
        {"no referer", [&] { TServiceGlobals::SetReferer(""); }},
        {"session cleared", [&] { pEngine->UnSetUserInfo(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left one value empty, so all four are set again. Otherwise a later
        // case could pass because of an earlier gap and not its own.
        pEngine->SetUserInfo("123", "s3ss10n");
        TServiceGlobals::SetServiceUrl(Server.Url("/service/main.ashx"));
        TServiceGlobals::SetReferer("http://game.test/Main.swf");
        c.arrange();

        pEngine->DoGetNowUserInfo();
        pEngine->DoRefreshKuangWuList();

        // Looked at straight after the calls, with no wait between, so that a run too short to be
        // caught later would still be counted here.
        EXPECT_EQ(pRuns->InFlight(), 0u) << "a thread was started";
    }
    // Lets work already queued for the user interface run first, so that a line or status text
    // that was merely waiting there would show in the checks below.
    pUi->processPending();
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(Server.Requests().empty());
    EXPECT_TRUE(pWindow->StatusTexts().empty());
}

TEST_F(GameActionTest, SessionFlagFollowsTheSessionWhileTheServiceValuesStay) {
    pEngine->UnSetUserInfo();
    const RSessionSnapshot s = pEngine->Session();
    EXPECT_EQ(s.szUid, "");
    EXPECT_EQ(s.szSid, "");
    EXPECT_EQ(s.szServiceUrl, Server.Url("/service/main.ashx"));
    EXPECT_EQ(s.szReferer, "http://game.test/Main.swf");
    EXPECT_EQ(pWindow->InitOKCalls(), (std::vector<bool>{true, false}));  // the fixture's SetUserInfo, then this
}

TEST_F(GameActionTest, BuildCmdListGivesTheLeadingFields) {
    EXPECT_EQ(pEngine->BuildCmdList(1005), (TStringList{"userid=123", "sid=s3ss10n", "t=1005"}));
    EXPECT_EQ(pEngine->BuildCmdList(2004, 77, "other"), (TStringList{"userid=77", "sid=other", "t=2004"}));
    // Command 0 adds no t field, so the list ends after the two session fields.
    EXPECT_EQ(pEngine->BuildCmdList(0), (TStringList{"userid=123", "sid=s3ss10n"}));
    pEngine->UnSetUserInfo();
    // A cleared session leaves the fields in place with empty values; they are not dropped from
    // the list.
    EXPECT_EQ(pEngine->BuildCmdList(1001), (TStringList{"userid=", "sid=", "t=1001"}));
}

TEST_F(GameActionTest, SetSettingTakesOnlyOneAsTrue) {
    EXPECT_FALSE(pEngine->bCleanNoKuang());
    EXPECT_FALSE(pEngine->bGiftHasLimit());
    EXPECT_EQ(pEngine->nGiftLimitNum(), 100);

    pEngine->SetSetting(1, 1);
    pEngine->SetSetting(2, 1);
    pEngine->SetSetting(3, 250);
    EXPECT_TRUE(pEngine->bCleanNoKuang());
    EXPECT_TRUE(pEngine->bGiftHasLimit());
    EXPECT_EQ(pEngine->nGiftLimitNum(), 250);

    // Both flags are true at this point, so the values 2 and -1 are shown to write false and not
    // merely to be ignored.
    pEngine->SetSetting(1, 2);
    pEngine->SetSetting(2, -1);
    // Numbers 4 and 0 select no setting. Both flags are false by now and the limit is 250, so a
    // stray write of 1 to any of the three would show.
    pEngine->SetSetting(4, 1);
    pEngine->SetSetting(0, 1);
    EXPECT_FALSE(pEngine->bCleanNoKuang());
    EXPECT_FALSE(pEngine->bGiftHasLimit());
    EXPECT_EQ(pEngine->nGiftLimitNum(), 250);
}

TEST_F(GameActionTest, OptionsReachTheEngineRecordWithTheGiftLimitHeldToItsField) {
    TIniOptions Options;
    Options.CleanBagNoKuang(true);
    Options.GetGiftLimit(true);
    Options.GetGiftLimitNum(5000);
    Options.KuangSettingKuangOpen[3] = true;
    Options.KuangSettingKuangOrder[3] = 900;
    Options.KuangSettingKuangOrder[4] = 70000;  // priorities pass as stored; only the page's input is held
    // Set before the options are applied, because the check further down wants to see that
    // applying them leaves this 7 alone.
    pEngine->SetGongFangLevel(7);
    pEngine->ApplyOptions(Options);

    const REngineSettings Settings = pEngine->Settings();
    EXPECT_TRUE(Settings.bCleanNoKuang);
    EXPECT_TRUE(Settings.bGiftHasLimit);
    EXPECT_EQ(Settings.nGiftLimitNum, 1000);
    EXPECT_TRUE(Settings.Kuang.KuangOpen[3]);
    // Entry 4 was given a priority but not opened: the two arrays are carried over independently
    // of each other.
    EXPECT_FALSE(Settings.Kuang.KuangOpen[4]);
    EXPECT_EQ(Settings.Kuang.KuangOrder[3], 900);
    EXPECT_EQ(Settings.Kuang.KuangOrder[4], 70000);
    EXPECT_EQ(Settings.nGongFangLevel, 7) << "options that are not stored keep their values";
    EXPECT_EQ(Settings.nMaxDiaoXiang, 5);

    // The other end of the range: 5000 came out as 1000 above, and -3 comes out as 0.
    Options.GetGiftLimitNum(-3);
    pEngine->ApplyOptions(Options);
    EXPECT_EQ(pEngine->nGiftLimitNum(), 0);
}

TEST_F(GameActionTest, EveryCommandCarriesTheFourValuesOfOneCapture) {
    // A second server makes the address checkable as well: a command that mixed the user of one
    // capture with the address of the other would arrive at the wrong server.
    RecordingServer Other;
    const RSessionSnapshot A{"111", "sid-a", Server.Url("/service/main.ashx"), "http://a.test/Main.swf"};
    const RSessionSnapshot B{"222", "sid-b", Other.Url("/service/main.ashx"), "http://b.test/Main.swf"};
    pEngine->SetWindowSide(nullptr);
    pEngine->SetCapturedSession(A);

    // Captures alternate on a thread of their own while runs send their commands; paced, so that the runs
    // are not starved of the session lock on a busy machine.
    std::atomic<bool> bStop{false};
    std::thread Capturer([&] {
        for (int i = 0; !bStop; ++i) {
            // Capture A is already in place, so the thread begins with B at i = 0 and its first
            // call is a real change.
            pEngine->SetCapturedSession(i % 2 == 0 ? B : A);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    constexpr std::size_t kRuns = 100;
    for (std::size_t i = 0; i < kRuns; ++i) {
        pEngine->DoOpenBox();
    }
    // The captures must go on changing until the last run has ended, so the thread is stopped only
    // after this wait. It is joined before the test ends, since its lambda refers to locals of
    // this test.
    WaitIdle();
    bStop = true;
    Capturer.join();

    // The fourth value, the address, needs no comparison of its own: the server that received the
    // request stands for it.
    const auto ExpectAllOf = [](const RecordingServer& Service, const RSessionSnapshot& Capture) {
        for (const RRecordedRequest& req : Service.Requests()) {
            EXPECT_EQ(req.Field("userid"), Capture.szUid);
            EXPECT_EQ(req.Field("sid"), Capture.szSid);
            EXPECT_EQ(req.Header("Referer"), Capture.szReferer);
        }
    };
    ExpectAllOf(Server, A);
    ExpectAllOf(Other, B);
    // Every run opened its boxes once at most: one whose capture was replaced before its command ended there,
    // quietly. The refusals of the box command may add session probes (1001).
    const auto Boxes = [](const RecordingServer& Service) {
        const std::vector<int> Commands = Service.Commands();
        return static_cast<std::size_t>(std::count(Commands.begin(), Commands.end(), 5007));
    };
    // An upper bound and not an equality, since a run whose capture was replaced in time sends no
    // box command at all.
    EXPECT_LE(Boxes(Server) + Boxes(Other), kRuns);
    // The opening line is written before the session is looked at again for the command, so even
    // runs that end quietly leave theirs and the count is exact.
    EXPECT_EQ(std::count(LogLines().begin(), LogLines().end(), "[SYSTEM]执行开箱子"),
              static_cast<std::ptrdiff_t>(kRuns));
}

// Names and texts from replies reach the log through its one way out, which leaves them one line without
// control characters, in the box as in the file.
TEST_F(GameActionTest, TextFromRepliesNeverForgesALogLine) {
    const std::string szR = "\xEF\xBF\xBD";  // U+FFFD
    // In a raw string the backslashes stay as they are, so these are JSON escapes. They become
    // NUL, ESC, CR and LF only when the reply is parsed.
    const std::string szHostile = R"(A\u0000B\u001b[31mRED\r\n[SYSTEM]FORGED)";
    // One replacement character for each control character, so CR LF gives two. The printable
    // remains, such as [31m, stay in the text.
    const std::string szClean = "A" + szR + "B" + szR + "[31mRED" + szR + szR + "[SYSTEM]FORGED";
    struct Case {
        const char* what;
        std::map<int, std::string> replies;
        std::function<void()> act;
        std::string szLine;
    } cases[] = {
        {"the character's name",
         {{1001, R"({"ret":0,"data":{"username":")" + szHostile + R"("}})"}},
         [&] { pEngine->DoGetNowUserInfo(); },
         "[SYSTEM]角色名：" + szClean + "[123]"},
        {"a gift's sender",
         {{4005, R"({"ret":0,"data":[{"senderid":1,"sendername":")" + szHostile +
                     R"(","sendersex":1,"senderfigure":2,"id":1,"gifttype":1,"state":0,"type":3,"isnew":1}]})"}},
         [&] { pEngine->DoGetGifts(); },
         "[SYSTEM]获取[" + szClean + "]的礼品"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server.SetCommandReplies(c.replies);
        c.act();
        WaitIdle();
        EXPECT_EQ(std::count(LogLines().begin(), LogLines().end(), c.szLine), 1);
        // The leading line break shows that the text starts a line of its own in the file. It can
        // be asked for because the action's opening line stands before it.
        EXPECT_NE(LogFileText().find("\r\n" + c.szLine + "\r\n"), std::string::npos);
    }
    for (const std::string& szLine : LogLines()) {
        // With position 0, rfind matches only at the start of the line. The same words further
        // inside a line are allowed, as the cleaned name still contains them.
        EXPECT_EQ(szLine.rfind("[SYSTEM]FORGED", 0), std::string::npos) << szLine;
        // The length 4 is given explicitly, because the set begins with NUL and would be empty if
        // read as a C string.
        EXPECT_EQ(szLine.find_first_of(std::string("\0\x1b\r\n", 4)), std::string::npos) << szLine;
    }
    EXPECT_EQ(LogFileText().find("\r\n[SYSTEM]FORGED"), std::string::npos);
    EXPECT_EQ(LogFileText().find('\x1b'), std::string::npos);
    EXPECT_EQ(LogFileText().find('\0'), std::string::npos);
}

// A display that fails once, as a log write may.
class TFailingMemo : public TStringsMemo {
  public:
    // Throws on the first call without storing the line, then behaves as the base class does. The
    // flag is set before the throw, so the engine can report the failure through the same display.
    int AddLine(std::string_view szLine) override {
        if (!F_bFailed) {
            F_bFailed = true;
            throw std::runtime_error("display gone");
        }
        return TStringsMemo::AddLine(szLine);
    }

  private:
    bool F_bFailed = false;
};

TEST_F(GameActionTest, AFailureInsideARunBecomesAnErrorLineAndLaterRunsGoOn) {
    TFailingMemo Failing;
    pEngine->SetLogComp(&Failing);
    pEngine->DoOpenBox();
    WaitIdle();
    // The line that failed is not in the box; the exception's text follows the error prefix in its
    // place.
    EXPECT_EQ(Failing.Lines(), (std::vector<std::string>{"[SYSTEM]运行出错：display gone"}));
    EXPECT_TRUE(Server.Requests().empty()) << "the run ended where it failed";

    pEngine->DoOpenBox();
    WaitIdle();
    EXPECT_EQ(Failing.Lines().back(), "[SYSTEM]执行开箱子");
    EXPECT_EQ(Server.Commands(), (std::vector<int>{5007}));
    // Failing is a local and is destroyed before the fixture's engine, so the log has to point at
    // the fixture's box again before the test returns.
    pEngine->SetLogComp(&Box);
}

TEST_F(GameActionTest, RunNowWhileTheLastRunWaitsStartsASecondIndependentRun) {
    Server.SetHandler([](const RRecordedRequest&) { return Stalled(kHeroReply); });

    pEngine->DoGetNowUserInfo();
    pEngine->DoGetNowUserInfo();
    // Neither request has been answered yet, so two at once prove the overlap. If the second run
    // waited for the first, the count would stay at one and this would time out.
    ASSERT_TRUE(pUi->runUntil([&] { return Server.Requests().size() == 2; }, std::chrono::seconds(10), kPoll));
    EXPECT_EQ(pRuns->InFlight(), 2u);

    Server.ReleaseStalled();
    WaitIdle();
    // The order is certain although two threads write: both opening lines precede the requests,
    // and both names need replies that were released later.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"[SYSTEM]获取用户信息", "[SYSTEM]获取用户信息",
                                                    "[SYSTEM]角色名：Hero[123]", "[SYSTEM]角色名：Hero[123]"}));
}

TEST_F(GameActionTest, SessionClearedMidRunShowsInTheRunsLaterSteps) {
    Server.SetHandler([](const RRecordedRequest&) { return Stalled(kHeroReply); });

    pEngine->DoGetNowUserInfo();
    // The clearing has to come after the command has left, as a run that finds its session gone
    // beforehand sends nothing.
    ASSERT_TRUE(pUi->runUntil([&] { return Server.Requests().size() == 1; }, std::chrono::seconds(10), kPoll));
    pEngine->UnSetUserInfo();
    Server.ReleaseStalled();
    WaitIdle();

    // The name comes from the reply, but the id in brackets is read when the line is written,
    // hence the empty pair.
    EXPECT_EQ(LogLines().back(), "[SYSTEM]角色名：Hero[]");
    // The status line does not name a session that is gone.
    EXPECT_TRUE(pWindow->StatusTexts().empty());
}

TEST_F(GameActionTest, RunOutlivingTheEngineEndsQuietlyAtItsNextHandOff) {
    Server.SetHandler([](const RRecordedRequest&) { return Stalled(kHeroReply); });
    pEngine->DoGetNowUserInfo();
    ASSERT_TRUE(pUi->runUntil([&] { return Server.Requests().size() == 1; }, std::chrono::seconds(10), kPoll));

    pEngine.reset();  // the log file closes; the run still waits on the network
    Server.ReleaseStalled();
    WaitIdle();

    // A run with a living engine would add the character's name after the release; here the
    // opening line stays the last one.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"[SYSTEM]获取用户信息"}));
    EXPECT_TRUE(pWindow->StatusTexts().empty());
    EXPECT_EQ(LogFileText(), "[SYSTEM]获取用户信息\r\n");
}

TEST_F(GameActionTest, RunOutlivingTheUserInterfaceEndsQuietly) {
    Server.SetHandler([](const RRecordedRequest&) { return Stalled(kHeroReply); });
    pEngine->DoGetNowUserInfo();
    ASSERT_TRUE(pUi->runUntil([&] { return Server.Requests().size() == 1; }, std::chrono::seconds(10), kPoll));

    // The loop is shut down while the engine still exists, then the engine goes, and the test's
    // own pointer to the loop last.
    pUi->shutdown();
    pEngine.reset();
    pUi.reset();  // the run keeps the loop object alive through the engine's core
    Server.ReleaseStalled();
    // The test has no loop left to turn, so it waits on the runs directly.
    EXPECT_TRUE(pRuns->WaitIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(pWindow->StatusTexts().empty());
    EXPECT_EQ(LogFileText(), "[SYSTEM]获取用户信息\r\n");
}

TEST(GameActionStartUp, LogFolderThatCannotBeCreatedFailsTheEngine) {
    TempDir dir;
    // An ordinary file takes the place of the parent folder, so creating Log beneath it fails
    // whatever rights the user has.
    std::ofstream(dir.path() / "file") << "x";
    try {
        TGameAction engine(std::make_shared<EventLoopUiThread>(), (dir.path() / "file" / "Log").string() + "/");
        // FAIL records the failure and returns from the test, so it does not end up in the handler
        // below.
        FAIL() << "engine created";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "错误的路径，日志类对象不能被创建");
    }
}

}  // namespace
}  // namespace mossbell::test
