/*
 * Turns the text of the rule options into RPlayRules and answers from them whether a slot may run.
 * ReadPlayRules and RuleValueError both go through ParseRule, which finds the slot and the rule
 * from the option's place in TOption and hands the text to one small parser per kind of rule.
 * Those parsers return an empty string for success and otherwise the message for the player.
 * CheckSlot then weighs the parsed rules against the counts its caller passes in. No state is kept
 * between calls; the constant tables are indexed by enumerator, so their order must follow the
 * enums.
 */
#include "rules/PlayRules.h"

#include "rules/LocalClock.h"
#include "rules/RuleTime.h"
#include "text/TextDecode.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace mossbell {

using namespace rules;

namespace {

// One row per TSlotState, in the order of the enum, because StateWord and StateReason use the
// state as the index. In the text, "{}" marks where the detail goes.
constexpr std::array<RSlotStateRow, 9> kStates = {{
    {TSlotState::Counting, "counting", "{} 秒"},
    {TSlotState::OutsideWindow, "outside_window", "{} 开始"},
    {TSlotState::NotToday, "not_today", "{}开始"},
    {TSlotState::DailyCap, "daily_cap", "今日已满 {} 次"},
    // The condition that holds the slot, or that the inventory is still to be read.
    {TSlotState::StopCondition, "stop_condition", "{}"},
    {TSlotState::Paused, "paused", "已暂停"},
    {TSlotState::WaitingLogin, "waiting_login", "等待登录"},
    {TSlotState::NetworkDown, "network_down", "网络中断"},
    {TSlotState::Off, "off", "未开启"},
}};

// Lets the build fail when a state is added or moved in the enum without its row here following;
// otherwise a slot would show another state's word and text.
constexpr bool StatesInOrder() {
    for (std::size_t i = 0; i < kStates.size(); ++i) {
        if (static_cast<std::size_t>(kStates[i].State) != i) {
            return false;
        }
    }
    return true;
}
static_assert(StatesInOrder());

constexpr std::string_view kInventoryNotRead = "等待读取矿物数量";

// Monday first, so that IsoWeekday less 1 is the index.
constexpr std::array<std::string_view, 7> kWeekdayNames = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};

// ---- the grammar

// The items of a list, blanks around each left out; empty items are passed over.
std::vector<std::string_view> Items(std::string_view szText, char cSeparator) {
    // The items are views into szText, so the text behind it must outlive the result.
    std::vector<std::string_view> Result;
    while (true) {
        // Without a further separator nAt is npos, and substr then takes the whole rest as the
        // last item.
        const std::size_t nAt = szText.find(cSeparator);
        if (const std::string_view szItem = TrimSpacesAndTabs(szText.substr(0, nAt)); !szItem.empty()) {
            Result.push_back(szItem);
        }
        if (nAt == std::string_view::npos) {
            return Result;
        }
        szText.remove_prefix(nAt + 1);
    }
}

// Decimal digits alone, within 32 bits.
std::optional<std::int32_t> Count(std::string_view szText) {
    std::int32_t nValue = 0;
    const char* const pEnd = szText.data() + szText.size();
    const auto [pStop, ec] = std::from_chars(szText.data(), pEnd, nValue);
    // from_chars accepts a minus sign, so "-0" would pass as 0 without the check of the first
    // character. The test for empty comes before front(), which needs a character. A stop short of
    // the end refuses "12a", and a value beyond 32 bits comes back as an error in ec.
    if (szText.empty() || szText.front() == '-' || ec != std::errc() || pStop != pEnd) {
        return std::nullopt;
    }
    return nValue;
}

constexpr std::string_view kClockForm = "时间应写作 时:分，如 08:00";

// "H:MM" or "HH:MM" as minutes of the day; 24:00 only where an end is read.
std::string ParseClock(std::string_view szText, bool bEnd, int& nMinutes) {
    // The shape is checked before the digits: the colon follows one or two characters and exactly
    // two come after it. "8:00" has its colon at 1 and a size of 4 = 1 + 3 and passes; "08:5" has
    // a size of 4 where 5 is needed.
    const std::size_t nColon = szText.find(':');
    if (nColon == std::string_view::npos || nColon == 0 || nColon > 2 || szText.size() != nColon + 3) {
        return std::string(kClockForm);
    }
    const std::optional<std::int32_t> nHour = Count(szText.substr(0, nColon));
    const std::optional<std::int32_t> nMinute = Count(szText.substr(nColon + 1));
    if (!nHour || !nMinute) {
        return std::string(kClockForm);
    }
    if (*nMinute > 59) {
        return "分钟应在 00 到 59 之间";
    }
    // As an end, 24:00 becomes 1440, one past the last minute of the day. "24:30" does not match
    // here and is refused by the hour check below.
    if (*nHour == 24 && *nMinute == 0) {
        if (!bEnd) {
            return "24:00 只能作为时段的结束";
        }
    } else if (*nHour > 23) {
        return "小时应在 00 到 23 之间";
    }
    nMinutes = *nHour * 60 + *nMinute;
    return {};
}

