/*
 * Feeds reply texts to TGameJSON and compares the filled records with written-out ones. A decode
 * reads "ret" first and goes on to the payload only when it is 0; a payload that cannot be read
 * turns "ret" into 1 and leaves whatever was written before the failure. To make that visible, the
 * records passed in hold marker values such as -1, 7 or 99, and the expected record tells which of
 * them survive. CheckEnvelope runs the shared rules over the record decoders, and the later tests
 * take up the payload of single commands. The node list has two decoders, which must agree on
 * every case given to CheckKuangMapList.
 */
#include "replies/GameJson.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <ranges>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/pfr/core.hpp>

namespace mossbell {

// The reply records: plain aggregates that are not themselves lists.
template <class T>
concept CRecord = std::is_aggregate_v<T> && !std::ranges::range<T>;

// Readable failure messages for every record: its fields in braces, found by GoogleTest through the
// records' namespace. Lists and texts inside are printed by GoogleTest itself.
template <CRecord TRecord>
void PrintTo(const TRecord& rec, std::ostream* os) {
    *os << '{';
    // The space goes before each field but the first, so there is none to remove at the end.
    boost::pfr::for_each_field(
        rec, [os](const auto& field, std::size_t i) { *os << (i == 0 ? "" : " ") << ::testing::PrintToString(field); });
    *os << '}';
}

namespace {

// Lets CheckEnvelope take the decoder as an argument. It fits const members that fill the caller's
// record and return a reference to it.
template <class TRecord>
using TRecordDecoder = TRecord& (TGameJSON::*)(std::string_view, TRecord&) const;

// The envelope rules for one record decoder. `szData` is a payload that decodes completely: decoded
// into `before` it gives `after`.
template <class TRecord>
void CheckEnvelope(TRecordDecoder<TRecord> decode, std::string_view szData, const TRecord& before,
                   const TRecord& after) {
    // Const on purpose: a decoder that kept state between replies could not be called through it.
    const TGameJSON decoder;
    // A string_view cannot be joined to a literal with +, hence the copy.
    const std::string szPayload(szData);
    // A missing "ret", one outside the integer range such as 1e300, or a root that is no object
    // gives 1. Otherwise the low 32 bits count: 4294967301 is 2^32 + 5 and gives 5. "ok" and null
    // read as 0, so their payload is decoded. A reply with ret 0 and no "data" is a success that
    // changes nothing else.
    const struct {
        std::string szJson;
        std::int32_t nRet;
        bool bPayloadRead;
    } cases[] = {
        {"", 1, false},
        {"<html>502 Bad Gateway</html>", 1, false},
        {R"({"ret":0})", 0, false},
        {R"({"ret":3,"data":)" + szPayload + "}", 3, false},
        {R"({"data":)" + szPayload + "}", 1, false},
        {R"({"ret":1e300,"data":)" + szPayload + "}", 1, false},
        {R"([{"ret":0,"data":)" + szPayload + "}]", 1, false},
        {R"({"ret":4294967301,"data":)" + szPayload + "}", 5, false},
        // A refusal whose low 32 bits are 0 must not read as success.
        {R"({"ret":4294967296,"data":)" + szPayload + "}", 1, false},
        {R"({"ret":0,"data":)" + szPayload + "}", 0, true},
        {R"({"ret":"0","data":)" + szPayload + "}", 0, true},
        {R"({"ret":"ok","data":)" + szPayload + "}", 0, true},
        {R"({"ret":null,"data":)" + szPayload + "}", 0, true},
        {R"({"ret":0,"data":)" + szPayload + "} and then some", 0, true},
    };
    for (const auto& c : cases) {
        TRecord rec = before;
        // The reference returned must be the caller's own record and not a copy, since other tests
        // compare the return value directly.
        EXPECT_EQ(&(decoder.*decode)(c.szJson, rec), &rec);
        // "ret" is written in each case, even when the payload is left alone, so it is set after
        // choosing the base record.
        TRecord expected = c.bPayloadRead ? after : before;
        expected.ret = c.nRet;
        EXPECT_EQ(rec, expected) << c.szJson;
    }
}

constexpr std::string_view kGiftA =
    R"({"senderid":1001,"sendername":"小明","sendersex":1,"senderfigure":3,"id":501,"gifttype":2,"state":0,"type":7,"isnew":1})";
// Mixes the types: the sender id is a text and the name a number. They must come out as 1002 and
// "15".
constexpr std::string_view kGiftB =
    R"({"senderid":"1002","sendername":15,"sendersex":0,"senderfigure":4,"id":502,"gifttype":0,"state":1,"type":8,"isnew":0})";
// A name of null reads as an empty text and does not fail the decode.
constexpr std::string_view kGiftNullName =
    R"({"senderid":1003,"sendername":null,"sendersex":2,"senderfigure":5,"id":503,"gifttype":1,"state":0,"type":9,"isnew":1})";
const R4005protocolData kDecodedA{1001, "小明", 1, 3, 501, 2, 0, 7, 1};
const R4005protocolData kDecodedB{1002, "15", 0, 4, 502, 0, 1, 8, 0};
const R4005protocolData kDecodedNullName{1003, "", 2, 5, 503, 1, 0, 9, 1};
// Stands for what the caller had before. Its values occur in none of the gifts above, so a field
// left alone can be told from a decoded one.
const R4005protocolData kOldGift{-1, "旧", -1, -1, -1, -1, -1, -1, -1};

// The second entry has its item id as a text and a value of 1.5, which rounds to 2.
constexpr std::string_view kBagEntries =
    R"([{"id":11,"itemid":1000001,"isnew":1,"value":3},{"id":12,"itemid":"2000005","isnew":0,"value":1.5}])";
const std::vector<RGameBagItemInfo> kDecodedBagEntries{{11, 1000001, 1, 3}, {12, 2000005, 0, 2}};
const RGameBagItemInfo kOldBagEntry{-1, -1, -1, -1};

// The second player has no name and a battle value in quotes, which read as "" and 4100.
constexpr std::string_view kPlayers =
    R"([{"id":21,"sex":1,"figure":4,"username":"对手甲","battlevalue":3500,"lv":12,"iswin":1,"userid":90021},)"
    R"({"id":22,"sex":0,"figure":2,"username":null,"battlevalue":"4100","lv":15,"iswin":0,"userid":90022}])";
const std::vector<RGameBattlePlayerInfo> kDecodedPlayers{{21, 1, 4, "对手甲", 3500, 12, 1, 90021},
                                                         {22, 0, 2, "", 4100, 15, 0, 90022}};
const RGameBattlePlayerInfo kOldPlayer{-1, -1, -1, "旧", -1, -1, -1, -1};

constexpr std::string_view kMapCells = R"([{"x":-500,"y":0,"type":0},{"x":500,"y":300,"type":300}])";
const std::vector<RKuangMapItem> kDecodedMapCells{{-500, 0, 0}, {500, 300, 300}};
const RKuangMapItem kOldMapCell{-1, -1, -1};

// "exploit" is an object inside the data, so its fields are decoded one level deeper and required
// there too.
constexpr std::string_view kExploitData =
    R"({"x":1,"y":2,"type":0,"exploit":{"x":-3,"y":4,"type":8,"storage":1,"time":0,"needtime":30}})";
const R2004protocalData kDecodedExploitData{1, 2, 0, {-3, 4, 8, 1, 0, 30}};
// These cells stand beside "data" in the reply, not inside it, so they are a text of their own.
constexpr std::string_view kChangedCells = R"([{"x":-3,"y":4,"type":0},{"x":-3,"y":5,"type":9}])";
const std::vector<R2004protocalNode> kDecodedChangedCells{{-3, 4, 0}, {-3, 5, 9}};
const R2004protocalNode kOldChangedCell{-1, -1, -1};

// Doubled braces print as single ones in fmt, so a payload of [] gives {"ret":0,"data":[]}.
std::string OkReply(std::string_view szData) {
    return fmt::format(R"({{"ret":0,"data":{}}})", szData);
}

// Only the counts are filled; "ret" keeps the default of the record, which the cases below rely on
// being 0.
RKuangWuList KuangWuFilledWith(std::int32_t nCount) {
    RKuangWuList rec;
    rec.kuang.fill(nCount);
    return rec;
}

// Each block gives one decoder a complete payload and a record that differs from it in each field.
// The old "ret" is 9, a code that no envelope case produces, so a decoder that forgot to write it
// would be caught.
TEST(GameJsonTest, EveryRecordDecoderFollowsTheEnvelopeRules) {
    {
        SCOPED_TRACE("GetKuangWuList");
        RKuangWuList before = KuangWuFilledWith(99);
        before.ret = 9;
        const RKuangWuList after{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
        CheckEnvelope(&TGameJSON::GetKuangWuList, R"({"res":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18]})", before,
                      after);
    }
    {
        SCOPED_TRACE("GetP1002Info");
        CheckEnvelope(&TGameJSON::GetP1002Info, R"({"lpj":1,"max":2,"a":3,"lpjsxsj":4})",
                      R1002protocol{9, {91, 92, 93, 94}}, R1002protocol{0, {1, 2, 3, 4}});
    }
    {
        SCOPED_TRACE("GetGiftList");
        CheckEnvelope(&TGameJSON::GetGiftList, fmt::format("[{},{}]", kGiftA, kGiftB), R4005protocol{9, {kOldGift}},
                      R4005protocol{0, {kDecodedA, kDecodedB}});
    }
    {
        SCOPED_TRACE("GetBagList");
        CheckEnvelope(&TGameJSON::GetBagList, fmt::format(R"({{"list":{},"packagelv":2}})", kBagEntries),
                      RGameBagItemResult{9, {{kOldBagEntry}, 7}}, RGameBagItemResult{0, {kDecodedBagEntries, 2}});
    }
    {
        SCOPED_TRACE("GetBattleList");
        CheckEnvelope(&TGameJSON::GetBattleList,
                      fmt::format(R"({{"list":{},"time":1700000000,"arenacount":9,"arenabox1isget":0,)"
                                  R"("arenabox2isget":1,"arenabox3isget":0}})",
                                  kPlayers),
                      RGameBattleResult{9, {{kOldPlayer}, 5, 5, 5, 5, 5}},
                      RGameBattleResult{0, {kDecodedPlayers, 1700000000, 9, 0, 1, 0}});
    }
    {
        SCOPED_TRACE("GetGongFangList");
        // The second slot has no "time" and yet decodes completely: with sid 0 the slot is empty
        // and gets the placeholder.
        CheckEnvelope(&TGameJSON::GetGongFangList, R"([{"id":1,"sid":12,"time":300},{"id":2,"sid":0}])",
                      RGameGongFangResult{9, {{-7, -7, -7}}},
                      RGameGongFangResult{0, {{1, 12, 300}, {2, 0, RGameGongFangInfo::kEmptySlot}}});
    }
    {
        SCOPED_TRACE("GetFoodList");
        CheckEnvelope(&TGameJSON::GetFoodList, R"([{"id":1,"foodid":301,"count":0},{"id":2,"foodid":302,"count":5}])",
                      RGameFoodResult{9, {{-1, -1, -1}}}, RGameFoodResult{0, {{1, 301, 0}, {2, 302, 5}}});
    }
    {
        SCOPED_TRACE("GetKuangMapList");
        CheckEnvelope(&TGameJSON::GetKuangMapList, fmt::format(R"({{"list":{}}})", kMapCells),
                      RKuangMapList{9, {kOldMapCell}}, RKuangMapList{0, kDecodedMapCells});
    }
    {
        SCOPED_TRACE("GetKuangMapBaseInfo");
        CheckEnvelope(&TGameJSON::GetKuangMapBaseInfo,
                      R"({"time":1,"szg":2,"szglv":3,"wjxl":4,"monstercount":5,"monsterlv":6,"yanmoLv":7,"time1":8,)"
                      R"("szgmax":9,"slszg":10,"lg":11,"isreset":true,"orebag1":12,"orebag2":13,"orebag3":14})",
                      R2003protocol{9, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, false, -1, -1, -1}},
                      R2003protocol{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, true, 12, 13, 14}});
    }
    {
        SCOPED_TRACE("GetGatherList");
        // The first dig has a time of 61 against a needed 60. It is taken as it stands, without
        // being capped.
        CheckEnvelope(&TGameJSON::GetGatherList,
                      R"([{"x":-3,"y":7,"type":9,"time":61,"needtime":60},)"
                      R"({"x":4,"y":0,"type":12,"time":0,"needtime":90}])",
                      R2006protocol{9, {{-1, -1, -1, -1, -1}}},
                      R2006protocol{0, {{-3, 7, 9, 61, 60}, {4, 0, 12, 0, 90}}});
    }
    {
        SCOPED_TRACE("GetExploitInfo");
        // No "nodeList" beside this "data": the caller's node list stays.
        CheckEnvelope(&TGameJSON::GetExploitInfo, kExploitData, R2004protocal{9, {}, {kOldChangedCell}},
                      R2004protocal{0, kDecodedExploitData, {kOldChangedCell}});
    }
}

TEST(GameJsonTest, KuangWuListFillsTheCountsInInventoryOrder) {
    const TGameJSON decoder;
    RKuangWuList rec;
    decoder.GetKuangWuList(
        R"({"ret":0,"data":{"res":[100,101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,116,117]}})", rec);
    EXPECT_EQ(rec.ret, 0);
    EXPECT_EQ(rec.kuang[0], 100);
    EXPECT_EQ(rec.kuang[11], 111);  // the statue count is the twelfth number
    EXPECT_EQ(rec.kuang[17], 117);

    // Counts are read by the integer rules; a short list leaves the other kinds as they were.
    RKuangWuList shortList = KuangWuFilledWith(7);
    // "25" gives 25, null 0, 2.5 rounds to the even 2, true is 1, and 4294967301 keeps its low 32
    // bits, 5. The thirteen counts after these stay at 7.
    decoder.GetKuangWuList(R"({"ret":0,"data":{"res":["25",null,2.5,true,4294967301]}})", shortList);
    EXPECT_EQ(shortList, (RKuangWuList{0, {25, 0, 2, 1, 5, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}}));
}

TEST(GameJsonTest, KuangWuListIgnoresCountsBeyondTheEighteenKinds) {
    const TGameJSON decoder;
    RKuangWuList rec;
    // The twentieth number is 1e300, which would fail the decode if it were read. That "ret" stays
    // 0 shows that reading stops after eighteen.
    decoder.GetKuangWuList(R"({"ret":0,"data":{"res":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,1e300,21]}})",
                           rec);
    EXPECT_EQ(rec, (RKuangWuList{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}}));
}

