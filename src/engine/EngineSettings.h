#pragma once

#include "settings/untIniOptions.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace mossbell {

// The ore switches and priorities; kind i is stone type i + 6.
struct RKuangSetting {
    std::array<bool, KuangKindCount> KuangOpen{};
    std::array<std::int32_t, KuangKindCount> KuangOrder{};

    bool operator==(const RKuangSetting&) const = default;
};

// The ore switches and priorities as the options store holds them.
inline RKuangSetting KuangSettingOf(const TIniOptions& Options) {
    RKuangSetting Setting;
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        Setting.KuangOpen[i] = Options.KuangSettingKuangOpen[i];
        Setting.KuangOrder[i] = Options.KuangSettingKuangOrder[i];
    }
    return Setting;
}

// Everything an action run decides by that the user chooses. The engine owns one under its lock; a run
// copies it when it starts and keeps that copy to its end, so a change reaches the next run and never
// half of one that is under way.
struct REngineSettings {
    bool bCleanNoKuang = OptionRow(TOption::CleanBagNoKuang).nDefault != 0;  // bag cleaning keeps pickaxe packs
    bool bGiftHasLimit = OptionRow(TOption::GetGiftLimit).nDefault != 0;     // batch gifts stop at the limit
    std::int32_t nGiftLimitNum = OptionRow(TOption::GetGiftLimitNum).nDefault;
    int nGongFangLevel = OptionRow(TOption::GongFangLevel).nDefault;  // workshop level index 0..11
    int nMinKuangChu = OptionRow(TOption::MinKuangChu).nDefault;      // pickaxe minimum of a mining step
    int nMaxDiaoXiang = OptionRow(TOption::MaxDiaoXiang).nDefault;    // statue maximum of a mining step
    RKuangSetting Kuang;  // read when an initialisation rebuilds the priority list

    bool operator==(const REngineSettings&) const = default;
};

}  // namespace mossbell