// Appends each window as it is read, so after an error Windows may hold the earlier ones; the
// caller passes a vector it can throw away.
std::string ParseWindows(std::string_view szText, std::vector<RTimeWindow>& Windows) {
    for (const std::string_view szItem : Items(szText, ',')) {
        // Only the first dash splits the item. In "08:00-12:00-13:00" the rest, "12:00-13:00",
        // fails as a clock time.
        const std::size_t nDash = szItem.find('-');
        if (nDash == std::string_view::npos) {
            return "时段应写作 开始-结束，如 08:00-12:00，多个用逗号分隔";
        }
        RTimeWindow Window;
        if (std::string szError = ParseClock(TrimSpacesAndTabs(szItem.substr(0, nDash)), false, Window.nStart);
            !szError.empty()) {
            return szError;
        }
        if (std::string szError = ParseClock(TrimSpacesAndTabs(szItem.substr(nDash + 1)), true, Window.nEnd);
            !szError.empty()) {
            return szError;
        }
        // Equal ends could mean no time at all or a whole day, so they are refused; a whole day
        // can be written 00:00-24:00, which gives 0 and 1440.
        if (Window.nStart == Window.nEnd) {
            return "时段的开始与结束相同";
        }
        Windows.push_back(Window);
    }
    return {};
}

// Collects the days in a mask of its own and writes nDays only once the whole list has been read.
// "1,3-5" sets bits 0, 2, 3 and 4, which is 0x1D; a day named twice sets the same bit again.
std::string ParseDays(std::string_view szText, std::uint8_t& nDays) {
    const auto Day = [](std::string_view szDay) -> std::optional<int> {
        const std::optional<std::int32_t> nDay = Count(TrimSpacesAndTabs(szDay));
        return nDay && *nDay >= 1 && *nDay <= 7 ? std::optional<int>(*nDay) : std::nullopt;
    };
    const std::vector<std::string_view> List = Items(szText, ',');
    // nDays stays as it was, and both paths into ParseRule start from fresh rules, so the default
    // 0x7F, every day, remains.
    if (List.empty()) {
        return {};
    }
    std::uint8_t nResult = 0;
    for (const std::string_view szItem : List) {
        const std::size_t nDash = szItem.find('-');
        const std::optional<int> nFirst = Day(szItem.substr(0, nDash));
        const std::optional<int> nLast = nDash == std::string_view::npos ? nFirst : Day(szItem.substr(nDash + 1));
        if (!nFirst || !nLast) {
            return "星期应写作 1 到 7 的数字（1 为周一），如 1-5 或 6,7";
        }
        // A descending range such as 6-1 would set no bit in the loop below, so it is refused with
        // a hint on how to write it.
        if (*nFirst > *nLast) {
            return "星期范围的开始大于结束，如要跨周请写作 6,7,1";
        }
        for (int n = *nFirst; n <= *nLast; ++n) {
            nResult = static_cast<std::uint8_t>(nResult | (1u << (n - 1)));
        }
    }
    nDays = nResult;
    return {};
}

// One spelling of an operator and the comparison it stands for; several spellings may share a
// comparison.
struct ROperator {
    std::string_view szText;
    TCompare Compare;
};
// Longer spellings first, so that ">=" is not read as ">".
constexpr std::array<ROperator, 9> kOperators = {{
    {">=", TCompare::AtLeast},
    {"<=", TCompare::AtMost},
    {"!=", TCompare::NotEqual},
    {"≥", TCompare::AtLeast},
    {"≤", TCompare::AtMost},
    {"≠", TCompare::NotEqual},
    {">", TCompare::Above},
    {"<", TCompare::Below},
    {"=", TCompare::Equal},
}};

constexpr std::string_view kConditionForm =
    "条件应写作 名称 比较符 数量，如 铜>=500，多个用分号分隔；比较符为 >=、<=、>、<、=、!=";

