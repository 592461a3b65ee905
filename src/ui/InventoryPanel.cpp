/*
 * Lays out a fixed table of 18 minerals in nine rows, two name and count pairs to a row, and
 * rewrites the counts from inventory replies. Mineral n stands in row n / 2, in the left pair when
 * n is even and in the right pair when it is odd; the constructor, the refresh and CountText all
 * rely on this mapping. The constructor fills every cell, so the other methods use item() without
 * a null check.
 */
#include "ui/InventoryPanel.h"

#include "records/Records.h"

#include <QHeaderView>

#include <array>
#include <cstddef>

namespace mossbell {

namespace {

constexpr int kRows = 9;
constexpr int kCounts = 2 * kRows;
// Stops the build if the name list no longer fills the grid exactly: 2 * 9 = 18.
static_assert(kInventoryNames.size() == kCounts);
constexpr std::array<int, 4> kColumnWidths = {40, 50, 40, 50};
constexpr std::array<Qt::AlignmentFlag, 4> kColumnAlignments = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft,
                                                                Qt::AlignRight};

// The length is passed along because a string_view need not end in a null character.
QString Label(int nCount) {
    const std::string_view szLabel = InventoryLabel(static_cast<std::size_t>(nCount));
    return QString::fromUtf8(szLabel.data(), static_cast<qsizetype>(szLabel.size()));
}

// The table takes ownership of the item in setItem. Leaving out ItemIsEditable keeps the cell
// read-only.
QTableWidgetItem* Cell(const QString& szText, Qt::Alignment Align) {
    auto* pItem = new QTableWidgetItem(szText);
    pItem->setTextAlignment(Align | Qt::AlignVCenter);
    pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return pItem;
}

}  // namespace

TInventoryPanel::TInventoryPanel(QWidget* pParent) : QTableWidget(kRows, 4, pParent) {
    setObjectName("LsvKuangWu");
    setHorizontalHeaderLabels({"矿物", "数量", "矿物", "数量"});
    // Each header stands as its column does: names on the left, counts on the right.
    for (int nColumn = 0; nColumn < 4; ++nColumn) {
        horizontalHeaderItem(nColumn)->setTextAlignment(kColumnAlignments[nColumn] | Qt::AlignVCenter);
    }
    verticalHeader()->hide();
    horizontalHeader()->setFixedHeight(25);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(16);
    verticalHeader()->setDefaultSectionSize(16);
    for (int nColumn = 0; nColumn < 4; ++nColumn) {
        setColumnWidth(nColumn, kColumnWidths[nColumn]);
    }
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The columns take 40 + 50 + 40 + 50 = 180 pixels and the rows 25 + 9 * 16 = 169 with the
    // header, so everything fits without the scroll bars turned off above. More rows or wider
    // columns need a larger size here.
    setFixedSize(188, 171);

    for (int nRow = 0; nRow < kRows; ++nRow) {
        // Row 3, for example, shows minerals 6 and 7.
        setItem(nRow, 0, Cell(Label(2 * nRow), kColumnAlignments[0]));
        setItem(nRow, 1, Cell("0", kColumnAlignments[1]));
        setItem(nRow, 2, Cell(Label(2 * nRow + 1), kColumnAlignments[2]));
        setItem(nRow, 3, Cell("0", kColumnAlignments[3]));
    }
}

void TInventoryPanel::RefreshKuangWuList(const RKuangWuList& KuangWu) {
    if (KuangWu.ret != 0) {
        return;
    }
    for (int nRow = 0; nRow < kRows; ++nRow) {
        // Only the count columns are rewritten; the names stay as the constructor set them.
        item(nRow, 1)->setText(QString::number(KuangWu.kuang[static_cast<std::size_t>(2 * nRow)]));
        item(nRow, 3)->setText(QString::number(KuangWu.kuang[static_cast<std::size_t>(2 * nRow + 1)]));
    }
    // Paints at once instead of waiting for the event loop to handle an update.
    viewport()->repaint();
}

QString TInventoryPanel::CountText(int nIndex) const {
    if (nIndex < 0 || nIndex >= kCounts) {
        return {};
    }
    // Index 7 gives row 3, column 3; index 8 gives row 4, column 1.
    return item(nIndex / 2, nIndex % 2 == 0 ? 1 : 3)->text();
}

}  // namespace mossbell
