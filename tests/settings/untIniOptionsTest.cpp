/*
 * Checks how options are read from and written to the INI file, down to single bytes: defaults,
 * odd input, line ends, file modes, and saves that must either succeed whole or leave the old file
 * alone. Helpers spell out what a new file looks like, and a fixture supplies a folder, a file
 * name and an option store for each test. The usual path is to write a file, load it, change an
 * option, save, and then compare the text or load it into a second store. A load overwrites the
 * options, so changes belong between the load and the save. One test drives the INI text class
 * directly, without a file.
 */
#include "settings/untIniOptions.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/FileSizeLimit.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace mossbell {
namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::TempDir;

// Binary mode keeps the bytes as given, which the line-end tests rely on. The stream closes when
// the function returns, so the text is on disk before the caller loads it; earlier content is
// truncated.
void WriteFile(const fs::path& Path, std::string_view szText) {
    std::ofstream File(Path, std::ios::binary);
    File << szText;
}

// Every line ends in CR LF, the last one included.
bool HasCrLfLineEnds(std::string_view szText) {
    for (std::size_t i = 0; i < szText.size(); ++i) {
        const bool bCr = szText[i] == '\r';
        const bool bLf = szText[i] == '\n';
        // Both directions are checked: a CR needs an LF after it and an LF needs a CR before it.
        // In "a\r\nb\n" the last LF follows 'b', so the result is false.
        if ((bCr && (i + 1 == szText.size() || szText[i + 1] != '\n')) || (bLf && (i == 0 || szText[i - 1] != '\r'))) {
            return false;
        }
    }
    // An empty text, or one whose last line has no line end, passes the loop but fails here.
    return szText.ends_with("\r\n");
}

// The lines of a CR LF text, blank ones left out.
std::vector<std::string> ContentLines(std::string_view szText) {
    std::vector<std::string> Lines;
    while (!szText.empty()) {
        // Without a further CR LF, nEnd is npos: substr then takes all that is left and the prefix
        // removal below empties the view, which ends the loop. "a\r\n\r\nb" gives "a" and "b"; a
        // lone LF would stay inside its line.
        const std::size_t nEnd = szText.find("\r\n");
        const std::string_view szLine = szText.substr(0, nEnd);
        if (!szLine.empty()) {
            Lines.emplace_back(szLine);
        }
        szText.remove_prefix(nEnd == std::string_view::npos ? szText.size() : nEnd + 2);
    }
    return Lines;
}

// The message of the TIniFileError that fn raises, or a marker when it raises none.
template <typename Fn>
std::string WriteErrorOf(Fn fn) {
    // Only TIniFileError is caught, so an exception of another type leaves the helper and fails
    // the test. The marker lets a save that wrongly succeeds show up as a plain text mismatch.
    try {
        fn();
    } catch (const TIniFileError& Error) {
        return Error.what();
    }
    return "<no error>";
}

std::vector<fs::path> FolderContent(const fs::path& Folder) {
    // Entries come as the folder's path joined with the name, so they compare equal to FFile.
    // Their order is unspecified, which is why callers expect one entry or none.
    return {fs::directory_iterator(Folder), fs::directory_iterator()};
}

void ExpectDefaults(const TIniOptions& Options) {
    EXPECT_EQ(Options.KuangSettingMinKuangChu(), 0);
    EXPECT_EQ(Options.KuangSettingMaxDiaoXiang(), 5);
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        EXPECT_FALSE(Options.KuangSettingKuangOpen[i]) << "ore kind " << i;
        EXPECT_EQ(Options.KuangSettingKuangOrder[i], 0) << "ore kind " << i;
    }
    EXPECT_FALSE(Options.GetGiftLimit());
    EXPECT_FALSE(Options.OpenAllTimerOnCreate());
    EXPECT_FALSE(Options.CleanBagNoKuang());
    EXPECT_EQ(Options.GetGiftLimitNum(), 100);
    EXPECT_EQ(Options.GongFangLevel(), 3);
    EXPECT_EQ(Options.NotifyWebhookUrl(), "");
    EXPECT_EQ(Options.NotifyWebhookFormat(), "json");
    EXPECT_EQ(Options.NotifyEvents(), "all");
    EXPECT_FALSE(Options.RemoteEnabled());
    EXPECT_EQ(Options.RemotePort(), 8095);
    EXPECT_EQ(Options.RemoteBind(), "127.0.0.1");
    for (std::size_t i = 0; i < kRuleOptionCount; ++i) {
        // The rule options are one unbroken run of TOption, and an option's number is also its
        // index in OptionRows. The expected text comes from that table, so this shows that
        // defaults are applied; what they are is pinned by DefaultFileLines.
        const ROptionRow& Row = OptionRows[static_cast<std::size_t>(kFirstRuleOption) + i];
        EXPECT_EQ(Options.Rule(static_cast<TOption>(static_cast<std::size_t>(kFirstRuleOption) + i)), Row.szDefault)
            << Row.szKey;
    }
}

