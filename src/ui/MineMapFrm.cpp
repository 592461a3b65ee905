/*
 * Draws the mine map and lets the user zoom, pan and point at cells. The page polls the engine's
 * generation counter while it is shown; on a change it takes a snapshot and hands it to the view,
 * which renders the map once into an image of one pixel a cell. Painting, hit testing and the ring
 * all derive from that image's scale and origin, so changing these two moves everything together.
 * Hover texts travel back from the view to the page's label by signal. Colours and words come from
 * one pair of functions, shared by picture, legend and labels.
 */
#include "ui/MineMapFrm.h"

#include "engine/GameAction.h"
#include "settings/untIniOptions.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace mossbell {

namespace {

// Both ends belong to the map, hence the + 1: x from -500 to 500 makes 1001 columns.
constexpr int kMapWidth = TKuangMap::kMaxX - TKuangMap::kMinX + 1;
constexpr int kMapHeight = TKuangMap::kMaxY - TKuangMap::kMinY + 1;
constexpr double kMaxScale = 48.0;     // view pixels per cell at the closest
constexpr double kZoomStep = 1.25;     // per notch of the wheel
constexpr std::uint8_t kFirstOre = 6;  // stone type of ore kind 0
constexpr QRgb kBackground = 0xff1c1c1c;

// Hand-picked so that neighbouring kinds differ and the grades of one ore stay recognisably related.
constexpr std::array<QRgb, KuangKindCount> kOreColours = {
    0xffc8742c,                          // 铜
    0xff8fa3bf, 0xff5b7bb0, 0xff2f4f9f,  // 锡
    0xffa86a6a, 0xffb0413e, 0xff6e1a1a,  // 铁
    0xffa8e0e0, 0xff4fb3b8, 0xff1f7f84,  // 银
    0xfff2d04a, 0xffdca000, 0xff9c6c00,  // 金
    0xffe0f8ff, 0xff6fd6f5,              // 钻石
    0xff6a5acd,                          // 泰坦矿x3
    0xffd070d0,                          // 未知22
    0xffff6f91, 0xffc2185b,              // 红宝石
    0xff8e3fd1,                          // 紫宝石x2
    0xff2fbf4f,                          // 绿宝石x2
    0xffc8e600,                          // 黄宝石x2
};
constexpr QRgb kUnknownColour = 0xff3a3a3a;
constexpr QRgb kOpenColour = 0xfff3ecdc;
constexpr QRgb kDugColour = 0xff7a6650;
constexpr QRgb kOtherColour = 0xff909090;

// Maps a cell content to its index in the ore tables. With 22 kinds, contents 6 to 27 give 0 to
// 21; 5 and 28 give nothing and fall to the callers' switch.
std::optional<std::size_t> OreKind(std::uint8_t nCell) {
    if (nCell >= kFirstOre && nCell < kFirstOre + KuangKindCount) {
        return nCell - kFirstOre;
    }
    return std::nullopt;
}

// Holds an entry for each value a byte can take, so the renderer can index it with any cell
// content without a range check.
std::array<QRgb, 256> ColourTable() {
    std::array<QRgb, 256> Table{};
    for (int n = 0; n < 256; ++n) {
        Table[static_cast<std::size_t>(n)] = KuangCellColour(static_cast<std::uint8_t>(n));
    }
    return Table;
}

QString CellWords(RKuangCell Cell, std::uint8_t nCell) {
    return QString("X:%1 Y:%2 %3").arg(Cell.x).arg(Cell.y).arg(KuangCellText(nCell));
}

}  // namespace

QRgb KuangCellColour(std::uint8_t nCell) {
    if (const auto Kind = OreKind(nCell)) {
        return kOreColours[*Kind];
    }
    switch (nCell) {
        case kKuangUnknown:
            return kUnknownColour;
        case kKuangOpen:
            return kOpenColour;
        case kKuangDug:
            return kDugColour;
        default:
            return kOtherColour;
    }
}

