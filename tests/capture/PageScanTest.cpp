// Finding the game page in a tree of documents.

#include "capture/ConfiguredValues.h"
#include "capture/PageScan.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mossbell {
namespace {

using TDoc = std::shared_ptr<const TDocumentView>;

// A null pointer in Frames stands for a frame that has no document to read; the scan is expected
// to step over it.
TDoc Doc(std::string szUrl, std::string szHtml, std::vector<TDoc> Frames = {}) {
    return std::make_shared<TTextDocument>(std::move(szUrl), std::move(szHtml), std::move(Frames));
}

// szUid goes in unquoted, so the tests can pass words such as "deep" or "late" and tell the pages
// apart by their text.
std::string GamePage(const std::string& szUid) {
    return "<html>var sid='s'; LoadGame(0," + szUid + ")</html>";
}

// The embed address carries the address of the game page percent-encoded in its url parameter:
// %3A, %2F, %3F and %3D are the marks : / ? = and %E4%B8%AD is 中 in UTF-8. The expected results
// hold it decoded.
const std::string kForumPage = "<html><p>" + std::string(ForumPageMarker) +
                               "</p><embed src=\"http://flash.mossbell-forum.test/Files/swffiles/w.swf"
                               "?url=http%3A%2F%2F127.0.0.1%3A8090%2Fgame%3Fid%3D%E4%B8%AD\"></html>";

// A document that goes away while it is read.
class TVanishingDocument final : public TDocumentView {
  public:
    // Each member throws, so the scan meets the error whichever one it asks for first.
    std::string GetDocumentHtml() const override { throw std::runtime_error("the document is gone"); }
    std::string Url() const override { throw std::runtime_error("the document is gone"); }
    std::string HostName() const override { throw std::runtime_error("the document is gone"); }
    int FrameCount() const override { throw std::runtime_error("the document is gone"); }
    TDoc FrameDocument(int) const override { throw std::runtime_error("the document is gone"); }
};
const TDoc kVanishing = std::make_shared<TVanishingDocument>();

RHtmlRes Game(const std::string& szUrl, const std::string& szHtml) {
    return {kHtmlResGamePage, szHtml, szUrl, HostOfUrl(szUrl)};
}

TEST(PageScanTest, FindsTheGamePageWithItsUrlAndHost) {
    EXPECT_EQ(ScanHtmlRes(*Doc("http://127.0.0.1:8090/game", GamePage("1"))),
              (RHtmlRes{kHtmlResGamePage, GamePage("1"), "http://127.0.0.1:8090/game", "127.0.0.1:8090"}));
    // This page calls LoadGame too, but without the sid variable and the leading 0, and the result
    // stays the default one.
    EXPECT_EQ(ScanHtmlRes(*Doc("http://portal.test/login", "<html>LoadGame(1,2)</html>")), RHtmlRes{});
}

TEST(PageScanTest, ForumPageWinsAndItsFramesAreNotVisited) {
    const std::string both = kForumPage + GamePage("1");
    // The result carries the address decoded from the embed, but the host of the forum document
    // itself.
    EXPECT_EQ(ScanHtmlRes(*Doc("http://forum.test/f", both, {Doc("http://a.test/", GamePage("2"))})),
              (RHtmlRes{kHtmlResForumPage, both, "http://127.0.0.1:8090/game?id=中", "forum.test"}));

    // A forum page in a frame is a result like any other.
    EXPECT_EQ(ScanHtmlRes(*Doc("http://top.test/", "<html/>", {Doc("http://forum.test/f", kForumPage)})),
              (RHtmlRes{kHtmlResForumPage, "", "http://127.0.0.1:8090/game?id=中", ""}));
}

TEST(PageScanTest, TheFirstFrameWithAResultAtAnyDepthWinsOverTheDocumentItself) {
    const TDoc deep = Doc("http://deep.test:81/g", GamePage("deep"));
    // The scan goes depth first in frame order: the null frame and the plain one with its plain
    // child give nothing, then deep is found inside mid. Neither late nor top's own page is
    // returned, though both would match.
    const TDoc top =
        Doc("http://top.test/", GamePage("top"),
            {nullptr, Doc("http://plain.test/", "<html/>", {Doc("http://p2.test/", "<p/>")}),
             Doc("http://mid.test/", "<html/>", {nullptr, deep}), Doc("http://late.test/", GamePage("late"))});
    EXPECT_EQ(ScanHtmlRes(*top), Game("http://deep.test:81/g", GamePage("deep")));

    // The frame's own result comes before its document's.
    EXPECT_EQ(ScanHtmlRes(*Doc("http://top.test/", GamePage("top"), {Doc("http://f.test/", GamePage("f"))})),
              Game("http://f.test/", GamePage("f")));
}

TEST(PageScanTest, AnErrorEndsTheScanAndKeepsWhatWasFoundBeforeIt) {
    // This page would match if it were visited, so a result without it shows that the scan stopped
    // at the error.
    const TDoc late = Doc("http://late.test/", GamePage("late"));
    // The document's own game page survives a frame that fails; the frames after it are not visited.
    EXPECT_EQ(ScanHtmlRes(*Doc("http://top.test/", GamePage("top"), {kVanishing, late})),
              Game("http://top.test/", GamePage("top")));
    // Nothing found before the error: nothing at all.
    EXPECT_EQ(ScanHtmlRes(*Doc("http://top.test/", "<html/>", {kVanishing, late})), RHtmlRes{});
    // An error in the outermost document gives the empty result too; it does not reach the caller.
    EXPECT_EQ(ScanHtmlRes(*kVanishing), RHtmlRes{});
    // A frame's game page survives an error in a frame of its own.
    EXPECT_EQ(
        ScanHtmlRes(*Doc("http://top.test/", "<html/>", {Doc("http://f.test/", GamePage("f"), {kVanishing}), late})),
        Game("http://f.test/", GamePage("f")));
}

TEST(PageScanTest, TheHostKeepsAPortOtherThanTheSchemesDefault) {
    const struct {
        std::string url;
        std::string host;
    } cases[] = {
        {"http://127.0.0.1:8090/game", "127.0.0.1:8090"},
        {"http://game.test/x?y=1", "game.test"},
        {"http://game.test:80/x", "game.test"},
        {"https://game.test:443/", "game.test"},
        {"https://game.test:80/", "game.test:80"},
        {"http://user@[::1]:8090/", "[::1]:8090"},
        {"", ""},
        {"http://bad host/", ""},
    };
    // Port 80 is dropped for http but kept for https, whose default is 443. The user part goes,
    // the brackets of an IPv6 address stay, and the address with a space in its host gives an
    // empty text.
    for (const auto& c : cases) {
        EXPECT_EQ(HostOfUrl(c.url), c.host) << c.url;
    }
}

}  // namespace
}  // namespace mossbell