TEST(GameJsonTest, KuangWuListWithoutAReadableRes) {
    // A missing "res" is a success without news, but one that is present and no array is a
    // failure. In the last row the third number cannot be read: 1 and 2 are already written, and
    // the rest stays at 7.
    const struct {
        std::string_view szJson;
        RKuangWuList expected;
    } cases[] = {
        {R"({"ret":0,"data":{}})", KuangWuFilledWith(7)},
        {R"({"ret":0,"data":[1,2,3]})", KuangWuFilledWith(7)},  // an array has no "res"
        {R"({"ret":0,"data":{"res":5}})", RKuangWuList{1, KuangWuFilledWith(7).kuang}},
        {R"({"ret":0,"data":{"res":{"0":1}}})", RKuangWuList{1, KuangWuFilledWith(7).kuang}},
        {R"({"ret":0,"data":{"res":[1,2,1e300,4]}})",
         RKuangWuList{1, {1, 2, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}}},
    };
    const TGameJSON decoder;
    for (const auto& c : cases) {
        RKuangWuList rec = KuangWuFilledWith(7);
        EXPECT_EQ(decoder.GetKuangWuList(c.szJson, rec), c.expected) << c.szJson;
    }
}

TEST(GameJsonTest, BagListIsOptionalButPackageLevelIsRequired) {
    const std::string szEntries(kBagEntries);
    // The list is decoded before the level, so a reply can replace the list and still end with ret
    // 1 and the old level 7. A list that is no array fails before anything is changed.
    const struct {
        std::string szJson;
        RGameBagItemResult expected;
    } cases[] = {
        {R"({"ret":0,"data":{"packagelv":2}})", {0, {{kOldBagEntry}, 2}}},
        {R"({"ret":0,"data":{"list":[],"packagelv":3}})", {0, {{}, 3}}},
        // The list is complete before the missing level is noticed.
        {R"({"ret":0,"data":{"list":)" + szEntries + "}}", {1, {kDecodedBagEntries, 7}}},
        {R"({"ret":0,"data":{"list":{"0":1},"packagelv":3}})", {1, {{kOldBagEntry}, 7}}},
        // The second entry lacks "isnew": the list has its new length, the entry what was read of it.
        {R"({"ret":0,"data":{"list":[{"id":11,"itemid":1,"isnew":0,"value":0},{"id":13,"itemid":5}],)"
         R"("packagelv":3}})",
         {1, {{{11, 1, 0, 0}, {13, 5, 0, 0}}, 7}}},
    };
    const TGameJSON decoder;
    for (const auto& c : cases) {
        // Built anew for each case, with one old entry and level 7. A second entry in a reply
        // therefore starts from zeros, and the fields it lacks are 0.
        RGameBagItemResult rec{0, {{kOldBagEntry}, 7}};
        EXPECT_EQ(decoder.GetBagList(c.szJson, rec), c.expected) << c.szJson;
    }
}

