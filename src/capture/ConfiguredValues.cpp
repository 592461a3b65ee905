#include "capture/ConfiguredValues.h"

namespace mossbell {

// Everything points at the local game world (mossbell-sim on its default address), so that a new user
// sees the whole program work on one machine.

const std::array<RPortal, 4> PortalList = {{
    {"本地登录门户", "http://127.0.0.1:8090/"},
    {"本地游戏页", "http://127.0.0.1:8090/game"},
    {"本地框架游戏页", "http://127.0.0.1:8090/framed"},
    {"本地论坛入口", "http://127.0.0.1:8090/forum"},
}};

// Made with EncodeHexText; ConfiguredValuesTest checks them and prints the text to ship when one is off.
// "http://127.0.0.1:8090/"
const REncipheredText StartAddress = {"5A9365EE7CC0BE80869BA483DE3A490163F01E6DD05012", "Qm7#v"};
// "http://127.0.0.1:8090/advert"
const REncipheredText AdvertAddress = {"C34789A56699A3E04A0C7AC3C1B797FC454DDD7E8ED537C055F2339754", "k2Xp9"};

const std::string_view ForumPageMarker = "论坛提示：欢迎加入玩家讨论群！";
const std::string_view ForumFlashHost = "flash.mossbell-forum.test";

const std::string_view SupportGroupNumber = "80900001";
const std::string_view BusinessContactNumber = "80900002";
const std::array<std::string_view, 3> AdvertLines = {
    "推荐：本地游戏世界门户，登录即玩，无需下载！",
    "开箱、竞技场、工坊生产、挖矿，玩法一应俱全。",
    "每日签到领矿锄礼包，连续签到七天再送雕像！",
};

}  // namespace mossbell