std::string ParseStopWhen(std::string_view szText, std::vector<RStopCondition>& Conditions) {
    for (const std::string_view szItem : Items(szText, ';')) {
        // The name ends where the first operator begins.
        std::size_t nAt = std::string_view::npos;
        const ROperator* pOperator = nullptr;
        for (const ROperator& Operator : kOperators) {
            const std::size_t nFound = szItem.find(Operator.szText);
            // The earliest operator wins, and at the same place the strict "<" keeps the one
            // listed first. In "铜>=500" both ">=" and ">" begin at the same place and "=" one
            // later, so ">=" stays.
            if (nFound != std::string_view::npos && (nAt == std::string_view::npos || nFound < nAt)) {
                nAt = nFound;
                pOperator = &Operator;
            }
        }
        if (pOperator == nullptr) {
            return std::string(kConditionForm);
        }
        const std::string_view szName = TrimSpacesAndTabs(szItem.substr(0, nAt));
        if (szName.empty()) {
            return std::string(kConditionForm);
        }
        const auto It = std::find(kInventoryNames.begin(), kInventoryNames.end(), szName);
        if (It == kInventoryNames.end()) {
            return "“" + std::string(szName) + "”不是矿物的名称";
        }
        // The number starts after the operator's length in bytes, which is more than one for "≥".
        // A second operator left in the rest makes Count fail.
        const std::optional<std::int32_t> nValue =
            Count(TrimSpacesAndTabs(szItem.substr(nAt + pOperator->szText.size())));
        if (!nValue) {
            return "条件的数量应为不小于 0 的整数";
        }
        // The position of the name is stored, not the name; Met uses it to index the counts and
        // ConditionWith to index the names.
        Conditions.push_back({static_cast<std::size_t>(It - kInventoryNames.begin()), pOperator->Compare, *nValue});
    }
    return {};
}

// Empty text means 0, which the caps take as no limit. On an error nValue keeps its value and the
// caller's own message comes back.
std::string ParseNumber(std::string_view szText, std::int32_t& nValue, std::string_view szError) {
    if (szText.empty()) {
        nValue = 0;
        return {};
    }
    const std::optional<std::int32_t> nRead = Count(szText);
    if (!nRead) {
        return std::string(szError);
    }
    nValue = *nRead;
    return {};
}

std::string ParseJitter(std::string_view szText, int& nJitter) {
    if (szText.ends_with('%')) {
        szText = TrimSpacesAndTabs(szText.substr(0, szText.size() - 1));
    }
    std::int32_t nValue = 0;
    // The "x" only marks a failure and is never shown; text that is no number and a number above
    // 50 get the same message. "15 %" has lost its sign and blank by now and reads as 15.
    if (!ParseNumber(szText, nValue, "x").empty() || nValue > 50) {
        return "抖动应为 0 到 50 的整数（百分比）";
    }
    nJitter = nValue;
    return {};
}

// ParseRule and RuleOption convert between an option and its slot and rule by arithmetic on the
// enum. Index 9 from the first rule option gives 9 / 4 = 2, the third slot, and 9 % 4 = 1, its
// Days rule.
constexpr std::size_t kSlotRuleCount = 4;
constexpr std::size_t kSlotRuleOptions = kSlotRuleCount * kRuleSlots;
// These checks tie that arithmetic to the layout of TOption, so that moving the options they name
// stops the build instead of sending a value to the wrong rule.
static_assert(static_cast<std::size_t>(TOption::DayStart) - static_cast<std::size_t>(kFirstRuleOption) ==
                  kSlotRuleOptions,
              "the slots' rules come first, four per slot, then the keys of every slot");
static_assert(static_cast<std::size_t>(TOption::CleanBagWindow) - static_cast<std::size_t>(TOption::OpenBoxWindow) ==
                  kSlotRuleCount &&
              static_cast<std::size_t>(TOption::OpenBoxStopWhen) - static_cast<std::size_t>(TOption::OpenBoxWindow) ==
                  static_cast<std::size_t>(TSlotRule::StopWhen));

