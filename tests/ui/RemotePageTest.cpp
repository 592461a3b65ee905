// The status page in a real browser page: the command-line runner plays against the local world with its
// status server on, and the page, opened with the token in its address, shows the cards and a countdown
// that moves; its pause button pauses the runner. The token stays with the page's origin: a page served on
// another port of the same host never sees it, and a cookie an earlier page kept is expired. With MOSSBELL_SCREENSHOT
// set to a file name, the page as a phone shows it is saved there (the README's picture).

#include "WindowTestSupport.h"
#include "support/Process.h"
#include "support/RecordingServer.h"
#include "support/SimPortal.h"
#include "support/TempDir.h"

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

namespace mossbell {
namespace {

using test::ChildProcess;
using test::Pump;
using test::RChildSetup;
using test::RunScript;

std::string FileText(const std::filesystem::path& File) {
    std::ifstream In(File);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

QString Text(QWebEnginePage& Page, const char* szSelector) {
    return RunScript(Page, QString("(document.querySelector('%1') || {}).textContent || ''").arg(szSelector))
        .toString();
}

TEST(RemotePageTest, ThePageShowsThePlayAsCardsWithMovingCountdowns) {
    test::TempDir Work;
    ChildProcess World(MOSSBELL_SIM, {"--port", "0", "--seed", "20261214"});
    std::string szBase = test::ReadSimBase(World);
    ASSERT_FALSE(szBase.empty());
    szBase.pop_back();  // "http://127.0.0.1:PORT"
    httplib::Client WorldClient(szBase);
    const std::string szGame = test::LogInAtPortal(WorldClient, "pagehero");
    ASSERT_FALSE(szGame.empty());

    std::ofstream(Work.path() / "opts.ini") << "";
    const std::filesystem::path ErrFile = Work.path() / "err.txt";
    ChildProcess Runner(MOSSBELL_CLI,
                        {"schedule", "--capture", szGame, "--api-port", "0", "--switches", "1,2,3", "--settings",
                         "opts.ini", "--history=" + (Work.path() / "history.db").string()},
                        RChildSetup{Work.path(), ErrFile, Work.path() / "out.txt"});
    std::smatch Api;
    std::smatch Token;
    std::string szErr;
    ASSERT_TRUE(Pump(
        [&] {
            szErr = FileText(ErrFile);
            return std::regex_search(szErr, Api, std::regex("api: (http://127\\.0\\.0\\.1:[0-9]+/)\n")) &&
                   std::regex_search(szErr, Token, std::regex("token: ([0-9a-f]{64})\n"));
        },
        std::chrono::seconds(20)))
        << szErr;

    // A phone's width.
    QWebEngineView View;
    View.resize(412, 1000);
    View.show();
    QWebEnginePage& Page = *View.page();

    // Another server on another port of the host, whose page first sets the cookie an earlier status page
    // kept the token in (browsers keep cookies apart by host, not by port).
    test::RecordingServer Other;
    const std::string szOldCookie = "mossbell_token=" + std::string(64, 'e');
    Other.SetHandler([&](const test::RRecordedRequest& req) {
        test::RReply r = test::Reply(200, "<!doctype html><title>other</title>" + req.szPath);
        r.szContentType = "text/html; charset=utf-8";
        if (req.szPath == "/old") {
            r.Headers.emplace("Set-Cookie", szOldCookie + "; Path=/");
        }
        return r;
    });
    const auto Open = [&](const std::string& szUrl, const QString& szPath) {
        Page.load(QUrl(QString::fromStdString(szUrl)));
        return Pump([&] {
            return RunScript(Page, "location.pathname + ' ' + document.readyState").toString() == szPath + " complete";
        });
    };
    ASSERT_TRUE(Open(Other.Url("/old"), "/old"));
    ASSERT_EQ(RunScript(Page, "document.cookie").toString().toStdString(), szOldCookie);

    Page.load(QUrl(QString::fromStdString(Api[1].str() + "#token=" + Token[1].str())));

    const auto Shown = [&] {
        return RunScript(Page,
                         "!!document.getElementById('cards') && !document.getElementById('cards').hidden && "
                         "document.querySelectorAll('#slots li').length === 6 && "
                         "document.getElementById('character').textContent === 'pagehero'")
            .toBool();
    };
    ASSERT_TRUE(Pump(Shown, std::chrono::seconds(30))) << Text(Page, "#error").toStdString();
    // The token went into the origin's storage and out of the address; the old cookie is gone.
    EXPECT_EQ(RunScript(Page, "location.hash").toString(), "");
    EXPECT_EQ(RunScript(Page, "localStorage.getItem('mossbell_token')").toString().toStdString(), Token[1].str());
    EXPECT_EQ(RunScript(Page, "document.cookie").toString(), "");
    EXPECT_EQ(Text(Page, "#session"), "运行中");
    EXPECT_EQ(RunScript(Page, "document.querySelectorAll('#inventory dt').length").toInt(), 18);
    EXPECT_EQ(Text(Page, "#inventory dt"), "铜");
    EXPECT_EQ(Text(Page, "#today dt"), "运行次数");
    EXPECT_FALSE(Text(Page, "#log").isEmpty());

    // The open-box countdown moves on its own, a second at a time.
    const std::regex Seconds("([0-9]+) 秒");
    const auto BarSeconds = [&] {
        const std::string szBar = Text(Page, "#slots li[data-slot=\"1\"] .text").toStdString();
        std::smatch m;
        return std::regex_match(szBar, m, Seconds) ? std::stoi(m[1]) : -1;
    };
    int nFirst = -1;
    ASSERT_TRUE(Pump([&] { return (nFirst = BarSeconds()) >= 0; }));
    ASSERT_TRUE(Pump([&] { return BarSeconds() >= 0 && BarSeconds() != nFirst; }, std::chrono::seconds(10))) << nFirst;
    EXPECT_EQ(Text(Page, "#slots li[data-slot=\"6\"] .text"), "") << "mining is off";

    if (const char* szShot = std::getenv("MOSSBELL_SCREENSHOT")) {
        test::Settle();
        ASSERT_TRUE(View.grab().save(szShot));
    }

    // Its pause button pauses the runner, and says so.
    RunScript(Page, "document.getElementById('pause').click()");
    ASSERT_TRUE(Pump([&] { return !RunScript(Page, "document.getElementById('paused').hidden").toBool(); }));
    httplib::Client ApiClient(Api[1].str().substr(0, Api[1].length() - 1));
    const auto Status = ApiClient.Get("/api/status", {{"Authorization", "Bearer " + Token[1].str()}});
    ASSERT_TRUE(Status);
    EXPECT_NE(Status->body.find("\"paused\":true"), std::string::npos);

    // The other port's page in the same browser: no cookie comes with its request, and its storage is its own.
    ASSERT_TRUE(Open(Other.Url("/other"), "/other"));
    EXPECT_TRUE(RunScript(Page, "localStorage.getItem('mossbell_token') === null").toBool());
    EXPECT_EQ(RunScript(Page, "document.cookie").toString(), "");
    for (const test::RRecordedRequest& req : Other.Requests()) {
        EXPECT_EQ(req.Header("Cookie").find(Token[1].str()), std::string::npos) << req.szPath;
        if (req.szPath == "/other") {
            EXPECT_EQ(req.Header("Cookie"), "") << "the old cookie was expired";
        }
    }
    // Opened again without the token in its address, the status page still has it.
    ASSERT_TRUE(Open(Api[1].str(), "/"));
    ASSERT_TRUE(Pump(Shown, std::chrono::seconds(30))) << Text(Page, "#error").toStdString();

    EXPECT_EQ(Runner.Stop(), 0);
}

}  // namespace
}  // namespace mossbell