TEST(GameJsonTest, BattleListIsOptionalButTheFiveCountsAreRequired) {
    const std::string szPlayers(kPlayers);
    // Unlike the list, the numbers have no fallback. The last row lacks "arenabox3isget": the list
    // and four numbers are new, the fifth keeps its 5, and "ret" becomes 1.
    const struct {
        std::string szJson;
        RGameBattleResult expected;
    } cases[] = {
        {R"({"ret":0,"data":{"list":[],"time":7,"arenacount":10,"arenabox1isget":1,"arenabox2isget":1,)"
         R"("arenabox3isget":0}})",
         {0, {{}, 7, 10, 1, 1, 0}}},
        // A re-fetch without a list keeps the opponents of the first reply.
        {R"({"ret":0,"data":{"time":7,"arenacount":10,"arenabox1isget":1,"arenabox2isget":1,)"
         R"("arenabox3isget":0}})",
         {0, {{kOldPlayer}, 7, 10, 1, 1, 0}}},
        {R"({"ret":0,"data":{"list":)" + szPlayers +
             R"(,"time":7,"arenacount":3,"arenabox1isget":0,"arenabox2isget":0}})",
         {1, {kDecodedPlayers, 7, 3, 0, 0, 5}}},
    };
    const TGameJSON decoder;
    for (const auto& c : cases) {
        RGameBattleResult rec{0, {{kOldPlayer}, 5, 5, 5, 5, 5}};
        EXPECT_EQ(decoder.GetBattleList(c.szJson, rec), c.expected) << c.szJson;
    }
}