QString KuangCellText(std::uint8_t nCell) {
    if (const auto Kind = OreKind(nCell)) {
        // The length is passed along, so the caption need not end in a null character.
        return QString::fromUtf8(KuangKinds[*Kind].szCaption.data(),
                                 static_cast<qsizetype>(KuangKinds[*Kind].szCaption.size()));
    }
    switch (nCell) {
        case kKuangUnknown:
            return "未探明";
        case kKuangOpen:
            return "通道";
        case kKuangDug:
            return "已挖";
        default:
            return QString("其他（%1）").arg(nCell);
    }
}

// The map is stored by columns and the image by rows, so each column is written downwards, one
// stride per step. The column for x = 0 starts 500 pixels into the first row.
QImage RenderKuangImage(const TKuangMap& Map) {
    static const std::array<QRgb, 256> Table = ColourTable();
    QImage Image(kMapWidth, kMapHeight, QImage::Format_RGB32);
    auto* pPixels = reinterpret_cast<QRgb*>(Image.bits());
    // QImage may pad its rows, so the step to the next row comes from bytesPerLine and not from
    // the width.
    const auto nStride = static_cast<std::size_t>(Image.bytesPerLine()) / sizeof(QRgb);
    for (int x = TKuangMap::kMinX; x <= TKuangMap::kMaxX; ++x) {
        const std::uint8_t* pColumn = Map.Column(x);
        QRgb* pPixel = pPixels + (x - TKuangMap::kMinX);
        for (std::size_t y = 0; y < TKuangMap::kHeight; ++y, pPixel += nStride) {
            *pPixel = Table[pColumn[y]];
        }
    }
    return Image;
}

// ---------------------------------------------------------------------------------------------------------
// The picture

TMineMapView::TMineMapView(QWidget* pParent) : QWidget(pParent) {
    setObjectName("MineMapView");
    // Without tracking, Qt reports moves only while a button is held, and the hover text would not
    // follow the pointer.
    setMouseTracking(true);
    setMinimumSize(200, 100);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Qt no longer clears the widget before painting, so paintEvent must cover the whole area
    // itself, even when there is no picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// A view the user has zoomed or panned keeps its scale and origin across snapshots; only a fitted
// one is fitted again. A snapshot without a map leaves a null image, which the other methods take
// as nothing to show.
void TMineMapView::SetSnapshot(const RKuangSnapshot& Snapshot) {
    F_pMap = Snapshot.pMap;
    F_image = F_pMap ? RenderKuangImage(*F_pMap) : QImage();
    F_next = Snapshot.Next;
    if (F_bFitted) {
        FitToView();
    }
    if (F_hoverAt) {
        ShowHover(*F_hoverAt);  // the content under a resting pointer may have changed
    }
    update();
}

std::uint8_t TMineMapView::Cell(RKuangCell Cell) const {
    if (!F_pMap || !TKuangMap::Contains(Cell.x, Cell.y)) {
        return kKuangUnknown;
    }
    return F_pMap->At(Cell.x, Cell.y);
}

// The 0.5 leads from the cell's corner to its middle: at scale 2 and origin (0, 0), the cell
// X:-500 Y:0 has its centre at (1, 1).
QPointF TMineMapView::CellCentre(RKuangCell Cell) const {
    return F_origin + QPointF((Cell.x - TKuangMap::kMinX + 0.5) * F_scale, (Cell.y - TKuangMap::kMinY + 0.5) * F_scale);
}

std::optional<RKuangCell> TMineMapView::CellAt(QPointF Pos) const {
    const QPointF At = (Pos - F_origin) / F_scale;
    // Floor, not a plain cast: half a cell left of the map is -0.5, which must become -1 and so x
    // = -501, outside. A cast would round it to 0 and report the first column. The range is
    // checked before narrowing to int.
    const double x = std::floor(At.x()) + TKuangMap::kMinX;
    const double y = std::floor(At.y()) + TKuangMap::kMinY;
    if (!TKuangMap::Contains(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y))) {
        return std::nullopt;
    }
    return RKuangCell{static_cast<int>(x), static_cast<int>(y)};
}

// The tighter of the two ratios wins, so the whole map fits: a view of 1001 by 602 gives min(1, 2)
// = 1. The lower limit keeps the scale above zero, since CellAt and paintEvent divide by it.
double TMineMapView::FitScale() const {
    return std::max(0.05, std::min(width() / double(kMapWidth), height() / double(kMapHeight)));
}