// The 84 keys of a new file, in their order, for options that hold nothing but the defaults.
std::vector<std::string> DefaultFileLines() {
    // The 84 are 2 keys and 2 for each of the 22 ore kinds, then 5 in BaseSetting, 3 in Notify, 3
    // in Remote, and in Rules 6 actions times 4 keys plus 3 more: 46 + 5 + 3 + 3 + 27. Section
    // headers are lines here too but not counted.
    std::vector<std::string> Lines{"[KuangSetting]", "MinKuangChu=0", "MaxDiaoXiang=5"};
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        Lines.push_back("KuangOpen" + std::to_string(i) + "=0");
        Lines.push_back("KuangOrder" + std::to_string(i) + "=0");
    }
    Lines.insert(Lines.end(), {"[BaseSetting]", "GetGiftLimit=0", "OpenAllTimerOnCreate=0", "CleanBagNoKuang=0",
                               "GetGiftLimitNum=100", "GongFangLevel=3"});
    Lines.insert(Lines.end(), {"[Notify]", "WebhookUrl=", "WebhookFormat=json", "Events=all"});
    Lines.insert(Lines.end(), {"[Remote]", "Enabled=0", "Port=8095", "Bind=127.0.0.1", "[Rules]"});
    for (const char* szAction : {"OpenBox", "CleanBag", "Battle", "GongFang", "Food", "WaKuang"}) {
        // The inner loop runs fastest, so all four keys of OpenBox come before the first of
        // CleanBag. Only DailyMax is a number with a default; the other three start empty.
        for (const char* szRule : {"Window=", "Days=", "DailyMax=0", "StopWhen="}) {
            Lines.push_back(std::string(szAction) + szRule);
        }
    }
    Lines.insert(Lines.end(), {"DayStart=00:00", "Jitter=0", "MaxCommandsPerMinute=0"});
    return Lines;
}

// A new file with nothing but the defaults, byte for byte: CR LF line ends, two blank lines between the
// sections.
std::string DefaultFileText() {
    std::string szText;
    for (const std::string& szLine : DefaultFileLines()) {
        // The line before has already been ended, so these two line ends make two blank lines.
        // [KuangSetting] is left out because it opens the file and has nothing above it.
        szText += (szLine == "[BaseSetting]" || szLine == "[Notify]" || szLine == "[Remote]" || szLine == "[Rules]"
                       ? "\r\n\r\n"
                       : "") +
                  szLine + "\r\n";
    }
    return szText;
}

std::string WithLf(std::string_view szText) {
    std::string szResult;
    for (char c : szText) {
        if (c != '\r') {
            szResult += c;
        }
    }
    return szResult;
}

// szText with its one szFrom replaced by szTo.
std::string Replaced(std::string szText, std::string_view szFrom, std::string_view szTo) {
    // The text must occur exactly once, or a case might edit another line than it means to. The
    // checks are EXPECT because ASSERT needs a function returning void; a missing text returns the
    // input unchanged, since replace at npos would throw.
    const std::size_t nAt = szText.find(szFrom);
    EXPECT_NE(nAt, std::string::npos) << szFrom;
    EXPECT_EQ(szText.find(szFrom, nAt + 1), std::string::npos) << szFrom;
    return nAt == std::string::npos ? szText : szText.replace(nAt, szFrom.size(), szTo);
}

class TIniOptionsTest : public ::testing::Test {
  protected:
    // Must stay above FFile: members are initialised in the order of their declaration, and FFile
    // is built from this folder's path. The file itself does not exist until a test makes it.
    TempDir FDir;
    const fs::path FFile = FDir.path() / "setting.ini";
    TIniOptions FOptions;
};

TEST_F(TIniOptionsTest, NoFileGivesTheDefaultsAndTheFirstSaveWritesEveryKeyInOrder) {
    EXPECT_EQ(FOptions.KuangSettingMaxDiaoXiang(), 0) << "a new store holds zeros until it is loaded";
    EXPECT_EQ(FOptions.GetGiftLimitNum(), 0);

    // A load overwrites every option, also with a default.
    FOptions.KuangSettingMinKuangChu(7);
    FOptions.KuangSettingMaxDiaoXiang(9);
    // 21 is the last ore kind, so a load that stopped short of the table's end would leave these
    // two values behind.
    FOptions.KuangSettingKuangOpen[21] = true;
    FOptions.KuangSettingKuangOrder[21] = 9;
    FOptions.GetGiftLimit(true);
    FOptions.OpenAllTimerOnCreate(true);
    FOptions.CleanBagNoKuang(true);
    FOptions.GetGiftLimitNum(9);
    FOptions.GongFangLevel(9);
    FOptions.NotifyWebhookUrl("http://x");
    FOptions.NotifyWebhookFormat("ntfy");
    FOptions.NotifyEvents("");
    FOptions.RemoteEnabled(true);
    FOptions.RemotePort(1);
    FOptions.RemoteBind("0.0.0.0");
    FOptions.Rule(TOption::OpenBoxWindow, "08:00-09:00");
    FOptions.Rule(TOption::DayStart, "04:00");
    FOptions.LoadFromFile(FFile);
    ExpectDefaults(FOptions);
    EXPECT_FALSE(fs::exists(FFile)) << "loading creates no file";

    FOptions.SaveToFile(FFile);
    const std::string szText = ReadFileText(FFile);
    EXPECT_TRUE(HasCrLfLineEnds(szText)) << szText;
    EXPECT_EQ(ContentLines(szText), DefaultFileLines());
    // ContentLines drops blank lines, so only this comparison sees the two between the sections.
    // The one above it is easier to read when a key is missing or out of order.
    EXPECT_EQ(szText, DefaultFileText());
    EXPECT_EQ(FolderContent(FDir.path()), std::vector<fs::path>{FFile}) << "no temporary file is left";
}

// Option reads one option and widens it to 64 bits, so Booleans and 32-bit integers share one
// table.
struct RLoadCase {
    const char* szName;
    const char* szFile;
    std::function<std::int64_t(const TIniOptions&)> Option;
    std::int64_t nExpected;
};

