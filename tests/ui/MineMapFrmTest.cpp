// The mine map page over a real engine whose map comes from a command service on loopback: the picture's
// colours against its legend, the ring on the cell the engine digs next, the redraw after a dig, the text
// before any map, and zooming, panning and hovering.

#include "ui/MineMapFrm.h"

#include "WindowTestSupport.h"
#include "engine/GameAction.h"
#include "engine/SessionState.h"
#include "logging/LogContainers.h"
#include "settings/untIniOptions.h"
#include "support/RecordingServer.h"
#include "support/TempDir.h"
#include "threading/RunTracker.h"
#include "ui/QtUiThread.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QWheelEvent>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace mossbell {
namespace {

using test::Pump;

// Builds the JSON array that a map reply carries: {{0, 10, 7}, {0, 11, 0}} becomes
// [{"x":0,"y":10,"type":7},{"x":0,"y":11,"type":0}]. No nodes give "[]".
std::string NodeList(std::initializer_list<std::array<int, 3>> nodes) {  // {x, y, type}
    std::string list;
    for (const auto& n : nodes) {
        // The emptiness test sees the text before this node is appended, so the first node gets no
        // leading comma. Doubled braces are fmt's escape for literal ones.
        list += fmt::format(R"({}{{"x":{},"y":{},"type":{}}})", list.empty() ? "" : ",", n[0], n[1], n[2]);
    }
    return "[" + list + "]";
}

class MineMapFrmTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The service address and referer are static, shared by the whole process, which is why
        // TearDown clears them again.
        TServiceGlobals::SetServiceUrl(Server.Url("/service/main.ashx"));
        TServiceGlobals::SetReferer("http://game.test/Main.swf");
        pEngine->SetLogComp(&Box);
        pEngine->SetUserInfo("123", "s3ss10n");
        // Stone type 8 before stone type 7.
        RKuangSetting Setting;
        // Indexes count from ore type 6, as in the legend loops below, so 1 is type 7 and 2 is
        // type 8; the larger order value is dug first.
        Setting.KuangOpen[1] = Setting.KuangOpen[2] = true;
        Setting.KuangOrder[1] = 3;
        Setting.KuangOrder[2] = 9;
        pEngine->SetKuangSetting(Setting);
    }

    // The order matters: the page refers to the engine, so it goes first; stalled replies are
    // released so that waiting runs can end; the engine goes only after the wait for its runs.
    void TearDown() override {
        pPage.reset();
        Server.ReleaseStalled();
        // EXPECT rather than ASSERT, so a timeout still lets the remaining cleanup happen.
        EXPECT_TRUE(Pump([&] { return pRuns->Idle(); })) << "runs still in flight";
        pEngine.reset();
        TServiceGlobals::SetServiceUrl({});
        TServiceGlobals::SetReferer({});
    }

    void ShowPage() {
        pPage->resize(900, 520);
        pPage->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pPage.get()));
    }

    // Initialises the map from the node list and waits until the page shows it.
    void LoadMap(const std::string& szNodes) {
        // Replies keeps the answers set earlier for other commands, and the whole map is handed to
        // the server again after each change.
        Replies[2005] = R"({"ret":0,"data":{"list":)" + szNodes + "}}";
        Server.SetCommandReplies(Replies);
        // Read before the map is requested. Read afterwards, it could already be the new
        // generation, and the wait below would never see a change.
        const std::uint64_t nBefore = pEngine->MineMapGeneration();
        pEngine->DoInitKuang();
        ASSERT_TRUE(Pump([&] { return pRuns->Idle() && pEngine->MineMapGeneration() != nBefore; }));
        // The engine having the map is not enough: the page picks it up by polling, so its picture
        // is waited for separately.
        ASSERT_TRUE(Pump([&] { return pPage->View->isVisible() && !pPage->View->Image().isNull(); }));
    }

    // Reads one pixel from inside the legend swatch for a cell value. A missing label fails the
    // test and yields 0 instead of dereferencing null.
    QRgb Swatch(int nValue) const {
        auto* pSwatch = pPage->findChild<QLabel*>(QString("LegendSwatch%1").arg(nValue));
        EXPECT_NE(pSwatch, nullptr) << nValue;
        return pSwatch ? pSwatch->pixmap().toImage().pixel(7, 7) : 0;
    }

    // The picture has one pixel per map cell, offset by the map's minimum: cell (3, 4) is at pixel
    // (503, 4), since x starts at -500.
    QRgb Pixel(int x, int y) const { return pPage->View->Image().pixel(x - TKuangMap::kMinX, y - TKuangMap::kMinY); }

    // sendEvent delivers before it returns and takes no ownership, so a temporary event is fine
    // and its effects can be checked on the next line.
    void Send(QEvent&& Event) { QApplication::sendEvent(pPage->View, &Event); }
    // A delta of 120 is one notch of an ordinary wheel; positive values zoom in here, negative
    // ones out.
    void Wheel(QPointF At, int nDelta) {
        Send(QWheelEvent(At, pPage->View->mapToGlobal(At), {}, QPoint(0, nDelta), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false));
    }
    // Button is the one that caused the event, Buttons those held once it has happened. A drag
    // move therefore has no Button but the left one in Buttons, and a release the reverse.
    void Mouse(QEvent::Type Type, QPointF At, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
        Send(QMouseEvent(Type, At, pPage->View->mapToGlobal(At), Button, Buttons, Qt::NoModifier));
    }
    QString HoverText(RKuangCell Cell) {
        Mouse(QEvent::MouseMove, pPage->View->CellCentre(Cell), Qt::NoButton, Qt::NoButton);
        return pPage->LblCell->text();
    }

    // Members are destroyed in reverse order, and the initialisers further down use the earlier
    // members, so the engine must stay after pUi and Logs, and the page after the engine.
    test::RecordingServer Server;
    std::map<int, std::string> Replies;
    test::TempDir Logs;
    TStringsMemo Box;
    std::shared_ptr<QtUiThread> pUi = std::make_shared<QtUiThread>();
    std::unique_ptr<TGameAction> pEngine = std::make_unique<TGameAction>(pUi, Logs.folder());
    std::shared_ptr<TRunTracker> pRuns = pEngine->Runs();
    // The short interval lets the polling page notice engine changes quickly.
    std::unique_ptr<TFrmMineMap> pPage =
        std::make_unique<TFrmMineMap>(*pEngine, nullptr, std::chrono::milliseconds(20));
};