void TMineMapView::FitToView() {
    F_scale = FitScale();
    // Half of the spare room goes to each side: at scale 1 in a view 602 high, the map starts at y
    // = 150.5.
    F_origin = QPointF((width() - kMapWidth * F_scale) / 2, (height() - kMapHeight * F_scale) / 2);
    F_bFitted = true;
    update();
}

void TMineMapView::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    Painter.fillRect(rect(), QColor::fromRgb(kBackground));
    if (F_image.isNull()) {
        return;
    }
    // Only the cells in sight are scaled: whole cells, so that each keeps its square.
    const QRectF Sight = QRectF(-F_origin / F_scale, QSizeF(width(), height()) / F_scale);
    // With scale 4, origin x = -10 and a width of 400, the sight runs from 2.5 to 102.5 and is
    // widened to start at cell 2. The target then starts at -10 + 2 * 4 = -2, just outside the
    // view. Clipping to the image keeps the source rectangle valid when the map is partly or
    // wholly out of sight.
    const QRect Cells = QRect(QPoint(int(std::floor(Sight.left())), int(std::floor(Sight.top()))),
                              QPoint(int(std::ceil(Sight.right())), int(std::ceil(Sight.bottom()))))
                            .intersected(F_image.rect());
    if (!Cells.isEmpty()) {
        const QRectF Target(F_origin + QPointF(Cells.left(), Cells.top()) * F_scale,
                            QSizeF(Cells.width(), Cells.height()) * F_scale);
        // Smoothing would blend neighbouring cells into colours that stand for no content.
        Painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        Painter.drawImage(Target, F_image, Cells);
    }
    if (F_next) {
        // A ring larger than the cell, so that it shows at any zoom.
        const QPointF Centre = CellCentre(*F_next);
        // At scale 1 this is 12 / 2 + 3 = 9, a ring 18 pixels wide; at scale 48 it is 27, three
        // pixels beyond the cell on each side.
        const double nHalf = std::round(std::max(F_scale, 12.0) / 2 + 3);
        const QRectF Ring(Centre - QPointF(nHalf, nHalf), QSizeF(2 * nHalf, 2 * nHalf));
        Painter.setRenderHint(QPainter::Antialiasing, false);
        Painter.setBrush(Qt::NoBrush);
        Painter.setPen(QPen(QColor(Qt::white), 1));
        Painter.drawRect(Ring.adjusted(-2, -2, 2, 2));
        Painter.setPen(QPen(QColor::fromRgb(kNextMarkColour), 2));
        Painter.drawRect(Ring);
    }
}

void TMineMapView::resizeEvent(QResizeEvent*) {
    // After a zoom or pan the origin and scale stay as they are, and a resize merely uncovers or
    // hides part of the map.
    if (F_bFitted) {
        FitToView();
    }
}

void TMineMapView::wheelEvent(QWheelEvent* pEvent) {
    const int nDelta = pEvent->angleDelta().y();
    if (nDelta == 0) {
        return;
    }
    // A wheel notch is 120 units, so finer devices zoom by fractions of a step. The lower limit is
    // half the fitted scale; taking the smaller of that scale and kMaxScale first keeps it below
    // the upper limit even in a huge view, as std::clamp requires.
    const double nScale =
        std::clamp(F_scale * std::pow(kZoomStep, nDelta / 120.0), std::min(FitScale(), kMaxScale) / 2, kMaxScale);
    // The point under the cursor stays where it is.
    const QPointF Pos = pEvent->position();
    // Needs the old F_scale, so it comes before the assignment. With the cursor at 100, origin 20
    // and scale 2 going to 2.5, the origin becomes 100 - 80 * 1.25 = 0, and cell offset 40 is
    // under the cursor before and after.
    F_origin = Pos - (Pos - F_origin) * (nScale / F_scale);
    F_scale = nScale;
    F_bFitted = false;
    ShowHover(Pos);
    update();
    pEvent->accept();
}

void TMineMapView::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton) {
        F_dragFrom = pEvent->position();
        setCursor(Qt::ClosedHandCursor);
    }
}

