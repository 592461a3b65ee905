#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace mossbell {

// One ore kind of the mining priority list. The game itself names ores by stone type.
struct RKuangKind {
    std::string_view szCaption;
    std::int32_t nStoneType;
};

inline constexpr std::size_t KuangKindCount = 22;

// Row i is ore kind i: the index of the options arrays, of the settings page's list and of the mine
// map initialisation.
inline constexpr std::array<RKuangKind, KuangKindCount> KuangKinds{{
    {"铜", 6},        {"锡", 7},        {"锡x2", 8},      {"锡x3", 9},      {"铁", 10},     {"铁x2", 11},
    {"铁x3", 12},     {"银", 13},       {"银x2", 14},     {"银x3", 15},     {"金", 16},     {"金x2", 17},
    {"金x3", 18},     {"钻石", 19},     {"钻石x2", 20},   {"泰坦矿x3", 21}, {"未知22", 22}, {"红宝石", 23},
    {"红宝石x2", 24}, {"紫宝石x2", 25}, {"绿宝石x2", 26}, {"黄宝石x2", 27},
}};

static_assert(
    [] {
        for (std::size_t i = 0; i < KuangKinds.size(); ++i) {
            if (KuangKinds[i].nStoneType != static_cast<std::int32_t>(i) + 6) {
                return false;
            }
        }
        return true;
    }(),
    "the stone type of ore kind i is i + 6");

// The most of an options file that is read; a larger one is refused whole.
inline constexpr std::size_t kMaxIniBytes = 1u << 20;

// The options file could not be written. Its message is the one the user is shown.
class TIniFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An INI file held in memory: read whole when opened, written whole by UpdateFile. A write changes only the
// value of its key, in place; every other byte of the file (unknown keys and sections, comments, blank lines,
// lines that mean nothing, repeated keys and sections, line ends) stays as it was. Sections and keys match
// without regard to case; of a key given twice in a section, even in two copies of the section, the first
// counts, and that is the one a write changes.
class TIniFile {
  public:
    // Empty, and bound to no file: for text that comes from elsewhere.
    TIniFile();
    // A file that does not exist or cannot be read opens empty; one that exists but cannot be read, is no
    // regular file, is larger than kMaxIniBytes or is no UTF-8 text (a UTF-16 byte-order mark, a NUL byte)
    // also leaves ReadWarning() saying why.
    explicit TIniFile(std::filesystem::path FileName);

    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::filesystem::path& FileName() const { return FFileName; }
    const std::string& ReadWarning() const { return FReadWarning; }

    // Replaces the whole content.
    void SetText(std::string_view szText);
    // The content as the file gets it.
    std::string Text() const;

    // The value of a key as it stands, blanks around it left out; a missing key gives szDefault.
    std::string ReadString(const std::string& szSection, const std::string& szKey, const std::string& szDefault) const;
    // A missing key, or a value that is not a decimal 32-bit integer, gives nDefault.
    std::int32_t ReadInteger(const std::string& szSection, const std::string& szKey, std::int32_t nDefault) const;
    // True for any integer other than 0.
    bool ReadBool(const std::string& szSection, const std::string& szKey, bool bDefault) const;
    // A key that exists gets the new value in place. A new key goes after the last key of its section (of the
    // section's last copy); a new section goes to the end of the file. Added lines end as the file's first
    // line does, CR LF in a file that has none.
    void WriteInteger(const std::string& szSection, const std::string& szKey, std::int32_t nValue);
    void WriteBool(const std::string& szSection, const std::string& szKey, bool bValue);
    // A value is one line: line breaks in szValue are left out.
    void WriteString(const std::string& szSection, const std::string& szKey, std::string_view szValue);

    // Replaces the file with Text(). The new content is written whole to a file beside it first and
    // then renamed over it, so a failed save leaves the old file as it was. A file the user may not
    // write refuses the save, and so does a text larger than kMaxIniBytes, which the next start would not
    // read. A new file gets mode 0600; one replaced keeps its mode. Raises TIniFileError "Unable to write
    // to <file name>", followed by ": <reason>" where the reason is ours rather than the system's.
    void UpdateFile() const;

  private:
    std::filesystem::path FFileName;
    std::string FReadWarning;
    std::string FText;
};