TEST(GameJsonTest, GongFangSlotTimesAndTheirPlaceholders) {
    // Two placeholders that must not be confused: one for a slot without work, the other for a
    // slot at work whose reply has no time.
    constexpr std::int32_t kEmpty = RGameGongFangInfo::kEmptySlot;
    constexpr std::int32_t kNoTime = RGameGongFangInfo::kNoTime;
    // "sid" is read before "time" and settles what happens to it. At 0 or below the time is
    // ignored; above 0 a present time is decoded and a missing one becomes kNoTime. None of these
    // rows is an error, so "ret" stays 0 throughout.
    const struct {
        std::string_view szSlot;
        RGameGongFangInfo expected;
    } cases[] = {
        {R"({"id":5,"sid":12,"time":300})", {5, 12, 300}},
        {R"({"id":5,"sid":1,"time":0})", {5, 1, 0}},
        {R"({"id":"5","sid":"12","time":"45"})", {5, 12, 45}},
        // An empty slot's own "time" is never read, so a stale 0 cannot pass for work to collect.
        {R"({"id":5,"sid":0,"time":30})", {5, 0, kEmpty}},
        {R"({"id":5,"sid":0,"time":0})", {5, 0, kEmpty}},
        {R"({"id":5,"sid":-3,"time":0})", {5, -3, kEmpty}},
        {R"({"id":5,"sid":0})", {5, 0, kEmpty}},
        {R"({"id":5,"sid":12})", {5, 12, kNoTime}},
        // null is a present "time" and reads as 0, ready to collect.
        {R"({"id":5,"sid":12,"time":null})", {5, 12, 0}},
    };
    const TGameJSON decoder;
    for (const auto& c : cases) {
        RGameGongFangResult rec{0, {{-7, -7, -7}}};
        // The slot is wrapped in a list of one, and the record's old slot is all -7, so a field
        // that was not written would show.
        decoder.GetGongFangList(OkReply(fmt::format("[{}]", c.szSlot)), rec);
        EXPECT_EQ(rec, (RGameGongFangResult{0, {c.expected}})) << c.szSlot;
    }
}

TEST(GameJsonTest, GongFangAndFoodListsNeedAnArrayOfCompleteElements) {
    const TGameJSON decoder;
    // Survives in the first slot of the last case: its id becomes 6, then the missing "sid" ends
    // the decode. The second slot was added when the list took its new length, so it holds
    // defaults and not -7.
    const RGameGongFangInfo oldSlot{-7, -7, -7};
    const struct {
        std::string_view szJson;
        RGameGongFangResult expected;
    } slotCases[] = {
        {R"({"ret":0,"data":{"id":5,"sid":12}})", {1, {oldSlot}}},
        {R"({"ret":0,"data":[]})", {0, {}}},
        // "sid" decides whether "time" is looked at, so it is required; the slot keeps what was read.
        {R"({"ret":0,"data":[{"id":6,"time":3},{"id":5,"sid":12}]})", {1, {{6, oldSlot.sid, oldSlot.time}, {}}}},
    };
    for (const auto& c : slotCases) {
        RGameGongFangResult rec{0, {oldSlot}};
        EXPECT_EQ(decoder.GetGongFangList(c.szJson, rec), c.expected) << c.szJson;
    }

    const RGameFoodInfo oldFood{-1, -1, -1};
    // In the last row the first food overwrites the old one. The second lacks "count" and was
    // newly added, so its count is the default 0 and not -1.
    const struct {
        std::string_view szJson;
        RGameFoodResult expected;
    } foodCases[] = {
        {R"({"ret":0,"data":{}})", {1, {oldFood}}},
        {R"({"ret":0,"data":[]})", {0, {}}},
        {R"({"ret":0,"data":[{"id":1,"foodid":301,"count":2},{"id":2,"foodid":302}]})",
         {1, {{1, 301, 2}, {2, 302, 0}}}},
    };
    for (const auto& c : foodCases) {
        RGameFoodResult rec{0, {oldFood}};
        EXPECT_EQ(decoder.GetFoodList(c.szJson, rec), c.expected) << c.szJson;
    }
}

