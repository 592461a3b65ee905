#include "ui/RecordsFrm.h"

#include "records/RecordFile.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDate>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QList>
#include <QMessageBox>
#include <QPointF>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <ctime>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace mossbell {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kRereadInterval = 1min;
// Spreadsheet programs take a file without it for the system's code page and garble the names.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct RRangeInfo {
    const char* szCaption;
    std::chrono::hours Length;
    int nDays;  // local days of the table
};

constexpr std::array<RRangeInfo, 3> kRanges = {{
    {"24 小时", 24h, 1},
    {"7 天", 7 * 24h, 7},
    {"30 天", 30 * 24h, 30},
}};

// The lines' colours: eighteen that a reader tells apart on the chart's white, nine solid and nine dashed. The
// few whose hues come close to one another (brown and maroon, the two oranges) differ in the line's style too.
struct RLineStyle {
    const char* szColour;
    Qt::PenStyle Style;
};
constexpr std::array<RLineStyle, kInventoryCounts> kLineStyles = {{
    {"#1f77b4", Qt::SolidLine},
    {"#ff7f0e", Qt::SolidLine},
    {"#2ca02c", Qt::SolidLine},
    {"#d62728", Qt::SolidLine},
    {"#9467bd", Qt::SolidLine},
    {"#8c564b", Qt::SolidLine},
    {"#e377c2", Qt::SolidLine},
    {"#7f7f7f", Qt::SolidLine},
    {"#bcbd22", Qt::SolidLine},
    {"#17becf", Qt::DashLine},
    {"#393b79", Qt::DashLine},
    {"#637939", Qt::DashLine},
    {"#e7ba52", Qt::DashLine},
    {"#843c39", Qt::DashLine},
    {"#7b4173", Qt::DashLine},
    {"#fd8d3c", Qt::DashLine},
    {"#000000", Qt::DashLine},
    {"#74c476", Qt::DashLine},
}};

// The time axis: from a tick at or before the data's start to one at or after its end, the ticks on whole
// minutes, hours or local days (a day with a daylight-saving change shifts the later ticks by its hour).
struct RTimeAxis {
    TRecordClock::time_point Min;
    TRecordClock::time_point Max;
    int nTicks = 2;
    const char* szFormat = "hh:mm";
};

RTimeAxis TimeAxisFor(TRecordClock::time_point From, TRecordClock::time_point To) {
    using std::chrono::minutes;
    // The first step that needs at most twelve between the ticks.
    constexpr std::array<minutes, 15> kSteps = {1min,   2min,   5min,   10min, 15min, 30min,   60min,  120min,
                                                180min, 360min, 720min, 24h,   48h,   3 * 24h, 7 * 24h};
    const auto Span = To - From;
    minutes Step = kSteps.back();
    for (const minutes Candidate : kSteps) {
        if (Span <= 12 * Candidate) {
            Step = Candidate;
            break;
        }
    }
    // The tick at or before From, counted in local time: a whole multiple of the step within its day, or
    // local midnight for steps of days.
    const std::time_t tFrom = TRecordClock::to_time_t(From);
    std::tm Tm{};
    localtime_r(&tFrom, &Tm);
    const int nMinuteOfDay = Tm.tm_hour * 60 + Tm.tm_min;
    const int nStepMinutes = static_cast<int>(Step.count());
    const int nFloor = Step >= 24h ? 0 : nMinuteOfDay - nMinuteOfDay % nStepMinutes;
    Tm.tm_hour = nFloor / 60;
    Tm.tm_min = nFloor % 60;
    Tm.tm_sec = 0;
    Tm.tm_isdst = -1;
    RTimeAxis Axis;
    Axis.Min = TRecordClock::from_time_t(std::mktime(&Tm));
    if (Axis.Min > From) {  // a daylight-saving change moved it
        Axis.Min -= Step;
    }
    const auto nSteps = std::max<std::int64_t>(1, (To - Axis.Min + Step - TRecordClock::duration(1)) / Step);
    Axis.Max = Axis.Min + nSteps * Step;
    Axis.nTicks = static_cast<int>(nSteps) + 1;
    Axis.szFormat = Step >= 24h ? "MM-dd" : Axis.Max - Axis.Min > 24h ? "MM-dd hh:mm" : "hh:mm";
    return Axis;
}

const RRangeInfo& InfoOf(TRecordRange Range) {
    return kRanges[static_cast<std::size_t>(Range)];
}

QString FromView(std::string_view szText) {
    return QString::fromUtf8(szText.data(), static_cast<qsizetype>(szText.size()));
}