TEST_F(TIniOptionsTest, ValuesReadAsTheFileFormLaysDown) {
    // The index is captured by value, because the returned function is called long after this
    // call's argument is gone.
    const auto Open = [](std::size_t i) {
        return [i](const TIniOptions& o) -> std::int64_t { return o.KuangSettingKuangOpen[i]; };
    };
    const auto Order = [](std::size_t i) {
        return [i](const TIniOptions& o) -> std::int64_t { return o.KuangSettingKuangOrder[i]; };
    };
    const auto MaxDiaoXiang = [](const TIniOptions& o) -> std::int64_t { return o.KuangSettingMaxDiaoXiang(); };
    const auto GiftNum = [](const TIniOptions& o) -> std::int64_t { return o.GetGiftLimitNum(); };
    const auto GiftLimit = [](const TIniOptions& o) -> std::int64_t { return o.GetGiftLimit(); };

    // Text that is no 32-bit decimal integer gives the option's default: 2147483648 is one above
    // the maximum, so MaxDiaoXiang becomes 5, while -2147483648 still counts. Integers are not
    // clamped, so 5000 and 70000 load as they are. For a Boolean any integer but 0 is true, so 7
    // and -1 open and "true" does not. Of a repeated key the first copy wins even across two
    // copies of a section, yet keys found only in the later copy count as well.
    const std::vector<RLoadCase> Cases{
        {"1 opens", "[KuangSetting]\r\nKuangOpen3=1\r\nKuangOrder3=900\r\n", Open(3), 1},
        {"priority as written", "[KuangSetting]\r\nKuangOpen3=1\r\nKuangOrder3=900\r\n", Order(3), 900},
        {"any non-zero integer opens", "[KuangSetting]\r\nKuangOpen3=7\r\n", Open(3), 1},
        {"a negative integer opens", "[KuangSetting]\r\nKuangOpen3=-1\r\n", Open(3), 1},
        {"a Boolean that is no integer is false", "[KuangSetting]\r\nKuangOpen3=true\r\n", Open(3), 0},
        {"a priority that is no integer is 0", "[KuangSetting]\r\nKuangOrder5=abc\r\n", Order(5), 0},
        {"an empty gift limit is 100", "[BaseSetting]\r\nGetGiftLimitNum=\r\n", GiftNum, 100},
        {"the workshop level", "[BaseSetting]\r\nGongFangLevel=11\r\n",
         [](const TIniOptions& o) -> std::int64_t { return o.GongFangLevel(); }, 11},
        {"a gift limit beyond the page's range loads unchanged", "[BaseSetting]\r\nGetGiftLimitNum=5000\r\n", GiftNum,
         5000},
        {"a priority above 65535 loads unchanged", "[KuangSetting]\r\nKuangOrder7=70000\r\n", Order(7), 70000},
        {"a negative priority loads unchanged", "[KuangSetting]\r\nKuangOrder7=-3\r\n", Order(7), -3},
        {"no integer gives the default", "[KuangSetting]\r\nMaxDiaoXiang=abc\r\n", MaxDiaoXiang, 5},
        {"trailing text makes no integer", "[KuangSetting]\r\nMaxDiaoXiang=12abc\r\n", MaxDiaoXiang, 5},
        {"only decimal counts", "[KuangSetting]\r\nMaxDiaoXiang=0x10\r\n", MaxDiaoXiang, 5},
        {"beyond 32 bits is no integer", "[KuangSetting]\r\nMaxDiaoXiang=2147483648\r\n", MaxDiaoXiang, 5},
        {"the least 32-bit integer", "[KuangSetting]\r\nMaxDiaoXiang=-2147483648\r\n", MaxDiaoXiang, INT32_MIN},
        {"blanks around the value", "[KuangSetting]\r\nMaxDiaoXiang = \t12 \r\n", MaxDiaoXiang, 12},
        {"a plus sign", "[KuangSetting]\r\nMaxDiaoXiang=+12\r\n", MaxDiaoXiang, 12},
        {"sections and keys in any case", "[kuangsetting]\r\nkuangopen3=1\r\n", Open(3), 1},
        {"a key in the other section is not ours", "[BaseSetting]\r\nKuangOpen3=1\r\n", Open(3), 0},
        {"nor the other way round", "[KuangSetting]\r\nGetGiftLimit=1\r\n", GiftLimit, 0},
        {"indices have no leading zeros", "[KuangSetting]\r\nKuangOpen03=1\r\n", Open(3), 0},
        {"of a repeated key the first counts", "[KuangSetting]\r\nKuangOrder3=1\r\nKuangOrder3=2\r\n", Order(3), 1},
        {"also across two copies of the section",
         "[KuangSetting]\r\nKuangOrder3=1\r\n[BaseSetting]\r\n[KuangSetting]\r\nKuangOrder3=2\r\nKuangOrder4=5\r\n",
         Order(3), 1},
        {"a repeated section adds its keys",
         "[KuangSetting]\r\nKuangOrder3=1\r\n[x]\r\n[KuangSetting]\r\nKuangOrder4=5\r\n", Order(4), 5},
        {"a line without = is no key", "[KuangSetting]\r\nKuangOrder3\r\nKuangOrder3=6\r\n", Order(3), 6},
        {"a comment is no key", "[KuangSetting]\r\n;KuangOrder3=1\r\n # KuangOrder3=2\r\nKuangOrder3=6\r\n", Order(3),
         6},
        {"a header without ] starts no section", "[KuangSetting]\r\n[BaseSetting\r\nKuangOrder3=6\r\n", Order(3), 6},
        {"a byte-order mark", "\xEF\xBB\xBF[KuangSetting]\r\nKuangOrder3=6\r\n", Order(3), 6},
        {"lone CR line ends", "[KuangSetting]\rKuangOrder3=6\r", Order(3), 6},
        {"sections in any order", "[BaseSetting]\r\nGetGiftLimitNum=7\r\n[KuangSetting]\r\nMaxDiaoXiang=9\r\n", GiftNum,
         7},
        {"LF line ends", "[BaseSetting]\nGetGiftLimit=2\n", GiftLimit, 1},
        {"the last line without a line end", "[KuangSetting]\r\nKuangOrder21=4", Order(21), 4},
    };
    for (const RLoadCase& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        WriteFile(FFile, Case.szFile);
        // Each case loads into a store of its own, so no value of the case before can satisfy it.
        TIniOptions Options;
        Options.LoadFromFile(FFile);
        EXPECT_EQ(Case.Option(Options), Case.nExpected);
    }
    // Ties index 3, which the cases above use, to its row in the table. The number in a key is the
    // row's index, so moving a row would give keys in existing files another meaning.
    EXPECT_EQ(KuangKinds[3].szCaption, "锡x3");
    EXPECT_EQ(KuangKinds[3].nStoneType, 9);
}