TEST_F(MineMapFrmTest, BeforeAnyMapThePageSaysSoAndShowsNoPicture) {
    ShowPage();
    EXPECT_TRUE(pPage->LblEmpty->isVisible());
    EXPECT_EQ(pPage->LblEmpty->text(), "尚未读取矿图：勾选“自动挖矿”后会读取。");
    EXPECT_FALSE(pPage->View->isVisible());
    EXPECT_TRUE(HoverText({0, 0}).isEmpty());

    // A failed read is no map either.
    Replies[2005] = R"({"ret":1})";
    Server.SetCommandReplies(Replies);
    pEngine->DoInitKuang();
    ASSERT_TRUE(Pump([&] { return pRuns->Idle(); }));
    // Nothing signals that a page has stayed unchanged, so it gets time to react before the check.
    test::Settle();
    EXPECT_TRUE(pPage->LblEmpty->isVisible());
}

TEST_F(MineMapFrmTest, EachContentHasTheColourOfItsLegendEntry) {
    ShowPage();
    // Every ore kind once, in a row at y = 100; the corners; one of each other content.
    std::string szNodes = "[";
    for (int i = 0; i < static_cast<int>(KuangKindCount); ++i) {
        // Each entry ends in a comma, so the array can be continued below; kind i lies at x = 10 +
        // i with type 6 + i.
        szNodes += fmt::format(R"({{"x":{},"y":100,"type":{}}},)", 10 + i, 6 + i);
    }
    // substr(1) drops the opening bracket of the second list, joining both into one array. Types
    // 300 and 2 have no legend entry of their own as ore and must both show as "other".
    szNodes += NodeList({{-500, 0, 6}, {500, 300, 27}, {3, 4, 0}, {5, 5, 300}, {6, 5, 2}}).substr(1);
    LoadMap(szNodes);

    // One colour per legend entry, all different.
    std::set<QRgb> Colours;
    // The values that are not ore: 255 unexplored, 0 passage, 1 dug, 2 anything else.
    for (const int nValue : {255, 0, 1, 2}) {
        Colours.insert(Swatch(nValue));
    }
    for (int i = 0; i < static_cast<int>(KuangKindCount); ++i) {
        const std::string_view szCaption = KuangKinds[i].szCaption;
        SCOPED_TRACE(szCaption);
        const auto* pName = pPage->findChild<QLabel*>(QString("LegendName%1").arg(6 + i));
        ASSERT_NE(pName, nullptr);
        EXPECT_EQ(pName->text(), QString::fromUtf8(szCaption.data(), static_cast<qsizetype>(szCaption.size())));
        Colours.insert(Swatch(6 + i));
        EXPECT_EQ(Pixel(10 + i, 100), Swatch(6 + i));
    }
    // The set swallows duplicates, so the count is reached only if no two entries share a colour.
    EXPECT_EQ(Colours.size(), KuangKindCount + 4);
    // The ring test finds the ring by its colour alone, which therefore must not occur in the
    // legend.
    EXPECT_FALSE(Colours.contains(kNextMarkColour));

    // x runs left to right from -500, y top to bottom from 0.
    EXPECT_EQ(pPage->View->Image().size(), QSize(1001, 301));
    EXPECT_EQ(pPage->View->Image().pixel(0, 0), Swatch(6));
    EXPECT_EQ(pPage->View->Image().pixel(1000, 300), Swatch(27));
    EXPECT_EQ(Pixel(3, 4), Swatch(0));
    EXPECT_EQ(Pixel(1, 1), Swatch(255));
    EXPECT_EQ(Pixel(5, 5), Swatch(2));
    EXPECT_EQ(Pixel(6, 5), Swatch(2));
}