// The options, in the key order of a new file.
enum class TOption : std::size_t {
    MinKuangChu,
    MaxDiaoXiang,
    KuangOpen,
    KuangOrder,
    GetGiftLimit,
    OpenAllTimerOnCreate,
    CleanBagNoKuang,
    GetGiftLimitNum,
    GongFangLevel,
    NotifyWebhookUrl,
    NotifyWebhookFormat,
    NotifyEvents,
    RemoteEnabled,
    RemotePort,
    RemoteBind,
    // [Rules]: four per slot, slot 1 first, then the keys of every slot.
    OpenBoxWindow,
    OpenBoxDays,
    OpenBoxDailyMax,
    OpenBoxStopWhen,
    CleanBagWindow,
    CleanBagDays,
    CleanBagDailyMax,
    CleanBagStopWhen,
    BattleWindow,
    BattleDays,
    BattleDailyMax,
    BattleStopWhen,
    GongFangWindow,
    GongFangDays,
    GongFangDailyMax,
    GongFangStopWhen,
    FoodWindow,
    FoodDays,
    FoodDailyMax,
    FoodStopWhen,
    WaKuangWindow,
    WaKuangDays,
    WaKuangDailyMax,
    WaKuangStopWhen,
    DayStart,
    Jitter,
    MaxCommandsPerMinute,
};

inline constexpr TOption kFirstRuleOption = TOption::OpenBoxWindow;
inline constexpr std::size_t kRuleOptionCount =
    static_cast<std::size_t>(TOption::MaxCommandsPerMinute) - static_cast<std::size_t>(kFirstRuleOption) + 1;

using IniKuangList = std::array<bool, KuangKindCount>;
using IniOrderList = std::array<std::int32_t, KuangKindCount>;

// The user's persistent options, kept in setting.ini. A new store holds zeros and false; the file's
// defaults arrive with the first load. Setting an option does nothing else: the file is written only
// by a save, and the engine learns of a change only from whoever made it.
class TIniOptions {
  public:
    // Every option takes its key's value, or the key's default when the key is missing or its value is
    // no integer. Without a file nothing changes.
    void LoadSettings(const TIniFile* Ini);
    // Writes every option to its key, in the key order of a new file. Without a file nothing happens.
    void SaveSettings(TIniFile* Ini) const;
    // A missing or unreadable file is no error: every option takes its default. A file that exists but
    // could not be read leaves LoadWarning() saying why, for the user to be told.
    void LoadFromFile(const std::filesystem::path& FileName);
    const std::string& LoadWarning() const { return FLoadWarning; }
    // Writes every key, changed or not, and keeps whatever else the file holds. Raises TIniFileError
    // when the file cannot be written, or exists but cannot be read; the file then stays as it was.
    void SaveToFile(const std::filesystem::path& FileName) const;

    std::int32_t KuangSettingMinKuangChu() const { return FKuangSettingMinKuangChu; }
    void KuangSettingMinKuangChu(std::int32_t nValue) { FKuangSettingMinKuangChu = nValue; }
    std::int32_t KuangSettingMaxDiaoXiang() const { return FKuangSettingMaxDiaoXiang; }
    void KuangSettingMaxDiaoXiang(std::int32_t nValue) { FKuangSettingMaxDiaoXiang = nValue; }
    bool GetGiftLimit() const { return FGetGiftLimit; }
    void GetGiftLimit(bool bValue) { FGetGiftLimit = bValue; }
    bool OpenAllTimerOnCreate() const { return FOpenAllTimerOnCreate; }
    void OpenAllTimerOnCreate(bool bValue) { FOpenAllTimerOnCreate = bValue; }
    bool CleanBagNoKuang() const { return FCleanBagNoKuang; }
    void CleanBagNoKuang(bool bValue) { FCleanBagNoKuang = bValue; }
    std::int32_t GetGiftLimitNum() const { return FGetGiftLimitNum; }
    void GetGiftLimitNum(std::int32_t nValue) { FGetGiftLimitNum = nValue; }
    std::int32_t GongFangLevel() const { return FGongFangLevel; }
    void GongFangLevel(std::int32_t nValue) { FGongFangLevel = nValue; }
    // The webhook of the notifications: its address (empty: none), format and the events it is told of.
    const std::string& NotifyWebhookUrl() const { return FNotifyWebhookUrl; }
    void NotifyWebhookUrl(std::string szValue) { FNotifyWebhookUrl = std::move(szValue); }
    const std::string& NotifyWebhookFormat() const { return FNotifyWebhookFormat; }
    void NotifyWebhookFormat(std::string szValue) { FNotifyWebhookFormat = std::move(szValue); }
    const std::string& NotifyEvents() const { return FNotifyEvents; }
    void NotifyEvents(std::string szValue) { FNotifyEvents = std::move(szValue); }
    // The status server for a browser elsewhere: off unless switched on, its port and the address it binds.
    bool RemoteEnabled() const { return FRemoteEnabled; }
    void RemoteEnabled(bool bValue) { FRemoteEnabled = bValue; }
    std::int32_t RemotePort() const { return FRemotePort; }
    void RemotePort(std::int32_t nValue) { FRemotePort = nValue; }
    const std::string& RemoteBind() const { return FRemoteBind; }
    void RemoteBind(std::string szValue) { FRemoteBind = std::move(szValue); }
    // The rules of play ([Rules]), each as the text the file holds; rules/PlayRules reads them. Option is one of
    // the [Rules] options, OpenBoxWindow … MaxCommandsPerMinute.
    const std::string& Rule(TOption Option) const { return FRules[RuleIndex(Option)]; }
    void Rule(TOption Option, std::string szValue) { FRules[RuleIndex(Option)] = std::move(szValue); }

