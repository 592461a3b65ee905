/*
 * Builds the HTML of the game's web pages and the JavaScript that starts the game, as plain
 * strings with no state kept between calls. The page functions each put a body together and hand
 * it to Page, which wraps it in the shared header, style and links; LoaderScript returns bare
 * script text instead. GamePage and LoaderScript are two halves of one start-up: the page loads
 * the script from kLoaderPath, sets the global sid and calls LoadGame, which reads that sid and
 * targets the page's gameBox element.
 */
#include "sim/Pages.h"

#include "capture/ConfiguredValues.h"
#include "sim/SimText.h"

#include <fmt/format.h>

namespace mossbell::sim {

namespace {

constexpr std::string_view kGameTitle = "Mossbell 模拟矿山";

// Reaches Page's format call as an argument, not as part of the format string, so its braces stay
// single.
constexpr std::string_view kStyle = R"(
body { font-family: sans-serif; background: #f3efe6; color: #2b2b2b; margin: 0; }
header { background: #4b6b3c; color: #fff; padding: 10px 24px; }
header a { color: #e8f0d8; margin-right: 16px; }
main { padding: 16px 24px; }
.notice { background: #fff7d6; border: 1px solid #e0c060; padding: 6px 12px; margin-bottom: 12px; }
.box { background: #fff; border: 1px solid #ccc; padding: 16px; max-width: 420px; }
#gameBox { width: 1000px; height: 620px; background: #1f2a1b; color: #d8e8c8; padding: 24px; box-sizing: border-box; }
label { display: block; margin: 8px 0 4px; }
)";

// The title is escaped here but the body goes in as it stands, so callers must escape any text
// they put into it.
std::string Page(std::string_view szTitle, std::string_view szBody) {
    return fmt::format(
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>{}</title>\n"
        "<style>{}</style>\n</head>\n<body>\n<header><strong>{}</strong> &nbsp; <a href=\"/\">登录门户</a>"
        "<a href=\"/game\">进入游戏</a><a href=\"/framed\">框架版</a><a href=\"/forum\">论坛专区</a>"
        "<a href=\"/advert\">关于游戏</a></header>\n<main>\n{}</main>\n</body>\n</html>\n",
        HtmlEscape(szTitle), kStyle, kGameTitle, szBody);
}

}  // namespace

std::string PortalPage(const std::optional<RSimLogin>& Login, std::string_view szNotice) {
    std::string body;
    if (!szNotice.empty()) {
        body += fmt::format("<div class=\"notice\">{}</div>\n", HtmlEscape(szNotice));
    }
    // The form below is added with or without a login, so a player who is logged in can still log
    // in under another name.
    if (Login) {
        body += fmt::format(
            "<p>已登录：{}（ID {}）。<a href=\"/game\">进入游戏</a> · <a href=\"/logout\">退出登录</a></p>\n",
            HtmlEscape(Login->szName), Login->nUid);
    }
    // Appended without fmt::format, so a brace added to this text would need no doubling.
    body +=
        "<div class=\"box\">\n<form method=\"post\" action=\"/\">\n"
        "<label for=\"username\">用户名（留空则以游客身份登录）</label>\n"
        "<input id=\"username\" name=\"username\" maxlength=\"48\" autocomplete=\"username\">\n"
        "<label for=\"password\">密码（可不填）</label>\n"
        "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\">\n"
        "<p><button type=\"submit\">登录并进入游戏</button></p>\n</form>\n</div>\n"
        "<p>本地模拟的游戏世界：任何用户名都可以登录，每个用户名对应一名玩家。</p>\n";
    return Page(fmt::format("{} - 登录", kGameTitle), body);
}

// The order within the body matters: gameBox must exist before the script looks it up by id, the
// loader must define LoadGame before it is called, and sid must be set by then because LoadGame
// reads it as a global.
std::string GamePage(const RSimLogin& Login) {
    // The loader's query shows the shapes that the client must undo: an escaped ampersand and a raw "@".
    const std::string body = fmt::format(
        "<p>玩家：{}（ID {}）</p>\n"
        "<div id=\"gameBox\">游戏载入中……</div>\n"
        "<script type=\"text/javascript\" src=\"{}?ver=103&amp;channel=portal@mossbell\"></script>\n"
        "<script type=\"text/javascript\">\n"
        "var sid='{}';\n"
        "LoadGame(0,{});\n"
        "</script>\n",
        HtmlEscape(Login.szName), Login.nUid, kLoaderPath, Login.szSid, Login.nUid);
    return Page(fmt::format("{} - 游戏", kGameTitle), body);
}

std::string FramedPage(std::string_view szGameUrl) {
    const std::string body = fmt::format(
        "<p>合作门户：游戏由游戏服务器提供，显示在下面的框架里。</p>\n"
        "<iframe id=\"gameFrame\" src=\"{}\" width=\"1060\" height=\"760\" frameborder=\"0\"></iframe>\n",
        HtmlEscape(szGameUrl));
    return Page(fmt::format("{} - 合作门户", kGameTitle), body);
}

// The same address goes in twice with different encodings. In the movie's address it is the value
// of url, so its own "?" and "&" must not end that value; in the link it stands in a plain
// attribute and is only HTML-escaped.
std::string ForumPage(std::string_view szGameUrl) {
    const std::string body = fmt::format(
        "<div class=\"notice\">{}</div>\n"
        "<embed type=\"application/x-shockwave-flash\" src=\"http://{}/Files/swffiles/GameFrame.swf?url={}\" "
        "width=\"1000\" height=\"620\" allowscriptaccess=\"always\">\n"
        "<p>看不到游戏？<a href=\"{}\">直接进入游戏</a></p>\n",
        HtmlEscape(ForumPageMarker), ForumFlashHost, QueryEncode(szGameUrl), HtmlEscape(szGameUrl));
    return Page(fmt::format("{} - 玩家论坛游戏专区", kGameTitle), body);
}

std::string AdvertPage() {
    // This box stays open across the loop; the format call after it closes the div.
    std::string body = "<div class=\"box\">\n";
    for (const std::string_view line : AdvertLines) {
        body += fmt::format("<p>{}</p>\n", HtmlEscape(line));
    }
    body += fmt::format(
        "<p>玩家交流群：{}　商务联系：{}</p>\n</div>\n"
        "<p>这是一个在本机运行的模拟游戏世界：冒险宝箱、竞技场、工坊、食物、礼物和矿山都会随时间变化，"
        "辅助程序可以在这里完整地试用。</p>\n",
        SupportGroupNumber, BusinessContactNumber);
    return Page(fmt::format("{} - 关于游戏", kGameTitle), body);
}

std::string LoaderScript(std::string_view szOrigin) {
    // Without a Flash player the movie cannot show; the stand-in tells the player so instead.
    return fmt::format(
        "// {} game loader\n"
        "var swfobject = window.swfobject || {{\n"
        "    embedSWF: function (swfUrl, id, width, height, version, expressInstall, flashvars) {{\n"
        "        var box = document.getElementById(id);\n"
        "        if (box) {{\n"
        "            box.textContent = '游戏已载入（玩家 ' + flashvars.uid + '）。模拟世界没有游戏画面，'\n"
        "                + '请让辅助程序代为游戏。';\n"
        "        }}\n"
        "    }}\n"
        "}};\n"
        "var GameConfig = window.GameConfig || {{}};\n"
        "GameConfig.serviceUrl = \"{}\";\n"
        "function LoadGame(mode, uid) {{\n"
        "    swfobject.embedSWF(\"{}Files/Game.swf?v=103\", \"gameBox\", \"1000\", \"620\", \"10.0.0\", "
        "null,\n"
        "        {{ uid: uid, sid: sid, mode: mode, service: GameConfig.serviceUrl }}, {{ allowScriptAccess: "
        "\"always\" }});\n"
        "}}\n",
        kGameTitle, szOrigin, szOrigin);
}

}  // namespace mossbell::sim