TEST(GameJsonTest, GiftListDecodesEveryGiftInReplyOrder) {
    const TGameJSON decoder;
    R4005protocol rec;
    decoder.GetGiftList(OkReply(fmt::format("[{},{},{}]", kGiftA, kGiftB, kGiftNullName)), rec);
    EXPECT_EQ(rec, (R4005protocol{0, {kDecodedA, kDecodedB, kDecodedNullName}}));

    // The list takes the reply's length, however long the caller's list was.
    decoder.GetGiftList(OkReply(fmt::format("[{}]", kGiftB)), rec);
    EXPECT_EQ(rec, (R4005protocol{0, {kDecodedB}}));
    // An empty array is a valid list: it clears the record and is no failure.
    decoder.GetGiftList(OkReply("[]"), rec);
    EXPECT_EQ(rec, (R4005protocol{0, {}}));
}

TEST(GameJsonTest, GiftMissingAKeyEndsTheDecodeWithWhatWasWritten) {
    const TGameJSON decoder;
    // Four old gifts against a reply of three: the list is cut to three before the first gift is
    // read, which shows that the length is set first.
    R4005protocol rec{0, {kOldGift, kOldGift, kOldGift, kOldGift}};
    const std::string szNoIsNew =
        R"({"senderid":7,"sendername":"小红","sendersex":1,"senderfigure":2,"id":8,"gifttype":3,"state":0,"type":4})";
    decoder.GetGiftList(OkReply(fmt::format("[{},{},{}]", kGiftA, szNoIsNew, kGiftB)), rec);

    // The eight fields before the missing one are new and "isnew" keeps the old -1. The third gift
    // is complete in the reply, but stays old because the decode ended before it.
    R4005protocolData partial{7, "小红", 1, 2, 8, 3, 0, 4, kOldGift.isnew};
    EXPECT_EQ(rec, (R4005protocol{1, {kDecodedA, partial, kOldGift}}));
}

TEST(GameJsonTest, GiftListNeedsAnArrayOfObjects) {
    const TGameJSON decoder;
    R4005protocol rec{0, {kOldGift}};
    // An object with a numbered key is no array, and it is refused before the list is resized.
    decoder.GetGiftList(OkReply(fmt::format(R"({{"0":{}}})", kGiftA)), rec);
    EXPECT_EQ(rec, (R4005protocol{1, {kOldGift}}));

    // Starts from an empty list, so the one gift found afterwards comes from the resizing: the
    // list was given length 1 before the 5 turned out to be no object.
    rec = R4005protocol{0, {}};
    decoder.GetGiftList(OkReply("[5]"), rec);
    EXPECT_EQ(rec, (R4005protocol{1, {R4005protocolData{}}}));
}

TEST(GameJsonTest, P1002InfoNeedsAllFourValues) {
    const TGameJSON decoder;
    R1002protocol rec{0, {91, 92, 93, 94}};
    // "2" gives 2, and 3.5 lies between 3 and 4 and goes to the even 4. The fourth key is missing,
    // so "ret" becomes 1 and the old 94 stays.
    decoder.GetP1002Info(R"({"ret":0,"data":{"lpj":1,"max":"2","a":3.5}})", rec);
    EXPECT_EQ(rec, (R1002protocol{1, {1, 2, 4, 94}}));
}

TEST(GameJsonTest, SingleValuesOrTheirFailureValues) {
    // These two decoders return the value itself and have no "ret" to report. A failure gives 0
    // for the number and a fixed text for the name, whereas a name of null is a success and gives
    // "". Text after the first complete value is ignored, as for the records.
    const struct {
        std::string_view szJson;
        std::int32_t nBZD;
        std::string_view szName;
    } cases[] = {
        {R"({"ret":0,"data":{"bzd":17999,"username":"小明"}})", 17999, "小明"},
        {R"({"ret":"0","data":{"bzd":"18000","username":15}} trailing)", 18000, "15"},
        {R"({"ret":0,"data":{"bzd":4294967301,"username":null}})", 5, ""},
        {"", 0, "获取失败"},
        {"<html></html>", 0, "获取失败"},
        {R"({"ret":1,"data":{"bzd":17999,"username":"小明"}})", 0, "获取失败"},
        {R"({"data":{"bzd":17999,"username":"小明"}})", 0, "获取失败"},
        {R"({"ret":0})", 0, "获取失败"},
        {R"({"ret":0,"data":{}})", 0, "获取失败"},
        {R"({"ret":0,"data":{"bzd":1e300}})", 0, "获取失败"},
        // "ret" is compared at its full width: these low 32 bits are 0, the code is not.
        {R"({"ret":4294967296,"data":{"bzd":17999,"username":"小明"}})", 0, "获取失败"},
    };
    const TGameJSON decoder;
    for (const auto& c : cases) {
        EXPECT_EQ(decoder.GetBZDNum(c.szJson), c.nBZD) << c.szJson;
        EXPECT_EQ(decoder.GetName(c.szJson), c.szName) << c.szJson;
    }
}

// The node list is read from the parser's events; the decoder through a document is its reference, and every
// case holds for both. The caller's record holds two old cells, so that what a decode leaves alone shows.
void CheckKuangMapList(const std::string& szJson, const RKuangMapList& expected) {
    const TGameJSON decoder;
    // Both decoders must start from the same record, so the copy is taken before the first of them
    // runs.
    RKuangMapList streamed{9, {kOldMapCell, kOldMapCell}};
    RKuangMapList reference = streamed;
    // The message is cut to 200 characters, because some texts here are very long.
    EXPECT_EQ(decoder.GetKuangMapList(szJson, streamed), expected) << szJson.substr(0, 200);
    EXPECT_EQ(detail::GetKuangMapListFromDocument(szJson, reference), expected) << szJson.substr(0, 200);
}