    // Per ore kind of KuangKinds: whether it may be mined, and its priority (larger first). Written on
    // the user-interface thread only; the engine gets its own copy.
    IniKuangList KuangSettingKuangOpen{};
    IniOrderList KuangSettingKuangOrder{};

  private:
    std::int32_t FKuangSettingMinKuangChu = 0;
    std::int32_t FKuangSettingMaxDiaoXiang = 0;
    bool FGetGiftLimit = false;
    bool FOpenAllTimerOnCreate = false;
    bool FCleanBagNoKuang = false;
    std::int32_t FGetGiftLimitNum = 0;
    std::int32_t FGongFangLevel = 0;
    std::string FNotifyWebhookUrl;
    std::string FNotifyWebhookFormat;
    std::string FNotifyEvents;
    bool FRemoteEnabled = false;
    std::int32_t FRemotePort = 0;
    std::string FRemoteBind;
    std::array<std::string, kRuleOptionCount> FRules;
    std::string FLoadWarning;

    static std::size_t RuleIndex(TOption Option) {
        const std::size_t nIndex = static_cast<std::size_t>(Option) - static_cast<std::size_t>(kFirstRuleOption);
        if (nIndex >= kRuleOptionCount) {
            throw std::out_of_range("not a rule option");
        }
        return nIndex;
    }
};

// One option: where it lives in the file, its kind, its default and the range a user may enter (the page's
// fields and the command line hold values to it; a load takes any integer as it stands). A text option has a
// text default and reaches the store through GetText and SetText instead; its range means nothing. An option of
// nCount entries is stored one key per entry, the index appended to its key; indexed rows that follow one
// another are written interleaved by index. Loading, saving, the input ranges and the engine's defaults all
// come from this table, so adding an option adds one row.
struct ROptionRow {
    enum class TKind { Boolean, Integer, Text };

    std::string_view szSection;
    std::string_view szKey;
    TKind Kind;
    std::int32_t nDefault;
    std::int32_t nMinimum;
    std::int32_t nMaximum;
    std::size_t nCount = 1;
    // Not in the file: the option exists for the engine and the user's fields alone.
    bool bStored = true;
    // The option's entry nIndex in a store; null for an option the store does not hold.
    std::int32_t (*Get)(const TIniOptions& Options, std::size_t nIndex) = nullptr;
    void (*Set)(TIniOptions& Options, std::size_t nIndex, std::int32_t nValue) = nullptr;
    // Of a text option.
    std::string_view szDefault = {};
    std::string (*GetText)(const TIniOptions& Options) = nullptr;
    void (*SetText)(TIniOptions& Options, std::string szValue) = nullptr;

    constexpr std::int32_t Clamp(std::int32_t nValue) const {
        return nValue < nMinimum ? nMinimum : (nValue > nMaximum ? nMaximum : nValue);
    }
};

inline constexpr std::string_view KuangSettingSection = "KuangSetting";
inline constexpr std::string_view BaseSettingSection = "BaseSetting";
inline constexpr std::string_view NotifySection = "Notify";
inline constexpr std::string_view RemoteSection = "Remote";
inline constexpr std::string_view RulesSection = "Rules";

// A [Rules] option: a text, read and checked by rules/PlayRules (an unreadable value turns its rule off there).
template <TOption Option>
constexpr ROptionRow RuleRow(std::string_view szKey, std::string_view szDefault) {
    return ROptionRow{RulesSection,
                      szKey,
                      ROptionRow::TKind::Text,
                      0,
                      0,
                      0,
                      1,
                      true,
                      nullptr,
                      nullptr,
                      szDefault,
                      [](const TIniOptions& o) { return o.Rule(Option); },
                      [](TIniOptions& o, std::string sz) { o.Rule(Option, std::move(sz)); }};
}