// Reads one [Rules] option's value into Rules; on an error Rules stays as it was and the error says why.
std::string ParseRule(TOption Option, std::string_view szValue, RPlayRules& Rules) {
    szValue = TrimSpacesAndTabs(szValue);
    // The subtraction is unsigned: an option placed before the first rule wraps to a huge index,
    // passes over the slot branch and ends at the default below.
    const std::size_t nIndex = static_cast<std::size_t>(Option) - static_cast<std::size_t>(kFirstRuleOption);
    if (nIndex < kSlotRuleOptions) {
        RSlotRules& Slot = Rules.Slots[nIndex / kSlotRuleCount];
        switch (static_cast<TSlotRule>(nIndex % kSlotRuleCount)) {
            case TSlotRule::Window: {
                // Read into a local list and moved over only on success, since ParseWindows can
                // fail halfway through.
                std::vector<RTimeWindow> Windows;
                std::string szError = ParseWindows(szValue, Windows);
                if (szError.empty()) {
                    Slot.Windows = std::move(Windows);
                }
                return szError;
            }
            case TSlotRule::Days:
                // ParseDays and ParseNumber write their target only on success, so they can be
                // given the rule's field directly.
                return ParseDays(szValue, Slot.nDays);
            case TSlotRule::DailyMax:
                return ParseNumber(szValue, Slot.nDailyMax, "每日上限应为不小于 0 的整数（0 为不限）");
            case TSlotRule::StopWhen: {
                std::vector<RStopCondition> Conditions;
                std::string szError = ParseStopWhen(szValue, Conditions);
                if (szError.empty()) {
                    Slot.StopWhen = std::move(Conditions);
                }
                return szError;
            }
        }
    }
    switch (Option) {
        case TOption::DayStart:
            if (szValue.empty()) {
                Rules.nDayStart = 0;
                return {};
            }
            // Caught before ParseClock, whose message for 24:00 speaks of the end of a window and
            // would not fit the start of a day.
            if (szValue == "24:00") {
                return "小时应在 00 到 23 之间";
            }
            return ParseClock(szValue, false, Rules.nDayStart);
        case TOption::Jitter:
            return ParseJitter(szValue, Rules.nJitter);
        case TOption::MaxCommandsPerMinute:
            return ParseNumber(szValue, Rules.nMaxCommandsPerMinute, "每分钟指令上限应为不小于 0 的整数（0 为不限）");
        default:
            return "不是运行规则";
    }
}

// Folds only the ASCII letters, whatever the locale; other bytes must match exactly. The sizes are
// compared first because std::equal reads as many characters from the right as the left has.
bool SameKey(std::string_view szLeft, std::string_view szRight) {
    const auto Lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return szLeft.size() == szRight.size() && std::equal(szLeft.begin(), szLeft.end(), szRight.begin(),
                                                         [&](char a, char b) { return Lower(a) == Lower(b); });
}

// ---- the check

bool Met(const RStopCondition& Condition, const TInventoryCounts& Counts) {
    // The index is used unchecked, so a condition must carry a position within the counts, as
    // ParseStopWhen gives it.
    const std::int32_t nCount = Counts[Condition.nCount];
    switch (Condition.Compare) {
        case TCompare::AtLeast:
            return nCount >= Condition.nValue;
        case TCompare::AtMost:
            return nCount <= Condition.nValue;
        case TCompare::Above:
            return nCount > Condition.nValue;
        case TCompare::Below:
            return nCount < Condition.nValue;
        case TCompare::Equal:
            return nCount == Condition.nValue;
        case TCompare::NotEqual:
            return nCount != Condition.nValue;
    }
    return false;
}

// Takes the comparison apart from the condition so that a negation can be shown without altering
// the condition. Both tables follow the order of TCompare.
std::string ConditionWith(const RStopCondition& Condition, TCompare Compare, bool bPlain) {
    constexpr std::array<std::string_view, 6> kShown = {"≥", "≤", ">", "<", "=", "≠"};
    constexpr std::array<std::string_view, 6> kPlain = {">=", "<=", ">", "<", "=", "!="};
    const std::size_t nOperator = static_cast<std::size_t>(Compare);
    return std::string(kInventoryNames[Condition.nCount]) + " " +
           std::string(bPlain ? kPlain[nOperator] : kShown[nOperator]) + " " + std::to_string(Condition.nValue);
}