QString PathText(const std::filesystem::path& Path) {
    return QString::fromStdU16String(Path.u16string());
}

qreal ChartTime(TRecordClock::time_point Time) {
    return static_cast<qreal>(ToUnixMs(Time));
}

// Each count's line as steps: a count holds from its point until the next point that changes it, where the
// line goes straight up or down; the last value holds until the end of the range. A point before the range
// (the one in force at its start) starts the line at the start.
std::array<QList<QPointF>, kInventoryCounts> StepLines(const std::vector<RInventoryPoint>& Points,
                                                       TRecordClock::time_point From, TRecordClock::time_point To) {
    std::array<QList<QPointF>, kInventoryCounts> Lines;
    if (Points.empty()) {
        return Lines;
    }
    const qreal nStart = ChartTime(std::max(Points.front().Time, From));
    const qreal nEnd = std::max(ChartTime(To), ChartTime(Points.back().Time));
    for (std::size_t i = 0; i < kInventoryCounts; ++i) {
        QList<QPointF>& Line = Lines[i];
        std::int32_t nValue = Points.front().Counts[i];
        Line.append({nStart, static_cast<qreal>(nValue)});
        for (std::size_t k = 1; k < Points.size(); ++k) {
            const std::int32_t nNext = Points[k].Counts[i];
            if (nNext != nValue) {
                const qreal nAt = ChartTime(Points[k].Time);
                Line.append({nAt, static_cast<qreal>(nValue)});
                Line.append({nAt, static_cast<qreal>(nNext)});
                nValue = nNext;
            }
        }
        Line.append({nEnd, static_cast<qreal>(nValue)});
    }
    return Lines;
}

}  // namespace

struct TFrmRecords::RRead {
    TRecordClock::time_point From;  // the range's start, or its first point when that comes later
    TRecordClock::time_point To;
    RTimeAxis Axis;
    std::optional<QString> szError;  // the file could not be read: what the page says instead
    std::vector<RInventoryPoint> Points;
    std::array<QList<QPointF>, kInventoryCounts> Lines;
    RDayTable Days;
};

namespace {

// On a worker: everything that touches the file or grows with the range.
TFrmRecords::RRead ReadRecords(const std::filesystem::path& Path, const std::string& szSessionUid, TRecordRange Range,
                               TRecordClock::time_point Now) {
    TFrmRecords::RRead Read;
    Read.To = Now;
    Read.From = Now - InfoOf(Range).Length;
    try {
        TRecordReader Reader(Path);
        const std::string szUid = Reader.CharacterToShow(szSessionUid);
        Read.Points = Reader.InventorySeries(szUid, Read.From, Read.To);
        Read.Days = MakeDayTable(Reader.DailyTotals(szUid, InfoOf(Range).nDays, Now));
        // The newest day first, where the player looks.
        std::reverse(Read.Days.Rows.begin(), Read.Days.Rows.end());
    } catch (const std::exception& e) {
        std::error_code Error;
        const bool bMissing = !std::filesystem::exists(Path, Error) && !Error;
        Read.szError = (bMissing ? "还没有数据记录。\n" : "数据记录无法显示。\n") + QString::fromUtf8(e.what());
        return Read;
    }
    // Minutes of a new player's data fill the chart rather than the last sliver of a day.
    if (!Read.Points.empty() && Read.Points.front().Time > Read.From) {
        Read.From = std::min(Read.Points.front().Time, Read.To);
    }
    Read.Axis = TimeAxisFor(Read.From, Read.To);
    Read.Lines = StepLines(Read.Points, Read.From, Read.To);
    return Read;
}

}  // namespace