// Puts nDepth arrays around the inner text: Nested(2, "1") is [[1]].
std::string Nested(int nDepth, std::string_view szInner) {
    return std::string(static_cast<std::size_t>(nDepth), '[') + std::string(szInner) +
           std::string(static_cast<std::size_t>(nDepth), ']');
}

TEST(GameJsonTest, KuangMapListCellValuesByTheReadingRules) {
    // The integer rows sit at the edges of 32 and 64 bits. 2^63 - 1 ends in 32 one bits and gives
    // -1, while 2^63 and its negative end in 32 zero bits and give 0. A text counts only if it is
    // a whole number throughout: "007" is 7, but " 7", "1.5" and "" are 0. Where a failure leaves
    // {}, the reply had more cells than the two old ones, and the added cells hold defaults.
    const struct {
        std::string szCells;
        RKuangMapList expected;
    } cases[] = {
        {R"([{"x":-500,"y":0,"type":0},{"x":500,"y":300,"type":27}])", {0, {{-500, 0, 0}, {500, 300, 27}}}},
        {"[]", {0, {}}},
        // Fractions round half to even; integers keep their low 32 bits, unsigned ones their low 64 first.
        {R"([{"x":2.5,"y":-3.5,"type":0.49999999999999994}])", {0, {{2, -4, 0}}}},
        {R"([{"x":4294967301,"y":-4294967297,"type":18446744073709551615}])", {0, {{5, -1, -1}}}},
        {R"([{"x":9223372036854775807,"y":-9223372036854775808,"type":9223372036854775808}])", {0, {{-1, 0, 0}}}},
        {R"([{"x":"-25","y":"007","type":"ok"},{"x":" 7","y":"1.5","type":""}])", {0, {{-25, 7, 0}, {0, 0, 0}}}},
        {R"([{"x":null,"y":true,"type":false}])", {0, {{0, 1, 0}}}},
        // A container where a number is wanted reads as 0, whatever it holds.
        {R"([{"x":[7],"y":{"x":5,"y":6},"type":{"a":[1,{"type":9}]}}])", {0, {{0, 0, 0}}}},
        // The deepest value the parser takes sits 32 containers down; the root, "data", "list" and the
        // cell are four of them.
        {R"([{"x":)" + Nested(28, "1") + R"(,"y":2,"type":3}])", {0, {{0, 2, 3}}}},
        {R"([{"x":)" + Nested(29, "1") + R"(,"y":2,"type":3}])", {1, {kOldMapCell, kOldMapCell}}},
        // The last of duplicate keys counts.
        {R"([{"x":1e300,"x":1,"y":2,"type":3,"type":4}])", {0, {{1, 2, 4}}}},
        {R"([{"x":1,"y":2,"type":3,"x":1e300}])", {1, {kOldMapCell}}},
        // Keys and strings are compared whole: "a\u0078" is no "x", "-\u0031" is -1.
        {R"([{"x":1,"y":2,"type":3,"a\u0078":99,"\u0079":-1,"type":"-\u00312"}])", {0, {{1, -1, -12}}}},
        // A cell that cannot be read ends the decode: the list has its full length, the cells before are
        // written, of the bad one the fields before its first unreadable one, nothing after it.
        {R"([{"x":1,"y":2,"type":3},{"x":4,"y":5},{"x":7,"y":8,"type":9}])", {1, {{1, 2, 3}, {4, 5, -1}, {}}}},
        {R"([{"x":1,"y":2,"type":3},{"x":4,"y":1e300,"type":6},{"x":7,"y":8,"type":9}])",
         {1, {{1, 2, 3}, {4, -1, -1}, {}}}},
        {R"([{"y":2,"type":3}])", {1, {kOldMapCell}}},
        {R"([{"x":1,"y":2,"type":3},7,{"x":7,"y":8,"type":9}])", {1, {{1, 2, 3}, kOldMapCell, {}}}},
        {R"([{"x":1,"y":2,"type":3},[{"x":4,"y":5,"type":6}]])", {1, {{1, 2, 3}, kOldMapCell}}},
        {R"([{"x":1,"y":2,"type":3},{"x":4,"y":5},{"x":7,"y":8},{"x":1,"y":1,"type":1}])",
         {1, {{1, 2, 3}, {4, 5, -1}, {}, {}}}},
    };
    for (const auto& c : cases) {
        // The cells are placed in a sound envelope, so a failure in these cases comes from the
        // cells or from their depth.
        CheckKuangMapList(fmt::format(R"({{"ret":0,"data":{{"list":{}}}}})", c.szCells), c.expected);
    }
}