TEST_F(MineMapFrmTest, TheRingIsOnTheCellTheEngineDigsAndThePictureFollowsTheDig) {
    ShowPage();
    // Stone type 8 ranks first: of its cells only (40, 3) touches an open cell inside the mining range;
    // (-20, 50) touches none, (310, 5) lies outside the range.
    LoadMap(NodeList({{0, 10, 7}, {0, 11, 0}, {-20, 50, 8}, {40, 3, 8}, {40, 4, 0}, {310, 5, 8}, {310, 6, 0}}));
    // The fallback lies outside the map, so having no next cell fails the comparison instead of
    // reading an empty optional.
    const RKuangCell Marked = pPage->View->Next().value_or(RKuangCell{-999, -999});
    EXPECT_EQ(Marked, (RKuangCell{40, 3}));
    EXPECT_EQ(pPage->LblNext->text(), "下一次挖：X:40 Y:3 锡x2");

    // The ring is drawn around that cell; close enough that a cell is several pixels wide.
    for (int i = 0; i < 10; ++i) {
        // The centre is asked for anew at each notch, because zooming may shift it. Ten notches
        // enlarge about 9.3 times (1.25 to the tenth power).
        Wheel(pPage->View->CellCentre(Marked), 120);
    }
    ASSERT_GT(pPage->View->Scale(), 5.0);
    const QImage Shot = pPage->View->grab().toImage();
    QRect Ring;
    for (int y = 0; y < Shot.height(); ++y) {
        for (int x = 0; x < Shot.width(); ++x) {
            if (Shot.pixel(x, y) == kNextMarkColour) {
                // Uniting with a null rectangle gives the other one, so Ring grows into the
                // bounding box of the ring-coloured pixels.
                Ring |= QRect(x, y, 1, 1);
            }
        }
    }
    ASSERT_FALSE(Ring.isEmpty());
    const QPointF Centre = pPage->View->CellCentre(Marked);
    // With cells over 5 pixels wide, a tolerance of 1.5 still tells the marked cell from its
    // neighbours.
    EXPECT_NEAR(QRectF(Ring).center().x(), Centre.x(), 1.5);
    EXPECT_NEAR(QRectF(Ring).center().y(), Centre.y(), 1.5);

    // The engine digs the marked cell; the page, polling, then shows it dug and rings the next one.
    Replies[2003] =
        R"({"ret":0,"data":{"time":0,"szg":10,"szglv":1,"wjxl":0,"monstercount":0,"monsterlv":1,"yanmoLv":1,)"
        R"("time1":0,"szgmax":100,"slszg":0,"lg":0,"isreset":false,"orebag1":0,"orebag2":0,"orebag3":0}})";
    Replies[2006] = R"({"ret":0,"data":[]})";
    // The dig's reply names the dug cell and lists (40, 2) as newly opened passage; both changes
    // are checked in the picture below.
    Replies[2004] =
        R"({"ret":0,"data":{"x":40,"y":3,"type":8,"exploit":{"x":40,"y":3,"type":8,"storage":3,"time":0,"needtime":30}},)"
        R"("nodeList":)" +
        NodeList({{40, 2, 0}}) + "}";
    Server.SetCommandReplies(Replies);
    pEngine->DoWaKuang();
    ASSERT_TRUE(Pump([&] { return pRuns->Idle(); }));
    const auto Requests = Server.Requests();
    ASSERT_EQ(Requests.back().Cmd(), 2004);
    EXPECT_EQ(Requests.back().Field("x"), std::to_string(Marked.x));
    EXPECT_EQ(Requests.back().Field("y"), std::to_string(Marked.y));

    ASSERT_TRUE(Pump([&] { return pPage->View->Cell({40, 3}) == kKuangDug; }));
    EXPECT_EQ(Pixel(40, 3), Swatch(1));
    EXPECT_EQ(Pixel(40, 2), Swatch(0));
    // No type 8 cell qualifies any more, so the choice falls to type 7 at (0, 10), which touches
    // the passage at (0, 11).
    EXPECT_EQ(pPage->View->Next(), (RKuangCell{0, 10}));
    EXPECT_EQ(pPage->LblNext->text(), "下一次挖：X:0 Y:10 锡");
}

