// Map initialisation and the mining step against a command service on loopback, on a clock the test moves.

#include "support/EngineFixture.h"
#include "support/ManualTickClock.h"

#include <climits>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>

namespace mossbell::test {
namespace {

// Drives map initialisation and the mining step against scripted JSON replies and checks the
// commands sent, the log lines and the resulting map. The free functions build reply bodies; the
// fixture keeps them by command number, and Serve swaps one and hands the whole table to the
// server again. Init pushes the settings and loads the map, which has to happen before Step can
// dig. Both wait until the engine is idle, so the checks read a settled state. Tests note the
// request and line counts before an action and compare what came after. Waits can be checked to
// the millisecond because the clock moves when a test moves it.
std::string Base(int szg, int monstercount) {
    return fmt::format(
        R"({{"ret":0,"data":{{"time":0,"szg":{},"szglv":1,"wjxl":0,"monstercount":{},"monsterlv":1,"yanmoLv":1,)"
        R"("time1":0,"szgmax":100,"slszg":0,"lg":0,"isreset":false,"orebag1":0,"orebag2":0,"orebag3":0}}}})",
        szg, monstercount);
}

// The type is fixed at 7. With no digs the result is a successful reply with an empty array, which
// is different from a failed reply: the step goes on to choose a cell.
std::string Gather(std::initializer_list<std::array<int, 4>> digs) {  // {x, y, time, needtime}
    std::string list;
    for (const auto& d : digs) {
        list += fmt::format(R"({}{{"x":{},"y":{},"type":7,"time":{},"needtime":{}}})", list.empty() ? "" : ",", d[0],
                            d[1], d[2], d[3]);
    }
    return fmt::format(R"({{"ret":0,"data":[{}]}})", list);
}

// Returns a bare array, not a reply. The caller places it under data.list for command 2005, or
// hands it to Exploit for command 2004.
std::string Nodes(std::initializer_list<std::array<int, 3>> nodes) {  // {x, y, type}
    std::string list;
    for (const auto& n : nodes) {
        list += fmt::format(R"({}{{"x":{},"y":{},"type":{}}})", list.empty() ? "" : ",", n[0], n[1], n[2]);
    }
    return "[" + list + "]";
}

// The node list stands beside data, not inside it, and must already be JSON text: "[]" when the
// dig uncovers nothing. The cell is written twice, in data and in its exploit object.
std::string Exploit(int x, int y, int needtime, const std::string& nodeList) {
    return fmt::format(
        R"({{"ret":0,"data":{{"x":{},"y":{},"type":7,"exploit":{{"x":{},"y":{},"type":7,"storage":3,"time":0,"needtime":{}}}}},"nodeList":{}}})",
        x, y, x, y, needtime, nodeList);
}

// The starting map has two cells of type 7, but just one can be dug: (0, 10) has the type 0 cell
// (0, 11) next to it, while (5, 5) has no reported neighbour. Tests rely on this when they expect
// a single candidate.
class MiningTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The engine and the tests share this clock object, so a later Advance is seen by the
        // engine without setting the clock again.
        pEngine->SetTickClock(Clock);
        // The index is the stone type less 6, as the tests show for types 6, 7 and 8.
        Setting.KuangOpen[1] = true;  // stone type 7
        Setting.KuangOrder[1] = 3;
        Replies = {{2005, R"({"ret":0,"data":{"list":)" + Nodes({{0, 10, 7}, {0, 11, 0}, {5, 5, 7}}) + "}}"},
                   {2003, Base(10, 0)},
                   {2006, Gather({})},
                   {2004, Exploit(0, 10, 30, Nodes({{0, 12, 0}}))}};
        Server.SetCommandReplies(Replies);
    }

    // The server takes the reply table as a whole, so the other commands' replies are sent along
    // unchanged.
    void Serve(int nCmd, std::string szReply) {
        Replies[nCmd] = std::move(szReply);
        Server.SetCommandReplies(Replies);
    }

    // Initialises with the ore switches and priorities of Setting as they stand now.
    void Init() {
        // Settings go in first because a successful initialisation builds the priority list from
        // them; a change to Setting has no effect on the engine until the next Init.
        pEngine->SetKuangSetting(Setting);
        pEngine->DoInitKuang();
        WaitIdle();
    }