TEST(GameJsonTest, KuangMapListFindsItsListAsTheDocumentDoes) {
    // Expected wherever the list must not be touched: both old cells, with their number unchanged.
    const std::vector<RKuangMapItem> old{kOldMapCell, kOldMapCell};
    const std::string szCell = R"([{"x":1,"y":2,"type":3}])";
    // A "data" of null has no list to look for and succeeds, but a "list" of null is present and
    // no array, so it fails. Because the last duplicate counts, a list seen under ret 5 can still
    // be valid and one seen under ret 0 can still be void. The outcome is thus open until the root
    // object closes, and a text that breaks off earlier leaves the old cells. The parser also
    // takes comments, trailing commas and escaped keys.
    const struct {
        std::string szJson;
        RKuangMapList expected;
    } cases[] = {
        {R"({"ret":0})", {0, old}},
        {R"({"ret":0,"data":{}})", {0, old}},
        {R"({"ret":0,"data":[{"list":[]}]})", {0, old}},  // an array has no "list"
        {R"({"ret":0,"data":null})", {0, old}},
        {R"({"ret":0,"data":{"list":"none"}})", {1, old}},
        {R"({"ret":0,"data":{"list":{"x":1,"y":2,"type":3}}})", {1, old}},
        {R"({"ret":0,"data":{"list":null}})", {1, old}},
        {R"({"ret":3,"data":{"list":)" + szCell + "}}", {3, old}},
        {R"({"ret":{"a":1},"data":{"list":)" + szCell + "}}", {0, {{1, 2, 3}}}},
        {R"({"ret":1e300,"data":{"list":)" + szCell + "}}", {1, old}},
        {R"({"data":{"list":)" + szCell + "}}", {1, old}},
        // Wherever "ret" stands, it is read first; of duplicates the last counts, also for "data" and "list".
        {R"({"data":{"list":)" + szCell + R"(},"ret":"0"})", {0, {{1, 2, 3}}}},
        {R"({"ret":5,"data":{"list":)" + szCell + R"(},"ret":0})", {0, {{1, 2, 3}}}},
        {R"({"ret":0,"data":{"list":)" + szCell + R"(},"ret":5})", {5, old}},
        {R"({"ret":0,"data":{"list":)" + szCell + R"(},"data":{}})", {0, old}},
        {R"({"ret":0,"data":{"list":)" + szCell + R"(},"data":7})", {0, old}},
        {R"({"ret":0,"data":{"list":[],"list":)" + szCell + "}}", {0, {{1, 2, 3}}}},
        {R"({"ret":0,"data":{"list":)" + szCell + R"(,"list":5}})", {1, old}},
        // Lists elsewhere are not the node list.
        {R"({"ret":0,"list":)" + szCell + R"(,"data":{"other":{"list":)" + szCell + "}}}", {0, old}},
        // Only the first complete value counts; a text that does not begin with one is no document.
        {R"({"ret":0,"data":{"list":)" + szCell + "}} and then some", {0, {{1, 2, 3}}}},
        {R"({"ret":0,"data":{"list":)" + szCell + R"(}}{"ret":5})", {0, {{1, 2, 3}}}},
        {R"({"ret":0,"data":{"list":)" + szCell + "}", {1, old}},
        {R"({"ret":0,"data":{"list":[{"x":1,"y":2,"type":3},{"x":4,"y")", {1, old}},
        {R"(ok {"ret":0,"data":{"list":)" + szCell + "}}", {1, old}},
        {R"([{"ret":0,"data":{"list":)" + szCell + "}}]", {1, old}},
        {"0", {1, old}},
        {"", {1, old}},
        {"/* a note */ {\"r\\u0065t\":0,\"data\":{\"list\":[{\"x\":1,\"y\":2,\"type\":3,},],},}", {0, {{1, 2, 3}}}},
        // Nesting past the parser's limit is no document, however deep, and costs no stack.
        {Nested(100000, ""), {1, old}},
        {R"({"ret":0,"data":{"list":)" + szCell + R"(,"other":)" + Nested(40, "") + "}}", {1, old}},
    };
    for (const auto& c : cases) {
        CheckKuangMapList(c.szJson, c.expected);
    }
}

// Checks both decoders on a long list: 201 values of x times 101 values of y make 20301 cells.
TEST(GameJsonTest, KuangMapListOfAWholeMap) {
    std::string szCells;
    std::vector<RKuangMapItem> expected;
    for (int x = -500; x <= 500; x += 5) {
        for (int y = 0; y <= 300; y += 3) {
            // The mask keeps the type between 0 and 31 for negative x too, where % could give a
            // negative one: x = -500, y = 0 gives -15500 & 31 = 20.
            const int nType = (x * 31 + y * 17) & 31;
            // The comma is written before each cell but the first, which is recognised by the text
            // still being empty.
            fmt::format_to(std::back_inserter(szCells), R"({}{{"x":{},"y":{},"type":{}}})", szCells.empty() ? "" : ",",
                           x, y, nType);
            expected.push_back({x, y, nType});
        }
    }
    CheckKuangMapList(OkReply(fmt::format(R"({{"list":[{}]}})", szCells)), {0, expected});
}

TEST(GameJsonTest, KuangMapBaseInfoNeedsAllFifteenValues) {
    const TGameJSON decoder;
    R2003protocol rec;
    // "orebag3" is missing. It is the last value to be read, so the other fourteen are written and
    // it keeps its default 0 while "ret" becomes 1.
    decoder.GetKuangMapBaseInfo(
        R"({"ret":0,"data":{"time":1,"szg":2,"szglv":3,"wjxl":4,"monstercount":5,"monsterlv":6,"yanmoLv":7,)"
        R"("time1":8,"szgmax":9,"slszg":10,"lg":11,"isreset":1,"orebag1":12,"orebag2":13}})",
        rec);
    EXPECT_EQ(rec, (R2003protocol{1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, true, 12, 13, 0}}));
}

TEST(GameJsonTest, KuangMapBaseInfoReadsIsResetAsABoolean) {
    // A boolean goes by rules of its own. Zero, null and the empty text are false, but the text
    // "0" is true, and so are empty containers, although both would read as 0 where a number is
    // wanted.
    const struct {
        std::string_view szValue;
        bool bExpected;
    } cases[] = {
        {"null", false}, {"false", false}, {"0", false},     {"0.0", false}, {R"("")", false},
        {"true", true},  {"2", true},      {R"("0")", true}, {"[]", true},   {"{}", true},
    };
    const TGameJSON decoder;
    for (const auto& c : cases) {
        R2003protocol rec;
        // Starts from the opposite of the expected value, so a decoder that did not write the
        // field would fail.
        rec.data.isreset = !c.bExpected;
        decoder.GetKuangMapBaseInfo(
            fmt::format(R"({{"ret":0,"data":{{"time":0,"szg":0,"szglv":0,"wjxl":0,"monstercount":0,"monsterlv":0,)"
                        R"("yanmoLv":0,"time1":0,"szgmax":0,"slszg":0,"lg":0,"isreset":{},"orebag1":0,"orebag2":0,)"
                        R"("orebag3":0}}}})",
                        c.szValue),
            rec);
        EXPECT_EQ(rec.ret, 0) << c.szValue;
        EXPECT_EQ(rec.data.isreset, c.bExpected) << c.szValue;
    }
}

