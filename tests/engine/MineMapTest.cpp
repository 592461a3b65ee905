// The priority sort and the choice of the cell to dig, with the fast choice checked against the plain
// entry-by-entry search on random maps.

#include "engine/MineMap.h"

#include "support/KuangReference.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace mossbell {
namespace {

TEST(StoneOrderTest, ExchangeSortAsThePlayersKnowIt) {
    struct Case {
        std::vector<RStoneOrder> in;
        std::vector<RStoneOrder> out;
    } cases[] = {
        {{{6, 5}, {7, 5}, {8, 7}}, {{8, 7}, {7, 5}, {6, 5}}},  // equal priorities: 7 before 6
        {{{6, 1}, {7, 2}, {8, 3}}, {{8, 3}, {7, 2}, {6, 1}}},
        {{{9, 0}, {10, 0}}, {{9, 0}, {10, 0}}},
        {{}, {}},
        {{{12, -4}}, {{12, -4}}},
    };
    for (auto& c : cases) {
        SortStoneOrder(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

class KuangChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override { Map->Fill(kKuangUnknown); }
    std::unique_ptr<TKuangMap> Map = std::make_unique<TKuangMap>();
};

TEST_F(KuangChoiceTest, PriorityFirstThenSmallerXThenSmallerY) {
    Map->At(10, 5) = 7;
    Map->At(10, 6) = kKuangOpen;
    Map->At(-20, 100) = 7;
    Map->At(-20, 101) = kKuangOpen;
    Map->At(-20, 50) = 7;
    Map->At(-20, 49) = kKuangOpen;
    Map->At(200, 0) = 9;
    Map->At(200, 1) = kKuangOpen;

    EXPECT_EQ(ChooseKuangCell(*Map, std::vector<RStoneOrder>{{7, 3}}), (RKuangCell{-20, 50}));
    EXPECT_EQ(ChooseKuangCell(*Map, std::vector<RStoneOrder>{{9, 5}, {7, 3}}), (RKuangCell{200, 0}));
    EXPECT_EQ(ChooseKuangCell(*Map, std::vector<RStoneOrder>{}), std::nullopt);
    EXPECT_EQ(ChooseKuangCell(*Map, std::vector<RStoneOrder>{{8, 9}}), std::nullopt);
}

TEST_F(KuangChoiceTest, OnlySideNeighboursInsideTheWindowCount) {
    Map->At(300, 10) = 6;
    Map->At(301, 10) = kKuangOpen;  // outside the window: not a neighbour
    Map->At(301, 20) = 6;
    Map->At(301, 21) = kKuangOpen;  // x = 301 is never dug
    Map->At(0, 0) = 6;
    Map->At(1, 1) = kKuangOpen;  // diagonal only
    Map->At(50, 50) = 6;
    Map->At(50, 51) = kKuangDug;  // a dug cell is not open
    EXPECT_EQ(ChooseKuangCell(*Map, std::vector<RStoneOrder>{{6, 1}}), std::nullopt);

    Map->At(299, 10) = kKuangOpen;
    EXPECT_EQ(ChooseKuangCell(*Map, std::vector<RStoneOrder>{{6, 1}}), (RKuangCell{300, 10}));
    Map->At(-300, 300) = 6;
    Map->At(-300, 299) = kKuangOpen;
    EXPECT_EQ(ChooseKuangCell(*Map, std::vector<RStoneOrder>{{6, 1}}), (RKuangCell{-300, 300}));
}

TEST_F(KuangChoiceTest, FastChoiceEqualsThePlainSearchOnRandomMaps) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        // Sparse maps of a few kinds near the window's edges and middle, so that misses, ties and edge
        // cells all come up.
        Map->Fill(kKuangUnknown);
        std::uniform_int_distribution<int> kinds(6, 6 + static_cast<int>(rng() % 5));
        std::uniform_int_distribution<int> xs(-302, 302);
        std::uniform_int_distribution<int> ys(0, 300);
        if (round % 10 == 9) {
            // Dense: the whole window and its border, open paths and ore everywhere.
            for (int x = -301; x <= 301; ++x) {
                for (int y = 0; y <= 300; ++y) {
                    const unsigned v = rng() % 16;
                    Map->At(x, y) = v < 6 ? kKuangOpen : v < 13 ? static_cast<std::uint8_t>(v) : kKuangUnknown;
                }
            }
        }
        const int nCells = 1 + static_cast<int>(rng() % 60);
        for (int i = 0; i < nCells; ++i) {
            const int x = round % 3 == 0 ? xs(rng) : (xs(rng) % 6) + (rng() % 2 ? 298 : -298);
            const int y = round % 2 == 0 ? ys(rng) : static_cast<int>(rng() % 4) * 99;
            Map->At(x, std::min(y, 300)) = rng() % 3 == 0 ? kKuangOpen : static_cast<std::uint8_t>(kinds(rng));
        }
        std::vector<RStoneOrder> order;
        for (int id = 6; id <= 12; ++id) {
            if (rng() % 2) {
                order.push_back({id, static_cast<std::int32_t>(rng() % 4)});
            }
        }
        if (rng() % 10 == 0) {
            order.push_back({0, 1});  // an entry for open cells themselves
        }
        SortStoneOrder(order);
        ASSERT_EQ(ChooseKuangCell(*Map, order), test::ChooseKuangCellNaively(*Map, order));
    }
}

}  // namespace
}  // namespace mossbell