TEST_F(TIniOptionsTest, EveryOptionReadsBackAsSaved) {
    FOptions.KuangSettingMinKuangChu(-1);
    FOptions.KuangSettingMaxDiaoXiang(100);
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        FOptions.KuangSettingKuangOpen[i] = i % 3 == 0;
        // Gives each kind its own value, so swapped rows show: kind 0 gets -7, kind 1 gets 2994
        // and kind 21 gets 63014. The cast comes before the subtraction because 0 - 7 in
        // std::size_t would wrap around.
        FOptions.KuangSettingKuangOrder[i] = static_cast<std::int32_t>(i * 3001) - 7;
    }
    FOptions.GetGiftLimit(true);
    FOptions.OpenAllTimerOnCreate(true);
    FOptions.CleanBagNoKuang(false);
    // The upper end of the 32-bit range, to show that nothing is clamped on the way out or back.
    FOptions.GetGiftLimitNum(INT32_MAX);
    FOptions.GongFangLevel(11);
    // Holds further "=" signs and a non-ASCII character: only the first "=" of the line separates
    // key and value. The rule texts below add ">=" and ";", which must not be taken for a
    // separator or a comment.
    FOptions.NotifyWebhookUrl("https://hooks.example/x?a=1&b=二");
    FOptions.NotifyWebhookFormat("discord");
    FOptions.NotifyEvents("session_lost,mining_stopped");
    FOptions.RemoteEnabled(true);
    FOptions.RemotePort(65535);
    FOptions.RemoteBind("::");
    for (std::size_t i = 0; i < kRuleOptionCount; ++i) {
        // Each key its own value, so that two rows swapping their keys would show.
        FOptions.Rule(static_cast<TOption>(static_cast<std::size_t>(kFirstRuleOption) + i),
                      "铜>=" + std::to_string(i) + "; 08:00-09:00");
    }
    FOptions.SaveToFile(FFile);

    // A second store, so that the values compared can only have come from the file.
    TIniOptions Loaded;
    Loaded.LoadFromFile(FFile);
    EXPECT_EQ(Loaded.KuangSettingMinKuangChu(), -1);
    EXPECT_EQ(Loaded.KuangSettingMaxDiaoXiang(), 100);
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        EXPECT_EQ(Loaded.KuangSettingKuangOpen[i], i % 3 == 0) << "ore kind " << i;
        EXPECT_EQ(Loaded.KuangSettingKuangOrder[i], static_cast<std::int32_t>(i * 3001) - 7) << "ore kind " << i;
    }
    EXPECT_TRUE(Loaded.GetGiftLimit());
    EXPECT_TRUE(Loaded.OpenAllTimerOnCreate());
    EXPECT_FALSE(Loaded.CleanBagNoKuang());
    EXPECT_EQ(Loaded.GetGiftLimitNum(), INT32_MAX);
    EXPECT_EQ(Loaded.GongFangLevel(), 11);
    EXPECT_EQ(Loaded.NotifyWebhookUrl(), "https://hooks.example/x?a=1&b=二");
    EXPECT_EQ(Loaded.NotifyWebhookFormat(), "discord");
    EXPECT_EQ(Loaded.NotifyEvents(), "session_lost,mining_stopped");
    EXPECT_TRUE(Loaded.RemoteEnabled());
    EXPECT_EQ(Loaded.RemotePort(), 65535);
    EXPECT_EQ(Loaded.RemoteBind(), "::");
    for (std::size_t i = 0; i < kRuleOptionCount; ++i) {
        const auto Option = static_cast<TOption>(static_cast<std::size_t>(kFirstRuleOption) + i);
        EXPECT_EQ(Loaded.Rule(Option), "铜>=" + std::to_string(i) + "; 08:00-09:00") << OptionRow(Option).szKey;
    }
}

