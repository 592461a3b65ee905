// The mineral inventory list: counts from good replies, in reply order, with their signs.

#include "ui/InventoryPanel.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

namespace mossbell {
namespace {

// Replies built here carry nFirst + i at index i, so a misplaced count shows as a wrong number;
// ret keeps its default, which the panel accepts as good. The tests pass them to
// RefreshKuangWuList and read the result by index through CountText and by cell through item.
RKuangWuList Counts(int nFirst) {
    RKuangWuList KuangWu;
    std::iota(KuangWu.kuang.begin(), KuangWu.kuang.end(), nFirst);
    return KuangWu;
}

TEST(InventoryPanelTest, StartsAtZeroBesideTheFixedNames) {
    TInventoryPanel Panel;
    EXPECT_EQ(Panel.objectName(), "LsvKuangWu");
    EXPECT_EQ(Panel.rowCount(), 9);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(Panel.CountText(i), "0");
    }
    EXPECT_EQ(Panel.item(0, 0)->text(), "铜");
    EXPECT_EQ(Panel.item(5, 2)->text(), "雕像");
    EXPECT_EQ(Panel.item(8, 2)->text(), "未知");

    // Each header stands as its column: names on the left, counts on the right.
    for (int nColumn = 0; nColumn < 4; ++nColumn) {
        SCOPED_TRACE(nColumn);
        // textAlignment also carries vertical flags; the mask drops them so that only left or
        // right is compared.
        const Qt::Alignment Horizontal(Panel.item(0, nColumn)->textAlignment() & Qt::AlignHorizontal_Mask);
        EXPECT_EQ(Horizontal, nColumn % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        EXPECT_EQ(Qt::Alignment(Panel.horizontalHeaderItem(nColumn)->textAlignment() & Qt::AlignHorizontal_Mask),
                  Horizontal);
    }
}

TEST(InventoryPanelTest, AnIndexBesideTheEighteenCountsHasNoText) {
    TInventoryPanel Panel;
    Panel.RefreshKuangWuList(Counts(1));
    EXPECT_EQ(Panel.CountText(0), "1");
    EXPECT_EQ(Panel.CountText(17), "18");
    // -1 and 18 sit just outside 0..17; the two extremes would expose index arithmetic that
    // overflows before the range check.
    for (const int nIndex : {-1, 18, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        EXPECT_EQ(Panel.CountText(nIndex), QString()) << nIndex;
    }
}

TEST(InventoryPanelTest, GoodRepliesShowTheirCountsInOrderAndFailedOnesChangeNothing) {
    TInventoryPanel Panel;
    RKuangWuList Good = Counts(-3);  // -3, -2, ..., 14
    Panel.RefreshKuangWuList(Good);
    // Two counts share a row: index i is in row i / 2, column 1 when even and 3 when odd. Index 11
    // gives row 5, column 3, and -3 + 11 = 8.
    EXPECT_EQ(Panel.item(0, 1)->text(), "-3");  // copper
    EXPECT_EQ(Panel.item(0, 3)->text(), "-2");  // tin
    EXPECT_EQ(Panel.item(1, 1)->text(), "-1");
    EXPECT_EQ(Panel.item(1, 3)->text(), "0");
    EXPECT_EQ(Panel.item(5, 3)->text(), "8");     // statues: the twelfth count
    EXPECT_EQ(Panel.item(8, 3)->text(), "14");    // the eighteenth
    EXPECT_EQ(Panel.item(5, 2)->text(), "雕像");  // names stay

    // These values would read 100 to 117 if taken; with ret at 1 the panel must still show i - 3
    // from the good reply.
    RKuangWuList Failed = Counts(100);
    Failed.ret = 1;
    Panel.RefreshKuangWuList(Failed);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(Panel.CountText(i), QString::number(i - 3));
    }
}

}  // namespace
}  // namespace mossbell