    // Also returns promptly when the engine declines the step, so callers tell the two apart by
    // the commands and lines that follow.
    void Step() {
        pEngine->DoWaKuang();
        WaitIdle();
    }

    // Commands since the given request index, with the time fields shown as "T".
    std::vector<std::string> SentSince(std::size_t nFrom) const {
        std::vector<std::string> sent;
        const auto requests = Server.Requests();
        // Built from the clock's present reading. Call this before moving the clock if the time
        // fields matter, or the old tick is not found and stays in the text as digits.
        const std::string tick = std::to_string(Clock->TickCount()) + ".2510403045453131";
        for (std::size_t i = nFrom; i < requests.size(); ++i) {
            // Cuts by length without comparing, so it counts on each request opening with this
            // session pair.
            std::string body = requests[i].szBody.substr(std::string("userid=123&sid=s3ss10n&").size());
            // Commands without a time field, such as t=2003, pass through unchanged.
            if (const auto at = body.find(tick); at != std::string::npos) {
                body.replace(at, tick.size(), "T");
            }
            sent.push_back(body);
        }
        return sent;
    }

    std::vector<std::string> LinesSince(std::size_t nFrom) const {
        return {LogLines().begin() + static_cast<std::ptrdiff_t>(nFrom), LogLines().end()};
    }

    // Starts far below the 32-bit limit, so the wrap plays no part unless a test sets the clock
    // near it.
    std::shared_ptr<ManualTickClock> Clock = std::make_shared<ManualTickClock>(5'000'000);
    RKuangSetting Setting;
    std::map<int, std::string> Replies;
};

// Covers the four edges of the map, x from -500 to 500 and y from 0 to 300, together with
// duplicates, oversized types and ties in priority.
TEST_F(MiningTest, InitialisationWritesReportedCellsAndTheSortedPriorityList) {
    Setting.KuangOpen = {};
    Setting.KuangOpen[0] = Setting.KuangOpen[1] = Setting.KuangOpen[2] = true;
    Setting.KuangOrder[0] = 5;
    Setting.KuangOrder[1] = 5;
    Setting.KuangOrder[2] = 7;
    // The cells (1, 0) and (-1, 300) hold 9 as tripwires. In a flat array of 301-cell columns, an
    // unchecked (0, 301) would land on the first and (0, -1) on the second, and the readings below
    // would show it.
    Serve(2005, R"({"ret":0,"data":{"list":)" +
                    Nodes({{-500, 0, 300},
                           {500, 300, 8},
                           {3, 4, 9},
                           {3, 4, 0},
                           {1, 0, 9},
                           {-1, 300, 9},
                           {501, 0, 7},
                           {0, -1, 7},
                           {0, 301, 7}}) +
                    "}}");
    EXPECT_FALSE(pEngine->isInitWaKuang());
    Init();

    EXPECT_EQ(SentSince(0), (std::vector<std::string>{"t=2005&cmd=getNodeList&time=T"}));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"[SYSTEM]初始化挖矿地图", "[SYSTEM]挖矿地图初始成功"}));
    EXPECT_TRUE(pEngine->isInitWaKuang());
    EXPECT_EQ(pEngine->KuangCell(-500, 0), 44);  // 300 keeps its low eight bits
    EXPECT_EQ(pEngine->KuangCell(500, 300), 8);
    EXPECT_EQ(pEngine->KuangCell(3, 4), 0);  // a later element for the same cell wins
    // A cell that no element named reads as unknown, which is distinct from the 0 of a reported
    // open cell.
    EXPECT_EQ(pEngine->KuangCell(0, 0), kKuangUnknown);
    // Entries are {type, priority}, highest priority first. Types 7 and 6 tie at 5, and the higher
    // type comes first.
    EXPECT_EQ(pEngine->StoneOrder(), (std::vector<RStoneOrder>{{8, 7}, {7, 5}, {6, 5}}));
    // Outside the map nothing is ever reported, the elements sent for such cells included; no reading there
    // lands on a neighbouring column such as (1, 0) or (-1, 300).
    const std::pair<int, int> Outside[] = {{501, 0},   {0, -1},    {0, 301},           {-501, 300},
                                           {500, 301}, {-500, -1}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}};
    // The int extremes matter because adding a column offset before the range test would overflow,
    // for instance INT_MAX + 500.
    for (const auto& [x, y] : Outside) {
        EXPECT_EQ(pEngine->KuangCell(x, y), kKuangUnknown) << x << ", " << y;
    }
}

