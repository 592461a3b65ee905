// The command-line runner against the local game world, both as the user runs them: two processes on loopback.

#include "SimWorldTest.h"
#include "records/RecordFile.h"
#include "support/Process.h"
#include "support/RecordingServer.h"
#include "support/TempDir.h"

#include <httplib.h>
#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <regex>
#include <thread>

namespace mossbell::test {
namespace {

namespace json = boost::json;

// A world on a port of the system's choosing, and a logged-in player whose game page the runner captures.
class CliSimE2ETest : public SimWorldTest {
  protected:
    // The state is fetched anew at each call and the player is returned as a copy, so an object
    // kept from an earlier call does not change when the world moves on.
    json::object Player(int nUid) {
        const json::value state = json::parse(Http->Get("/sim/state")->body);
        for (const json::value& p : state.at("players").as_array()) {
            if (p.at("userid").to_number<int>() == nUid) {
                return p.as_object();
            }
        }
        // The failure is recorded first, as the empty object makes a later at() throw, which alone
        // would not say whose player was missing.
        ADD_FAILURE() << "no player " << nUid;
        return {};
    }

    static int Counter(const json::object& player, const char* name) {
        return player.at("counters").at(name).to_number<int>();
    }

    // Command numbers and result codes of everything the world received.
    std::vector<std::pair<int, int>> Requests() {
        std::vector<std::pair<int, int>> out;
        const json::value requests = json::parse(Http->Get("/sim/requests")->body);
        for (const json::value& r : requests.as_array()) {
            // A request without a command number is listed as 0, so its result code is still
            // checked.
            out.emplace_back(r.at("cmd").is_null() ? 0 : r.at("cmd").to_number<int>(), r.at("ret").to_number<int>());
        }
        return out;
    }

    struct RTimedRequest {
        int nCmd = 0;
        int nRet = 0;
        std::int64_t nTimeMs = 0;  // world time, real milliseconds at speed 1
    };
    // The same list as Requests with the world's time added, so an index into one fits the other.
    std::vector<RTimedRequest> Timeline() {
        std::vector<RTimedRequest> out;
        const json::value requests = json::parse(Http->Get("/sim/requests")->body);
        for (const json::value& r : requests.as_array()) {
            out.push_back({r.at("cmd").is_null() ? 0 : r.at("cmd").to_number<int>(), r.at("ret").to_number<int>(),
                           r.at("time").to_number<std::int64_t>()});
        }
        return out;
    }
    std::int64_t WorldTimeMs() {
        return json::parse(Http->Get("/sim/state")->body).at("time").to_number<std::int64_t>();
    }

    // Records go to the test's own folder, not beside the program that every test shares.
    RProcessResult Cli(std::vector<std::string> Args) {
        Args.push_back("--history=" + HistoryFile().string());
        return RunProcess(MOSSBELL_CLI, Args, Work.path());
    }
    std::filesystem::path HistoryFile() const { return Work.path() / "history.db"; }
    // An item's count in the records, over today and yesterday (a test may cross midnight).
    std::int64_t Achieved(const std::string& szItem) const {
        std::int64_t n = 0;
        for (const RDayTotals& Day : [&] {
                 TRecordReader Reader(HistoryFile());
                 return Reader.DailyTotals(Reader.LastCharacter(), 2);
             }()) {
            const auto It = Day.Items.find(szItem);
            // The item may be missing on a day, or on both; either counts as zero.
            n += It != Day.Items.end() ? It->second : 0;
        }
        return n;
    }