TFrmRecords::TFrmRecords(std::filesystem::path HistoryFile, QWidget* pParent, TNow fnNow)
    : QWidget(pParent),
      CobRange(new QComboBox),
      BtnRefresh(new QPushButton("刷新")),
      BtnExportInventory(new QPushButton("导出库存CSV")),
      BtnExportDaily(new QPushButton("导出每日CSV")),
      LblState(new QLabel),
      LblNoPoints(new QLabel("所选时间内没有库存记录。")),
      ChartView(new QChartView),
      TblDays(new QTableWidget),
      F_historyFile(std::move(HistoryFile)),
      F_fnNow(fnNow ? std::move(fnNow) : TNow([] { return TRecordClock::now(); })) {
    setObjectName("FrmRecords");
    CobRange->setObjectName("CobRange");
    for (const RRangeInfo& Info : kRanges) {
        CobRange->addItem(Info.szCaption);
    }
    BtnRefresh->setObjectName("BtnRefresh");
    BtnExportInventory->setObjectName("BtnExportInventory");
    BtnExportDaily->setObjectName("BtnExportDaily");
    for (QLabel* pLabel : {LblState, LblNoPoints}) {
        pLabel->setAlignment(Qt::AlignCenter);
        pLabel->setWordWrap(true);
        pLabel->setTextFormat(Qt::PlainText);  // file names and reasons, never markup
    }
    LblState->setObjectName("LblState");
    LblNoPoints->setObjectName("LblNoPoints");
    ChartView->setObjectName("ChartView");
    TblDays->setObjectName("TblDays");
    TblDays->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TblDays->setSelectionBehavior(QAbstractItemView::SelectRows);
    TblDays->verticalHeader()->setVisible(false);
    BuildChart();

    auto* pTop = new QHBoxLayout;
    pTop->addWidget(new QLabel("时间范围："));
    pTop->addWidget(CobRange);
    pTop->addWidget(BtnRefresh);
    pTop->addStretch(1);
    pTop->addWidget(BtnExportInventory);
    pTop->addWidget(BtnExportDaily);

    auto* pChartBox = new QWidget;
    F_pChartStack = new QStackedLayout(pChartBox);
    F_pChartStack->addWidget(LblNoPoints);
    F_pChartStack->addWidget(ChartView);
    auto* pSplitter = new QSplitter(Qt::Vertical);
    pSplitter->addWidget(pChartBox);
    pSplitter->addWidget(TblDays);
    pSplitter->setStretchFactor(0, 3);
    pSplitter->setStretchFactor(1, 2);

    auto* pBody = new QWidget;
    F_pPageStack = new QStackedLayout(pBody);
    F_pPageStack->addWidget(LblState);
    F_pPageStack->addWidget(pSplitter);

    auto* pColumn = new QVBoxLayout(this);
    pColumn->setContentsMargins(6, 6, 6, 6);
    pColumn->addLayout(pTop);
    pColumn->addWidget(pBody, 1);

    connect(CobRange, &QComboBox::currentIndexChanged, this, [this](int nIndex) {
        F_range = static_cast<TRecordRange>(nIndex);
        Reload();
    });
    connect(BtnRefresh, &QPushButton::clicked, this, &TFrmRecords::Reload);
    connect(BtnExportInventory, &QPushButton::clicked, this,
            [this] { AskExportFile("导出库存CSV", "库存记录", &TFrmRecords::ExportInventoryCsv); });
    connect(BtnExportDaily, &QPushButton::clicked, this,
            [this] { AskExportFile("导出每日CSV", "每日统计", &TFrmRecords::ExportDailyCsv); });
    BtnExportInventory->setEnabled(false);
    BtnExportDaily->setEnabled(false);

    F_pTimer = new QTimer(this);
    F_pTimer->setInterval(kRereadInterval);
    connect(F_pTimer, &QTimer::timeout, this, &TFrmRecords::Reload);

    if (F_historyFile.empty()) {
        ShowState("未启用数据记录。");
        for (QWidget* pControl : std::initializer_list<QWidget*>{CobRange, BtnRefresh}) {
            pControl->setEnabled(false);
        }
    } else {
        ShowState("正在读取数据记录…");
    }
}

// A read still running finishes on its worker and is dropped with its watcher.
TFrmRecords::~TFrmRecords() = default;

void TFrmRecords::BuildChart() {
    F_pChart = new QChart;
    F_pChart->setAnimationOptions(QChart::NoAnimation);
    F_pChart->setMargins(QMargins(4, 4, 4, 4));
    F_pChart->legend()->setAlignment(Qt::AlignBottom);
    // The legend draws each line's colour and style, so that dashed lines are told apart there too.
    F_pChart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    ChartView->setChart(F_pChart);
    ChartView->setRenderHint(QPainter::Antialiasing);

    auto* pTime = new QDateTimeAxis;
    pTime->setObjectName("AxisTime");
    pTime->setFormat("hh:mm");
    auto* pCount = new QValueAxis;
    pCount->setObjectName("AxisCount");
    pCount->setLabelFormat("%.0f");
    F_pChart->addAxis(pTime, Qt::AlignBottom);
    F_pChart->addAxis(pCount, Qt::AlignLeft);
    for (std::size_t i = 0; i < kInventoryCounts; ++i) {
        auto* pSeries = new QLineSeries;
        pSeries->setName(FromView(kInventoryNames[i]));
        QPen Pen(QColor(kLineStyles[i].szColour));
        Pen.setStyle(kLineStyles[i].Style);
        Pen.setWidthF(1.5);
        pSeries->setPen(Pen);
        F_pChart->addSeries(pSeries);
        pSeries->attachAxis(pTime);
        pSeries->attachAxis(pCount);
        F_series.push_back(pSeries);
        for (QLegendMarker* pMarker : F_pChart->legend()->markers(pSeries)) {
            connect(pMarker, &QLegendMarker::clicked, this, [this, pSeries] { LegendMarkerClicked(pSeries); });
        }
    }
}

