// The capture's view of the browser over a real WebEngine page: what a gathering hands over when the page
// has not changed since the last one, and when it has, in the top document or in a cross-origin frame.

#include "ui/BrowserView.h"

#include "WindowTestSupport.h"
#include "capture/PageScan.h"
#include "support/RecordingServer.h"
#include "ui/BrowserPages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace mossbell::test {
namespace {

RReply Html(std::string szBody) {
    RReply reply = Reply(200, std::move(szBody));
    reply.szContentType = "text/html; charset=utf-8";
    reply.Headers.emplace("Connection", "close");
    return reply;
}

bool Shows(const std::shared_ptr<const TDocumentView>& pDocument, const std::string& szText) {
    return pDocument && pDocument->GetDocumentHtml().find(szText) != std::string::npos;
}

class BrowserViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Server.SetHandler([this](const RRecordedRequest& req) {
            const std::string szFrames = "http://localhost:" + std::to_string(Server.Port());
            if (req.szPath == "/page") {
                return Html("<html><body><p>portal</p><iframe src=\"" + szFrames + "/frame\"></iframe></body></html>");
            }
            if (req.szPath.starts_with("/nest/")) {
                // Cross-origin frames inside each other, n deep, from the two names of the server in turn.
                const int n = std::stoi(req.szPath.substr(6));
                const std::string szChild = (n % 2 ? szFrames : Server.Url("")) + "/nest/" + std::to_string(n - 1);
                return Html("<html><body>level " + std::to_string(n) +
                            (n > 0 ? "<iframe src=\"" + szChild + "\"></iframe>" : "") + "</body></html>");
            }
            // The frame changes itself when its parent asks it to.
            return Html(
                "<html><body>frame<script>addEventListener('message', function (e) {"
                " if (e.data === 'grow') { document.body.append('grown'); } });</script></body></html>");
        });
    }

    void Open(const std::string& szPath) {
        Page.load(QUrl(QString::fromStdString(Server.Url(szPath))));
        ASSERT_TRUE(Pump([&] { return View.Busy(); }));
        ASSERT_TRUE(Pump([&] { return !View.Busy(); }));
    }

    // What the capture's next tick would scan: the documents as they are now.
    std::shared_ptr<const TDocumentView> Gather() {
        View.DropSnapshot();
        View.RequestSnapshot();
        EXPECT_TRUE(Pump([&] { return !View.Busy(); }));
        return View.CurrentDocument();
    }

    // The next tick's documents are at hand without asking the page.
    bool AtHand() {
        View.DropSnapshot();
        View.RequestSnapshot();
        return !View.Busy();
    }

    // Gathers until the documents show what was asked for; the page tells of its changes when it can.
    std::shared_ptr<const TDocumentView> GatherUntil(
        const std::function<bool(const std::shared_ptr<const TDocumentView>&)>& done) {
        std::shared_ptr<const TDocumentView> pDocument;
        EXPECT_TRUE(Pump([&] {
            pDocument = Gather();
            return done(pDocument);
        }));
        return pDocument;
    }

    RecordingServer Server;
    TWebPage Page{nullptr, nullptr, nullptr};
    TWebBrowserView View{Page};
};

TEST_F(BrowserViewTest, AnUnchangedPageIsNotAskedAgainAndAChangeAnywhereIsGatheredAnew) {
    Open("/page");
    const auto pFirst = View.CurrentDocument();
    ASSERT_NE(pFirst, nullptr);
    ASSERT_EQ(pFirst->FrameCount(), 1);
    ASSERT_TRUE(Shows(pFirst->FrameDocument(0), "frame"));

    // Nothing changed: the documents gathered before stand for the page again, without a question to it.
    EXPECT_TRUE(AtHand());
    EXPECT_EQ(View.CurrentDocument(), pFirst);
    EXPECT_TRUE(AtHand());
    EXPECT_EQ(View.CurrentDocument(), pFirst);

    // A reload is a navigation: its documents are gathered anew though they read the same.
    Page.triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(Pump([&] { return View.Busy(); }));
    ASSERT_TRUE(Pump([&] { return !View.Busy(); }));
    const auto pReloaded = View.CurrentDocument();
    ASSERT_NE(pReloaded, nullptr);
    EXPECT_NE(pReloaded, pFirst);
    EXPECT_EQ(pReloaded->GetDocumentHtml(), pFirst->GetDocumentHtml());
    EXPECT_TRUE(AtHand());
    EXPECT_EQ(View.CurrentDocument(), pReloaded);

    // The top document changes without a navigation.
    RunScript(Page, QStringLiteral("document.body.insertAdjacentHTML('beforeend', '<div id=\"gameBox\"></div>')"));
    const auto pTopChanged = GatherUntil([](const auto& p) { return Shows(p, "gameBox"); });
    EXPECT_TRUE(AtHand());
    EXPECT_EQ(View.CurrentDocument(), pTopChanged);

    // A cross-origin frame changes; the page's script cannot read it, the gathering does.
    RunScript(Page, QStringLiteral("frames[0].postMessage('grow', '*')"));
    const auto pFrameChanged = GatherUntil([](const auto& p) { return p && Shows(p->FrameDocument(0), "grown"); });
    ASSERT_NE(pFrameChanged, nullptr);
    EXPECT_NE(pFrameChanged, pTopChanged);
    EXPECT_TRUE(Shows(pFrameChanged, "gameBox"));
    EXPECT_TRUE(AtHand());
    EXPECT_EQ(View.CurrentDocument(), pFrameChanged);

    // A change that is undone before the next gathering: the page is asked, and what it gives is what was
    // gathered last.
    RunScript(Page, QStringLiteral("document.body.classList.add('x'); document.body.classList.remove('x');"
                                   "document.body.removeAttribute('class')"));
    ASSERT_TRUE(Pump([&] { return !AtHand(); }));
    ASSERT_TRUE(Pump([&] { return !View.Busy(); }));
    EXPECT_EQ(View.CurrentDocument(), pFrameChanged);

    // The address changes while the document stays.
    RunScript(Page, QStringLiteral("location.hash = 'lobby'"));
    GatherUntil([](const auto& p) { return p && p->Url().ends_with("/page#lobby"); });
    RunScript(Page, QStringLiteral("history.pushState(null, '', '/moved')"));
    GatherUntil([](const auto& p) { return p && p->Url().ends_with("/moved"); });
    RunScript(Page, QStringLiteral("history.back()"));
    GatherUntil([](const auto& p) { return p && p->Url().ends_with("/page#lobby"); });
}

TEST_F(BrowserViewTest, AFrameThatGaveNothingIsAskedForAgainOnEveryGathering) {
    // Each level of cross-origin frames leaves its asker time to hear the answer: five levels down, none is
    // left for the deepest frame, which is left out of every gathering.
    Open("/nest/5");
    std::shared_ptr<const TDocumentView> pLevel = View.CurrentDocument();
    for (int n = 5; n > 1 && pLevel; --n) {
        EXPECT_TRUE(Shows(pLevel, "level " + std::to_string(n)));
        ASSERT_EQ(pLevel->FrameCount(), 1);
        pLevel = pLevel->FrameDocument(0);
    }
    ASSERT_TRUE(Shows(pLevel, "level 1"));
    ASSERT_EQ(pLevel->FrameCount(), 1);
    EXPECT_EQ(pLevel->FrameDocument(0), nullptr);

    EXPECT_FALSE(AtHand());
    ASSERT_TRUE(Pump([&] { return !View.Busy(); }));
    EXPECT_FALSE(AtHand());
}

}  // namespace
}  // namespace mossbell::test