inline constexpr std::array OptionRows{
    ROptionRow{KuangSettingSection, "MinKuangChu", ROptionRow::TKind::Integer, 0, 0, 1000, 1, true,
               [](const TIniOptions& o, std::size_t) { return o.KuangSettingMinKuangChu(); },
               [](TIniOptions& o, std::size_t, std::int32_t n) { o.KuangSettingMinKuangChu(n); }},
    ROptionRow{KuangSettingSection, "MaxDiaoXiang", ROptionRow::TKind::Integer, 5, 1, 100, 1, true,
               [](const TIniOptions& o, std::size_t) { return o.KuangSettingMaxDiaoXiang(); },
               [](TIniOptions& o, std::size_t, std::int32_t n) { o.KuangSettingMaxDiaoXiang(n); }},
    ROptionRow{KuangSettingSection, "KuangOpen", ROptionRow::TKind::Boolean, 0, 0, 1, KuangKindCount, true,
               [](const TIniOptions& o, std::size_t i) -> std::int32_t { return o.KuangSettingKuangOpen[i]; },
               [](TIniOptions& o, std::size_t i, std::int32_t n) { o.KuangSettingKuangOpen[i] = n != 0; }},
    ROptionRow{KuangSettingSection, "KuangOrder", ROptionRow::TKind::Integer, 0, 0, 65535, KuangKindCount, true,
               [](const TIniOptions& o, std::size_t i) { return o.KuangSettingKuangOrder[i]; },
               [](TIniOptions& o, std::size_t i, std::int32_t n) { o.KuangSettingKuangOrder[i] = n; }},
    ROptionRow{BaseSettingSection, "GetGiftLimit", ROptionRow::TKind::Boolean, 0, 0, 1, 1, true,
               [](const TIniOptions& o, std::size_t) -> std::int32_t { return o.GetGiftLimit(); },
               [](TIniOptions& o, std::size_t, std::int32_t n) { o.GetGiftLimit(n != 0); }},
    ROptionRow{BaseSettingSection, "OpenAllTimerOnCreate", ROptionRow::TKind::Boolean, 0, 0, 1, 1, true,
               [](const TIniOptions& o, std::size_t) -> std::int32_t { return o.OpenAllTimerOnCreate(); },
               [](TIniOptions& o, std::size_t, std::int32_t n) { o.OpenAllTimerOnCreate(n != 0); }},
    ROptionRow{BaseSettingSection, "CleanBagNoKuang", ROptionRow::TKind::Boolean, 0, 0, 1, 1, true,
               [](const TIniOptions& o, std::size_t) -> std::int32_t { return o.CleanBagNoKuang(); },
               [](TIniOptions& o, std::size_t, std::int32_t n) { o.CleanBagNoKuang(n != 0); }},
    ROptionRow{BaseSettingSection, "GetGiftLimitNum", ROptionRow::TKind::Integer, 100, 0, 1000, 1, true,
               [](const TIniOptions& o, std::size_t) { return o.GetGiftLimitNum(); },
               [](TIniOptions& o, std::size_t, std::int32_t n) { o.GetGiftLimitNum(n); }},
    // The workshop level index of the status panel's list.
    ROptionRow{BaseSettingSection, "GongFangLevel", ROptionRow::TKind::Integer, 3, 0, 11, 1, true,
               [](const TIniOptions& o, std::size_t) { return o.GongFangLevel(); },
               [](TIniOptions& o, std::size_t, std::int32_t n) { o.GongFangLevel(n); }},
    // Empty: no webhook. Checked where the notifier is made, which says in the log what it refused.
    ROptionRow{NotifySection, "WebhookUrl", ROptionRow::TKind::Text, 0, 0, 0, 1, true, nullptr, nullptr, "",
               [](const TIniOptions& o) { return o.NotifyWebhookUrl(); },
               [](TIniOptions& o, std::string sz) { o.NotifyWebhookUrl(std::move(sz)); }},
    // json, ntfy or discord.
    ROptionRow{NotifySection, "WebhookFormat", ROptionRow::TKind::Text, 0, 0, 0, 1, true, nullptr, nullptr, "json",
               [](const TIniOptions& o) { return o.NotifyWebhookFormat(); },
               [](TIniOptions& o, std::string sz) { o.NotifyWebhookFormat(std::move(sz)); }},
    // "all", "none" or a comma list of event names (session_lost, session_restored, network_down,
    // network_restored, mining_stopped, daily_summary); empty is all as well.
    ROptionRow{NotifySection, "Events", ROptionRow::TKind::Text, 0, 0, 0, 1, true, nullptr, nullptr, "all",
               [](const TIniOptions& o) { return o.NotifyEvents(); },
               [](TIniOptions& o, std::string sz) { o.NotifyEvents(std::move(sz)); }},
    ROptionRow{RemoteSection, "Enabled", ROptionRow::TKind::Boolean, 0, 0, 1, 1, true,
               [](const TIniOptions& o, std::size_t) -> std::int32_t { return o.RemoteEnabled(); },
               [](TIniOptions& o, std::size_t, std::int32_t n) { o.RemoteEnabled(n != 0); }},
    ROptionRow{RemoteSection, "Port", ROptionRow::TKind::Integer, 8095, 1, 65535, 1, true,
               [](const TIniOptions& o, std::size_t) { return o.RemotePort(); },
               [](TIniOptions& o, std::size_t, std::int32_t n) { o.RemotePort(n); }},
    // An address or a host name; anything but loopback lets other machines ask (with the token).
    ROptionRow{RemoteSection, "Bind", ROptionRow::TKind::Text, 0, 0, 0, 1, true, nullptr, nullptr, "127.0.0.1",
               [](const TIniOptions& o) { return o.RemoteBind(); },
               [](TIniOptions& o, std::string sz) { o.RemoteBind(std::move(sz)); }},
    // The rules of play. Empty windows and days: always; 0: no cap. Without them play goes on as it always has.
    RuleRow<TOption::OpenBoxWindow>("OpenBoxWindow", ""),
    RuleRow<TOption::OpenBoxDays>("OpenBoxDays", ""),
    RuleRow<TOption::OpenBoxDailyMax>("OpenBoxDailyMax", "0"),
    RuleRow<TOption::OpenBoxStopWhen>("OpenBoxStopWhen", ""),
    RuleRow<TOption::CleanBagWindow>("CleanBagWindow", ""),
    RuleRow<TOption::CleanBagDays>("CleanBagDays", ""),
    RuleRow<TOption::CleanBagDailyMax>("CleanBagDailyMax", "0"),
    RuleRow<TOption::CleanBagStopWhen>("CleanBagStopWhen", ""),
    RuleRow<TOption::BattleWindow>("BattleWindow", ""),
    RuleRow<TOption::BattleDays>("BattleDays", ""),
    RuleRow<TOption::BattleDailyMax>("BattleDailyMax", "0"),
    RuleRow<TOption::BattleStopWhen>("BattleStopWhen", ""),
    RuleRow<TOption::GongFangWindow>("GongFangWindow", ""),
    RuleRow<TOption::GongFangDays>("GongFangDays", ""),
    RuleRow<TOption::GongFangDailyMax>("GongFangDailyMax", "0"),
    RuleRow<TOption::GongFangStopWhen>("GongFangStopWhen", ""),
    RuleRow<TOption::FoodWindow>("FoodWindow", ""),
    RuleRow<TOption::FoodDays>("FoodDays", ""),
    RuleRow<TOption::FoodDailyMax>("FoodDailyMax", "0"),
    RuleRow<TOption::FoodStopWhen>("FoodStopWhen", ""),
    RuleRow<TOption::WaKuangWindow>("WaKuangWindow", ""),
    RuleRow<TOption::WaKuangDays>("WaKuangDays", ""),
    RuleRow<TOption::WaKuangDailyMax>("WaKuangDailyMax", "0"),
    RuleRow<TOption::WaKuangStopWhen>("WaKuangStopWhen", ""),
    RuleRow<TOption::DayStart>("DayStart", "00:00"),
    RuleRow<TOption::Jitter>("Jitter", "0"),
    RuleRow<TOption::MaxCommandsPerMinute>("MaxCommandsPerMinute", "0"),
};

static_assert(OptionRows.size() == static_cast<std::size_t>(TOption::MaxCommandsPerMinute) + 1,
              "one row per option, in the order of TOption");

constexpr const ROptionRow& OptionRow(TOption Option) {
    return OptionRows[static_cast<std::size_t>(Option)];
}

// The folder that holds the running executable; empty when the system cannot tell, which leaves
// relative paths to the working folder.
std::filesystem::path ExeDirectory();
// setting.ini beside the executable: where the options are loaded from and saved to.
std::filesystem::path DefaultSettingsFile();

}  // namespace mossbell