void TFrmRecords::SetRange(TRecordRange Range) {
    F_range = Range;
    {
        const QSignalBlocker Block(CobRange);
        CobRange->setCurrentIndex(static_cast<int>(Range));
    }
    Reload();
}

void TFrmRecords::Reload() {
    if (F_historyFile.empty()) {
        emit Loaded();
        return;
    }
    const std::uint64_t nRead = ++F_nRead;
    auto* pWatcher = new QFutureWatcher<RRead>(this);
    connect(pWatcher, &QFutureWatcherBase::finished, this, [this, pWatcher, nRead] {
        pWatcher->deleteLater();
        if (nRead == F_nRead) {
            Apply(pWatcher->future().takeResult());
        }
    });
    pWatcher->setFuture(
        QtConcurrent::run(ReadRecords, F_historyFile, F_fnUid ? F_fnUid() : std::string(), F_range, F_fnNow()));
}

void TFrmRecords::ShowState(const QString& szText) {
    LblState->setText(szText);
    F_pPageStack->setCurrentWidget(LblState);
}

void TFrmRecords::Apply(const RRead& Read) {
    F_points.clear();
    F_days = {};
    const bool bRead = !Read.szError;
    BtnExportInventory->setEnabled(bRead);
    BtnExportDaily->setEnabled(bRead);
    if (!bRead) {
        ShowState(*Read.szError);
        emit Loaded();
        return;
    }
    F_points = Read.Points;
    F_days = Read.Days;

    for (std::size_t i = 0; i < kInventoryCounts; ++i) {
        F_series[i]->replace(Read.Lines[i]);
    }
    auto* pTime = qobject_cast<QDateTimeAxis*>(F_pChart->axes(Qt::Horizontal).value(0));
    pTime->setFormat(Read.Axis.szFormat);
    pTime->setRange(QDateTime::fromMSecsSinceEpoch(ToUnixMs(Read.Axis.Min)),
                    QDateTime::fromMSecsSinceEpoch(ToUnixMs(Read.Axis.Max)));
    pTime->setTickCount(Read.Axis.nTicks);
    FitValueAxis();
    F_pChartStack->setCurrentWidget(F_points.empty() ? static_cast<QWidget*>(LblNoPoints) : ChartView);

    TblDays->clear();
    TblDays->setColumnCount(static_cast<int>(F_days.Columns.size()));
    TblDays->setRowCount(static_cast<int>(F_days.Rows.size()));
    // The player's words above each column; the name it has in the CSV files and the records as its tip.
    for (std::size_t nColumn = 0; nColumn < F_days.Columns.size(); ++nColumn) {
        const std::string& szColumn = F_days.Columns[nColumn];
        auto* pHeader = new QTableWidgetItem(QString::fromStdString(DayColumnLabel(szColumn)));
        pHeader->setToolTip(QString::fromStdString(szColumn));
        TblDays->setHorizontalHeaderItem(static_cast<int>(nColumn), pHeader);
    }
    for (std::size_t nRow = 0; nRow < F_days.Rows.size(); ++nRow) {
        const auto& Cells = F_days.Rows[nRow];
        for (std::size_t nColumn = 0; nColumn < Cells.size(); ++nColumn) {
            auto* pItem = new QTableWidgetItem(QString::fromStdString(Cells[nColumn]));
            // The day reads from the left, the counts line up on the right.
            pItem->setTextAlignment(nColumn == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                                 : Qt::AlignRight | Qt::AlignVCenter);
            TblDays->setItem(static_cast<int>(nRow), static_cast<int>(nColumn), pItem);
        }
    }
    TblDays->resizeColumnsToContents();

    F_pPageStack->setCurrentIndex(1);
    emit Loaded();
}

void TFrmRecords::FitValueAxis() {
    // The counts differ by orders of magnitude: the axis fits the lines shown, so that hiding the large ones
    // brings out the small.
    std::optional<std::pair<qreal, qreal>> Span;
    for (const QLineSeries* pSeries : F_series) {
        if (!pSeries->isVisible()) {
            continue;
        }
        for (const QPointF& Point : pSeries->points()) {
            Span = Span ? std::pair(std::min(Span->first, Point.y()), std::max(Span->second, Point.y()))
                        : std::pair(Point.y(), Point.y());
        }
    }
    const qreal nLow = Span ? std::min<qreal>(0, Span->first) : 0;
    const qreal nHigh = std::max(Span ? Span->second : 0, nLow + 5);
    auto* pCount = qobject_cast<QValueAxis*>(F_pChart->axes(Qt::Vertical).value(0));
    pCount->setRange(nLow, nHigh);
    pCount->applyNiceNumbers();
}