void TMineMapView::mouseMoveEvent(QMouseEvent* pEvent) {
    // Checking the held button as well stops the pan if the release never reached the view.
    if (F_dragFrom && (pEvent->buttons() & Qt::LeftButton)) {
        F_origin += pEvent->position() - *F_dragFrom;
        // The start moves along with the pointer, so each event adds only the distance since the
        // last one.
        F_dragFrom = pEvent->position();
        F_bFitted = false;
        update();
    }
    ShowHover(pEvent->position());
}

void TMineMapView::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton) {
        F_dragFrom.reset();
        unsetCursor();
    }
}

void TMineMapView::mouseDoubleClickEvent(QMouseEvent*) {
    FitToView();
}

void TMineMapView::leaveEvent(QEvent*) {
    // Forgetting the position keeps a later snapshot from announcing a cell the pointer has left.
    F_hoverAt.reset();
    emit Hovered({});
}

void TMineMapView::ShowHover(QPointF Pos) {
    // Remembered even when the point is off the map, so that SetSnapshot can look again once the
    // content changes.
    F_hoverAt = Pos;
    const auto At = F_image.isNull() ? std::nullopt : CellAt(Pos);
    if (!At) {
        emit Hovered({});
        return;
    }
    QString szText = CellWords(*At, Cell(*At));
    // At holds a cell here, so an unset F_next never matches.
    if (F_next == At) {
        szText += "（下一次挖这里）";
    }
    emit Hovered(szText);
}

// ---------------------------------------------------------------------------------------------------------
// The page

TFrmMineMap::TFrmMineMap(TGameAction& Engine, QWidget* pParent, std::chrono::milliseconds PollInterval)
    : QWidget(pParent),
      LblEmpty(new QLabel("尚未读取矿图：勾选“自动挖矿”后会读取。")),
      View(new TMineMapView),
      LblNext(new QLabel),
      LblCell(new QLabel),
      BtnFit(new QPushButton("整图")),
      F_engine(Engine) {
    setObjectName("FrmMineMap");
    LblEmpty->setObjectName("LblEmpty");
    LblEmpty->setAlignment(Qt::AlignCenter);
    LblEmpty->setWordWrap(true);
    LblNext->setObjectName("LblNext");
    LblCell->setObjectName("LblCell");
    // Reserves a line even for empty text; otherwise the picture could change height, and be
    // fitted anew, as the pointer enters and leaves the map.
    LblCell->setMinimumHeight(LblCell->fontMetrics().height());
    BtnFit->setObjectName("BtnFit");
    BtnFit->setToolTip("显示整张矿图（也可双击矿图）");
    connect(BtnFit, &QPushButton::clicked, View, &TMineMapView::FitToView);
    connect(View, &TMineMapView::Hovered, LblCell, &QLabel::setText);

    auto* pTop = new QHBoxLayout;
    pTop->addWidget(LblNext, 1);
    pTop->addWidget(BtnFit);

    auto* pPicture = new QWidget;
    F_pStack = new QStackedLayout(pPicture);
    F_pStack->addWidget(LblEmpty);
    F_pStack->addWidget(View);

    auto* pLeft = new QVBoxLayout;
    pLeft->addLayout(pTop);
    pLeft->addWidget(pPicture, 1);
    pLeft->addWidget(LblCell);

    auto* pRow = new QHBoxLayout(this);
    pRow->setContentsMargins(6, 6, 6, 6);
    pRow->addLayout(pLeft, 1);
    pRow->addWidget(BuildLegend());

    F_pPoll = new QTimer(this);
    F_pPoll->setInterval(PollInterval);
    connect(F_pPoll, &QTimer::timeout, this, &TFrmMineMap::Refresh);
    // Fills the labels and picks the stacked widget at once; the timer itself waits for showEvent.
    Refresh();
}

