// Arbitrary text as setting.ini: nothing may crash or throw; an option whose key the text never names
// holds its default; text that nobody writes to comes back byte for byte; what a save writes loads back as
// the same options, and saving those again changes nothing.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/untIniOptions.h"

namespace {

using mossbell::KuangKindCount;
using mossbell::TIniFile;
using mossbell::TIniOptions;

// One integer option as the text names it, with the value loaded and the default expected. Values
// are held in 64 bits, so that flags and numbers go through the same comparison.
struct RKeyValue {
    std::string szKey;
    std::int64_t nValue;
    std::int64_t nDefault;
};

// The order of the entries is fixed, since two lists are later compared index by index. The
// defaults are spelled out here on purpose: a default changed in TIniOptions must be changed here
// too, or text without that key aborts the run.
std::vector<RKeyValue> KeyValues(const TIniOptions& Options) {
    std::vector<RKeyValue> Values{{"MinKuangChu", Options.KuangSettingMinKuangChu(), 0},
                                  {"MaxDiaoXiang", Options.KuangSettingMaxDiaoXiang(), 5}};
    // The kinds count from 0 in the key names: KuangOpen0 and KuangOrder0 come first.
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        Values.push_back({"KuangOpen" + std::to_string(i), Options.KuangSettingKuangOpen[i], 0});
        Values.push_back({"KuangOrder" + std::to_string(i), Options.KuangSettingKuangOrder[i], 0});
    }
    Values.push_back({"GetGiftLimit", Options.GetGiftLimit(), 0});
    Values.push_back({"OpenAllTimerOnCreate", Options.OpenAllTimerOnCreate(), 0});
    Values.push_back({"CleanBagNoKuang", Options.CleanBagNoKuang(), 0});
    Values.push_back({"GetGiftLimitNum", Options.GetGiftLimitNum(), 100});
    Values.push_back({"GongFangLevel", Options.GongFangLevel(), 3});
    Values.push_back({"Enabled", Options.RemoteEnabled(), 0});
    Values.push_back({"Port", Options.RemotePort(), 8095});
    return Values;
}

struct RKeyText {
    std::string szKey;
    std::string szValue;
    std::string szDefault;
};

std::vector<RKeyText> KeyTexts(const TIniOptions& Options) {
    return {{"WebhookUrl", Options.NotifyWebhookUrl(), ""},
            {"WebhookFormat", Options.NotifyWebhookFormat(), "json"},
            {"Events", Options.NotifyEvents(), "all"},
            {"Bind", Options.RemoteBind(), "127.0.0.1"}};
}

// Matches anywhere in the text, so "port" inside a longer word counts as naming Port. That makes
// the default check lenient. The casts matter because std::tolower is undefined for negative
// values other than EOF, which bytes above 127 become where char is signed.
bool ContainsIgnoringCase(std::string_view szText, std::string_view szWord) {
    const auto Same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(szText.begin(), szText.end(), szWord.begin(), szWord.end(), Same) != szText.end();
}

void Check(bool bHolds) {
    if (!bHolds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string_view szText(reinterpret_cast<const char*>(pData), nSize);

    TIniFile Ini;
    Ini.SetText(szText);
    Check(Ini.Text() == szText);
    TIniOptions Loaded;
    Loaded.LoadSettings(&Ini);
    const std::vector<RKeyValue> LoadedValues = KeyValues(Loaded);
    for (const RKeyValue& Value : LoadedValues) {
        // Works one way: GetGiftLimitNum may differ from 100 only if its key occurs in the text,
        // but a key that occurs may still leave the default, say because its value is unusable.
        Check(Value.nValue == Value.nDefault || ContainsIgnoringCase(szText, Value.szKey));
    }
    const std::vector<RKeyText> LoadedTexts = KeyTexts(Loaded);
    for (const RKeyText& Value : LoadedTexts) {
        Check(Value.szValue == Value.szDefault || ContainsIgnoringCase(szText, Value.szKey));
        // A line break inside a value would spill onto a line of its own once saved, and the
        // reload would read something else.
        Check(Value.szValue.find_first_of("\r\n") == std::string::npos);
    }

    // Saves over the arbitrary text rather than into an empty file, so writing has to cope with
    // whatever lines are already there.
    Loaded.SaveSettings(&Ini);
    const std::string szSaved = Ini.Text();

    // Fresh objects, so that nothing remembered from the first load can hide a value the save
    // lost.
    TIniFile Again;
    Again.SetText(szSaved);
    TIniOptions Reloaded;
    Reloaded.LoadSettings(&Again);
    const std::vector<RKeyValue> ReloadedValues = KeyValues(Reloaded);
    for (std::size_t i = 0; i < LoadedValues.size(); ++i) {
        Check(ReloadedValues[i].nValue == LoadedValues[i].nValue);
    }
    const std::vector<RKeyText> ReloadedTexts = KeyTexts(Reloaded);
    for (std::size_t i = 0; i < LoadedTexts.size(); ++i) {
        Check(ReloadedTexts[i].szValue == LoadedTexts[i].szValue);
    }
    Reloaded.SaveSettings(&Again);
    // Compares the whole text, so a second save that repeats or reorders lines fails even when the
    // options agree.
    Check(Again.Text() == szSaved);
    return 0;
}
