#pragma once

// The rules of play: when, how often and until what each slot's action runs. They are read once from the
// [Rules] options, and every host asks them the same questions: may slot n run now, and if not, why and from
// when. The scheduler keeps the counts and the runs of the day; this layer only answers.
//
// The grammar, key by key (<Action> is OpenBox, CleanBag, Battle, GongFang, Food, WaKuang, slots 1..6):
//   <Action>Window    time windows of the local day, "08:00-12:00,19:30-23:30"; a window may cross midnight,
//                     "22:00-02:00", and "24:00" may end one; start == end is refused. Hours 0..23 with one or
//                     two digits, minutes two digits 00..59. A window opens at its start minute and closes at
//                     its end minute (the end is not in it). Empty: all day.
//   <Action>Days      ISO weekdays (1 Monday .. 7 Sunday), "1-5", "6,7", "1,3-5". Empty: every day. A window that
//                     crosses midnight belongs to the day it opens on: Days=5 with 22:00-02:00 runs on into
//                     Saturday 02:00. Without windows the day is the calendar day, 00:00 to 24:00.
//   <Action>DailyMax  at most this many runs per game day, an integer >= 0; 0 or empty: no cap.
//   <Action>StopWhen  the action waits while an inventory count meets a condition, "铜>=500", "未知1<3", several
//                     joined by ';' (any one met stops it). The names are the inventory panel's (kInventoryNames),
//                     the operators >=, <=, >, <, =, != (≥, ≤, ≠ as well), the number an integer >= 0. While the
//                     inventory has not been read, an action with conditions waits too.
//   DayStart          HH:MM at which the game day (and its daily caps) begins; empty: 00:00.
//   Jitter            a percent 0..50 (a '%' after it is allowed): each countdown is drawn within ± that share
//                     of its threshold. Beyond half, a draw could come close to nothing and runs would follow
//                     one another at once, which is what the rule is there to avoid.
//   MaxCommandsPerMinute  an integer >= 0; 0: no cap on the game commands of any 60 seconds.
// Blanks around every item are ignored, and so are empty items between separators ("1,,2", "铜>=5;").
//
// A slot's count runs on while the rules hold it; a full count waits, and the action starts at the first
// moment the rules allow: when its window opens, on its next day, when the game day begins afresh.

#include "events/PlayEvents.h"
#include "settings/untIniOptions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mossbell {

inline constexpr int kRuleSlots = 6;

// A window of the local day in minutes, [nStart, nEnd); nEnd may be 1440 (24:00) and is below nStart for a
// window that crosses midnight.
struct RTimeWindow {
    int nStart = 0;
    int nEnd = 0;
    bool operator==(const RTimeWindow&) const = default;
};

enum class TCompare { AtLeast, AtMost, Above, Below, Equal, NotEqual };

struct RStopCondition {
    std::size_t nCount = 0;  // the index of its count in TInventoryCounts (and kInventoryNames)
    TCompare Compare = TCompare::AtLeast;
    std::int32_t nValue = 0;
    bool operator==(const RStopCondition&) const = default;
};

struct RSlotRules {
    std::vector<RTimeWindow> Windows;      // empty: all day
    std::uint8_t nDays = 0x7F;             // bit d - 1 for ISO weekday d
    std::int32_t nDailyMax = 0;            // 0: no cap
    std::vector<RStopCondition> StopWhen;  // any one met stops the slot

    // The rules say nothing: the slot runs as it always has.
    bool Free() const { return Windows.empty() && nDays == 0x7F && nDailyMax == 0 && StopWhen.empty(); }
};

struct RPlayRules {
    std::array<RSlotRules, kRuleSlots> Slots;  // slot n at [n - 1]
    int nDayStart = 0;                         // minute of the day
    int nJitter = 0;                           // percent, 0..50
    std::int32_t nMaxCommandsPerMinute = 0;    // 0: no cap

    const RSlotRules& Slot(int nSlot) const { return Slots.at(static_cast<std::size_t>(nSlot - 1)); }
};