    // Waits until the world has received a command that fn accepts; false when the time is up first.
    bool WaitForRequest(const std::function<bool(int nCmd, int nRet)>& fn,
                        std::chrono::seconds timeout = std::chrono::seconds(30)) {
        // Each poll goes through the whole list, so a command received before the call counts too.
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& [cmd, ret] : Requests()) {
                if (fn(cmd, ret)) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    int UidByName(const std::string& szName) {
        const json::value state = json::parse(Http->Get("/sim/state")->body);
        for (const json::value& p : state.at("players").as_array()) {
            if (p.at("username").as_string() == szName) {
                return p.at("userid").to_number<int>();
            }
        }
        ADD_FAILURE() << "no player " << szName;
        return 0;
    }

    static std::size_t Count(const std::string& szText, const std::string& szPart) {
        std::size_t n = 0;
        for (std::size_t at = szText.find(szPart); at != std::string::npos; at = szText.find(szPart, at + 1)) {
            ++n;
        }
        return n;
    }

    // The user id in the log line "[SYSTEM]角色名：<name>[<uid>]".
    static int UidOf(const RProcessResult& r) {
        // The search for the bracket starts at the name, so the one of [SYSTEM] before it is
        // skipped. From "[SYSTEM]角色名：e2e[7]" atoi reads 7 and stops at the closing bracket.
        // Without such a line the result is 0.
        const std::size_t line = r.szOut.find("角色名：");
        const std::size_t open = r.szOut.find('[', line);
        EXPECT_NE(line, std::string::npos) << r.szOut;
        return line == std::string::npos || open == std::string::npos ? 0 : std::atoi(r.szOut.c_str() + open + 1);
    }

    TempDir Work;
};

TEST_F(CliSimE2ETest, CaptureFromTheGamePageAndTheForumWrapper) {
    StartWorld("1");
    const RProcessResult game = Cli({"capture", Base + "game"});
    EXPECT_EQ(game.nExitStatus, 0) << game.szErr;
    EXPECT_NE(game.szErr.find("status: 辅助启动成功，开始工作！ 当前角色名："), std::string::npos) << game.szErr;
    EXPECT_GT(UidOf(game), 0);

    // The refresh action runs after the capture, so the inventory line shows that the session
    // taken through the wrapper is accepted by the game.
    const RProcessResult forum = Cli({"capture", Base + "forum", "refresh"});
    EXPECT_EQ(forum.nExitStatus, 0) << forum.szErr;
    EXPECT_NE(forum.szErr.find("inventory: "), std::string::npos) << forum.szErr;

    const RProcessResult portal = Cli({"capture", Base});  // the login form is no game page
    EXPECT_EQ(portal.nExitStatus, 1);
    EXPECT_NE(portal.szErr.find("status: 首次登陆游戏创建角色后需要重新登陆"), std::string::npos) << portal.szErr;

    for (const auto& [cmd, ret] : Requests()) {
        EXPECT_EQ(ret, 0) << "command " << cmd;
    }
}

TEST_F(CliSimE2ETest, EveryActionChangesTheWorldAsTheGameWould) {
    StartWorld("600");  // ten game minutes a real second
    const std::string game = LogIn("e2e");
    // The temporary stream closes at the end of the statement, so the options are on disk before
    // the runner starts. The lambda writes KuangOpen0 to KuangOpen21.
    std::ofstream(Work.path() / "opts.ini")
        << "[BaseSetting]\r\nGetGiftLimit=1\r\nGetGiftLimitNum=3\r\n[KuangSetting]\r\n"
        << [] {
               std::string keys;
               for (int i = 0; i < 22; ++i) {
                   keys += "KuangOpen" + std::to_string(i) + "=1\r\n";
               }
               return keys;
           }();

    const RProcessResult first = Cli({"capture", game, "openbox", "cleanbag", "battle", "gongfang", "gifts",
                                      "initkuang", "wakuang", "--gongfang-level", "5", "--settings", "opts.ini"});
    ASSERT_EQ(first.nExitStatus, 0) << first.szErr;
    const int nUid = UidOf(first);
    // The snapshot is taken after the run and used for the checks below; the food check further
    // down needs a new one.
    const json::object p = Player(nUid);

    EXPECT_GT(Counter(p, "boxesOpened"), 0);
    EXPECT_GT(Counter(p, "itemsUsed"), 0) << "the bag was cleaned";
    EXPECT_GT(Counter(p, "arenaChallenges"), 0);
    EXPECT_GT(Counter(p, "workCollected"), 0);
    EXPECT_GT(Counter(p, "workStarted"), 0);
    bool bLevel5 = false;
    for (const json::value& slot : p.at("workshop").as_array()) {
        bLevel5 = bLevel5 || slot.at("sid").to_number<int>() == 10006;
    }
    EXPECT_TRUE(bLevel5) << "work restarted at the chosen level";
    // GetGiftLimitNum is 3, so a larger count would mean that the limit was ignored and a smaller
    // one that accepting stopped early.
    EXPECT_EQ(Counter(p, "giftsTaken"), 3) << "gifts accepted up to the limit";
    EXPECT_EQ(Achieved("gifts_accepted"), 3) << "the records say the same";
    EXPECT_EQ(Counter(p, "digsStarted"), 1) << "ore dug next to an open path";
    EXPECT_NE(first.szOut.find("[SYSTEM]挖矿X:"), std::string::npos) << first.szOut;

    // Satiety falls with game time; once below the threshold, the food action eats.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int nSatiety = 0;
    // The assignment sits in the condition so that the last value read is still there for the
    // check after the loop. At 600 times real time, the 30 s of waiting give up to five hours of
    // game time.
    while ((nSatiety = Player(nUid).at("food").at("satiety").to_number<int>()) >= 18000 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_LT(nSatiety, 18000) << "satiety did not fall below the threshold within 30 s";
    const RProcessResult food = Cli({"capture", game, "food"});
    ASSERT_EQ(food.nExitStatus, 0) << food.szErr;
    EXPECT_EQ(Counter(Player(nUid), "foodsEaten"), 1);

    for (const auto& [cmd, ret] : Requests()) {
        EXPECT_EQ(ret, 0) << "command " << cmd;
    }
}

TEST_F(CliSimE2ETest, ScheduleWithEverySlotOnPlaysSeveralGameHours) {
    // Ticks 500 times faster than the window's, against a world 500 times faster than real time.
    constexpr int kTickMs = 2;
    // With ticks of 2 ms the speed is 1000 / 2 = 500, so one tick is one game second. Three hours
    // are 10800 ticks, about 21.6 s of real time. If kTickMs changes, the speed follows, as long
    // as it divides 1000.
    constexpr int kSpeed = 1000 / kTickMs;
    constexpr int kGameHours = 3;
    StartWorld(std::to_string(kSpeed));
    const std::string game = LogIn("scheduler");
    std::ofstream(Work.path() / "opts.ini") << "[KuangSetting]\r\nKuangOpen0=1\r\nKuangOpen1=1\r\nKuangOrder1=2\r\n";

    const auto start = std::chrono::steady_clock::now();
    const RProcessResult r =
        Cli({"schedule", "--capture", game, "--ticks", std::to_string(kGameHours * 3600), "--tick-ms",
             std::to_string(kTickMs), "--switches", "1,2,3,4,5,6", "--settings", "opts.ini"});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.nExitStatus, 0) << r.szErr;

    std::map<int, int> sent;
    for (const auto& [cmd, ret] : Requests()) {
        EXPECT_EQ(ret, 0) << "command " << cmd;
        ++sent[cmd];
    }
    const json::object p = Player(UidOf(r));
    // Gifts are collected by a button only, never on a schedule.
    EXPECT_EQ(sent.count(4005), 0u);
    for (const char* counter :
         {"boxesOpened", "itemsUsed", "arenaChallenges", "workCollected", "workStarted", "foodsEaten", "digsStarted"}) {
        EXPECT_GT(Counter(p, counter), 0) << counter;
    }
    for (const json::value& n : p.at("kuang").as_array()) {
        EXPECT_GE(n.to_number<int>(), 0);
    }
    EXPECT_GE(p.at("mine").at("pickaxes").to_number<int>(), 0);

    // What the records say the schedule achieved is what the world saw happen, and what the summary told.
    const std::map<std::string, const char*> Counted = {
        {"boxes_opened", "boxesOpened"}, {"bag_entries_used", "itemsUsed"}, {"work_collected", "workCollected"},
        {"work_started", "workStarted"}, {"arena_boxes", "arenaBoxes"},     {"gifts_accepted", "giftsTaken"}};
    for (const auto& [szItem, szCounter] : Counted) {
        EXPECT_EQ(Achieved(szItem), Counter(p, szCounter)) << szItem;
        // The line end is part of the text looked for, so a count of 1 does not match a line that
        // says 12.
        EXPECT_NE(r.szErr.find("summary: " + szItem + ": " + std::to_string(Counter(p, szCounter)) + "\n"),
                  std::string::npos)
            << szItem << "\n"
            << r.szErr;
    }
    // A challenge ends as won or lost, and the records keep the two apart; their sum must be the
    // world's count, so none is left out or entered twice.
    EXPECT_EQ(Achieved("arena_won") + Achieved("arena_lost"), Counter(p, "arenaChallenges"));
    EXPECT_EQ(Achieved("arena_won"), Counter(p, "arenaWins"));
    // KuangOpen0 and KuangOpen1 are the two switched on above, so cells of two ores must make up
    // the digs.
    EXPECT_EQ(Achieved("cells_dug:铜") + Achieved("cells_dug:锡"), Counter(p, "digsStarted"));
    std::int64_t nEaten = 0;
    for (const RDayTotals& Day : [&] {
             TRecordReader Reader(HistoryFile());
             return Reader.DailyTotals(Reader.LastCharacter(), 2);
         }()) {
        for (const auto& [szItem, nCount] : Day.Items) {
            // Food is recorded under a name for each kind, so the items are added up by prefix.
            nEaten += szItem.starts_with("food_eaten:") ? nCount : 0;
        }
    }
    EXPECT_EQ(nEaten, Counter(p, "foodsEaten"));

    std::string summary;
    for (const auto& [cmd, n] : sent) {
        summary += " " + std::to_string(cmd) + "x" + std::to_string(n);
    }
    std::cout << "[ e2e ] " << kGameHours << " game hours in " << seconds << " s (" << seconds / kGameHours
              << " s a game hour); commands:" << summary << std::endl;
    RecordProperty("SecondsPerGameHour", std::to_string(seconds / kGameHours));
}

// The rules of play in a schedule against the world: a daily cap, a stop condition on the inventory, and a
// window that opens later, which `plan` shows and `schedule` keeps to.
TEST_F(CliSimE2ETest, TheRulesOfPlayHoldTheScheduleAndThePlanShowsThem) {
    StartWorld("1");
    const std::string game = LogIn("rules");
    // The count runs from the start of the world, across schedules, so the later checks compare
    // with the 2 boxes of the first one.
    const auto Sent = [this](int nCmd) {
        int n = 0;
        for (const auto& [cmd, ret] : Requests()) {
            n += cmd == nCmd ? 1 : 0;
        }
        return n;
    };
    const auto Schedule = [&](const std::string& szRules, int nTicks) {
        // The file is cut and written again, so each schedule reads one rule and the daily cap of
        // the first run does not hold in the next.
        std::ofstream(Work.path() / "rules.ini", std::ios::trunc) << "[Rules]\r\n" << szRules << "\r\n";
        return Cli({"schedule", "--capture", game, "--ticks", std::to_string(nTicks), "--tick-ms", "5", "--switches",
                    "1", "--settings", "rules.ini"});
    };

    // Room for five runs; the cap lets two go, and says so once.
    const RProcessResult capped = Schedule("OpenBoxDailyMax=2", 5 * 30 + 10);
    ASSERT_EQ(capped.nExitStatus, 0) << capped.szErr;
    // The slot comes due every 30 ticks: 160 ticks reach 30, 60, 90, 120 and 150. The cap stops
    // the last three, and the message counted below must not be repeated for each of them.
    EXPECT_EQ(Sent(5007), 2);
    EXPECT_EQ(Count(capped.szOut, "自动冒险开箱子: 今日已满 2 次"), 1u) << capped.szOut;

    // The player holds copper: the action waits for the inventory, then for the condition, and never opens.
    ASSERT_GT(Player(UidOf(capped)).at("kuang").as_array()[0].to_number<int>(), 0);
    // 600 ticks would have room for 20 runs, so an unchanged count is due to the condition. The
    // runner starts without the ore counts and has to read them before it can judge the condition,
    // hence the two messages.
    const RProcessResult stopped = Schedule("OpenBoxStopWhen=铜>=1", 600);
    ASSERT_EQ(stopped.nExitStatus, 0) << stopped.szErr;
    EXPECT_EQ(Sent(5007), 2) << "no box opened while copper is held";
    EXPECT_GE(Sent(1005), 1) << "the inventory was read";
    EXPECT_EQ(Count(stopped.szOut, "自动冒险开箱子: 等待读取矿物数量"), 1u) << stopped.szOut;
    EXPECT_EQ(Count(stopped.szOut, "自动冒险开箱子: 铜 ≥ 1"), 1u) << stopped.szOut;

    // A window that opens three hours from now: the plan lists its runs, and a schedule now opens nothing.
    using namespace std::chrono;
    const auto Local = [](system_clock::time_point Time, const char* szFormat) {
        const std::time_t t = system_clock::to_time_t(Time);
        std::tm Tm{};
        localtime_r(&t, &Tm);
        char sz[64];
        std::strftime(sz, sizeof sz, szFormat, &Tm);
        return std::string(sz);
    };
    // The window is written in whole minutes, so the time is rounded up; otherwise the first run
    // expected would be up to a minute off.
    const auto Open = ceil<minutes>(system_clock::now()) + hours(3);
    const std::string szWindow = "OpenBoxWindow=" + Local(Open, "%H:%M") + "-" + Local(Open + minutes(1), "%H:%M");
    // 100 ticks of 5 ms last half a second, so the window three hours away cannot open meanwhile.
    const RProcessResult later = Schedule(szWindow, 100);
    ASSERT_EQ(later.nExitStatus, 0) << later.szErr;
    EXPECT_EQ(Sent(5007), 2);
    const RProcessResult plan = Cli({"plan", "--switches", "1", "--hours", "4", "--settings", "rules.ini"});
    ASSERT_EQ(plan.nExitStatus, 0) << plan.szErr;
    // The window is one minute long and the slot's period 30 s, so two runs fit: at its opening
    // and 30 s later. A position of 0 means that the plan starts with these lines, with nothing
    // listed before them.
    EXPECT_EQ(plan.szOut.find("plan: " + Local(Open, "%Y-%m-%d %H:%M:%S") + " openbox\nplan: " +
                              Local(Open + seconds(30), "%Y-%m-%d %H:%M:%S") + " openbox\nwaiting: openbox: "),
              0u)
        << plan.szOut;
}

// The status server of a schedule without an end, as a browser elsewhere would use it.
TEST_F(CliSimE2ETest, TheStatusApiSeesAndDrivesAScheduleUntilSigterm) {
    StartWorld("1");
    const std::string game = LogIn("remote");
    std::ofstream(Work.path() / "opts.ini") << "";  // the token is kept beside it, in the test's folder
    const std::filesystem::path ErrFile = Work.path() / "err.txt";
    // Without --ticks the schedule has no end, and port 0 lets the system choose a free one, which
    // the test reads from the runner's output.
    ChildProcess Runner(MOSSBELL_CLI,
                        {"schedule", "--capture", game, "--api-port", "0", "--tick-ms", "20", "--settings", "opts.ini",
                         "--history=" + HistoryFile().string()},
                        RChildSetup{Work.path(), ErrFile, Work.path() / "out.txt"});
    const auto ErrText = [&] {
        std::ifstream In(ErrFile);
        return std::string(std::istreambuf_iterator<char>(In), {});
    };
    // "token: <hex>" (made now) and "api: http://127.0.0.1:PORT/" on stderr.
    std::smatch Api;
    std::smatch Token;
    std::string szErr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The matches keep iterators into the searched text. The assignment yields szErr itself and
    // not a temporary, so they stay valid until szErr is set again. Both patterns have to be found
    // in the same read, and their line ends keep out a half-written port or token.
    while (!(std::regex_search(szErr = ErrText(), Api, std::regex("api: http://127\\.0\\.0\\.1:([0-9]+)/\n")) &&
             std::regex_search(szErr, Token, std::regex("token: ([0-9a-f]{64})\n"))) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(Api.empty()) << szErr;
    ASSERT_FALSE(Token.empty()) << szErr;
    const std::string szToken = Token[1];
    EXPECT_EQ(std::filesystem::status(Work.path() / "remote-token").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    httplib::Client Api2("127.0.0.1", std::stoi(Api[1]));
    Api2.set_read_timeout(10, 0);
    const httplib::Headers Bearer{{"Authorization", "Bearer " + szToken}};

    EXPECT_EQ(Api2.Get("/api/status")->status, 401);
    // The wrong token has the right length and form, so it is refused for its value.
    EXPECT_EQ(Api2.Get("/api/status", {{"Authorization", "Bearer " + std::string(64, '0')}})->status, 401);
    EXPECT_EQ(Api2.Get("/api/status", {{"Cookie", "mossbell_token=" + szToken}})->status, 401) << "bearer only";
    EXPECT_EQ(Api2.Get("/")->status, 200) << "the page needs no token";

    const auto Status = [&] { return json::parse(Api2.Get("/api/status", Bearer)->body).as_object(); };
    const auto Post = [&](const std::string& szPath, const std::string& szBody = "{}") {
        const auto r = Api2.Post(szPath, Bearer, szBody, "application/json");
        // An exchange without a response gives -1, which fails the status check instead of using
        // an empty result.
        return r ? r->status : -1;
    };
    const auto WaitForStatus = [&](const std::function<bool(const json::object&)>& fn) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (fn(Status())) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    ASSERT_TRUE(WaitForStatus([](const json::object& o) { return o.at("session") == "playing"; }));
    ASSERT_TRUE(WaitForStatus([](const json::object& o) { return o.at("character") == "remote"; }));

    json::object o = Status();
    EXPECT_EQ(o.at("profile"), "");
    EXPECT_EQ(o.at("paused"), false);
    ASSERT_EQ(o.at("slots").as_array().size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const json::object& slot = o.at("slots").as_array()[i].as_object();
        // Slots are numbered from 1 in the answer and in the paths, but stand at index 0 to 5 in
        // the array.
        EXPECT_EQ(slot.at("slot"), static_cast<int>(i) + 1);
        EXPECT_EQ(slot.at("on"), false) << "no slot is on without --switches or the option";
        EXPECT_TRUE(slot.at("count").is_int64());
        EXPECT_TRUE(slot.at("threshold").is_int64());
        EXPECT_TRUE(slot.at("next").is_null());
    }
    ASSERT_EQ(o.at("inventory").as_array().size(), 18u);
    for (const json::value& n : o.at("inventory").as_array()) {
        EXPECT_TRUE(n.is_int64());
    }
    EXPECT_TRUE(o.at("today").is_object());
    bool bNameLine = false;
    for (const json::value& line : o.at("log").as_array()) {
        bNameLine = bNameLine || line.as_string().starts_with("[SYSTEM]角色名：remote");
    }
    EXPECT_TRUE(bNameLine) << json::serialize(o.at("log"));

    const auto Boxes = [&] {
        std::size_t n = 0;
        for (const auto& [cmd, ret] : Requests()) {
            n += cmd == 5007 ? 1 : 0;
        }
        return n;
    };
    const auto WaitForBoxes = [&](std::size_t nAtLeast) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Boxes() < nAtLeast && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The count is read once more after the loop, so a box that arrives at the deadline still
        // counts.
        return Boxes() >= nAtLeast;
    };
    EXPECT_EQ(Boxes(), 0u);
    // Slot 1 on: boxes are opened every 30 ticks.
    EXPECT_EQ(Post("/api/switch/1", R"({"on":true})"), 200);
    EXPECT_TRUE(WaitForBoxes(2));
    o = Status();
    EXPECT_EQ(o.at("slots").as_array()[0].at("on"), true);
    EXPECT_TRUE(o.at("slots").as_array()[0].at("next").is_int64());

    // Paused: the timers start nothing and their counts hold, while run-now still sends.
    EXPECT_EQ(Post("/api/pause"), 200);
    o = Status();
    EXPECT_EQ(o.at("paused"), true);
    const json::value nCountAtPause = o.at("slots").as_array()[0].at("count");
    // The number is taken once the pause has been answered; it is the base for the counts below.
    const std::size_t nAtPause = Boxes();
    EXPECT_EQ(Post("/api/run/openbox"), 200);
    EXPECT_TRUE(WaitForBoxes(nAtPause + 1));
    // A paused schedule shows nothing of its ticks, so another runner on the same tick counts them: by the time
    // it ends after three of the slot's periods and one tick more, the paused one has had as many ticks.
    std::filesystem::create_directory(Work.path() / "clock");
    // 3 * 30 + 1 = 91 ticks of 20 ms, about 1.8 s. The second runner has a folder and an options
    // path of its own and keeps no records, so it does not touch the files of the paused one.
    EXPECT_EQ(RunProcess(MOSSBELL_CLI,
                         {"schedule", "--ticks", std::to_string(3 * 30 + 1), "--tick-ms", "20", "--settings",
                          (Work.path() / "clock" / "opts.ini").string(), "--no-history"},
                         Work.path() / "clock")
                  .nExitStatus,
              0);
    o = Status();
    EXPECT_EQ(o.at("slots").as_array()[0].at("count"), nCountAtPause);
    // The one box above nAtPause is the run-now one; a timer that went on would have added about
    // three.
    EXPECT_EQ(Boxes(), nAtPause + 1);
    EXPECT_EQ(Post("/api/run/refresh"), 200) << "an action without a slot, as `run` starts it";
    // An unknown action or slot number is answered with 404, while a known path with a body that
    // is not JSON gives 400.
    EXPECT_EQ(Post("/api/run/dance"), 404);
    EXPECT_EQ(Post("/api/switch/7", R"({"on":true})"), 404);
    EXPECT_EQ(Post("/api/switch/1", "on"), 400);

    EXPECT_EQ(Post("/api/resume"), 200);
    EXPECT_EQ(Status().at("paused"), false);
    // Three more than at the pause: the run-now box and two from the timer, so the slot is at work
    // again.
    EXPECT_TRUE(WaitForBoxes(nAtPause + 3));
    // The key is tested before it is read: at() throws on a missing one, and the order of the
    // conditions keeps it from being reached too early.
    EXPECT_TRUE(WaitForStatus([](const json::object& o) {
        const json::object& today = o.at("today").as_object();
        return today.contains("runs") && today.at("runs").to_number<int>() >= 3 &&
               today.at("items").at("boxes_opened").is_int64();
    })) << "today's records";

    EXPECT_EQ(Runner.Stop(), 0) << "SIGTERM ends a schedule without --ticks as done";
    // The summary is written on the way out, so the file is read again only after the process has
    // ended.
    szErr = ErrText();
    EXPECT_NE(szErr.find("summary: boxes_opened: "), std::string::npos) << szErr;
    for (const auto& [cmd, ret] : Requests()) {
        EXPECT_EQ(ret, 0) << "command " << cmd;
    }
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The workshop slot and the inventory timer: commands far enough apart that one run at a time is in flight.
const std::vector<std::string> kHealthSchedule = {"--tick-ms", "20", "--switches", "4"};

TEST_F(CliSimE2ETest, AKickedSessionIsFoundLostCapturedAgainAndPlayGoesOn) {
    StartWorld("1");
    const std::string game = LogIn("kicked");
    RecordingServer Hook;
    Hook.SetHandler([](const RRecordedRequest&) { return Reply(204, ""); });
    // The hook server and the address are declared before the future. If an assertion leaves the
    // test early, the destructor of a std::async future waits for the runner, and what the lambda
    // refers to is still alive then.
    auto run = std::async(std::launch::async, [&] {
        return Cli(std::vector<std::string>{"schedule", "--capture", game, "--ticks", "700", "--notify-url",
                                            Hook.Url("/hook")} +
                   kHealthSchedule);
    });
    // An accepted 1005 shows that the session works before it is kicked; otherwise a loss could
    // not be told from a failed start.
    ASSERT_TRUE(WaitForRequest([](int cmd, int ret) { return cmd == 1005 && ret == 0; }));
    const int nUid = UidByName("kicked");
    // The time is taken before the kick is sent, so the measured delays are if anything a little
    // long.
    const std::int64_t nKickMs = WorldTimeMs();
    ASSERT_EQ(Http->Post("/sim/kick?uid=" + std::to_string(nUid), "", "text/plain")->status, 200);
    // From this index on, the list holds what arrived after the kick. Commands that came in
    // between the kick and this call fall before it and are not counted.
    const std::size_t nAtKick = Requests().size();
    const RProcessResult r = run.get();
    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;

    // After the kick: the dead session's commands, then the fresh session's, all of them accepted.
    const auto requests = Requests();
    std::size_t nDead = 0;
    std::size_t nFreshAccepted = 0;
    for (std::size_t i = nAtKick; i < requests.size(); ++i) {
        // 3 is the code with which the world refuses the dead session. A 0 counts as fresh only
        // once a refusal has been seen, so a command accepted before that is not credited to the
        // new session.
        if (requests[i].second == 3) {
            EXPECT_EQ(nFreshAccepted, 0u) << "a refusal after the fresh session came";
            ++nDead;
        } else if (requests[i].second == 0) {
            nFreshAccepted += nDead > 0 ? 1 : 0;
        }
    }
    EXPECT_GE(nDead, 1u);
    EXPECT_LE(nDead, 4u) << "commands that carried the dead session";
    EXPECT_GT(nFreshAccepted, 2u) << "play went on with the fresh session";
    EXPECT_EQ(Count(r.szOut, "[SYSTEM]登录已失效"), 1u) << r.szOut;
    EXPECT_EQ(Count(r.szErr, "notify: session_lost: 角色 kicked 的登录已失效，正在重新获取。\n"), 1u) << r.szErr;
    EXPECT_EQ(Count(r.szErr, "notify: session_restored: 角色 kicked 已重新获取登录，继续工作。\n"), 1u) << r.szErr;
    std::vector<std::string> Events;
    for (const RRecordedRequest& req : Hook.Requests()) {
        const json::object body = json::parse(req.szBody).as_object();
        Events.emplace_back(body.at("event").as_string());
        EXPECT_EQ(body.at("character").as_string(), "kicked");
        // The address from "ticket=" to its end is looked for, so the check covers the value and
        // not just the word. If the address had no such part, substr would throw rather than let
        // the check pass.
        EXPECT_EQ(req.szBody.find(game.substr(game.find("ticket="))), std::string::npos) << "no ticket in a notice";
    }
    EXPECT_EQ(Events, (std::vector<std::string>{"session_lost", "session_restored"}));
    // The name line is logged at each capture: once at the start, once after the loss.
    EXPECT_EQ(Count(r.szOut, "[SYSTEM]角色名：kicked"), 2u) << r.szOut;

    // When the runner knew: the refused probe (the session lost), then the first accepted command (restored).
    const std::vector<RTimedRequest> timeline = Timeline();
    // -1 stands for not found. A missing loss fails the first check below; a missing restoration
    // fails the second, as -1 is not above nLostMs.
    std::int64_t nLostMs = -1;
    std::int64_t nRestoredMs = -1;
    for (std::size_t i = nAtKick; i < timeline.size(); ++i) {
        // A 1001 refused with 3 is the probe. The first accepted command is looked for only after
        // it, so one accepted before the loss is not mistaken for the restored session.
        if (nLostMs < 0 && timeline[i].nCmd == 1001 && timeline[i].nRet == 3) {
            nLostMs = timeline[i].nTimeMs;
        } else if (nLostMs >= 0 && nRestoredMs < 0 && timeline[i].nRet == 0) {
            nRestoredMs = timeline[i].nTimeMs;
        }
    }
    EXPECT_GE(nLostMs, 0);
    EXPECT_GT(nRestoredMs, nLostMs);
    std::cout << "[ e2e ] kick to session_lost: " << (nLostMs - nKickMs) / 1000.0 << " s, " << nDead
              << " commands with the dead session (the probe included); to session_restored: "
              << (nRestoredMs - nKickMs) / 1000.0 << " s\n";
}

TEST_F(CliSimE2ETest, AWorldThatGoesAwayIsWaitedForAndPlayGoesOnWhenItIsBack) {
    StartWorld("1");
    const std::string szPort = Base.substr(Base.rfind(':') + 1, Base.size() - Base.rfind(':') - 2);
    const std::string game = LogIn("patient");
    RecordingServer Hook;
    Hook.SetHandler([](const RRecordedRequest&) { return Reply(200, "ok"); });
    // 1500 ticks of 20 ms last about 30 s, which has to cover the silence, the probe after 15 s
    // and the play that follows.
    auto run = std::async(std::launch::async, [&] {
        return Cli(std::vector<std::string>{"schedule", "--capture", game, "--ticks", "1500", "--notify-url",
                                            Hook.Url("/hook"), "--notify-format", "ntfy"} +
                   kHealthSchedule);
    });
    ASSERT_TRUE(WaitForRequest([](int cmd, int ret) { return cmd == 1005 && ret == 0; }));
    ASSERT_EQ(Sim->Stop(), 0);
    // The world comes back only once the runner has told that it went silent (three refreshes unanswered).
    ASSERT_TRUE(Hook.WaitForRequests(1, std::chrono::seconds(20)));
    ASSERT_EQ(Hook.Requests().front().Header("Tags"), "network_down");
    // The runner was given the game address with this port at its start, so the new world has to
    // listen there.
    StartWorld("1", szPort);
    // The probe 15 s after the service went silent finds it back, but with no memory of the session: the
    // runner captures a new one and plays on.
    EXPECT_TRUE(WaitForRequest([](int cmd, int ret) { return cmd == 1005 && ret == 0; }, std::chrono::seconds(40)));
    const RProcessResult r = run.get();
    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    const std::size_t nDown = r.szOut.find("[SYSTEM]游戏服务器连续无应答");
    const std::size_t nBack = r.szOut.find("[SYSTEM]游戏服务器已恢复应答");
    EXPECT_NE(nDown, std::string::npos) << r.szOut;
    EXPECT_NE(nBack, std::string::npos) << r.szOut;
    EXPECT_LT(nDown, nBack);
    EXPECT_EQ(Count(r.szOut, "[SYSTEM]游戏服务器连续无应答"), 1u);
    // The new world has no memory of the session: it is found lost and captured again.
    std::vector<std::string> Tags;
    for (const RRecordedRequest& req : Hook.Requests()) {
        Tags.push_back(req.Header("Tags"));
        // rfind with position 0 tests the start of the text, so a charset after the type is
        // allowed.
        EXPECT_EQ(req.Header("Content-Type").rfind("text/plain", 0), 0u) << req.Header("Content-Type");
        EXPECT_NE(req.szBody.find("patient"), std::string::npos) << req.szBody;
    }
    // The order is part of the check: the service is known to answer again before the session is
    // found lost.
    EXPECT_EQ(Tags, (std::vector<std::string>{"network_down", "network_restored", "session_lost", "session_restored"}));
    EXPECT_EQ(Count(r.szErr, "notify: network_down: "), 1u) << r.szErr;
    EXPECT_EQ(Count(r.szErr, "notify: network_restored: "), 1u) << r.szErr;
}

}  // namespace
}  // namespace mossbell::test