// "08:00" for a moment later today, "明天 08:00" tomorrow, "周一 08:00" on a later day.
std::string StartDetail(TUnixSeconds tNow, TUnixSeconds tNext) {
    const std::time_t tt = static_cast<std::time_t>(tNext);
    std::tm Tm{};
    localtime_r(&tt, &Tm);
    char szClock[8];
    std::snprintf(szClock, sizeof szClock, "%02d:%02d", Tm.tm_hour % 100, Tm.tm_min % 100);
    // Calendar days are compared, not elapsed time: from Friday 23:00 on, a start two hours later
    // is already "明天 01:00", while one on Monday at 08:00 reads "周一 08:00".
    const std::int64_t nToday = LocalDay(LatestLocal(tNow));
    const std::int64_t nDay = LocalDay(LatestLocal(tNext));
    if (nDay == nToday) {
        return szClock;
    }
    if (nDay == nToday + 1) {
        return "明天 " + std::string(szClock);
    }
    return std::string(kWeekdayNames[static_cast<std::size_t>(IsoWeekday(nDay) - 1)]) + " " + szClock;
}

}  // namespace

// Starts from default rules and visits each rule option once. A value that fails leaves its
// default in place and adds a warning, and the remaining options are still read.
RRulesRead ReadPlayRules(const TIniOptions& Options) {
    RRulesRead Read;
    for (std::size_t nIndex = 0; nIndex < kRuleOptionCount; ++nIndex) {
        const auto Option = static_cast<TOption>(static_cast<std::size_t>(kFirstRuleOption) + nIndex);
        const std::string& szValue = Options.Rule(Option);
        if (const std::string szError = ParseRule(Option, szValue, Read.Rules); !szError.empty()) {
            Read.Warnings.push_back("运行规则 " + std::string(OptionRow(Option).szKey) + "=" + szValue + " 无法读取（" +
                                    szError + "），此规则不生效");
        }
    }
    return Read;
}

std::optional<std::string> RuleValueError(std::string_view szKey, std::string_view szValue) {
    for (std::size_t nIndex = 0; nIndex < kRuleOptionCount; ++nIndex) {
        const auto Option = static_cast<TOption>(static_cast<std::size_t>(kFirstRuleOption) + nIndex);
        if (SameKey(OptionRow(Option).szKey, szKey)) {
            // The value goes through the same ParseRule as at loading, so both accept the same
            // values; the parsed result itself is dropped.
            RPlayRules Scratch;
            std::string szError = ParseRule(Option, szValue, Scratch);
            return szError.empty() ? std::nullopt : std::optional<std::string>(std::move(szError));
        }
    }
    return "不是运行规则";
}

// The reverse of the index arithmetic in ParseRule: slot 3 with Days gives 2 * 4 + 1 = 9 past the
// first rule option. A slot outside 1..6 throws std::out_of_range, since it would land on some
// other option.
TOption RuleOption(int nSlot, TSlotRule Rule) {
    if (nSlot < 1 || nSlot > kRuleSlots) {
        throw std::out_of_range("no rules for this slot");
    }
    return static_cast<TOption>(static_cast<std::size_t>(kFirstRuleOption) +
                                static_cast<std::size_t>(nSlot - 1) * kSlotRuleCount + static_cast<std::size_t>(Rule));
}

std::span<const RSlotStateRow> SlotStateRows() {
    return kStates;
}

std::string_view StateWord(TSlotState State) {
    return kStates[static_cast<std::size_t>(State)].szWord;
}

// Fills the first "{}" with the detail; a text without one, such as that of Paused, ignores it.
std::string StateReason(TSlotState State, std::string_view szDetail) {
    std::string szText(kStates[static_cast<std::size_t>(State)].szText);
    if (const std::size_t nAt = szText.find("{}"); nAt != std::string::npos) {
        szText.replace(nAt, 2, szDetail);
    }
    return szText;
}

std::string ConditionText(const RStopCondition& Condition) {
    return ConditionWith(Condition, Condition.Compare, false);
}

std::string NegatedConditionText(const RStopCondition& Condition) {
    // Indexed by the comparison to negate, in the order of TCompare. The bounds swap sides, so the
    // negation of "at least 500" is "below 500" and 500 itself belongs to just one of them.
    constexpr std::array<TCompare, 6> kNegation = {TCompare::Below,   TCompare::Above,    TCompare::AtMost,
                                                   TCompare::AtLeast, TCompare::NotEqual, TCompare::Equal};
    return ConditionWith(Condition, kNegation[static_cast<std::size_t>(Condition.Compare)], true);
}