void TFrmRecords::LegendMarkerClicked(QLineSeries* pSeries) {
    pSeries->setVisible(!pSeries->isVisible());
    const qreal nAlpha = pSeries->isVisible() ? 1.0 : 0.35;
    for (QLegendMarker* pMarker : F_pChart->legend()->markers(pSeries)) {
        // Hiding a line hides its marker too: it stays, dimmed, so that a click brings the line back.
        pMarker->setVisible(true);
        const auto Dim = [nAlpha](QColor Colour) {
            Colour.setAlphaF(nAlpha);
            return Colour;
        };
        QBrush Label = pMarker->labelBrush();
        Label.setColor(Dim(Label.color()));
        pMarker->setLabelBrush(Label);
        QBrush Brush = pMarker->brush();
        Brush.setColor(Dim(Brush.color()));
        pMarker->setBrush(Brush);
        QPen Pen = pMarker->pen();
        Pen.setColor(Dim(Pen.color()));
        pMarker->setPen(Pen);
    }
    FitValueAxis();
}

// ---------------------------------------------------------------------------------------------------------
// Exports

void TFrmRecords::AskExportFile(const QString& szCaption, const QString& szName,
                                bool (TFrmRecords::*Export)(const std::filesystem::path&)) {
    if (F_szExportFolder.isEmpty()) {
        F_szExportFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    auto* pDialog = new QFileDialog(this, szCaption, F_szExportFolder, "CSV 文件 (*.csv)");
    pDialog->setObjectName("ExportDialog");
    // Qt's own dialog: the same on every desktop, and answerable in tests.
    pDialog->setOption(QFileDialog::DontUseNativeDialog);
    pDialog->setAcceptMode(QFileDialog::AcceptSave);
    pDialog->setDefaultSuffix("csv");
    pDialog->selectFile(szName + "-" + QDate::currentDate().toString("yyyyMMdd") + ".csv");
    pDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(pDialog, &QFileDialog::fileSelected, this, [this, Export](const QString& szFile) {
        F_szExportFolder = QFileInfo(szFile).absolutePath();
        (this->*Export)(std::filesystem::path(szFile.toStdU16String()));
    });
    pDialog->open();
}

bool TFrmRecords::ExportInventoryCsv(const std::filesystem::path& File) {
    return WriteExport(File, InventoryCsv(F_points));
}

bool TFrmRecords::ExportDailyCsv(const std::filesystem::path& File) {
    // Headed with the player's words, as the table and the inventory's file are.
    RDayTable Labelled = F_days;
    for (std::string& szColumn : Labelled.Columns) {
        szColumn = DayColumnLabel(szColumn);
    }
    return WriteExport(File, DayTableCsv(Labelled));
}

bool TFrmRecords::WriteExport(const std::filesystem::path& File, const std::string& szCsv) {
    // Written beside the file and put in its place when complete: a failure leaves an older export whole.
    QSaveFile Out(PathText(File));
    QByteArray Bytes(kUtf8Bom.data(), static_cast<qsizetype>(kUtf8Bom.size()));
    Bytes.append(szCsv.data(), static_cast<qsizetype>(szCsv.size()));
    if (Out.open(QIODevice::WriteOnly) && Out.write(Bytes) == Bytes.size() && Out.commit()) {
        emit Exported(PathText(File));
        return true;
    }
    const QString szText = "无法写入文件 " + PathText(File) + "：" + Out.errorString();
    if (F_pExportError) {
        F_pExportError->setText(szText);  // one box at a time, telling the latest failure
        return false;
    }
    // Opened, not executed: the window goes on while the box waits for the player.
    auto* pBox =
        new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(), szText, QMessageBox::Ok, this);
    pBox->setObjectName("ExportError");
    pBox->setTextFormat(Qt::PlainText);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    F_pExportError = pBox;
    pBox->open();
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Showing

void TFrmRecords::showEvent(QShowEvent* pEvent) {
    QWidget::showEvent(pEvent);
    Reload();
    if (!F_historyFile.empty()) {
        F_pTimer->start();
    }
}

void TFrmRecords::hideEvent(QHideEvent* pEvent) {
    QWidget::hideEvent(pEvent);
    F_pTimer->stop();
}

}  // namespace mossbell