TEST_F(MineMapFrmTest, TheWheelZoomsAboutTheCursorDraggingPansAndHoverNamesTheCell) {
    ShowPage();
    LoadMap(NodeList({{0, 10, 7}, {0, 11, 0}, {5, 5, 300}, {-3, 7, 1}}));
    TMineMapView& View = *pPage->View;
    const double nFit = View.Scale();
    // The smaller ratio is the one at which both the 1001 columns and the 301 rows fit.
    EXPECT_NEAR(nFit, std::min(View.width() / 1001.0, View.height() / 301.0), 1e-9) << "the whole map at first";

    // Zooming in about (5, 5) keeps that cell under the cursor.
    const QPointF At = View.CellCentre({5, 5});
    for (int i = 1; i <= 10; ++i) {
        Wheel(At, 120);
        EXPECT_NEAR(View.Scale(), nFit * std::pow(1.25, i), 1e-9);
        EXPECT_EQ(View.CellAt(At), (RKuangCell{5, 5})) << i;
    }
    // The type sent was 300, but the page shows its low byte: 300 - 256 = 44.
    EXPECT_EQ(pPage->LblCell->text(), "X:5 Y:5 其他（44）");
    Wheel(At, -120);
    EXPECT_NEAR(View.Scale(), nFit * std::pow(1.25, 9), 1e-9);

    // Dragging moves the picture with the pointer.
    const QPointF Before = View.CellCentre({5, 5});
    Mouse(QEvent::MouseButtonPress, At, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, At + QPointF(30, -20), Qt::NoButton, Qt::LeftButton);
    // The second move is to (50, 15) from the press point, not from the first move. The expected
    // shift is thus (50, 15), not the sum (80, -5).
    Mouse(QEvent::MouseMove, At + QPointF(50, 15), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, At + QPointF(50, 15), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(View.CellCentre({5, 5}), Before + QPointF(50, 15));
    EXPECT_EQ(View.CellAt(At + QPointF(50, 15)), (RKuangCell{5, 5}));
    // Moving without the button pans nothing.
    Mouse(QEvent::MouseMove, At, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(View.CellCentre({5, 5}), Before + QPointF(50, 15));

    struct RCase {
        RKuangCell Cell;
        QString szText;
    } const Cases[] = {
        {{0, 10}, "X:0 Y:10 锡（下一次挖这里）"},
        {{0, 11}, "X:0 Y:11 通道"},
        {{-3, 7}, "X:-3 Y:7 已挖"},
        {{2, 2}, "X:2 Y:2 未探明"},
    };
    // These run with the view still zoomed and panned, so they also check that positions convert
    // back to the right cells.
    for (const RCase& Case : Cases) {
        EXPECT_EQ(HoverText(Case.Cell), Case.szText);
    }
    // Off the map the line is empty.
    Mouse(QEvent::MouseMove, View.CellCentre({TKuangMap::kMinX - 2, 5}), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(pPage->LblCell->text().isEmpty());

    // The view has kept its size, so fitting again must give the scale measured at the start.
    pPage->BtnFit->click();
    EXPECT_NEAR(View.Scale(), nFit, 1e-9);
}

}  // namespace
}  // namespace mossbell