// The rules the options hold, and one warning line for each key whose value cannot be read (it names the key
// and the value and says why, for the log). A key that cannot be read leaves its rule off, as if empty.
struct RRulesRead {
    RPlayRules Rules;
    std::vector<std::string> Warnings;
};
RRulesRead ReadPlayRules(const TIniOptions& Options);

// Why a [Rules] key (as the options table spells it, in any case) cannot take the value, for the settings page
// to refuse it; nothing when it can. A key that is no rule's is refused as well.
std::optional<std::string> RuleValueError(std::string_view szKey, std::string_view szValue);

// The [Rules] option of slot 1..6 and one of its four rules.
enum class TSlotRule { Window, Days, DailyMax, StopWhen };
TOption RuleOption(int nSlot, TSlotRule Rule);

// The state a slot is in, always with a reason for the player. The first six are the rules' own (CheckSlot
// decides them); the host decides the last four before it asks.
enum class TSlotState {
    Counting,       // "counting", "23 秒": the seconds until it runs
    OutsideWindow,  // "outside_window", "08:00 开始" ("明天 08:00 开始", "周一 08:00 开始" for a later day)
    NotToday,       // "not_today", "周一开始"
    DailyCap,       // "daily_cap", "今日已满 20 次"
    StopCondition,  // "stop_condition", "铜 ≥ 500", or "等待读取矿物数量" while the inventory is not read
    Paused,         // "paused", "已暂停"
    WaitingLogin,   // "waiting_login", "等待登录"
    NetworkDown,    // "network_down", "网络中断"
    Off,            // "off", "未开启"
};

// A state's fixed word (the status API's) and the player's text, whose "{}" the detail fills.
struct RSlotStateRow {
    TSlotState State;
    std::string_view szWord;
    std::string_view szText;
};
std::span<const RSlotStateRow> SlotStateRows();
std::string_view StateWord(TSlotState State);
std::string StateReason(TSlotState State, std::string_view szDetail = {});

// What the host knows of a slot at the moment it asks.
struct RSlotNow {
    int nSecondsLeft = 0;                          // until its count is full; 0 or less: full
    int nRunsToday = 0;                            // runs made in the game day of the moment (GameDayKey)
    const TInventoryCounts* pInventory = nullptr;  // null while the inventory has not been read
};

struct RSlotVerdict {
    bool bMayRun = false;  // start the action now
    TSlotState State = TSlotState::Counting;
    std::string szReason;
    // When it runs next as far as the rules can tell: the moment for a count still running, the first moment
    // the rules allow for a slot they hold; none while a stop condition holds it. Whole seconds.
    std::optional<TPlayClock::time_point> NextAt;
};

// The verdict of the rules for slot 1..6 at Now (local time of the system's zone). A slot without rules only
// counts: it may run when its count is full.
RSlotVerdict CheckSlot(const RPlayRules& Rules, int nSlot, TPlayClock::time_point Now, const RSlotNow& Slot);

// The game day of a moment, yyyymmdd of the local date on which it began (at DayStart), and when the next one
// begins. The daily caps and the daily summary count by it.
std::int64_t GameDayKey(const RPlayRules& Rules, TPlayClock::time_point Time);
TPlayClock::time_point NextGameDay(const RPlayRules& Rules, TPlayClock::time_point Time);

// A slot's threshold for one run: drawn uniformly within ± nJitterPercent % of nBase (the share rounded down
// to whole ticks), never below 1. 0 % gives nBase itself.
template <std::uniform_random_bit_generator TRandom>
int DrawThreshold(int nBase, int nJitterPercent, TRandom& Random) {
    const int nSpread = static_cast<int>(static_cast<std::int64_t>(nBase) * nJitterPercent / 100);
    if (nSpread <= 0) {
        return std::max(1, nBase);
    }
    std::uniform_int_distribution<int> Draw(nBase - nSpread, nBase + nSpread);
    return std::max(1, Draw(Random));
}

// A condition as the player reads it, "铜 ≥ 500", and as the plan shows the rule under which the action runs,
// "铜 < 500" (its negation, with plain operators).
std::string ConditionText(const RStopCondition& Condition);
std::string NegatedConditionText(const RStopCondition& Condition);

}  // namespace mossbell