// The day number is already a local date, so sys_days serves only as calendar arithmetic and no
// zone is applied again. Day 31 is 1970-02-01 and gives 1970 * 10000 + 2 * 100 + 1 = 19700201.
std::int64_t GameDayKey(const RPlayRules& Rules, TPlayClock::time_point Time) {
    const std::int64_t nDay = GameDay(Rules.nDayStart, Seconds(Time));
    const std::chrono::year_month_day Date{std::chrono::sys_days{std::chrono::days{nDay}}};
    return static_cast<std::int64_t>(static_cast<int>(Date.year())) * 10000 +
           static_cast<unsigned>(Date.month()) * 100 + static_cast<unsigned>(Date.day());
}

TPlayClock::time_point NextGameDay(const RPlayRules& Rules, TPlayClock::time_point Time) {
    return Moment(NextGameDayAt(Rules.nDayStart, Seconds(Time)));
}

// Weighs the rules in a fixed order: windows, days and the daily cap first, then the stop
// conditions, and the countdown last. The first hold found gives the state and the reason.
RSlotVerdict CheckSlot(const RPlayRules& Rules, int nSlot, TPlayClock::time_point Now, const RSlotNow& Slot) {
    const RSlotRules& R = Rules.Slot(nSlot);
    const TUnixSeconds t = Seconds(Now);
    const int nLeft = std::max(0, Slot.nSecondsLeft);
    RSlotVerdict Verdict;
    if (R.Free()) {
        Verdict.bMayRun = nLeft == 0;
        Verdict.szReason = StateReason(TSlotState::Counting, std::to_string(nLeft));
        Verdict.NextAt = Moment(t + nLeft);
        return Verdict;
    }

    const TLocalSeconds x = LatestLocal(t);
    const bool bInWindow = InWindow(R, x);
    const bool bCapped = R.nDailyMax > 0 && Slot.nRunsToday >= R.nDailyMax;
    if (!bInWindow || bCapped) {
        // With the cap reached nothing can run before the next game day, so the search starts
        // there. If a window of 08:00-12:00 is full at 10:00 and the game day begins at 00:00, the
        // answer is 08:00 tomorrow.
        const std::optional<TUnixSeconds> Next = NextAllowed(R, bCapped ? NextGameDayAt(Rules.nDayStart, t) : t);
        if (Next) {
            Verdict.NextAt = Moment(*Next);
        }
        // The day is blamed only outside the windows, because one opened on an allowed day may run
        // on into a day that is not. When several holds apply, the day is named before the cap,
        // and the cap before the window.
        if (!bInWindow && !DayAllowed(R, LocalDay(x))) {
            Verdict.State = TSlotState::NotToday;
            const std::string_view szDay =
                Next ? kWeekdayNames[static_cast<std::size_t>(IsoWeekday(LocalDay(LatestLocal(*Next))) - 1)] : "";
            Verdict.szReason = StateReason(TSlotState::NotToday, szDay);
        } else if (bCapped) {
            Verdict.State = TSlotState::DailyCap;
            Verdict.szReason = StateReason(TSlotState::DailyCap, std::to_string(R.nDailyMax));
        } else {
            Verdict.State = TSlotState::OutsideWindow;
            Verdict.szReason = StateReason(TSlotState::OutsideWindow, Next ? StartDetail(t, *Next) : "");
        }
        return Verdict;
    }

    if (!R.StopWhen.empty()) {
        // Without a reading no condition can be ruled out, so the slot waits. NextAt stays empty
        // here and below, as the clock cannot tell when the counts will change.
        if (Slot.pInventory == nullptr) {
            Verdict.State = TSlotState::StopCondition;
            Verdict.szReason = StateReason(TSlotState::StopCondition, kInventoryNotRead);
            return Verdict;
        }
        for (const RStopCondition& Condition : R.StopWhen) {
            if (Met(Condition, *Slot.pInventory)) {
                Verdict.State = TSlotState::StopCondition;
                Verdict.szReason = StateReason(TSlotState::StopCondition, ConditionText(Condition));
                return Verdict;
            }
        }
    }

    Verdict.bMayRun = nLeft == 0;
    Verdict.szReason = StateReason(TSlotState::Counting, std::to_string(nLeft));
    // Searched from the moment the count fills, not from now. With 30 seconds left at 11:59:50 and
    // a window closing at 12:00, the count fills at 12:00:20, so NextAt is the next opening
    // although the state is still Counting.
    if (const std::optional<TUnixSeconds> Next = NextAllowed(R, t + nLeft)) {
        Verdict.NextAt = Moment(*Next);
    }
    return Verdict;
}

}  // namespace mossbell
