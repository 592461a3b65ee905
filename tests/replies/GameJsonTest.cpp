#include "replies/GameJson.h"

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace mossbell {

// Readable failure messages; found by GoogleTest through the records' namespace.
void PrintTo(const RKuangWuList& rec, std::ostream* os) {
    *os << fmt::format("{{ret {} kuang {}}}", rec.ret, rec.kuang);
}
void PrintTo(const R1002protocol& rec, std::ostream* os) {
    *os << fmt::format("{{ret {} data {} {} {} {}}}", rec.ret, rec.data.lpj, rec.data.max, rec.data.a,
                       rec.data.lpjsxsj);
}
void PrintTo(const R4005protocol& rec, std::ostream* os) {
    *os << fmt::format("{{ret {} data", rec.ret);
    for (const R4005protocolData& g : rec.data) {
        *os << fmt::format(" [{} {} {} {} {} {} {} {} {}]", g.senderid, g.sendername, g.sendersex,
                           g.senderfigure, g.id, g.gifttype, g.state, g.ntype, g.isnew);
    }
    *os << "}";
}

namespace {

template <class TRecord>
using TRecordDecoder = TRecord& (TGameJSON::*)(std::string_view, TRecord&) const;

// The envelope rules for one record decoder. `szData` is a payload that decodes completely: decoded
// into `before` it gives `after`.
template <class TRecord>
void CheckEnvelope(TRecordDecoder<TRecord> decode, std::string_view szData, const TRecord& before,
                   const TRecord& after) {
    const TGameJSON decoder;
    const std::string szPayload(szData);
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
        EXPECT_EQ(&(decoder.*decode)(c.szJson, rec), &rec);
        TRecord expected = c.bPayloadRead ? after : before;
        expected.ret = c.nRet;
        EXPECT_EQ(rec, expected) << c.szJson;
    }
}

constexpr std::string_view kGiftA =
    R"({"senderid":1001,"sendername":"小明","sendersex":1,"senderfigure":3,"id":501,"gifttype":2,"state":0,"type":7,"isnew":1})";
constexpr std::string_view kGiftB =
    R"({"senderid":"1002","sendername":15,"sendersex":0,"senderfigure":4,"id":502,"gifttype":0,"state":1,"type":8,"isnew":0})";
constexpr std::string_view kGiftNullName =
    R"({"senderid":1003,"sendername":null,"sendersex":2,"senderfigure":5,"id":503,"gifttype":1,"state":0,"type":9,"isnew":1})";
const R4005protocolData kDecodedA{1001, "小明", 1, 3, 501, 2, 0, 7, 1};
const R4005protocolData kDecodedB{1002, "15", 0, 4, 502, 0, 1, 8, 0};
const R4005protocolData kDecodedNullName{1003, "", 2, 5, 503, 1, 0, 9, 1};
const R4005protocolData kOldGift{-1, "旧", -1, -1, -1, -1, -1, -1, -1};

std::string GiftReply(std::string_view szData) {
    return fmt::format(R"({{"ret":0,"data":{}}})", szData);
}

RKuangWuList KuangWuFilledWith(std::int32_t nCount) {
    RKuangWuList rec;
    rec.kuang.fill(nCount);
    return rec;
}

TEST(GameJsonTest, EveryRecordDecoderFollowsTheEnvelopeRules) {
    {
        SCOPED_TRACE("GetKuangWuList");
        RKuangWuList before = KuangWuFilledWith(99);
        before.ret = 9;
        const RKuangWuList after{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
        CheckEnvelope(&TGameJSON::GetKuangWuList, R"({"res":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18]})",
                      before, after);
    }
    {
        SCOPED_TRACE("GetP1002Info");
        CheckEnvelope(&TGameJSON::GetP1002Info, R"({"lpj":1,"max":2,"a":3,"lpjsxsj":4})",
                      R1002protocol{9, {91, 92, 93, 94}}, R1002protocol{0, {1, 2, 3, 4}});
    }
    {
        SCOPED_TRACE("GetGiftList");
        CheckEnvelope(&TGameJSON::GetGiftList, fmt::format("[{},{}]", kGiftA, kGiftB),
                      R4005protocol{9, {kOldGift}}, R4005protocol{0, {kDecodedA, kDecodedB}});
    }
}

TEST(GameJsonTest, KuangWuListFillsTheCountsInInventoryOrder) {
    const TGameJSON decoder;
    RKuangWuList rec;
    decoder.GetKuangWuList(
        R"({"ret":0,"data":{"res":[100,101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,116,117]}})",
        rec);
    EXPECT_EQ(rec.ret, 0);
    EXPECT_EQ(rec.kuang[0], 100);
    EXPECT_EQ(rec.kuang[11], 111);  // the statue count is the twelfth number
    EXPECT_EQ(rec.kuang[17], 117);

    // Counts are read by the integer rules; a short list leaves the other kinds as they were.
    RKuangWuList shortList = KuangWuFilledWith(7);
    decoder.GetKuangWuList(R"({"ret":0,"data":{"res":["25",null,2.5,true,4294967301]}})", shortList);
    EXPECT_EQ(shortList, (RKuangWuList{0, {25, 0, 2, 1, 5, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}}));
}

TEST(GameJsonTest, KuangWuListIgnoresCountsBeyondTheEighteenKinds) {
    const TGameJSON decoder;
    RKuangWuList rec;
    decoder.GetKuangWuList(
        R"({"ret":0,"data":{"res":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,1e300,21]}})", rec);
    EXPECT_EQ(rec, (RKuangWuList{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}}));
}

TEST(GameJsonTest, KuangWuListWithoutAReadableRes) {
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

TEST(GameJsonTest, GiftListDecodesEveryGiftInReplyOrder) {
    const TGameJSON decoder;
    R4005protocol rec;
    decoder.GetGiftList(GiftReply(fmt::format("[{},{},{}]", kGiftA, kGiftB, kGiftNullName)), rec);
    EXPECT_EQ(rec, (R4005protocol{0, {kDecodedA, kDecodedB, kDecodedNullName}}));

    // The list takes the reply's length, however long the caller's list was.
    decoder.GetGiftList(GiftReply(fmt::format("[{}]", kGiftB)), rec);
    EXPECT_EQ(rec, (R4005protocol{0, {kDecodedB}}));
    decoder.GetGiftList(GiftReply("[]"), rec);
    EXPECT_EQ(rec, (R4005protocol{0, {}}));
}

TEST(GameJsonTest, GiftMissingAKeyEndsTheDecodeWithWhatWasWritten) {
    const TGameJSON decoder;
    R4005protocol rec{0, {kOldGift, kOldGift, kOldGift, kOldGift}};
    const std::string szNoIsNew =
        R"({"senderid":7,"sendername":"小红","sendersex":1,"senderfigure":2,"id":8,"gifttype":3,"state":0,"type":4})";
    decoder.GetGiftList(GiftReply(fmt::format("[{},{},{}]", kGiftA, szNoIsNew, kGiftB)), rec);

    R4005protocolData partial{7, "小红", 1, 2, 8, 3, 0, 4, kOldGift.isnew};
    EXPECT_EQ(rec, (R4005protocol{1, {kDecodedA, partial, kOldGift}}));
}

TEST(GameJsonTest, GiftListNeedsAnArrayOfObjects) {
    const TGameJSON decoder;
    R4005protocol rec{0, {kOldGift}};
    decoder.GetGiftList(GiftReply(fmt::format(R"({{"0":{}}})", kGiftA)), rec);
    EXPECT_EQ(rec, (R4005protocol{1, {kOldGift}}));

    rec = R4005protocol{0, {}};
    decoder.GetGiftList(GiftReply("[5]"), rec);
    EXPECT_EQ(rec, (R4005protocol{1, {R4005protocolData{}}}));
}

TEST(GameJsonTest, P1002InfoNeedsAllFourValues) {
    const TGameJSON decoder;
    R1002protocol rec{0, {91, 92, 93, 94}};
    decoder.GetP1002Info(R"({"ret":0,"data":{"lpj":1,"max":"2","a":3.5}})", rec);
    EXPECT_EQ(rec, (R1002protocol{1, {1, 2, 4, 94}}));
}

TEST(GameJsonTest, SingleValuesOrTheirFailureValues) {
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

TEST(GameJsonTest, OneDecoderServesManyThreadsAtOnce) {
    const TGameJSON decoder;
    std::string szGifts = "[";
    for (int i = 0; i < 200; ++i) {
        szGifts += fmt::format("{}{}", i == 0 ? "" : ",", i % 2 == 0 ? kGiftA : kGiftB);
    }
    szGifts += "]";
    const std::string szReply = GiftReply(szGifts);
    R4005protocol expected;
    decoder.GetGiftList(szReply, expected);
    ASSERT_EQ(expected.data.size(), 200U);

    std::atomic<int> nWrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                R4005protocol rec;
                if (!(decoder.GetGiftList(szReply, rec) == expected) ||
                    decoder.GetName(R"({"ret":0,"data":{"username":"小明"}})") != "小明") {
                    ++nWrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(nWrong, 0);
}

}  // namespace
}  // namespace mossbell