// Two kinds of failure are tried, an empty body before the first good map and a refusal after it.
// Neither may touch what is already loaded.
TEST_F(MiningTest, AFailedInitialisationSaysSoAndLeavesTheMapAsItWas) {
    const std::string szNodes = Replies.at(2005);
    Serve(2005, "");
    Init();
    EXPECT_EQ(LogLines().back(), "[SYSTEM]挖矿地图初始失败");
    EXPECT_FALSE(pEngine->isInitWaKuang()) << "the next initialisation tries again";

    Serve(2005, szNodes);
    Init();
    EXPECT_TRUE(pEngine->isInitWaKuang());
    EXPECT_EQ(pEngine->KuangCell(0, 10), 7);

    // With the switches off, a rebuilt priority list would be empty. Finding it filled below shows
    // that a failed initialisation keeps the old list along with the old map.
    Setting.KuangOpen = {};
    Serve(2005, R"({"ret":1})");
    Init();
    EXPECT_EQ(LogLines().back(), "[SYSTEM]挖矿地图初始失败");
    EXPECT_EQ(pEngine->KuangCell(0, 10), 7) << "the map of the last good initialisation stays";
    EXPECT_FALSE(pEngine->StoneOrder().empty());
    EXPECT_TRUE(pEngine->isInitWaKuang());
}

// The three preconditions are taken away in turn: the map, the referer and the session.
TEST_F(MiningTest, InitialisationNeedsOnlyTheSessionPairAndMiningNeedsTheMap) {
    pEngine->DoWaKuang();
    // Read straight after the call, without waiting: the step is declined before a run is started.
    EXPECT_EQ(pRuns->InFlight(), 0u) << "no map yet";

    TServiceGlobals::SetReferer("");
    Init();
    EXPECT_TRUE(pEngine->isInitWaKuang());
    Step();
    // The one request is the node list fetched by Init.
    EXPECT_EQ(SentSince(0).size(), 1u) << "mining still needs the referer";

    pEngine->UnSetUserInfo();
    pEngine->DoInitKuang();
    EXPECT_EQ(pRuns->InFlight(), 0u);
}

