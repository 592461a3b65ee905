// The records page over a real record file written by the store: the inventory chart as steps, a legend
// click hiding a line, the day table, both CSV exports, the texts in place of the chart, and answers of reads
// that were overtaken or whose page has gone.

#include "ui/RecordsFrm.h"

#include "WindowTestSupport.h"
#include "records/RecordFile.h"
#include "records/RecordStore.h"
#include "support/FileText.h"
#include "support/TempDir.h"

#include "records/RecordTestSupport.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QThreadPool>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace mossbell {
namespace {

using namespace std::chrono_literals;
using test::LocalTime;
using test::Pump;
using test::ReadFileText;
using test::TempDir;

// These tests drive the records page through its public surface, with data that has gone through
// the real store and back. The fixture writes one history file and fixes the clock at noon on 10
// May 2024, so every expected point, axis end and table row can be worked out by hand. A test
// makes a page on a file, starts a read through Load, which waits for the Loaded signal, and then
// looks at the series, axes, table, labels or exported files. Reads are asynchronous, so a check
// placed before that signal would see the page as it was before the read.
constexpr std::size_t kCopper = 0;
constexpr std::size_t kTin = 1;
// The exports are compared byte for byte, so these three bytes, the UTF-8 byte order mark, must
// lead each expected text.
const std::string kBom = "\xEF\xBB\xBF";

// The braces zero the other sixteen counts. The flat zero line of series 5 and the runs of zeros
// in the expected CSV rest on that.
TInventoryCounts Counts(std::int32_t nCopper, std::int32_t nTin) {
    TInventoryCounts Counts{};
    Counts[kCopper] = nCopper;
    Counts[kTin] = nTin;
    return Counts;
}

// The chart's x values are Unix milliseconds held as floating point. A count of this size, about
// 1.7e12, is far below 2^53, so a double holds it without rounding.
qreal At(TRecordClock::time_point Time) {
    return static_cast<qreal>(ToUnixMs(Time));
}

class RecordsFrmTest : public ::testing::Test {
  protected:
    // Three days ago and yesterday morning, before the last 24 hours; then three changes within them.
    // Runs on two days of the last week.
    void SetUp() override {
        // With the clock at 10 May 12:00, the 24-hour range starts on 9 May at 12:00. The record
        // of 9 May 06:00 therefore lies just outside it, yet gives the value in force where the
        // chart begins.
        TRecordStore Store(File, [](const std::string&) {});
        Store.RecordInventory("", Counts(100, 0), LocalTime(2024, 5, 7, 12));
        Store.RecordInventory("", Counts(120, 5), LocalTime(2024, 5, 9, 6));
        Store.RecordInventory("", Counts(150, 5), LocalTime(2024, 5, 9, 16));
        Store.RecordInventory("", Counts(150, 7), LocalTime(2024, 5, 10, 7));
        Store.RecordInventory("", Counts(90, 7), LocalTime(2024, 5, 10, 11));
        // The numbers after the two times are 4 commands, 1 refused and 0 unanswered. With the 3
        // boxes they reappear in the table row of 10 May as "1 4 1 0 3", after the number of runs.
        RActionRun Boxes{"openbox", LocalTime(2024, 5, 10, 9), LocalTime(2024, 5, 10, 9, 0, 5), 4, 1, 0, {}, {}};
        Boxes.Add(items::kBoxesOpened, 3);
        Store.RecordRun(Boxes);
        RActionRun Dig{"wakuang", LocalTime(2024, 5, 8, 20), LocalTime(2024, 5, 8, 20, 1), 6, 0, 1, {}, {}};
        // Dug cells are counted under an item named after the ore, and the table gives such an
        // item a column of its own. This run lies outside the day range, so that column shows for
        // the week and not for the day.
        Dig.Add(CellsDugItem("铜"), 2);
        Store.RecordRun(Dig);
        // The records have to be on disk before a page reads the file. A fatal failure in SetUp
        // also keeps the test body from running on a half-written file.
        ASSERT_TRUE(Store.Flush(30s));
    }