TEST_F(TIniOptionsTest, TextValuesAreOneLineTakenAsTheyStand) {
    // For text, a key that is present but empty differs from one that is missing: "Events=" gives
    // "" where no line gives "all", and "DayStart=" gives "" instead of "00:00". Integers behave
    // otherwise, as an empty GetGiftLimitNum is 100. A ";" or "#" inside a value belongs to it,
    // and only blanks at its ends are dropped.
    const struct {
        const char* szName;
        const char* szFile;
        const char* szUrl;
        const char* szEvents;
        // The defaults of these two fields are the defaults of the options, so only the case about
        // rules has to name them.
        const char* szWindow = "";
        const char* szDayStart = "00:00";
    } Cases[] = {
        {"no section: the defaults", "", "", "all"},
        {"rules as written, in any case", "[rules]\r\nopenboxwindow = 22:00-02:00 \r\nDayStart=\r\n", "", "all",
         "22:00-02:00", ""},
        {"as written, blanks around left out", "[Notify]\r\nWebhookUrl = http://h/a=b;c #d \r\nEvents=\r\n",
         "http://h/a=b;c #d", ""},
        {"keys in any case", "[notify]\nwebhookurl=http://h\n", "http://h", "all"},
        {"of a repeated key the first", "[Notify]\r\nWebhookUrl=1\r\nWebhookUrl=2\r\n", "1", "all"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        WriteFile(FFile, Case.szFile);
        TIniOptions Options;
        Options.LoadFromFile(FFile);
        EXPECT_EQ(Options.NotifyWebhookUrl(), Case.szUrl);
        EXPECT_EQ(Options.NotifyEvents(), Case.szEvents);
        EXPECT_EQ(Options.Rule(TOption::OpenBoxWindow), Case.szWindow);
        EXPECT_EQ(Options.Rule(TOption::DayStart), Case.szDayStart);
    }

    // A line break in a value would end the line and make the rest a line of its own.
    FOptions.LoadFromFile(FFile);
    FOptions.NotifyWebhookUrl("http://h/x\r\n[BaseSetting]\r\nCleanBagNoKuang=1");
    FOptions.SaveToFile(FFile);
    TIniOptions Loaded;
    Loaded.LoadFromFile(FFile);
    // Only the CR and LF characters are lost. The header and the key that followed them are now in
    // the middle of the WebhookUrl line, so they cannot act as a section and an option.
    EXPECT_EQ(Loaded.NotifyWebhookUrl(), "http://h/x[BaseSetting]CleanBagNoKuang=1");
    EXPECT_FALSE(Loaded.CleanBagNoKuang());
}

TEST_F(TIniOptionsTest, SavingAddsTheMissingKeysToTheirSectionsAndKeepsTheRestAsItWas) {
    // Mixes what a save must not disturb: comments, a foreign section with a repeated key, an
    // unknown key, a key in lower case and LF line ends. KuangOpen22 is foreign too, since the ore
    // kinds run from 0 to 21.
    WriteFile(FFile,
              "; 助手设置\n"
              "[Window]\n"
              "Left=10\n"
              "Recent=a\n"
              "Recent=b\n"
              "\n"
              "[KuangSetting]\n"
              "; 挖矿\n"
              "MinKuangChu=3\n"
              "Custom=keep me\n"
              "kuangopen3=1\n"
              "KuangOpen22=1\n"
              "[BaseSetting]\n"
              "GetGiftLimitNum=5000\n");
    // 0640 differs from the 0600 that a new file gets, so the check at the end would notice a
    // replacement that did not take over the old mode.
    fs::permissions(FFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    FOptions.LoadFromFile(FFile);
    // The file has kuangopen3 but no KuangOrder3, so this value arrives through an added line, as
    // does CleanBagNoKuang.
    FOptions.KuangSettingKuangOrder[3] = 900;
    FOptions.CleanBagNoKuang(true);
    FOptions.SaveToFile(FFile);

    // Keys the file lacked go after the last key of their section, in the order of a new file, with the
    // file's own line ends.
    std::vector<std::string> Expected{
        "; 助手设置",     "[Window]", "Left=10",       "Recent=a",       "Recent=b",     "",
        "[KuangSetting]", "; 挖矿",   "MinKuangChu=3", "Custom=keep me", "kuangopen3=1", "KuangOpen22=1",
        "MaxDiaoXiang=5"};
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        // Kind 3 already has its KuangOpen line, in lower case, and must not get a second one.
        // Only its KuangOrder line is added, with the 900 set above.
        if (i != 3) {
            Expected.push_back("KuangOpen" + std::to_string(i) + "=0");
        }
        Expected.push_back("KuangOrder" + std::to_string(i) + (i == 3 ? "=900" : "=0"));
    }
    Expected.insert(Expected.end(), {"[BaseSetting]", "GetGiftLimitNum=5000", "GetGiftLimit=0",
                                     "OpenAllTimerOnCreate=0", "CleanBagNoKuang=1", "GongFangLevel=3"});
    // A section the file lacked goes to the end, after two blank lines.
    Expected.insert(Expected.end(), {"", "", "[Notify]", "WebhookUrl=", "WebhookFormat=json", "Events=all"});
    Expected.insert(Expected.end(), {"", "", "[Remote]", "Enabled=0", "Port=8095", "Bind=127.0.0.1", "", ""});
    const std::vector<std::string> Defaults = DefaultFileLines();
    // The file has no [Rules] section at all, so its lines equal the tail of a new file from that
    // header on. The two blank lines before it were added just above.
    Expected.insert(Expected.end(), std::find(Defaults.begin(), Defaults.end(), "[Rules]"), Defaults.end());
    std::string szExpected;
    for (const std::string& szLine : Expected) {
        // LF, because the existing file uses it; only a file started from nothing gets CR LF.
        szExpected += szLine + "\n";
    }
    EXPECT_EQ(ReadFileText(FFile), szExpected);
    EXPECT_EQ(fs::status(FFile).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A file that holds every key, and something more, saved with one option changed: only that value changes.
TEST_F(TIniOptionsTest, ASaveChangesOnlyTheValuesAndKeepsEveryOtherByte) {
    // Every key is present, so the save has no line to add and any further difference in the bytes
    // is an error.
    const std::string szFull = DefaultFileText();
    const std::string szGift = "GetGiftLimitNum=100";
    const struct {
        const char* szName;
        std::string szBefore;
        // Left empty where the result follows from szBefore by changing its one
        // GetGiftLimitNum=100. The repeated key and the respelled key must spell it out, because
        // Replaced insists on finding that exact text once.
        std::string szAfter;
    } Cases[] = {
        {"a line without =", Replaced(szFull, "KuangOrder5=0\r\n", "KuangOrder5=0\r\nfree text\r\n"), ""},
        {"a comment after the last key", szFull + "; 最后\r\n# end\r\n", ""},
        {"blank lines", "\r\n" + Replaced(szFull, "MaxDiaoXiang=5\r\n", "MaxDiaoXiang=5\r\n\r\n \r\n\r\n") + "\r\n\r\n",
         ""},
        {"a repeated section",
         Replaced(szFull, "CleanBagNoKuang=0\r\n",
                  "CleanBagNoKuang=0\r\n[KuangSetting]\r\nExtra=1\r\n[BaseSetting]\r\n"),
         ""},
        {"a repeated key: the first copy is the one read, and written",
         Replaced(szFull, szGift, szGift + "\r\n" + szGift + "\r\nGetGiftLimitNum=55"),
         Replaced(szFull, szGift, "GetGiftLimitNum=7\r\n" + szGift + "\r\nGetGiftLimitNum=55")},
        {"keys and sections of others", "[Window]\r\nLeft=10\r\n" + szFull + "[x]\r\nKuangOpen22=1\r\n", ""},
        {"LF line ends", WithLf(szFull), ""},
        {"the key's spelling and blanks", Replaced(szFull, szGift, " getgiftlimitnum =\t100  "),
         Replaced(szFull, szGift, " getgiftlimitnum =\t7  ")},
        {"no line end on the last line", szFull.substr(0, szFull.size() - 2), ""},
        {"a byte-order mark", "\xEF\xBB\xBF" + szFull, ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        ASSERT_NE(Case.szBefore.find("100"), std::string::npos);
        WriteFile(FFile, Case.szBefore);
        TIniOptions Options;
        Options.LoadFromFile(FFile);
        // Shows that the odd text was understood before anything is changed; otherwise the
        // comparison below would prove little. The new value 7 is two characters shorter than 100,
        // so the bytes behind it have to move up intact.
        ASSERT_EQ(Options.GetGiftLimitNum(), 100);
        Options.GetGiftLimitNum(7);
        Options.SaveToFile(FFile);
        // Unless told otherwise, the one value is changed where it stands.
        const std::string szAfter =
            Case.szAfter.empty() ? Replaced(Case.szBefore, szGift, "GetGiftLimitNum=7") : Case.szAfter;
        EXPECT_EQ(ReadFileText(FFile), szAfter);
        TIniOptions Loaded;
        Loaded.LoadFromFile(FFile);
        EXPECT_EQ(Loaded.GetGiftLimitNum(), 7);
    }
}

TEST(TIniFileTest, AWriteChangesItsValueInPlaceOrAddsItsLineWhereItBelongs) {
    // An existing key is changed at its first copy. A new one goes below the last key of the
    // section's last copy, or below its header if there is none: z lands right under x=1, so the
    // blank line and "; about B" stay with [B]. A new section goes to the end and blank lines are
    // topped up to two, so a text that already ends in one gets one more.
    const struct {
        const char* szName;
        std::string szBefore;
        const char* szSection;
        const char* szKey;
        std::string szAfter;
    } Cases[] = {
        {"in place, the blanks and the spelling kept", "[A]\r\n  X = 1  \r\n", "A", "x", "[A]\r\n  X = 5  \r\n"},
        {"an empty value", "[A]\r\nx=\r\ny = \r\n", "A", "y", "[A]\r\nx=\r\ny = 5\r\n"},
        {"the first of a repeated key", "[A]\r\nx=1\r\nx=2\r\n", "A", "x", "[A]\r\nx=5\r\nx=2\r\n"},
        {"the first of a repeated key in a repeated section", "[A]\r\nx=1\r\n[B]\r\n[A]\r\nx=2\r\n", "a", "X",
         "[A]\r\nx=5\r\n[B]\r\n[A]\r\nx=2\r\n"},
        {"after the last key of the section, before what leads to the next",
         "[A]\r\nx=1\r\n\r\n; about B\r\n[B]\r\ny=2\r\n", "A", "z",
         "[A]\r\nx=1\r\nz=5\r\n\r\n; about B\r\n[B]\r\ny=2\r\n"},
        {"into the last copy of a repeated section", "[A]\r\nx=1\r\n[B]\r\n[A]\r\ny=2\r\n; end\r\n", "A", "z",
         "[A]\r\nx=1\r\n[B]\r\n[A]\r\ny=2\r\nz=5\r\n; end\r\n"},
        {"below a header without keys", "[A]\r\n[B]\r\n", "A", "z", "[A]\r\nz=5\r\n[B]\r\n"},
        {"the same key of another section is another key", "[B]\r\nz=1\r\n[A]\r\n", "A", "z",
         "[B]\r\nz=1\r\n[A]\r\nz=5\r\n"},
        {"keys before the first header belong to no section", "z=1\r\n[A]\r\n", "A", "z", "z=1\r\n[A]\r\nz=5\r\n"},
        {"after a last line without line end", "[A]\r\nx=1", "A", "z", "[A]\r\nx=1\r\nz=5\r\n"},
        {"a new section, two blank lines below the rest", "[A]\r\nx=1\r\n", "B", "z",
         "[A]\r\nx=1\r\n\r\n\r\n[B]\r\nz=5\r\n"},
        {"blank lines already there count", "[A]\r\nx=1\r\n\r\n", "B", "z", "[A]\r\nx=1\r\n\r\n\r\n[B]\r\nz=5\r\n"},
        {"a new section after a last line without line end", "x=1", "B", "z", "x=1\r\n\r\n\r\n[B]\r\nz=5\r\n"},
        {"into nothing", "", "A", "z", "[A]\r\nz=5\r\n"},
        {"LF line ends", "[A]\nx=1\n", "B", "z", "[A]\nx=1\n\n\n[B]\nz=5\n"},
        {"LF line ends in the section", "[A]\nx=1", "A", "z", "[A]\nx=1\nz=5\n"},
        {"lone CR line ends", "[A]\rx=1\r", "A", "z", "[A]\rx=1\rz=5\r"},
        {"a lone CR at the end stays alone", "a=1\n[A]\r", "B", "z", "a=1\n[A]\r\r\r[B]\nz=5\n"},
        {"after a byte-order mark", "\xEF\xBB\xBF", "A", "z", "\xEF\xBB\xBF[A]\r\nz=5\r\n"},
    };
    // Added lines take the line end in use, and CR LF where the text has none. In "a=1\n[A]\r" the
    // two blank lines must be lone CRs: an LF straight after the last CR would merge with it into
    // a single CR LF, and one blank line would vanish.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        TIniFile Ini;
        Ini.SetText(Case.szBefore);
        // Setting a text and reading it back must give the same bytes, whatever its line ends or
        // repeats. Without that, the comparison after the write could not tell what the write
        // itself did.
        EXPECT_EQ(Ini.Text(), Case.szBefore);
        Ini.WriteInteger(Case.szSection, Case.szKey, 5);
        EXPECT_EQ(Ini.Text(), Case.szAfter);
        // The fallback is -1, so a key that cannot be found again is not mistaken for the 5 just
        // written.
        EXPECT_EQ(Ini.ReadInteger(Case.szSection, Case.szKey, -1), 5);
    }
}

TEST_F(TIniOptionsTest, SavingThroughALinkUpdatesTheFileItPointsAt) {
    const fs::path Target = FDir.path() / "kept elsewhere.ini";
    WriteFile(Target, "[Other]\r\nx=1\r\n");
    fs::create_symlink(Target, FFile);
    FOptions.LoadFromFile(FFile);
    FOptions.GetGiftLimit(true);
    FOptions.SaveToFile(FFile);

    // Renaming a new file onto the link's own path would put a regular file in its place and leave
    // the target stale. The save has to resolve the link first.
    EXPECT_TRUE(fs::is_symlink(FFile));
    TIniOptions Loaded;
    // Loaded by the target's own path, so the result does not depend on the link.
    Loaded.LoadFromFile(Target);
    EXPECT_TRUE(Loaded.GetGiftLimit());
    EXPECT_TRUE(ReadFileText(Target).starts_with("[Other]\r\nx=1\r\n"));
}

// A failed save names the file and leaves what was there untouched. Tests run as root, whom permission
// bits do not stop, so these failures are ones that stop root too.
TEST_F(TIniOptionsTest, SavingIntoAFolderThatDoesNotExistFails) {
    const fs::path File = FDir.path() / "no such folder" / "setting.ini";
    EXPECT_EQ(WriteErrorOf([&] { FOptions.SaveToFile(File); }), "Unable to write to " + File.string());
    // The missing folder must not be created as a side effect of the failed save.
    EXPECT_TRUE(FolderContent(FDir.path()).empty());
}

TEST_F(TIniOptionsTest, SavingOverAFolderFailsAndKeepsIt) {
    fs::create_directory(FFile);
    WriteFile(FFile / "inside", "x");
    // Nothing was loaded before this, so the save itself finds out that what stands at the path
    // cannot be read. The message then carries the reason, unlike the bare "Unable to write to" of
    // other failures.
    EXPECT_EQ(WriteErrorOf([&] { FOptions.SaveToFile(FFile); }),
              "Unable to write to " + FFile.string() +
                  ": it could not be read (not a regular file) and would lose "
                  "what it holds");
    EXPECT_EQ(ReadFileText(FFile / "inside"), "x");
    EXPECT_EQ(FolderContent(FDir.path()), std::vector<fs::path>{FFile}) << "no temporary file is left";
}

TEST_F(TIniOptionsTest, AFileTooLargeToReadIsNotReplaced) {
    // With its header and line ends this is 11 bytes over the limit: 9 for "[Other]\r\n" and 2 for
    // the last CR LF.
    const std::string szOld = "[Other]\r\n" + std::string(kMaxIniBytes, ';') + "\r\n";
    WriteFile(FFile, szOld);
    FOptions.LoadFromFile(FFile);
    // Loading does not throw for such a file. It leaves a warning for the caller to show, and it
    // is the later save that fails.
    EXPECT_NE(FOptions.LoadWarning(), "");
    EXPECT_EQ(WriteErrorOf([&] { FOptions.SaveToFile(FFile); }),
              "Unable to write to " + FFile.string() +
                  ": it could not be read (larger than 1 MB) and would lose "
                  "what it holds");
    EXPECT_EQ(ReadFileText(FFile), szOld);
}

// What a save writes is read again at the next start: a save that would pass the load limit is refused.
TEST_F(TIniOptionsTest, ASaveThatWouldPassTheLoadLimitIsRefusedAndTheFileStaysReadable) {
    FOptions.LoadFromFile(FFile);
    FOptions.SaveToFile(FFile);
    const std::string szSaved = ReadFileText(FFile);
    // Padded to the limit exactly with a comment: still read, and a save of values of the same length fits.
    const std::string szFull = szSaved + ";" + std::string(kMaxIniBytes - szSaved.size() - 3, 'x') + "\r\n";
    // The 3 subtracted above are the semicolon and the CR LF around the padding, so the parts add
    // up to the limit exactly.
    ASSERT_EQ(szFull.size(), kMaxIniBytes);
    WriteFile(FFile, szFull);
    FOptions.LoadFromFile(FFile);
    // The limit itself is still allowed; only a larger file is refused.
    EXPECT_EQ(FOptions.LoadWarning(), "");
    // Switches between 0 and 1, which are equally long, so the saved file stays at exactly the
    // limit.
    FOptions.GetGiftLimit(!FOptions.GetGiftLimit());
    FOptions.SaveToFile(FFile);
    const std::string szSecond = ReadFileText(FFile);
    EXPECT_EQ(szSecond.size(), kMaxIniBytes);

    // One character more makes the file one byte too large, the smallest excess there can be.
    FOptions.NotifyWebhookUrl(FOptions.NotifyWebhookUrl() + "x");
    EXPECT_EQ(WriteErrorOf([&] { FOptions.SaveToFile(FFile); }),
              "Unable to write to " + FFile.string() + ": it would be larger than 1 MB, more than is read at start");
    EXPECT_EQ(ReadFileText(FFile), szSecond);
    EXPECT_EQ(FolderContent(FDir.path()), std::vector<fs::path>{FFile}) << "no temporary file is left";
}

// UTF-16 reads as no keys at all: the user is told, and a save would lose every line, so there is none.
TEST_F(TIniOptionsTest, AFileThatIsNotUtf8IsAWarningAndNotReplaced) {
    // The lengths are given because the texts contain zero bytes, at which a plain literal would
    // be cut short. The first two begin with a byte-order mark; szNoMark has none and must be
    // recognised by the rest of its content.
    const std::string szUtf16Le("\xFF\xFE[\0B\0]\0\r\0\n\0", 12);
    const std::string szUtf16Be("\xFE\xFF\0[\0B\0]\0\r\0\n", 12);
    const std::string szNoMark("[\0B\0]\0\r\0\n\0", 10);
    for (const std::string& szOld : {szUtf16Le, szUtf16Be, szNoMark}) {
        WriteFile(FFile, szOld);
        FOptions.LoadFromFile(FFile);
        EXPECT_EQ(FOptions.LoadWarning(),
                  FFile.string() + ": UTF-16 or other text that is not UTF-8; save it as UTF-8");
        const std::string szError = WriteErrorOf([&] { FOptions.SaveToFile(FFile); });
        EXPECT_NE(szError.find("not UTF-8"), std::string::npos) << szError;
        EXPECT_EQ(ReadFileText(FFile), szOld);
    }
}

// A new file may hold the webhook's address: only its owner reads it. A file that is there keeps its mode.
TEST_F(TIniOptionsTest, ANewFileIsPrivateAndAnOldOneKeepsItsMode) {
    // With a mask of 0 the mode seen is the one the save asks for. Under a mask such as 077 a file
    // would come out private by itself and the check would prove nothing. The mask belongs to the
    // whole process, so it is put back right after the save.
    const ::mode_t OldMask = ::umask(0);
    FOptions.SaveToFile(FFile);
    ::umask(OldMask);
    EXPECT_EQ(fs::status(FFile).permissions(), fs::perms(0600));

    fs::permissions(FFile, fs::perms(0644));
    // Changes the content, so that the second save has something new to write over the old file.
    FOptions.GetGiftLimit(!FOptions.GetGiftLimit());
    FOptions.SaveToFile(FFile);
    EXPECT_EQ(fs::status(FFile).permissions(), fs::perms(0644));
}

TEST_F(TIniOptionsTest, AWriteThatStopsPartWayLeavesTheOldFileWhole) {
    const std::string szOld = "[BaseSetting]\r\nGetGiftLimit=1\r\n";
    // These are 31 bytes, below the limit of 64 set later, so only the new text can run into it.
    WriteFile(FFile, szOld);
    FOptions.LoadFromFile(FFile);
    FOptions.GetGiftLimit(false);
    std::string szError;
    {
        // The new file is some 700 bytes; the old one is smaller than the limit.
        const test::TFileSizeLimit Limit(64);
        // If the limit were not in force, the save would simply succeed and the test would say
        // nothing about a broken write. The block ends the limit before the files are examined.
        ASSERT_TRUE(Limit.Active());
        szError = WriteErrorOf([&] { FOptions.SaveToFile(FFile); });
    }
    EXPECT_EQ(szError, "Unable to write to " + FFile.string());
    EXPECT_EQ(ReadFileText(FFile), szOld);
    EXPECT_EQ(FolderContent(FDir.path()), std::vector<fs::path>{FFile}) << "no temporary file is left";
}

TEST_F(TIniOptionsTest, AReadOnlyFileOrFolderRefusesTheSave) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permission bits do not stop root";
    }
    const std::string szOld = "[BaseSetting]\r\nGetGiftLimit=1\r\n";
    WriteFile(FFile, szOld);
    // The folder is still writable, so a new file could be renamed over this one in spite of its
    // mode. The refusal therefore has to come from a look at the file's own permission.
    fs::permissions(FFile, fs::perms::owner_read);
    EXPECT_EQ(WriteErrorOf([&] { FOptions.SaveToFile(FFile); }), "Unable to write to " + FFile.string());
    EXPECT_EQ(ReadFileText(FFile), szOld);

    fs::permissions(FFile, fs::perms::owner_read | fs::perms::owner_write);
    // Now the other way round: the file may be written, but no entry can be added to or replaced
    // in its folder. The execute bit stays, because without it the file could not be opened for
    // the comparison either.
    fs::permissions(FDir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(WriteErrorOf([&] { FOptions.SaveToFile(FFile); }), "Unable to write to " + FFile.string());
    EXPECT_EQ(ReadFileText(FFile), szOld);
    // Entries can be removed only from a writable folder, so the permission has to return before
    // the test's directory is cleared away.
    fs::permissions(FDir.path(), fs::perms::owner_all);
    EXPECT_EQ(FolderContent(FDir.path()), std::vector<fs::path>{FFile});
}

TEST(SettingsFileTest, LivesBesideTheExecutable) {
    // Finding the test program under its own name shows that ExeDirectory is the folder of the
    // running program and not the working directory. The name must follow if the test executable
    // is renamed.
    EXPECT_TRUE(fs::is_regular_file(ExeDirectory() / "untIniOptionsTest")) << ExeDirectory();
    EXPECT_EQ(DefaultSettingsFile(), ExeDirectory() / "setting.ini");
}

}  // namespace
}  // namespace mossbell