TEST_F(MiningTest, AStepDigsTheChosenCellAndUpdatesTheMap) {
    // Three cases in one list: a new open cell, the dug cell itself with another type, and x =
    // 700, which lies outside the map and must be ignored.
    Serve(2004, Exploit(0, 10, 30, Nodes({{0, 12, 0}, {0, 10, 9}, {700, 0, 0}})));
    Init();
    const std::size_t nSent = Server.Requests().size();
    const std::size_t nLines = LogLines().size();
    Step();

    // The order is base information, digs in progress, then the dig. No charge command appears
    // because the gather list is empty.
    EXPECT_EQ(SentSince(nSent), (std::vector<std::string>{"t=2003", "t=2006&cmd=resetGatherList&time=T",
                                                          "t=2004&cmd=exploit&x=0&y=10&time=T"}));
    EXPECT_EQ(LinesSince(nLines), (std::vector<std::string>{"[SYSTEM]获取魔像数量和矿锄数量", "[SYSTEM]挖矿X:0 Y:10",
                                                            "[SYSTEM]更新矿物地图！"}));
    EXPECT_EQ(pEngine->KuangCell(0, 10), 9) << "the node list overwrites the dug mark";
    EXPECT_EQ(pEngine->KuangCell(0, 12), 0);
    // The wait is needtime plus one second: (30 + 1) * 1000 = 31,000 ms from now.
    EXPECT_EQ(pEngine->MinWaKuangTime(), Clock->MonotonicMs() + 31'000);
}

TEST_F(MiningTest, TheSnapshotNamesTheCellTheNextStepDigsAndChangesWithEveryWrite) {
    // Before the first initialisation the map pointer is null, so a reader has to test it before
    // use.
    const RKuangSnapshot Before = pEngine->MineSnapshot();
    EXPECT_FALSE(Before.bLoaded);
    EXPECT_EQ(Before.pMap, nullptr);
    EXPECT_FALSE(Before.Next);

    // Two kinds: the higher priority lies further right, so the choice is not simply the first ore cell.
    Setting.KuangOpen[2] = true;  // stone type 8
    Setting.KuangOrder[2] = 9;
    Serve(2005, R"({"ret":0,"data":{"list":)" + Nodes({{0, 10, 7}, {0, 11, 0}, {40, 3, 8}, {40, 4, 0}}) + "}}");
    // A needtime of 0 keeps the following wait to one second, and the node list opens (40, 2)
    // without naming (40, 3), so the dug mark stays visible.
    Serve(2004, Exploit(40, 3, 0, Nodes({{40, 2, 0}})));
    Init();
    const RKuangSnapshot Loaded = pEngine->MineSnapshot();
    // These are ASSERTs because the next lines dereference the map.
    ASSERT_TRUE(Loaded.bLoaded);
    ASSERT_NE(Loaded.pMap, nullptr);
    EXPECT_EQ(Loaded.pMap->At(40, 3), 8);
    EXPECT_EQ(Loaded.pMap->At(1, 1), kKuangUnknown);
    EXPECT_EQ(Loaded.StoneOrder, pEngine->StoneOrder());
    EXPECT_EQ(Loaded.nGeneration, pEngine->MineMapGeneration());
    EXPECT_NE(Loaded.nGeneration, Before.nGeneration);
    // Type 8 has priority 9 and type 7 has 3, so (40, 3) is chosen although (0, 10) is also ready
    // to dig.
    ASSERT_EQ(Loaded.Next, (RKuangCell{40, 3}));

    const std::size_t nSent = Server.Requests().size();
    Step();
    EXPECT_EQ(SentSince(nSent).back(), "t=2004&cmd=exploit&x=40&y=3&time=T");
    const RKuangSnapshot Dug = pEngine->MineSnapshot();
    EXPECT_NE(Dug.nGeneration, Loaded.nGeneration);
    EXPECT_EQ(Dug.pMap->At(40, 3), kKuangDug);
    EXPECT_EQ(Dug.pMap->At(40, 2), kKuangOpen);
    // With the type 8 cell gone, the choice falls back to the lower priority.
    EXPECT_EQ(Dug.Next, (RKuangCell{0, 10}));
    EXPECT_EQ(Loaded.pMap->At(40, 3), 8) << "an earlier snapshot is a copy";

    // A step that digs nothing leaves the generation alone.
    Clock->Advance(2'000);
    // The 2,000 ms just passed exceed the one-second wait of the last dig, so this step does reach
    // the exploit command and is refused there.
    Serve(2004, R"({"ret":1})");
    Step();
    EXPECT_EQ(pEngine->MineMapGeneration(), Dug.nGeneration);
}

TEST_F(MiningTest, ADugCellIsMarkedAndNotDugAgain) {
    Serve(2004, Exploit(0, 10, 0, "[]"));
    Init();
    Step();
    EXPECT_EQ(pEngine->KuangCell(0, 10), kKuangDug);
    // Needtime 0 gives a wait of exactly 1,000 ms, so the next step is already due.
    Clock->Advance(1000);
    const std::size_t nSent = Server.Requests().size();
    Step();
    // The two commands are t=2003 and t=2006. The type 7 cell at (5, 5) is still there, but
    // nothing open adjoins it.
    EXPECT_EQ(SentSince(nSent).size(), 2u) << "no candidate left: no exploit";
}

// The remaining time is rounded up to whole seconds: 2,500 ms shows as 3 and 1 ms as 1. The step
// runs once exactly nothing is left, and a waiting step sends no command at all.
TEST_F(MiningTest, TheWaitHoldsEveryStepUntilTheDigIsDone) {
    Init();
    Step();  // exploit with needtime 30
    Clock->Advance(31'000 - 2'500);
    const std::size_t nSent = Server.Requests().size();
    const std::size_t nLines = LogLines().size();
    Step();
    Clock->Advance(2'499);
    Step();
    EXPECT_EQ(SentSince(nSent).size(), 0u);
    EXPECT_EQ(LinesSince(nLines), (std::vector<std::string>{"[SYSTEM]挖矿时间等待[3秒]", "[SYSTEM]挖矿时间等待[1秒]"}));
    Clock->Advance(1);
    Step();
    EXPECT_EQ(SentSince(nSent).front(), "t=2003");
}

// The deadline must not be measured on the wrapped counter. Ten seconds into a 31-second wait 21
// remain, although the counter has gone from almost 2^32 back to 5,000.
TEST_F(MiningTest, WaitStaysRightAcrossTheTickCounterWrap) {
    Clock->Set((std::uint64_t{1} << 32) - 5'000);  // five seconds before the 32-bit counter wraps
    Init();
    Step();  // needtime 30: the wait ends 26 s after the wrap
    Clock->Advance(10'000);
    const std::size_t nLines = LogLines().size();
    Step();
    EXPECT_EQ(LinesSince(nLines), (std::vector<std::string>{"[SYSTEM]挖矿时间等待[21秒]"}));
    EXPECT_EQ(Clock->TickCount(), 5'000u) << "the time fields show the wrapped counter";
}

TEST_F(MiningTest, PickaxeAndStatueThresholdsAtTheirEdges) {
    Init();
    // The first number is the fewest pickaxes needed, the second the statue count that stops
    // mining. So 10 pickaxes suffice, 9 do not, 4 statues pass and 5 stop.
    pEngine->SetMiningThresholds(10, 5);
    struct Case {
        int szg, statues;
        std::vector<std::string> lines;
        bool bSwitchedOff;
        bool bDug;
    } cases[] = {
        {9, 0, {"[SYSTEM]获取魔像数量和矿锄数量", "[SYSTEM]矿锄数不足9<10"}, false, false},
        {10, 4, {"[SYSTEM]获取魔像数量和矿锄数量", "[SYSTEM]挖矿X:0 Y:10", "[SYSTEM]更新矿物地图！"}, false, true},
        {10,
         5,
         {"[SYSTEM]获取魔像数量和矿锄数量", "[SYSTEM]魔像数超出5>=5",
          "[SYSTEM]停止自动挖矿，如需开启请重新勾选挖矿总开关。"},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szg);
        // Loads the map afresh so that (0, 10) is ore again; without it the dug mark from the
        // second case would still be there in the third.
        Init();
        // Gets past the 31-second wait left by the case that digs.
        Clock->Advance(100'000);
        Serve(2003, Base(c.szg, c.statues));
        const std::size_t nLines = LogLines().size();
        const int nOff = pWindow->nWaKuangOff;
        Step();
        EXPECT_EQ(LinesSince(nLines), c.lines);
        // Too few pickaxes merely skip the step; too many statues also switch mining off in the
        // window, exactly once.
        EXPECT_EQ(pWindow->nWaKuangOff - nOff, c.bSwitchedOff ? 1 : 0);
        EXPECT_EQ(pEngine->KuangCell(0, 10) == kKuangDug, c.bDug);
    }
}

TEST_F(MiningTest, ADigInProgressIsWaitedForAndAFinishedOneChargedFirst) {
    Init();
    // A dig is finished when time exceeds needtime. At 60 of 60 the first still runs, and it ends
    // the step, so the finished one at (9, 9) is not charged yet.
    Serve(2006, Gather({{4, 4, 60, 60}, {9, 9, 99, 1}}));
    std::size_t nSent = Server.Requests().size();
    Step();
    EXPECT_EQ(SentSince(nSent), (std::vector<std::string>{"t=2003", "t=2006&cmd=resetGatherList&time=T"}));
    EXPECT_EQ(LogLines().back(), "[SYSTEM]挖矿中[剩0秒]");
    // Nothing remains of the dig (60 - 60 = 0), and the usual extra second is added.
    EXPECT_EQ(pEngine->MinWaKuangTime(), Clock->MonotonicMs() + 1'000);

    Clock->Advance(1'000);
    // One second more makes 61 of 60, so this dig is charged, and the same step goes on to dig a
    // new cell.
    Serve(2006, Gather({{-4, 7, 61, 60}}));
    nSent = Server.Requests().size();
    Step();
    EXPECT_EQ(SentSince(nSent),
              (std::vector<std::string>{"t=2003", "t=2006&cmd=resetGatherList&time=T",
                                        "t=2007&cmd=charge&x=-4&y=7&time=T", "t=2004&cmd=exploit&x=0&y=10&time=T"}));
}

// The step stops at the first failed reply. The counts include the failing command itself, so a
// refused exploit makes three.
TEST_F(MiningTest, FailedRepliesEndTheStepAndChangeNothing) {
    Init();
    struct Case {
        int nCmd;
        std::string reply;
        std::size_t nSent;
    } cases[] = {{2003, "", 1}, {2006, R"({"ret":2})", 2}, {2004, R"({"ret":7})", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCmd);
        const auto saved = Replies;
        Serve(c.nCmd, c.reply);
        const std::size_t nSent = Server.Requests().size();
        const std::size_t nLines = LogLines().size();
        Step();
        EXPECT_EQ(SentSince(nSent).size(), c.nSent);
        // The line naming the dug cell is missing even when the exploit is refused: it is written
        // after the server has accepted the dig.
        EXPECT_EQ(LinesSince(nLines), (std::vector<std::string>{"[SYSTEM]获取魔像数量和矿锄数量"}));
        EXPECT_EQ(pEngine->KuangCell(0, 10), 7);
        // No wait is set after a failure, which is also why the cases can follow one another
        // without moving the clock.
        EXPECT_EQ(pEngine->MinWaKuangTime(), 0u);
        Replies = saved;
        Server.SetCommandReplies(Replies);
    }
}

TEST_F(MiningTest, AStepThatStartsWhileAnotherRunsDoesNothing) {
    Init();
    const std::size_t nSent = Server.Requests().size();
    // The first step's base-information reply is held back until the second step has come and gone.
    std::atomic<bool> bHeld{false};
    Server.SetHandler([this, &bHeld](const RRecordedRequest& req) {
        // stoi stops at the first character that is not a digit, so "2004&cmd=exploit" gives 2004.
        const int nCmd = std::stoi(req.szBody.substr(req.szBody.find("&t=") + 3));
        RReply r = Reply(200, Replies.at(nCmd));
        // The exchange is reached for command 2003 alone and returns false the first time, so
        // exactly one reply is held.
        r.bStall = nCmd == 2003 && !bHeld.exchange(true);
        return r;
    });
    pEngine->DoWaKuang();
    // Waits until the first step's request has arrived; otherwise the second call might be the one
    // that gets to run.
    ASSERT_TRUE(pUi->runUntil([&] { return Server.Requests().size() > nSent; }, std::chrono::seconds(10), kPoll));
    pEngine->DoWaKuang();
    // Down to one run while the reply is still held: the second step has ended and the first has
    // not.
    EXPECT_TRUE(pUi->runUntil([&] { return pRuns->InFlight() == 1; }, std::chrono::seconds(10), kPoll));
    Server.ReleaseStalled();
    WaitIdle();
    EXPECT_EQ(SentSince(nSent), (std::vector<std::string>{"t=2003", "t=2006&cmd=resetGatherList&time=T",
                                                          "t=2004&cmd=exploit&x=0&y=10&time=T"}));

    Step();  // once the first step is over, steps are taken again
    // The clock has not moved since the dig, so the full 31 seconds show. Reaching this check
    // proves that the first step gave up its hold.
    EXPECT_EQ(LogLines().back(), "[SYSTEM]挖矿时间等待[31秒]");
}

TEST_F(MiningTest, ThePlayerIsToldOnceWhenMiningStops) {
    std::vector<std::string> Notices;
    const TEventSubscription Listening = pEngine->Subscribe(
        NoticesOf([&](const RNotice& n) { Notices.push_back(std::string(NoticeName(n.Event)) + ": " + n.szText); }));
    Init();
    pEngine->SetMiningThresholds(10, 5);
    // A shortage is told when it begins: 9 tells, 8 stays silent, 10 ends the shortage, and 9
    // tells again.
    for (const int szg : {9, 8, 10, 9}) {  // short, still short, back at the minimum, short again
        Serve(2003, Base(szg, 0));
        // Longer than the 31-second wait that the dig at 10 pickaxes leaves behind, so each step
        // gets as far as the threshold checks.
        Clock->Advance(60'000);
        Step();
    }
    Serve(2003, Base(10, 5));
    Clock->Advance(60'000);
    Step();
    EXPECT_EQ(Notices,
              (std::vector<std::string>{
                  "mining_stopped: 角色 用户123：矿锄数不足（9<10），暂停挖矿。",
                  "mining_stopped: 角色 用户123：矿锄数不足（9<10），暂停挖矿。",
                  "mining_stopped: 角色 用户123：魔像数超出（5>=5），已停止自动挖矿，如需开启请重新勾选挖矿总开关。",
              }));
}

}  // namespace
}  // namespace mossbell::test
