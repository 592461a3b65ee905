// Mossbell 模拟矿山 game loader
var swfobject = window.swfobject || {
    embedSWF: function (swfUrl, id, width, height, version, expressInstall, flashvars) {
        var box = document.getElementById(id);
        if (box) {
            box.textContent = '游戏已载入（玩家 ' + flashvars.uid + '）。模拟世界没有游戏画面，'
                + '请让辅助程序代为游戏。';
        }
    }
};
var GameConfig = window.GameConfig || {};
GameConfig.serviceUrl = "http://127.0.0.1:43975/";
function LoadGame(mode, uid) {
    swfobject.embedSWF("http://127.0.0.1:43975/Files/Game.swf?v=103", "gameBox", "1000", "620", "10.0.0", null,
        { uid: uid, sid: sid, mode: mode, service: GameConfig.serviceUrl }, { allowScriptAccess: "always" });
}