    // The page gets no parent, so the returned pointer is its only owner. The clock callback reads
    // the fixture's Now, so the page must not outlive the fixture.
    std::unique_ptr<TFrmRecords> Page(std::filesystem::path Path) {
        return std::make_unique<TFrmRecords>(std::move(Path), nullptr, [this] { return Now; });
    }

    // Starts a read and waits until its answer shows.
    static void Load(TFrmRecords& Page, const std::function<void()>& fnStart) {
        // The spy is connected before the read starts, so the signal cannot slip by unseen. The
        // assertion below leaves only this helper; the calling test goes on after a timeout, with
        // the failure noted.
        QSignalSpy Loaded(&Page, &TFrmRecords::Loaded);
        fnStart();
        ASSERT_TRUE(Pump([&] { return Loaded.count() > 0; }));
    }

    static std::vector<QPointF> Points(const QLineSeries* pSeries) {
        // The list gets a name because points() returns a new list on each call, and begin and end
        // must belong to the same one.
        const QList<QPointF> List = pSeries->points();
        return {List.begin(), List.end()};
    }

    // File is built from Dir, so Dir has to be declared first. Members are destroyed in reverse
    // order, so the folder goes last.
    TempDir Dir;
    const std::filesystem::path File = Dir.path() / "history.db";
    const TRecordClock::time_point Now = LocalTime(2024, 5, 10, 12);
};

TEST_F(RecordsFrmTest, EachCountIsALineOfStepsFromTheRangeStartToNow) {
    auto pPage = Page(File);
    Load(*pPage, [&] { pPage->Reload(); });

    // Fatal, because the loops and checks below index the series by count.
    ASSERT_EQ(pPage->Series().size(), kInventoryCounts);
    EXPECT_EQ(pPage->Chart()->series().size(), static_cast<qsizetype>(kInventoryCounts));
    for (std::size_t i = 0; i < kInventoryCounts; ++i) {
        EXPECT_EQ(pPage->Series()[i]->name().toStdString(), kInventoryNames[i]);
    }
    EXPECT_EQ(pPage->Series()[17]->name(), "未知2");

    // The point of yesterday morning is in force at the start of the 24 hours; each change is a step.
    const qreal From = At(Now - 24h);
    // Each change gives two points at the same time, the old value and then the new one, which
    // draws a vertical step. With n changes inside the range a line has 2n + 2 points: copper
    // changes twice, to 150 and to 90, so it has 6. The record of 10 May 07:00 changed only tin
    // and leaves no point in copper's line.
    EXPECT_EQ(Points(pPage->Series()[kCopper]), (std::vector<QPointF>{{From, 120},
                                                                      {At(LocalTime(2024, 5, 9, 16)), 120},
                                                                      {At(LocalTime(2024, 5, 9, 16)), 150},
                                                                      {At(LocalTime(2024, 5, 10, 11)), 150},
                                                                      {At(LocalTime(2024, 5, 10, 11)), 90},
                                                                      {At(Now), 90}}));
    EXPECT_EQ(Points(pPage->Series()[kTin]),
              (std::vector<QPointF>{
                  {From, 5}, {At(LocalTime(2024, 5, 10, 7)), 5}, {At(LocalTime(2024, 5, 10, 7)), 7}, {At(Now), 7}}));
    // A count that was zero throughout still gets a line, with just its two end points.
    EXPECT_EQ(Points(pPage->Series()[5]), (std::vector<QPointF>{{From, 0}, {At(Now), 0}}));
    // For a missing axis value(0) gives null and so does the cast, which the next line catches.
    // The pointer is used again after the range changes, so the test also needs the page to keep
    // the same axis object.
    const auto* pTime = qobject_cast<QDateTimeAxis*>(pPage->Chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(pTime, nullptr);
    EXPECT_EQ(pTime->min().toMSecsSinceEpoch(), ToUnixMs(Now - 24h));
    EXPECT_EQ(pTime->max().toMSecsSinceEpoch(), ToUnixMs(Now));
    EXPECT_EQ(pTime->tickCount(), 13) << "a tick every two hours";

    // Over the week the line begins at the first point there is, three days ago.
    Load(*pPage, [&] { pPage->SetRange(TRecordRange::Week); });
    const auto Week = Points(pPage->Series()[kCopper]);
    // All four records fall in the week, and copper changes at three of them after the first: 2 +
    // 2 * 3 = 8 points.
    ASSERT_EQ(Week.size(), 8u);
    EXPECT_EQ(Week.front(), QPointF(At(LocalTime(2024, 5, 7, 12)), 100));
    // The second point still has the old 100 at the time of the change to 120; the third would
    // carry the new value.
    EXPECT_EQ(Week[1], QPointF(At(LocalTime(2024, 5, 9, 6)), 100));
    // So does the axis: three days of data fill it, with a tick every six hours.
    EXPECT_EQ(pTime->min().toMSecsSinceEpoch(), ToUnixMs(LocalTime(2024, 5, 7, 12)));
    EXPECT_EQ(pTime->max().toMSecsSinceEpoch(), ToUnixMs(Now));
    // From 7 May 12:00 to 10 May 12:00 is 72 hours, so twelve steps of six hours, and both ends
    // count as ticks.
    EXPECT_EQ(pTime->tickCount(), 13);
}

// A new player's few minutes of data fill the chart, whatever the range: the axis starts at the tick before
// the first point, and its ticks fall on whole minutes or hours.
TEST_F(RecordsFrmTest, TheAxisFitsDataShorterThanTheRangeWithTicksOnWholeMinutesOrHours) {
    // The clock stands between two ticks on purpose, so the end of the axis has to be rounded up:
    // 12:34:56 gives 12:35 on a minute axis and 13:00 on an hour axis.
    const auto Later = LocalTime(2024, 5, 10, 12, 34, 56);
    struct RCase {
        const char* szName;
        TRecordRange Range;
        // The times at which records are written; the first one decides where the axis begins.
        std::vector<TRecordClock::time_point> Times;
        TRecordClock::time_point Min;
        TRecordClock::time_point Max;
        // Both ends are counted: 12:29 to 12:35 in minutes is 6 steps and 7 ticks, 03:00 to 13:00
        // in hours is 10 steps and 11 ticks.
        int nTicks;
    } Cases[] = {
        {"minutes",
         TRecordRange::Day,
         {LocalTime(2024, 5, 10, 12, 29, 10), LocalTime(2024, 5, 10, 12, 31)},
         LocalTime(2024, 5, 10, 12, 29),
         LocalTime(2024, 5, 10, 12, 35),
         7},
        {"minutes of the month",
         TRecordRange::Month,
         {LocalTime(2024, 5, 10, 12, 29, 10)},
         LocalTime(2024, 5, 10, 12, 29),
         LocalTime(2024, 5, 10, 12, 35),
         7},
        {"hours",
         TRecordRange::Day,
         {LocalTime(2024, 5, 10, 3, 17)},
         LocalTime(2024, 5, 10, 3),
         LocalTime(2024, 5, 10, 13),
         11},
    };
    int n = 0;
    for (const RCase& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        // Each case has a file of its own, or the earlier case's records would move the start of
        // the axis.
        const std::filesystem::path Path = Dir.path() / ("new" + std::to_string(++n) + ".db");
        {
            TRecordStore Store(Path, [](const std::string&) {});
            std::int32_t nCopper = 0;
            for (const auto Time : Case.Times) {
                // Copper differs from record to record while tin stays at 1, so the tin line can
                // be checked for 1 at both ends.
                Store.RecordInventory("", Counts(++nCopper, 1), Time);
            }
            ASSERT_TRUE(Store.Flush(30s));
        }
        TFrmRecords NewPage(Path, nullptr, [&] { return Later; });
        Load(NewPage, [&] { NewPage.SetRange(Case.Range); });
        const auto* pTime = qobject_cast<QDateTimeAxis*>(NewPage.Chart()->axes(Qt::Horizontal).value(0));
        ASSERT_NE(pTime, nullptr);
        EXPECT_EQ(pTime->min().toMSecsSinceEpoch(), ToUnixMs(Case.Min));
        EXPECT_EQ(pTime->max().toMSecsSinceEpoch(), ToUnixMs(Case.Max));
        EXPECT_EQ(pTime->tickCount(), Case.nTicks);
        // The line itself is not rounded: it starts at the record, 12:29:10, although the axis
        // starts at 12:29, and it ends at the clock's 12:34:56, short of the last tick.
        EXPECT_EQ(Points(NewPage.Series()[kTin]).front(), QPointF(At(Case.Times.front()), 1));
        EXPECT_EQ(Points(NewPage.Series()[kTin]).back(), QPointF(At(Later), 1));
    }
}

// CIE L*a*b* of a colour (D65), for how far apart two colours look.
std::array<double, 3> Lab(const QColor& Colour) {
    // Undoes the sRGB transfer curve, since the matrix below works on linear light. A channel of
    // 0.5 becomes about 0.214; very dark values take the straight part of the curve.
    const auto Linear = [](double c) { return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92; };
    const double r = Linear(Colour.redF()), g = Linear(Colour.greenF()), b = Linear(Colour.blueF());
    // X and Z are divided by those of the white point, so that white comes out near 1 in all
    // three. The factors of Y add up to 1 already.
    const double X = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double Z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    // A cube root, replaced near zero by a straight line that meets it at 0.008856, where both
    // give about 0.207. Black gives 16/116, which makes its lightness 116 * 16/116 - 16 = 0.
    const auto f = [](double v) { return v > 0.008856 ? std::cbrt(v) : 7.787 * v + 16.0 / 116; };
    return {116 * f(Y) - 16, 500 * (f(X) - f(Y)), 200 * (f(Y) - f(Z))};
}

TEST_F(RecordsFrmTest, EighteenLinesAReaderTellsApartByColourAndWhereHuesComeCloseByStyle) {
    // No read is started: the pens are set as soon as the page is made. The loops compare each
    // pair once, 18 * 17 / 2 = 153 pairs.
    auto pPage = Page(File);
    for (std::size_t i = 0; i < kInventoryCounts; ++i) {
        for (std::size_t k = i + 1; k < kInventoryCounts; ++k) {
            const QPen a = pPage->Series()[i]->pen();
            const QPen b = pPage->Series()[k]->pen();
            const auto La = Lab(a.color());
            const auto Lb = Lab(b.color());
            // The straight-line distance in L*a*b*, where equal distances look roughly equally
            // different; in RGB they would not.
            const double nDistance = std::hypot(La[0] - Lb[0], La[1] - Lb[1], La[2] - Lb[2]);
            // Lines of one style must differ plainly in colour; of different styles, still visibly.
            EXPECT_GE(nDistance, a.style() == b.style() ? 20.0 : 10.0)
                << kInventoryNames[i] << " and " << kInventoryNames[k];
        }
    }
    EXPECT_EQ(pPage->Chart()->legend()->markerShape(), QLegend::MarkerShapeFromSeries) << "the legend shows the style";
}

// The session's character, else the one that recorded last; a character's records never show for another.
TEST_F(RecordsFrmTest, ThePageShowsTheSessionsCharacterElseTheOneThatRecordedLast) {
    const std::filesystem::path Path = Dir.path() / "two.db";
    {
        TRecordStore Store(Path, [](const std::string&) {});
        // Character 8 recorded an hour after character 7, so it is the one to show while the
        // session names nobody.
        Store.RecordInventory("7", Counts(70, 0), Now - 2h);
        Store.RecordInventory("8", Counts(80, 0), Now - 1h);
        // The run belongs to character 7 alone, which lets the run count tell the two apart: 1 for
        // character 7 and 0 for character 8.
        RActionRun Run{"openbox", Now - 2h, Now - 2h, 1, 0, 0, {}, {}};
        Run.szUid = "7";
        Store.RecordRun(Run);
        ASSERT_TRUE(Store.Flush(30s));
    }
    std::string szSession;
    auto pPage = Page(Path);
    // The source reads szSession by reference, so the loop can switch characters on one page by
    // changing the string before a reload.
    pPage->SetUidSource([&szSession] { return szSession; });
    for (const auto& [szUid, nCopper, szRuns] : {std::tuple{"", 80, "0"}, std::tuple{"7", 70, "1"}}) {
        szSession = szUid;
        Load(*pPage, [&] { pPage->Reload(); });
        EXPECT_EQ(Points(pPage->Series()[kCopper]).front().y(), nCopper) << szUid;
        // One record gives a flat line of two points. A record of the other character mixed in
        // would add a step and two more points.
        EXPECT_EQ(Points(pPage->Series()[kCopper]).size(), 2u) << szUid;
        EXPECT_EQ(pPage->TblDays->item(0, 1)->text(), szRuns) << szUid;
    }
}

TEST_F(RecordsFrmTest, ALegendClickHidesItsLineAndTheNextShowsItAgain) {
    auto pPage = Page(File);
    Load(*pPage, [&] { pPage->Reload(); });
    // The series and its marker are held across the reload below, so the test relies on the page
    // refilling its series rather than replacing them.
    QLineSeries* pCopper = pPage->Series()[kCopper];
    const QList<QLegendMarker*> Markers = pPage->Chart()->legend()->markers(pCopper);
    ASSERT_EQ(Markers.size(), 1);
    QLegendMarker* pMarker = Markers.front();
    const auto* pCount = qobject_cast<QValueAxis*>(pPage->Chart()->axes(Qt::Vertical).value(0));
    ASSERT_NE(pCount, nullptr);
    EXPECT_GE(pCount->max(), 150);

    // Emitting the signal stands in for a mouse click and spares the test from finding the marker
    // on the screen.
    emit pMarker->clicked();
    EXPECT_FALSE(pCopper->isVisible());
    EXPECT_TRUE(pMarker->isVisible()) << "the marker stays, so that it can be clicked again";
    EXPECT_LT(pMarker->labelBrush().color().alphaF(), 0.5);
    EXPECT_TRUE(pPage->Series()[kTin]->isVisible());
    // Tin never exceeds 7 in the range, while copper reaches 150, so the axis can only fall below
    // 100 if hidden lines are left out of its maximum.
    EXPECT_LT(pCount->max(), 100) << "the axis fits the tin that is left";

    // A reload keeps the choice.
    Load(*pPage, [&] { pPage->Reload(); });
    EXPECT_FALSE(pCopper->isVisible());

    emit pMarker->clicked();
    EXPECT_TRUE(pCopper->isVisible());
    EXPECT_EQ(pMarker->labelBrush().color().alphaF(), 1.0);
    EXPECT_GE(pCount->max(), 150);
}

TEST_F(RecordsFrmTest, TheTableHasADayARowWithTheRunsAndItemsOfThatDay) {
    auto pPage = Page(File);
    Load(*pPage, [&] { pPage->SetRange(TRecordRange::Week); });
    QTableWidget& Table = *pPage->TblDays;
    // A week is seven calendar days ending today, 4 to 10 May, and days without records get a row
    // as well.
    ASSERT_EQ(Table.rowCount(), 7);
    // The date, four run counts and eight fixed items make 13 columns; the ore dug in the range
    // adds the last.
    ASSERT_EQ(Table.columnCount(), 14);
    EXPECT_EQ(Table.horizontalHeaderItem(0)->text(), "日期");
    EXPECT_EQ(Table.horizontalHeaderItem(4)->text(), "无应答");
    EXPECT_EQ(Table.horizontalHeaderItem(5)->text(), "开箱");
    EXPECT_EQ(Table.horizontalHeaderItem(5)->toolTip(), "boxes_opened");
    EXPECT_EQ(Table.horizontalHeaderItem(13)->text(), "挖矿（铜）");
    // Reads the table anew on each call and joins a row into one string, so that a failure prints
    // the whole row. Each cell must have an item, even where it shows 0.
    const auto Row = [&](int nRow) {
        QStringList Cells;
        for (int nColumn = 0; nColumn < Table.columnCount(); ++nColumn) {
            Cells << Table.item(nRow, nColumn)->text();
        }
        return Cells.join(' ');
    };
    // The newest day first.
    EXPECT_EQ(Row(0), "2024-05-10 1 4 1 0 3 0 0 0 0 0 0 0 0");
    EXPECT_EQ(Row(1), "2024-05-09 0 0 0 0 0 0 0 0 0 0 0 0 0");
    // The dig of 8 May: one run, six commands, none refused, one unanswered, and two cells in the
    // copper column.
    EXPECT_EQ(Row(2), "2024-05-08 1 6 0 1 0 0 0 0 0 0 0 0 2");
    EXPECT_EQ(Row(6), "2024-05-04 0 0 0 0 0 0 0 0 0 0 0 0 0");

    Load(*pPage, [&] { pPage->SetRange(TRecordRange::Day); });
    // The day range gives the table today's row only, although the chart's 24 hours reach back
    // into yesterday.
    ASSERT_EQ(Table.rowCount(), 1);
    EXPECT_EQ(Table.columnCount(), 13) << "no digging today";
}

TEST_F(RecordsFrmTest, ExportsWriteWhatThePageShowsBehindAByteOrderMark) {
    auto pPage = Page(File);
    Load(*pPage, [&] { pPage->Reload(); });
    const std::string szZeros = ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    ASSERT_TRUE(pPage->ExportInventoryCsv(Dir.path() / "inventory.csv"));
    // The export lists records, not the points of the drawn steps: four rows instead of copper's
    // six points. The first is the record in force at the start of the range, under its own time
    // of 06:00 and not the range start of 12:00. The older record of 7 May is left out.
    EXPECT_EQ(ReadFileText(Dir.path() / "inventory.csv"),
              kBom + "time,铜,锡,铁,银,黄金,钻石,泰坦,红宝,紫宝,绿宝,黄宝,雕像,赤魂,碧魂,光魂,影魂,未知1,未知2\n" +
                  "2024-05-09 06:00:00,120,5" + szZeros + "2024-05-09 16:00:00,150,5" + szZeros +
                  "2024-05-10 07:00:00,150,7" + szZeros + "2024-05-10 11:00:00,90,7" + szZeros);

    // The daily export through its button and the dialog, for the week.
    Load(*pPage, [&] { pPage->SetRange(TRecordRange::Week); });
    // The click returns with the dialog still open, so the dialog can be found by its object name
    // and filled in here.
    pPage->BtnExportDaily->click();
    auto* pDialog = pPage->findChild<QFileDialog*>("ExportDialog");
    ASSERT_NE(pDialog, nullptr);
    EXPECT_TRUE(pDialog->testOption(QFileDialog::DontUseNativeDialog));
    pDialog->selectFile(QString::fromStdString((Dir.path() / "daily.csv").string()));
    // QFileDialog declares accept() as protected, so it is reached by name through the meta-object
    // system.
    QMetaObject::invokeMethod(pDialog, "accept");  // its Save button
    const std::string szEmpty = ",0,0,0,0,0,0,0,0,0,0,0,0,0\n";
    EXPECT_EQ(ReadFileText(Dir.path() / "daily.csv"),
              kBom +
                  "日期,运行次数,指令数,被拒,无应答,开箱,使用物品,竞技场胜,竞技场负,竞技场宝箱,工坊收取,工坊开工,"
                  "收礼,挖矿（铜）\n" +
                  "2024-05-10,1,4,1,0,3,0,0,0,0,0,0,0,0\n" + "2024-05-09" + szEmpty +
                  "2024-05-08,1,6,0,1,0,0,0,0,0,0,0,0,2\n" + "2024-05-07" + szEmpty + "2024-05-06" + szEmpty +
                  "2024-05-05" + szEmpty + "2024-05-04" + szEmpty);
}

TEST_F(RecordsFrmTest, AnExportThatCannotBeWrittenIsToldInOneBoxThatDoesNotWait) {
    auto pPage = Page(File);
    Load(*pPage, [&] { pPage->Reload(); });
    pPage->show();
    // The parent folder does not exist, so neither export can open its file. The last check makes
    // sure that the failed export did not create the folder either.
    const std::filesystem::path Nowhere = Dir.path() / "missing" / "daily.csv";
    EXPECT_FALSE(pPage->ExportDailyCsv(Nowhere));
    EXPECT_FALSE(pPage->ExportInventoryCsv(Nowhere)) << "returns at once: the box is opened, not executed";
    const QList<QMessageBox*> Boxes = pPage->findChildren<QMessageBox*>("ExportError");
    ASSERT_EQ(Boxes.size(), 1) << "a second failure tells the open box";
    EXPECT_TRUE(Boxes.front()->isVisible());
    EXPECT_TRUE(Boxes.front()->text().contains(QString::fromStdString(Nowhere.string())))
        << Boxes.front()->text().toStdString();
    EXPECT_FALSE(std::filesystem::exists(Nowhere.parent_path()));
}

TEST_F(RecordsFrmTest, TextsStandInForWhatCannotBeShown) {
    const std::filesystem::path Foreign = Dir.path() / "other.db";
    // The stream is a temporary, flushed and closed at the end of the statement, so the page finds
    // the complete text.
    std::ofstream(Foreign, std::ios::binary) << "not a database at all, just some text that is long enough";
    struct RCase {
        const char* szName;
        std::filesystem::path Path;
        QString szStarts;
        QString szHolds;
    } Cases[] = {
        {"records off", {}, "未启用数据记录", ""},
        {"no file yet", Dir.path() / "none.db", "还没有数据记录。\n",
         "无法读取数据记录文件 " + QString::fromStdString((Dir.path() / "none.db").string())},
        {"not a record file", Foreign, "数据记录无法显示。\n", "无法读取数据记录文件 "},
    };
    for (const RCase& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        auto pPage = Page(Case.Path);
        // Showing the page reads the file.
        Load(*pPage, [&] { pPage->show(); });
        // isVisibleTo asks whether the widget would show whenever the page does, so the answer
        // does not hang on the state of the window itself.
        EXPECT_TRUE(pPage->LblState->isVisibleTo(pPage.get()));
        EXPECT_FALSE(pPage->TblDays->isVisibleTo(pPage.get()));
        EXPECT_TRUE(pPage->LblState->text().startsWith(Case.szStarts)) << pPage->LblState->text().toStdString();
        EXPECT_TRUE(pPage->LblState->text().contains(Case.szHolds)) << pPage->LblState->text().toStdString();
        EXPECT_FALSE(pPage->BtnExportInventory->isEnabled());
        EXPECT_FALSE(pPage->BtnExportDaily->isEnabled());
    }

    // A file with runs and no inventory: the table shows, a text stands in for the chart.
    const std::filesystem::path RunsOnly = Dir.path() / "runs.db";
    {
        TRecordStore Store(RunsOnly, [](const std::string&) {});
        // Only a run is recorded, so the read succeeds and there are days for the table but no
        // points for the chart.
        Store.RecordRun({"openbox", Now - 1h, Now - 1h, 1, 0, 0, {}, {}});
        ASSERT_TRUE(Store.Flush(30s));
    }
    auto pPage = Page(RunsOnly);
    Load(*pPage, [&] { pPage->show(); });
    EXPECT_TRUE(pPage->LblNoPoints->isVisibleTo(pPage.get()));
    EXPECT_FALSE(pPage->ChartView->isVisibleTo(pPage.get()));
    EXPECT_TRUE(pPage->TblDays->isVisibleTo(pPage.get()));
    EXPECT_EQ(pPage->TblDays->item(0, 1)->text(), "1");
}

TEST_F(RecordsFrmTest, OnlyTheLatestReadShowsAndAReadMayOutliveItsPage) {
    auto pPage = Page(File);
    QSignalSpy Loaded(pPage.get(), &TFrmRecords::Loaded);
    // Two reads are started back to back without letting the first one answer, so the month's
    // answer is out of date when it arrives.
    pPage->SetRange(TRecordRange::Month);
    pPage->SetRange(TRecordRange::Day);
    // Waits until both watchers are gone, not for the first signal: Loaded could come while the
    // overtaken read was still under way, and its late answer would go untested.
    ASSERT_TRUE(Pump([&] { return pPage->findChildren<QFutureWatcherBase*>().isEmpty(); }));
    EXPECT_EQ(Loaded.count(), 1);
    EXPECT_EQ(pPage->TblDays->rowCount(), 1) << "the month's answer came and was dropped";

    // The page is destroyed right after the read starts, so the worker may still be running. It
    // must not touch the page when it finishes.
    pPage->Reload();
    pPage.reset();
    // Waits up to 20 seconds for the worker, so that whatever its end sets off happens within this
    // test and not in a later one.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    test::Settle();
}

}  // namespace
}  // namespace mossbell