QWidget* TFrmMineMap::BuildLegend() {
    auto* pLegend = new QWidget;
    pLegend->setObjectName("MineMapLegend");
    auto* pGrid = new QGridLayout(pLegend);
    pGrid->setContentsMargins(0, 0, 0, 0);
    pGrid->setHorizontalSpacing(4);
    pGrid->setVerticalSpacing(2);
    int nRow = 0;
    // Places a swatch and its name in the row nRow has at the time of the call, so callers set
    // nRow first. Each legend column takes two grid columns: 0 and 1, then 2 and 3.
    const auto Entry = [&](const QString& szName, QRgb Colour, std::uint8_t nValue, int nColumn) {
        QPixmap Swatch(14, 14);
        Swatch.fill(QColor::fromRgb(Colour));
        auto* pSwatch = new QLabel;
        pSwatch->setObjectName(QString("LegendSwatch%1").arg(nValue));
        pSwatch->setPixmap(Swatch);
        auto* pName = new QLabel(szName);
        pName->setObjectName(QString("LegendName%1").arg(nValue));
        pGrid->addWidget(pSwatch, nRow, nColumn * 2);
        pGrid->addWidget(pName, nRow, nColumn * 2 + 1);
    };
    for (const std::uint8_t nValue : {kKuangUnknown, kKuangOpen, kKuangDug}) {
        Entry(KuangCellText(nValue), KuangCellColour(nValue), nValue, 0);
        ++nRow;
    }
    Entry("其他", kOtherColour, 2, 0);
    ++nRow;
    auto* pMark = new QLabel("□ 下一次挖这里");
    pMark->setObjectName("LegendNext");
    pMark->setStyleSheet(QString("color: %1;").arg(QColor::fromRgb(kNextMarkColour).name()));
    pGrid->addWidget(pMark, nRow++, 0, 1, 4);
    pGrid->addWidget(new QLabel("矿石："), nRow++, 0, 1, 4);
    const int nFirstRow = nRow;
    // Rounded up, so an odd count puts the extra kind in the first column. With 22 kinds the half
    // is 11, and index 13 lands in the second column, two rows below nFirstRow.
    const int nHalf = static_cast<int>((KuangKindCount + 1) / 2);
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        const int nIndex = static_cast<int>(i);
        nRow = nFirstRow + nIndex % nHalf;
        const auto nValue = static_cast<std::uint8_t>(kFirstOre + i);
        Entry(KuangCellText(nValue), KuangCellColour(nValue), nValue, nIndex / nHalf);
    }
    // The empty row after the ores takes up spare height, keeping the entries together at the top.
    pGrid->setRowStretch(nFirstRow + nHalf, 1);
    return pLegend;
}

void TFrmMineMap::Refresh() {
    if (F_nShown && *F_nShown == F_engine.MineMapGeneration()) {
        return;
    }
    const RKuangSnapshot Snapshot = F_engine.MineSnapshot();
    // Takes the snapshot's own generation, not the one compared above, as the map may change
    // between the two calls. It is stored for an unloaded map too, so later polls return early
    // until something changes.
    F_nShown = Snapshot.nGeneration;
    if (!Snapshot.bLoaded) {
        F_pStack->setCurrentWidget(LblEmpty);
        LblNext->setText({});
        return;
    }
    View->SetSnapshot(Snapshot);
    F_pStack->setCurrentWidget(View);
    if (Snapshot.Next) {
        // Relies on a loaded snapshot carrying a map, with the next dig inside it.
        const std::uint8_t nCell = Snapshot.pMap->At(Snapshot.Next->x, Snapshot.Next->y);
        LblNext->setText("下一次挖：" + CellWords(*Snapshot.Next, nCell));
    } else if (Snapshot.StoneOrder.empty()) {
        LblNext->setText("没有勾选要挖的矿石。");
    } else {
        LblNext->setText("没有可挖的矿：挖矿范围内勾选的矿石都不挨着已开的通道。");
    }
}

void TFrmMineMap::showEvent(QShowEvent* pEvent) {
    QWidget::showEvent(pEvent);
    // Catches up on changes missed while hidden, before the first tick, which is a whole interval
    // away.
    Refresh();
    F_pPoll->start();
}

void TFrmMineMap::hideEvent(QHideEvent* pEvent) {
    QWidget::hideEvent(pEvent);
    F_pPoll->stop();
}

}  // namespace mossbell
