/*
 * Checks the play rules on their way from text to decision. Option texts are read by ReadPlayRules
 * into RPlayRules plus warnings; CheckSlot then judges one slot at one moment, and PlanRuns lists
 * the runs of a stretch of time. Times are given as local or UTC moments and compared as local
 * text. All of this hangs on the TZ of the process, which the fixture sets before each test and
 * puts back afterwards, so the helpers that read the local clock are meant to be called inside a
 * RulesTest.
 */
#include "rules/PlayPlan.h"
#include "rules/PlayRules.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/LocalTime.h"

namespace mossbell {
namespace {

using namespace std::chrono_literals;
using test::LocalTime;
using TTime = TPlayClock::time_point;

// A moment given in UTC, for the days on which the local clock changes.
TTime Utc(int nYear, unsigned nMonth, unsigned nDay, int nHour, int nMinute = 0, int nSecond = 0) {
    // sys_days counts in UTC, so the TZ set by the fixture has no say here. Utc(2026, 3, 29, 1) is
    // the moment at which the Berlin clock jumps to 03:00.
    const std::chrono::sys_days Day{std::chrono::year{nYear} / std::chrono::month{nMonth} / std::chrono::day{nDay}};
    return TTime(Day) + std::chrono::hours(nHour) + std::chrono::minutes(nMinute) + std::chrono::seconds(nSecond);
}

// Gives a time as local text, so that a failed comparison prints something readable and an absent
// time compares as "none". The zone's short name is part of the text because in October the clock
// shows 02:10 twice: 00:10 UTC reads CEST and 01:10 UTC reads CET. Fractions of a second are lost,
// so two times within one second compare equal.
std::string Shown(std::optional<TTime> Time) {
    if (!Time) {
        return "none";
    }
    const std::time_t t = TPlayClock::to_time_t(*Time);
    std::tm Tm{};
    localtime_r(&t, &Tm);
    char szText[64];
    std::strftime(szText, sizeof szText, "%Y-%m-%d %H:%M:%S %Z", &Tm);
    return szText;
}

// The rules of a set of [Rules] values, which must all read.
RPlayRules RulesOf(const std::map<TOption, std::string>& Values) {
    // Starts from fresh options, so a key missing from the map keeps whatever TIniOptions holds by
    // default.
    TIniOptions Options;
    for (const auto& [Option, szValue] : Values) {
        Options.Rule(Option, szValue);
    }
    RRulesRead Read = ReadPlayRules(Options);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list. It has to be EXPECT, as a fatal ASSERT can't be used in a function that returns
    // a value.
    EXPECT_TRUE(Read.Warnings.empty()) << Read.Warnings.front();
    return Read.Rules;
}

// The whole suite runs on the clock of a zone that changes its offset twice a year.
class RulesTest : public ::testing::Test {
  protected:
    // The old value is copied into a string before setenv, which may invalidate the pointer that
    // getenv returned. tzset then makes the C library take up the new zone; localtime_r need not
    // look at TZ by itself.
    void SetUp() override {
        if (const char* szZone = std::getenv("TZ")) {
            F_oldZone = szZone;
        }
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    // An unset TZ is put back by unsetting it, because an empty TZ means something else than none:
    // the system's own zone would be lost for the tests that follow.
    void TearDown() override {
        if (F_oldZone) {
            ::setenv("TZ", F_oldZone->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    // Empty if TZ was not set before the test.
    std::optional<std::string> F_oldZone;
};

// Asks RuleValueError about single values without building any rules. An empty value is taken for
// windows, daily caps and the day start, and stray separators at the end do no harm. An hour may
// have one digit but minutes need two, so 8:00 passes and 08:0 does not. 铜>>5 is refused for its
// amount and not for its form, since the first > is already a valid comparison and >5 is left as
// the number. Keys match without regard to case but not by prefix: openboxwindow gets an error
// about the hour, OpenBoxWin is no rule.
TEST_F(RulesTest, TheGrammarTakesWhatItDocumentsAndSaysWhyItRefusesTheRest) {
    const struct {
        const char* szKey;
        const char* szValue;
        const char* szError;  // null: taken
    } Cases[] = {
        {"OpenBoxWindow", "08:00-12:00,19:30-23:30", nullptr},
        {"OpenBoxWindow", "", nullptr},
        {"OpenBoxWindow", " 22:00 - 02:00 , ", nullptr},
        {"OpenBoxWindow", "8:00-9:30", nullptr},
        {"OpenBoxWindow", "08:00-24:00", nullptr},
        {"OpenBoxWindow", "00:00-24:00", nullptr},
        {"OpenBoxWindow", "24:00-08:00", "24:00 只能作为时段的结束"},
        {"OpenBoxWindow", "08:00-08:00", "时段的开始与结束相同"},
        {"OpenBoxWindow", "25:00-26:00", "小时应在 00 到 23 之间"},
        {"OpenBoxWindow", "08:60-09:00", "分钟应在 00 到 59 之间"},
        {"OpenBoxWindow", "0800-0900", "时间应写作 时:分，如 08:00"},
        {"OpenBoxWindow", "08:0-09:00", "时间应写作 时:分，如 08:00"},
        {"OpenBoxWindow", "08:00-", "时间应写作 时:分，如 08:00"},
        {"OpenBoxWindow", "08:00", "时段应写作 开始-结束，如 08:00-12:00，多个用逗号分隔"},
        {"WaKuangDays", "1-5", nullptr},
        {"WaKuangDays", "6,7", nullptr},
        {"WaKuangDays", "1, 3-5", nullptr},
        {"WaKuangDays", "0", "星期应写作 1 到 7 的数字（1 为周一），如 1-5 或 6,7"},
        {"WaKuangDays", "8", "星期应写作 1 到 7 的数字（1 为周一），如 1-5 或 6,7"},
        {"WaKuangDays", "1-", "星期应写作 1 到 7 的数字（1 为周一），如 1-5 或 6,7"},
        {"WaKuangDays", "周一", "星期应写作 1 到 7 的数字（1 为周一），如 1-5 或 6,7"},
        {"WaKuangDays", "6-1", "星期范围的开始大于结束，如要跨周请写作 6,7,1"},
        {"BattleDailyMax", "20", nullptr},
        {"BattleDailyMax", "", nullptr},
        {"BattleDailyMax", "-1", "每日上限应为不小于 0 的整数（0 为不限）"},
        {"BattleDailyMax", "1.5", "每日上限应为不小于 0 的整数（0 为不限）"},
        {"BattleDailyMax", "99999999999", "每日上限应为不小于 0 的整数（0 为不限）"},
        {"FoodStopWhen", "铜>=500", nullptr},
        {"FoodStopWhen", "铜>=500; 未知1<3;", nullptr},
        {"FoodStopWhen", "铜 ≥ 500;铁!=0;黄金=3;锡<=1;银>2", nullptr},
        {"FoodStopWhen", "金>=1", "“金”不是矿物的名称"},
        {"FoodStopWhen", ">=5",
         "条件应写作 名称 比较符 数量，如 铜>=500，多个用分号分隔；比较符为 >=、<=、>、<、=、!="},
        {"FoodStopWhen", "铜", "条件应写作 名称 比较符 数量，如 铜>=500，多个用分号分隔；比较符为 >=、<=、>、<、=、!="},
        {"FoodStopWhen", "铜>=-5", "条件的数量应为不小于 0 的整数"},
        {"FoodStopWhen", "铜>>5", "条件的数量应为不小于 0 的整数"},
        {"DayStart", "04:00", nullptr},
        {"DayStart", "", nullptr},
        {"DayStart", "24:00", "小时应在 00 到 23 之间"},
        {"DayStart", "4", "时间应写作 时:分，如 08:00"},
        {"Jitter", "50", nullptr},
        {"Jitter", "10%", nullptr},
        {"Jitter", "51", "抖动应为 0 到 50 的整数（百分比）"},
        {"Jitter", "-1", "抖动应为 0 到 50 的整数（百分比）"},
        {"MaxCommandsPerMinute", "30", nullptr},
        {"MaxCommandsPerMinute", "x", "每分钟指令上限应为不小于 0 的整数（0 为不限）"},
        {"openboxwindow", "25:00-26:00", "小时应在 00 到 23 之间"},
        {"OpenBoxWin", "", "不是运行规则"},
        {"Enabled", "1", "不是运行规则"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.szKey) + "=" + Case.szValue);
        const std::optional<std::string> Error = RuleValueError(Case.szKey, Case.szValue);
        // Both sides turn "no error" into <taken>, so a mismatch prints the message or <taken> and
        // no null pointer is made into a string.
        EXPECT_EQ(Error.value_or("<taken>"), Case.szError ? Case.szError : "<taken>");
    }
}

// Mixes readable and unreadable values in one set of options, to show that a bad value costs its
// own key and nothing else.
TEST_F(RulesTest, TheReaderTakesEachKeyAndLeavesAnUnreadableOneOffWithALineNamingIt) {
    TIniOptions Options;
    Options.Rule(TOption::OpenBoxWindow, "22:00-02:00, 08:00-24:00");
    Options.Rule(TOption::OpenBoxDays, "1,3-5");
    Options.Rule(TOption::OpenBoxDailyMax, "20");
    Options.Rule(TOption::WaKuangStopWhen, "铜>=500;未知1<3");
    Options.Rule(TOption::BattleDays, "8");
    Options.Rule(TOption::BattleWindow, "08:00-12:00");
    Options.Rule(TOption::FoodStopWhen, "铜>=1;金>=1");
    Options.Rule(TOption::DayStart, "04:30");
    Options.Rule(TOption::Jitter, "90");
    Options.Rule(TOption::MaxCommandsPerMinute, "30");
    const RRulesRead Read = ReadPlayRules(Options);

    const RPlayRules& Rules = Read.Rules;
    // A window is a pair of minutes since midnight, kept in the order written. 22:00-02:00 becomes
    // 1320 and 120: an end below the start marks a window that crosses midnight. An end of 24:00
    // is 1440 and does not wrap to 0.
    EXPECT_EQ(Rules.Slot(1).Windows, (std::vector<RTimeWindow>{{22 * 60, 2 * 60}, {8 * 60, 24 * 60}}));
    // Bit 0 is Monday. Day 1 sets bit 0 and days 3-5 set bits 2 to 4, which gives 0b0011101.
    EXPECT_EQ(Rules.Slot(1).nDays, 0b0011101);
    EXPECT_EQ(Rules.Slot(1).nDailyMax, 20);
    // The first number of a condition is the mineral's index in TInventoryCounts: 0 for 铜 and 16
    // for 未知1.
    EXPECT_EQ(Rules.Slot(6).StopWhen,
              (std::vector<RStopCondition>{{0, TCompare::AtLeast, 500}, {16, TCompare::Below, 3}}));
    // 0x7F has all seven day bits set, so no weekday is shut out.
    EXPECT_EQ(Rules.Slot(3).nDays, 0x7F) << "an unreadable rule is off";
    EXPECT_EQ(Rules.Slot(3).Windows, (std::vector<RTimeWindow>{{8 * 60, 12 * 60}})) << "the slot's other rules hold";
    // 铜>=1 would read on its own, but half a list would let the slot run in cases the user meant
    // to exclude.
    EXPECT_TRUE(Rules.Slot(5).StopWhen.empty()) << "one bad condition turns the key off whole";
    EXPECT_TRUE(Rules.Slot(2).Free());
    // Minutes since midnight again: 04:30 is 270.
    EXPECT_EQ(Rules.nDayStart, 4 * 60 + 30);
    EXPECT_EQ(Rules.nJitter, 0);
    EXPECT_EQ(Rules.nMaxCommandsPerMinute, 30);
    // One line for each refused key, holding the key, its value as written and the reason
    // RuleValueError gives for such a value.
    EXPECT_EQ(Read.Warnings,
              (std::vector<std::string>{
                  "运行规则 BattleDays=8 无法读取（星期应写作 1 到 7 的数字（1 为周一），如 1-5 或 6,7），此规则不生效",
                  "运行规则 FoodStopWhen=铜>=1;金>=1 无法读取（“金”不是矿物的名称），此规则不生效",
                  "运行规则 Jitter=90 无法读取（抖动应为 0 到 50 的整数（百分比）），此规则不生效",
              }));

    // The defaults of a new file are rules that say nothing.
    TIniOptions Defaults;
    // Goes through the option table itself and sets each default by its row's own SetText, so a
    // rule added to the table is covered here without a change to the test.
    for (const ROptionRow& Row : OptionRows) {
        if (Row.szSection == RulesSection) {
            Row.SetText(Defaults, std::string(Row.szDefault));
        }
    }
    const RRulesRead Default = ReadPlayRules(Defaults);
    EXPECT_TRUE(Default.Warnings.empty());
    // Slots are numbered from 1 up to and including kRuleSlots.
    for (int nSlot = 1; nSlot <= kRuleSlots; ++nSlot) {
        EXPECT_TRUE(Default.Rules.Slot(nSlot).Free()) << nSlot;
    }
    // RuleOption goes from a slot and a kind of rule to the key. These two lines pin the slot
    // numbers to the key names; a shift by one would apply the rules of one action to another.
    EXPECT_EQ(RuleOption(6, TSlotRule::StopWhen), TOption::WaKuangStopWhen);
    EXPECT_EQ(OptionRow(RuleOption(4, TSlotRule::DailyMax)).szKey, "GongFangDailyMax");
}

// The word is the fixed name of a state and the reason is the text for the user. The detail
// arrives already formatted and is set into the text of its state: 20 becomes 今日已满 20 次, while a
// stop condition is shown as it is. The last four states have a fixed text and need no detail.
TEST_F(RulesTest, EveryStateHasItsWordAndItsText) {
    const struct {
        TSlotState State;
        const char* szDetail;
        const char* szWord;
        const char* szReason;
    } Cases[] = {
        {TSlotState::Counting, "23", "counting", "23 秒"},
        {TSlotState::OutsideWindow, "08:00", "outside_window", "08:00 开始"},
        {TSlotState::NotToday, "周一", "not_today", "周一开始"},
        {TSlotState::DailyCap, "20", "daily_cap", "今日已满 20 次"},
        {TSlotState::StopCondition, "铜 ≥ 500", "stop_condition", "铜 ≥ 500"},
        {TSlotState::Paused, "", "paused", "已暂停"},
        {TSlotState::WaitingLogin, "", "waiting_login", "等待登录"},
        {TSlotState::NetworkDown, "", "network_down", "网络中断"},
        {TSlotState::Off, "", "off", "未开启"},
    };
    // Fails when a state is added to the table without a case here. It is fatal because the cases
    // below would no longer cover the whole table.
    ASSERT_EQ(SlotStateRows().size(), std::size(Cases));
    for (const auto& Case : Cases) {
        EXPECT_EQ(StateWord(Case.State), Case.szWord);
        EXPECT_EQ(StateReason(Case.State, Case.szDetail), Case.szReason);
    }
}

// One question to CheckSlot and its expected answer. An empty window or day list means that rule
// is not set, and a case that leaves out nSecondsLeft has a count that is already full.
struct RCheckCase {
    const char* szName;
    const char* szWindow;
    const char* szDays;
    TTime At;
    TSlotState State;
    const char* szReason;
    std::optional<TTime> NextAt;
    int nSecondsLeft = 0;
};

// Shared by the tests of windows, weekdays and clock changes. Each case gets rules of its own, so
// the order of the cases doesn't matter.
void ExpectVerdicts(const std::vector<RCheckCase>& Cases) {
    for (const RCheckCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.szName) + " [" + Case.szWindow + "] days [" + Case.szDays + "] at " +
                     Shown(Case.At));
        // The Battle keys are those of slot 3, the slot asked about below. The two must be changed
        // together, or the verdict would come from a slot without rules.
        const RPlayRules Rules = RulesOf({{TOption::BattleWindow, Case.szWindow}, {TOption::BattleDays, Case.szDays}});
        // The braces hold the seconds left, the runs already made in the game day and the
        // inventory. No runs and no inventory will do here, as neither a cap nor a stop condition
        // is set.
        const RSlotVerdict Verdict = CheckSlot(Rules, 3, Case.At, {Case.nSecondsLeft, 0, nullptr});
        EXPECT_EQ(StateWord(Verdict.State), StateWord(Case.State));
        // Counting alone is no leave to run: a slot with 23 seconds left is Counting too. It may
        // run only when the rules let it and the count is full.
        EXPECT_EQ(Verdict.bMayRun, Case.State == TSlotState::Counting && Case.nSecondsLeft == 0);
        EXPECT_EQ(Verdict.szReason, Case.szReason);
        EXPECT_EQ(Shown(Verdict.NextAt), Shown(Case.NextAt));
    }
}

// 2026-03-16 is a Monday; the clock keeps winter time all that week.
TEST_F(RulesTest, WindowsAndWeekdays) {
    // Takes a day of March 2026: 16 is Monday, 17 Tuesday, 20 Friday, 21 Saturday, 23 the next
    // Monday and 27 the next Friday.
    const auto At = [](int nDay, int nHour, int nMinute = 0, int nSecond = 0) {
        return LocalTime(2026, 3, nDay, nHour, nMinute, nSecond);
    };
    const auto C = TSlotState::Counting;
    const auto Out = TSlotState::OutsideWindow;
    const auto NotToday = TSlotState::NotToday;
    // A window includes its start and excludes its end: 11:59:59 is in, 12:00 is out. One that
    // crosses midnight belongs to the day on which it opens, so with Friday alone allowed,
    // Saturday 01:00 is in and Friday 01:00, part of Thursday's night, is not. NextAt is the next
    // moment a run can really start. At 11:59:50 with 23 seconds left the count would end at
    // 12:00:13, after the window, so the state stays Counting but NextAt moves to 08:00 the next
    // day.
    ExpectVerdicts({
        {"no rules: always", "", "", At(16, 3), C, "0 秒", At(16, 3)},
        {"a count still running", "", "", At(16, 3), C, "23 秒", At(16, 3, 0, 23), 23},
        {"before the start", "08:00-12:00", "", At(16, 7, 59, 59), Out, "08:00 开始", At(16, 8)},
        {"the start minute is in", "08:00-12:00", "", At(16, 8), C, "0 秒", At(16, 8)},
        {"the last second is in", "08:00-12:00", "", At(16, 11, 59, 59), C, "0 秒", At(16, 11, 59, 59)},
        {"the end minute is out", "08:00-12:00", "", At(16, 12), Out, "明天 08:00 开始", At(17, 8)},
        {"between two windows", "08:00-12:00,19:30-23:30", "", At(16, 12), Out, "19:30 开始", At(16, 19, 30)},
        {"a count that ends after the window", "08:00-12:00", "", At(16, 11, 59, 50), C, "23 秒", At(17, 8), 23},
        {"across midnight, late", "22:00-02:00", "", At(16, 23), C, "0 秒", At(16, 23)},
        {"across midnight, early", "22:00-02:00", "", At(17, 1, 59, 59), C, "0 秒", At(17, 1, 59, 59)},
        {"across midnight, after", "22:00-02:00", "", At(17, 2), Out, "22:00 开始", At(17, 22)},
        {"until 24:00", "22:00-24:00", "", At(16, 23, 59, 59), C, "0 秒", At(16, 23, 59, 59)},
        {"24:00 is out", "22:00-24:00", "", At(17, 0), Out, "22:00 开始", At(17, 22)},
        {"all day", "00:00-24:00", "", At(17, 0), C, "0 秒", At(17, 0)},
        {"weekdays on a Saturday", "", "1-5", At(21, 10), NotToday, "周一开始", At(23, 0)},
        {"weekdays on a Friday", "", "1-5", At(20, 23, 59), C, "0 秒", At(20, 23, 59)},
        {"weekdays and a window on a Saturday", "08:00-12:00", "1-5", At(21, 10), NotToday, "周一开始", At(23, 8)},
        {"the last window of the week is over", "08:00-12:00", "1-5", At(20, 13), Out, "周一 08:00 开始", At(23, 8)},
        {"a Friday's night runs into Saturday", "22:00-02:00", "5", At(21, 1), C, "0 秒", At(21, 1)},
        {"Thursday's night is not Friday's", "22:00-02:00", "5", At(20, 1), Out, "22:00 开始", At(20, 22)},
        {"after Friday's night", "22:00-02:00", "5", At(21, 3), NotToday, "周五开始", At(27, 22)},
        {"a mix of days", "", "1,3-5", At(17, 12), NotToday, "周三开始", At(18, 0)},
    });
}

// Europe/Berlin goes from 02:00 winter time to 03:00 summer time on 2026-03-29 (01:00 UTC) and back from 03:00
// summer time to 02:00 winter time on 2026-10-25 (01:00 UTC).
TEST_F(RulesTest, AChangeOfTheClockNeitherSkipsNorDoublesAWindow) {
    const auto C = TSlotState::Counting;
    const auto Out = TSlotState::OutsideWindow;
    // The cases agree with one reading: a window opens at the first moment the clock reaches its
    // start and ends at the first moment it reaches its end. In March 02:00 and 03:00 are both
    // reached at 01:00 UTC, so 02:00-04:00 opens then, and 02:15-02:45 has no length that day. In
    // October 02:30 is first reached at 00:30 UTC and 03:00 only at 02:00 UTC, so 02:00-02:30
    // lasts half an hour and 02:00-03:00 two hours. Days are stepped by the calendar and not by 24
    // hours: from 08:00 to 08:00 is 23 hours in March and 25 in October.
    ExpectVerdicts({
        // March: the hour from 02:00 is skipped.
        {"spring: the window before the change", "01:00-03:00", "", Utc(2026, 3, 29, 0, 30), C, "0 秒",
         Utc(2026, 3, 29, 0, 30)},
        {"spring: it ends when the clock jumps past its end", "01:00-03:00", "", Utc(2026, 3, 29, 1), Out,
         "明天 01:00 开始", Utc(2026, 3, 29, 23)},
        {"spring: a start in the skipped hour opens at the change", "02:00-04:00", "", Utc(2026, 3, 29, 0, 59, 59), Out,
         "03:00 开始", Utc(2026, 3, 29, 1)},
        {"spring: and is open after it", "02:00-04:00", "", Utc(2026, 3, 29, 1, 30), C, "0 秒",
         Utc(2026, 3, 29, 1, 30)},
        {"spring: until its end in summer time", "02:00-04:00", "", Utc(2026, 3, 29, 2), Out, "明天 02:00 开始",
         Utc(2026, 3, 30, 0)},
        {"spring: a window inside the skipped hour waits a day", "02:15-02:45", "", Utc(2026, 3, 29, 0), Out,
         "明天 02:15 开始", Utc(2026, 3, 30, 0, 15)},
        {"spring: the next day's start is at its clock time", "08:00-09:00", "", Utc(2026, 3, 28, 8), Out,
         "明天 08:00 开始", Utc(2026, 3, 29, 6)},
        {"spring: crossing midnight into the change", "23:00-03:00", "", Utc(2026, 3, 29, 0, 59, 59), C, "0 秒",
         Utc(2026, 3, 29, 0, 59, 59)},
        {"spring: and ending at it", "23:00-03:00", "", Utc(2026, 3, 29, 1), Out, "23:00 开始", Utc(2026, 3, 29, 21)},
        // October: the hour from 02:00 comes twice.
        {"autumn: the first 02:10", "02:00-02:30", "", Utc(2026, 10, 25, 0, 10), C, "0 秒", Utc(2026, 10, 25, 0, 10)},
        {"autumn: the second 02:10 opens nothing", "02:00-02:30", "", Utc(2026, 10, 25, 1, 10), Out, "明天 02:00 开始",
         Utc(2026, 10, 26, 1)},
        {"autumn: a window over the change is one stretch", "01:00-04:00", "", Utc(2026, 10, 25, 1, 30), C, "0 秒",
         Utc(2026, 10, 25, 1, 30)},
        {"autumn: until its end in winter time", "01:00-04:00", "", Utc(2026, 10, 25, 2, 59, 59), C, "0 秒",
         Utc(2026, 10, 25, 2, 59, 59)},
        {"autumn: the end", "01:00-04:00", "", Utc(2026, 10, 25, 3), Out, "明天 01:00 开始", Utc(2026, 10, 26, 0)},
        {"autumn: the repeated hour stays in its window", "02:00-03:00", "", Utc(2026, 10, 25, 1, 30), C, "0 秒",
         Utc(2026, 10, 25, 1, 30)},
        {"autumn: a window from 03:00 waits for the clock to show it", "03:00-04:00", "", Utc(2026, 10, 25, 1, 30), Out,
         "03:00 开始", Utc(2026, 10, 25, 2)},
        {"autumn: the next day's start is at its clock time", "08:00-09:00", "", Utc(2026, 10, 24, 7), Out,
         "明天 08:00 开始", Utc(2026, 10, 25, 7)},
    });
}

TEST_F(RulesTest, DailyCapsResetAtTheStartOfTheGameDay) {
    // Slot 1 has a cap alone, slot 3 a cap and a window. The day start applies to both.
    const RPlayRules Rules = RulesOf({{TOption::OpenBoxDailyMax, "3"},
                                      {TOption::DayStart, "04:00"},
                                      {TOption::BattleDailyMax, "2"},
                                      {TOption::BattleWindow, "08:00-12:00"}});
    // The key is the date on which the game day began, written as the number yyyymmdd. With a
    // start at 04:00, 03:59:59 on the 17th still counts for the 16th.
    EXPECT_EQ(GameDayKey(Rules, LocalTime(2026, 3, 17, 3, 59, 59)), 20260316);
    EXPECT_EQ(GameDayKey(Rules, LocalTime(2026, 3, 17, 4)), 20260317);
    EXPECT_EQ(Shown(NextGameDay(Rules, LocalTime(2026, 3, 17, 3, 59, 59))), Shown(LocalTime(2026, 3, 17, 4)));
    // The next day is strictly later: asked at 04:00 sharp, the answer is 04:00 tomorrow and not
    // the same moment.
    EXPECT_EQ(Shown(NextGameDay(Rules, LocalTime(2026, 3, 17, 4))), Shown(LocalTime(2026, 3, 18, 4)));
    // The game day that holds the change of the clock is an hour short.
    EXPECT_EQ(Shown(NextGameDay(Rules, Utc(2026, 3, 28, 12))), Shown(Utc(2026, 3, 29, 2)));
    // 01:59:59 UTC is 03:59:59 in summer time, the last second of the day that began on the 28th
    // at 04:00 winter time. That day lasts 23 hours.
    EXPECT_EQ(GameDayKey(Rules, Utc(2026, 3, 29, 1, 59, 59)), 20260328);

    // A slot is full when its runs equal the cap, so with 3 allowed the third run is the last. A
    // new game day lifts the cap, but the window must be open as well: slot 3 is free of its cap
    // at 04:00 and may run from 08:00. When the cap and the window both forbid a run, as at 13:00,
    // the cap is the reason given.
    const struct {
        const char* szName;
        int nSlot;
        TTime At;
        int nRuns;
        TSlotState State;
        const char* szReason;
        std::optional<TTime> NextAt;
    } Cases[] = {
        {"under the cap", 1, LocalTime(2026, 3, 17, 10), 2, TSlotState::Counting, "0 秒", LocalTime(2026, 3, 17, 10)},
        {"at the cap", 1, LocalTime(2026, 3, 17, 10), 3, TSlotState::DailyCap, "今日已满 3 次",
         LocalTime(2026, 3, 18, 4)},
        {"before the day starts", 1, LocalTime(2026, 3, 18, 3, 59), 3, TSlotState::DailyCap, "今日已满 3 次",
         LocalTime(2026, 3, 18, 4)},
        {"the cap and a window: its next opening", 3, LocalTime(2026, 3, 17, 10), 2, TSlotState::DailyCap,
         "今日已满 2 次", LocalTime(2026, 3, 18, 8)},
        {"the cap after the window: still the cap", 3, LocalTime(2026, 3, 17, 13), 2, TSlotState::DailyCap,
         "今日已满 2 次", LocalTime(2026, 3, 18, 8)},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        // The caller supplies the number of runs. CheckSlot compares it with the cap and is told
        // nothing of when those runs took place.
        const RSlotVerdict Verdict = CheckSlot(Rules, Case.nSlot, Case.At, {0, Case.nRuns, nullptr});
        EXPECT_EQ(StateWord(Verdict.State), StateWord(Case.State));
        EXPECT_EQ(Verdict.szReason, Case.szReason);
        EXPECT_EQ(Shown(Verdict.NextAt), Shown(Case.NextAt));
    }
}

TEST_F(RulesTest, StopConditionsHoldTheSlotWhileOneIsMetOrTheInventoryIsUnknown) {
    const RPlayRules Rules = RulesOf({{TOption::GongFangStopWhen, "铜>=500;未知1<3"}});
    // The other minerals get 7, which meets neither condition. A check that looked at the wrong
    // index would find nothing to stop for, and the cases that expect a held slot would fail.
    const auto Counts = [](std::int32_t nCopper, std::int32_t nUnknown1) {
        TInventoryCounts Counts{};
        Counts.fill(7);
        Counts[0] = nCopper;
        Counts[16] = nUnknown1;
        return Counts;
    };
    // One met condition is enough to hold the slot, and the first met one in the order written
    // gives the reason. 500 meets >=500 and 3 does not meet <3, so the two bounds are tried from
    // both sides. An inventory that has not been read holds the slot too, since a run might go
    // against a condition nobody could check.
    const struct {
        const char* szName;
        std::optional<TInventoryCounts> Inventory;
        bool bMayRun;
        const char* szReason;
    } Cases[] = {
        {"both unmet", Counts(499, 3), true, "0 秒"},
        {"at the bound", Counts(500, 3), false, "铜 ≥ 500"},
        {"the second one", Counts(0, 2), false, "未知1 < 3"},
        {"both: the first tells", Counts(900, 0), false, "铜 ≥ 500"},
        {"not read yet", std::nullopt, false, "等待读取矿物数量"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        // The inventory is passed by pointer into the case, which outlives the call; null stands
        // for not read yet.
        const RSlotVerdict Verdict =
            CheckSlot(Rules, 4, LocalTime(2026, 3, 17, 10), {0, 0, Case.Inventory ? &*Case.Inventory : nullptr});
        EXPECT_EQ(Verdict.bMayRun, Case.bMayRun);
        EXPECT_EQ(StateWord(Verdict.State), Case.bMayRun ? "counting" : "stop_condition");
        EXPECT_EQ(Verdict.szReason, Case.szReason);
        EXPECT_EQ(Verdict.NextAt.has_value(), Case.bMayRun) << "nobody knows when a count will change";
    }
    // 900 of 铜 would hold slot 4 but says nothing to slot 5, which has no conditions.
    const TInventoryCounts Any = Counts(900, 0);
    EXPECT_TRUE(CheckSlot(Rules, 5, LocalTime(2026, 3, 17, 10), {0, 0, &Any}).bMayRun) << "another slot's rules";

    // The shown form uses the signs ≥, ≤ and ≠. The negated form states when the slot may run and
    // keeps the plain operators of the rule's grammar; the plan prints it after "if".
    const struct {
        const char* szCondition;
        const char* szShown;
        const char* szNegated;
    } Texts[] = {
        {"铜>=5", "铜 ≥ 5", "铜 < 5"}, {"铜<=5", "铜 ≤ 5", "铜 > 5"}, {"铜>5", "铜 > 5", "铜 <= 5"},
        {"铜<5", "铜 < 5", "铜 >= 5"}, {"铜=5", "铜 = 5", "铜 != 5"}, {"铜!=5", "铜 ≠ 5", "铜 = 5"},
    };
    for (const auto& Text : Texts) {
        // The condition is copied out of the temporary rules before they are destroyed, so a
        // reference in its place would dangle. at(0) throws if no condition was read, which fails
        // the test instead of reading past the end.
        const RStopCondition Condition = RulesOf({{TOption::FoodStopWhen, Text.szCondition}}).Slot(5).StopWhen.at(0);
        EXPECT_EQ(ConditionText(Condition), Text.szShown);
        EXPECT_EQ(NegatedConditionText(Condition), Text.szNegated);
    }
}

TEST_F(RulesTest, JitterDrawsWithinItsShareAndZeroGivesTheThreshold) {
    // A fixed seed makes the draws repeat from run to run. The generator goes on from case to
    // case, so a new case in the middle changes the numbers of those after it.
    std::mt19937 Random(26);
    const struct {
        int nBase;
        int nPercent;
        int nLow;
        int nHigh;
    } Cases[] = {
        {180, 20, 144, 216},                                                 // ± 36
        {5, 50, 3, 7},                                                       // ± 2.5, rounded down to whole ticks
        {5, 10, 5, 5},                                                       // less than a tick
        {1, 50, 1, 1},       {3, 50, 2, 4}, {30, 0, 30, 30}, {0, 50, 1, 1},  // never below one tick
    };
    // The spread is the base times the percentage, rounded down: 180 at 20 % gives 36 and so 144
    // to 216, while 5 at 10 % gives half a tick, which becomes 0 and leaves 5 alone. A base of 0
    // is lifted to 1, since a threshold of 0 ticks could not be counted up to.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.nBase) + " ± " + std::to_string(Case.nPercent) + " %");
        std::map<int, int> Seen;
        for (int n = 0; n < 20000; ++n) {
            ++Seen[DrawThreshold(Case.nBase, Case.nPercent, Random)];
        }
        // The map is sorted, so its first and last keys are the smallest and largest draw. They
        // must equal the bounds, which also catches a range that is too narrow.
        EXPECT_EQ(Seen.begin()->first, Case.nLow);
        EXPECT_EQ(Seen.rbegin()->first, Case.nHigh);
        // Uniform: every value within the bounds comes up, none far more often than another.
        EXPECT_EQ(Seen.size(), static_cast<std::size_t>(Case.nHigh - Case.nLow + 1));
        const double nExpected = 20000.0 / static_cast<double>(Seen.size());
        for (const auto& [nValue, nTimes] : Seen) {
            // For 144 to 216 there are 73 values, each expected about 274 times, with roughly 69
            // allowed either way. The added 1 leaves room for rounding where the expected number
            // is small.
            EXPECT_NEAR(nTimes, nExpected, nExpected * 0.25 + 1) << nValue;
        }
    }
}

// Flattens a plan into text lines, so that one comparison covers times, order, conditions and
// reasons. The runs come first in the plan's own order, then the waiting slots.
std::vector<std::string> PlanLines(const RPlan& Plan) {
    std::vector<std::string> Lines;
    for (const RPlanRun& Run : Plan.Runs) {
        Lines.push_back(Shown(Run.At) + " " + std::string(Run.szAction) +
                        (Run.szCondition.empty() ? "" : " " + Run.szCondition));
    }
    for (const RPlanWaiting& Waiting : Plan.Waiting) {
        Lines.push_back("waiting: " + std::string(Waiting.szAction) + ": " + Waiting.Verdict.szReason);
    }
    return Lines;
}

TEST_F(RulesTest, ThePlanListsTheRunsTheRulesAllowInTimeOrder) {
    // Each slot is held by something different: slot 1 by a window and an inventory condition,
    // slot 3 by a cap and slot 4 by its weekdays.
    const RPlayRules Rules = RulesOf({{TOption::OpenBoxWindow, "08:00-09:00"},
                                      {TOption::OpenBoxStopWhen, "铜>=500;未知1<3"},
                                      {TOption::BattleDailyMax, "3"},
                                      {TOption::DayStart, "04:00"},
                                      {TOption::GongFangDays, "6,7"}});
    // After the number and name of a slot come its period in seconds, the seconds already counted
    // and the runs made in this game day. 3600 with 3000 counted leaves 600 seconds, hence the run
    // at 07:10.
    const std::vector<RPlanSlot> Slots{
        {1, "openbox", 1200, 0, 0},
        {3, "battle", 3600, 3000, 2},  // one run left today, the first in ten minutes
        {4, "gongfang", 600, 0, 0},    // not on a Tuesday
    };
    const RPlan Plan = PlanRuns(Rules, Slots, LocalTime(2026, 3, 17, 7), 24h);
    // The count of openbox is full at 07:20 but the window opens at 08:00, so the first run is at
    // 08:00 and the next ones follow every 20 minutes; 09:00 is already outside. The inventory at
    // those times can't be known, so the runs carry their condition instead of being dropped.
    // Battle uses its last run at 07:10, waits for the new game day at 04:00 and then has three
    // again. A slot held at the start is listed as waiting even if it has runs later, as openbox
    // does.
    EXPECT_EQ(PlanLines(Plan), (std::vector<std::string>{
                                   "2026-03-17 07:10:00 CET battle",
                                   "2026-03-17 08:00:00 CET openbox if 铜 < 500 and 未知1 >= 3",
                                   "2026-03-17 08:20:00 CET openbox if 铜 < 500 and 未知1 >= 3",
                                   "2026-03-17 08:40:00 CET openbox if 铜 < 500 and 未知1 >= 3",
                                   "2026-03-18 04:00:00 CET battle",
                                   "2026-03-18 05:00:00 CET battle",
                                   "2026-03-18 06:00:00 CET battle",
                                   "waiting: openbox: 08:00 开始",
                                   "waiting: gongfang: 周六开始",
                               }));
    // Each slot has a total in the order of the slots given, also one with no run at all. The
    // check is fatal because Totals[2] is read next.
    ASSERT_EQ(Plan.Totals.size(), 3u);
    EXPECT_EQ(Plan.Totals[2].nRuns, 0);
    // The verdict of a waiting slot looks past the 24 hours of the plan: Tuesday's plan names
    // Saturday.
    EXPECT_EQ(Shown(Plan.Waiting[1].Verdict.NextAt), Shown(LocalTime(2026, 3, 21, 0)));
}

TEST_F(RulesTest, ThePlanListsAFewRunsOfAFastSlotAndCountsTheRest) {
    const RPlayRules Rules = RulesOf({});
    // 2 of 5 seconds are already counted, so the first run comes after 3 seconds.
    const std::vector<RPlanSlot> Slots{{6, "wakuang", 5, 2, 0}};
    const TTime From = LocalTime(2026, 3, 17, 7);
    const RPlan Plan = PlanRuns(Rules, Slots, From, 24h);
    // Fatal, because front() and back() below need a list that is not empty.
    ASSERT_EQ(Plan.Runs.size(), kPlanRunsPerSlot);
    EXPECT_EQ(Plan.Runs.front().At, From + 3s);
    EXPECT_EQ(Plan.Runs.back().At, From + 3s + 5s * (kPlanRunsPerSlot - 1));
    // The runs fall at 3, 8 and so on up to 86398 seconds, which makes 17280 in a day. The limit
    // on listed runs shortens the list but not the total.
    EXPECT_EQ(Plan.Totals.at(0).nRuns, 24 * 3600 / 5);
    EXPECT_EQ(Plan.Totals.at(0).nListed, kPlanRunsPerSlot);
    EXPECT_TRUE(Plan.Waiting.empty());
}

TEST_F(RulesTest, ThePlanAcrossAChangeOfTheClockRunsEachWindowOnce) {
    // In October the 10-minute runs fall at 02:00, 02:10 and 02:20 summer time, and the second
    // pass through that half hour adds none. In March 02:00-04:00 is one real hour, from 01:00 to
    // 02:00 UTC, with room for two runs 40 minutes apart. 02:15-02:45 does not occur that day, and
    // its next opening lies beyond the 24 hours.
    const struct {
        const char* szWindow;
        TTime From;
        std::vector<TTime> Runs;
    } Cases[] = {
        {"02:00-02:30",
         Utc(2026, 10, 24, 12),
         {Utc(2026, 10, 25, 0), Utc(2026, 10, 25, 0, 10), Utc(2026, 10, 25, 0, 20)}},
        {"02:00-04:00", Utc(2026, 3, 28, 12), {Utc(2026, 3, 29, 1), Utc(2026, 3, 29, 1, 40)}},
        {"02:15-02:45", Utc(2026, 3, 28, 12), {}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szWindow);
        const RPlayRules Rules = RulesOf({{TOption::FoodWindow, Case.szWindow}});
        // The window is compared as a std::string, because == on two char pointers would compare
        // addresses and not the text.
        const std::vector<RPlanSlot> Slots{{5, "food", Case.szWindow == std::string("02:00-04:00") ? 2400 : 600, 0, 0}};
        const RPlan Plan = PlanRuns(Rules, Slots, Case.From, 24h);
        std::vector<std::string> Runs, Expected;
        for (const RPlanRun& Run : Plan.Runs) {
            // The text names the zone, so a run wrongly placed in the second pass of the October
            // hour would not match one in the first.
            Runs.push_back(Shown(Run.At));
        }
        for (const TTime& Time : Case.Runs) {
            Expected.push_back(Shown(Time));
        }
        EXPECT_EQ(Runs, Expected);
    }
}

}  // namespace
}  // namespace mossbell