TEST(GameJsonTest, GatherListNeedsAnArrayOfCompleteDigs) {
    const R2006protocolData oldDig{-1, -1, -1, -1, -1};
    // The object in the second row has the fields of a dig but is no array, so the old dig stays.
    // In the third row "needtime" is missing: four fields are new, and the fifth keeps -1.
    const struct {
        std::string_view szJson;
        R2006protocol expected;
    } cases[] = {
        {R"({"ret":0,"data":[]})", {0, {}}},
        {R"({"ret":0,"data":{"x":1,"y":2,"type":9,"time":0,"needtime":60}})", {1, {oldDig}}},
        {R"({"ret":0,"data":[{"x":1,"y":2,"type":9,"time":0}]})", {1, {{1, 2, 9, 0, oldDig.needtime}}}},
    };
    const TGameJSON decoder;
    for (const auto& c : cases) {
        R2006protocol rec{0, {oldDig}};
        EXPECT_EQ(decoder.GetGatherList(c.szJson, rec), c.expected) << c.szJson;
    }
}

TEST(GameJsonTest, ExploitInfoReadsTheChangedCellsBesideData) {
    const std::string szData(kExploitData);
    const std::string szCells(kChangedCells);
    // A default record. It appears below wherever "data" is absent or null, as the records passed
    // in start out with it.
    const R2004protocalData noData;
    // A missing "data" is allowed and the cells are still read, while a "data" of null is a
    // failure and ends the decode. The order is fixed, data first and cells second. A bad
    // "nodeList" thus leaves the new data in place, but bad data leaves the old cell. In the last
    // row the second cell is newly added, so its missing type is 0.
    const struct {
        std::string szJson;
        R2004protocal expected;
    } cases[] = {
        {R"({"ret":0,"data":)" + szData + R"(,"nodeList":)" + szCells + "}",
         {0, kDecodedExploitData, kDecodedChangedCells}},
        // Without "data" the changed cells still count, and the dig's time reads as 0.
        {R"({"ret":0,"nodeList":)" + szCells + "}", {0, noData, kDecodedChangedCells}},
        {R"({"ret":0,"nodeList":[]})", {0, noData, {}}},
        {R"({"ret":2,"nodeList":)" + szCells + "}", {2, noData, {kOldChangedCell}}},
        // A failure in "data" ends the decode before the changed cells.
        {R"({"ret":0,"data":{"x":1,"y":2,"type":0},"nodeList":)" + szCells + "}",
         {1, {1, 2, 0, {}}, {kOldChangedCell}}},
        {R"({"ret":0,"data":{"x":1,"y":2,"type":0,"exploit":{"x":-3,"y":4,"type":8,"storage":1,"time":0}},)"
         R"("nodeList":)" +
             szCells + "}",
         {1, {1, 2, 0, {-3, 4, 8, 1, 0, 0}}, {kOldChangedCell}}},
        {R"({"ret":0,"data":null,"nodeList":)" + szCells + "}", {1, noData, {kOldChangedCell}}},
        {R"({"ret":0,"data":)" + szData + R"(,"nodeList":{"x":1,"y":2,"type":0}})",
         {1, kDecodedExploitData, {kOldChangedCell}}},
        {R"({"ret":0,"nodeList":[{"x":1,"y":2,"type":0},{"x":3,"y":4}]})", {1, noData, {{1, 2, 0}, {3, 4, 0}}}},
    };
    const TGameJSON decoder;
    for (const auto& c : cases) {
        R2004protocal rec{0, {}, {kOldChangedCell}};
        EXPECT_EQ(decoder.GetExploitInfo(c.szJson, rec), c.expected) << c.szJson;
    }
}

// Four threads share one const decoder and one reply text. Each has its own records, so a wrong
// result would point to state shared inside the decoder.
TEST(GameJsonTest, OneDecoderServesManyThreadsAtOnce) {
    const TGameJSON decoder;
    std::string szGifts = "[";
    // 200 gifts in turn of both kinds make a decode long enough for the threads to overlap.
    for (int i = 0; i < 200; ++i) {
        szGifts += fmt::format("{}{}", i == 0 ? "" : ",", i % 2 == 0 ? kGiftA : kGiftB);
    }
    szGifts += "]";
    const std::string szReply = OkReply(szGifts);
    R4005protocol expected;
    // The reference is decoded before the threads start, and its size is checked, so the threads
    // are not compared with an empty list.
    decoder.GetGiftList(szReply, expected);
    ASSERT_EQ(expected.data.size(), 200U);

    // Counted atomically and checked once after the joins, which keeps the assertions in the
    // test's own thread.
    std::atomic<int> nWrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The lambda captures by reference. That holds because the threads are joined before the
        // decoder, the reply and the counter go out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                R4005protocol rec;
                // The decoder returns the record it filled, so it can be compared at once. The
                // name is decoded in the same round, which mixes two kinds of calls on the shared
                // decoder.
                if (!(decoder.GetGiftList(szReply, rec) == expected) ||
                    decoder.GetName(R"({"ret":0,"data":{"username":"小明"}})") != "小明") {
                    ++nWrong;
                }
            }
        });
    }
    // Joining is required: destroying a thread that is still joinable ends the program. It also
    // makes the count final before it is read.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(nWrong, 0);
}

}  // namespace
}  // namespace mossbell
