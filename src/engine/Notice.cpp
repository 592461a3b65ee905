/*
 * Turns an event kind into a Chinese title and sentence through one switch. Every text it writes
 * starts with the character; a mining stop and a daily summary take the rest from szDetail, which
 * the other kinds ignore.
 */
#include "engine/Notice.h"

#include <fmt/format.h>

namespace mossbell {

RNotice MakeNotice(TNotice Event, std::string_view szCharacter, std::string_view szDetail,
                   std::chrono::system_clock::time_point Time) {
    // Character and time are set before the switch, so a kind that gets no wording still returns a
    // notice, with empty title and text.
    RNotice Notice{Event, {}, {}, std::string(szCharacter), Time};
    switch (Event) {
        case TNotice::SessionLost:
            Notice.szTitle = "登录已失效";
            Notice.szText = fmt::format("角色 {} 的登录已失效，正在重新获取。", szCharacter);
            break;
        case TNotice::SessionRestored:
            Notice.szTitle = "登录已恢复";
            Notice.szText = fmt::format("角色 {} 已重新获取登录，继续工作。", szCharacter);
            break;
        case TNotice::NetworkDown:
            Notice.szTitle = "网络中断";
            Notice.szText = fmt::format("角色 {}：游戏服务器连续无应答，定时操作已暂停，稍后自动重试。", szCharacter);
            break;
        case TNotice::NetworkRestored:
            Notice.szTitle = "网络已恢复";
            Notice.szText = fmt::format("角色 {}：游戏服务器已恢复应答，继续工作。", szCharacter);
            break;
        case TNotice::MiningStopped:
            Notice.szTitle = "挖矿已停止";
            Notice.szText = fmt::format("角色 {}：{}", szCharacter, szDetail);
            break;
        case TNotice::DailySummary:
            Notice.szTitle = "每日汇总";
            Notice.szText = fmt::format("角色 {}：{}", szCharacter, szDetail);
            break;
        // With no default label here, a compiler that warns about unhandled enumerators can point
        // out a newly added kind.
        case TNotice::RunEnded:
        case TNotice::InventoryRead:
        case TNotice::SessionCaptured:
            break;  // no notices
    }
    return Notice;
}

}  // namespace mossbell
