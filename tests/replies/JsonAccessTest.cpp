/*
 * Checks how TJsonDocument parses text and how TJsonNode converts the result to integers, text,
 * booleans and arrays. Most tests walk a table of inputs and expected values, build a fresh
 * document per row and read its root through one accessor, printing the input when a row fails.
 * Mismatched types often convert to a default such as 0, whereas using an absent node as a value
 * throws TJsonReadError. The tests share no state, so each can run alone.
 */
#include "replies/JsonAccess.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace mossbell {
namespace {

// The root of a parsed text, or nullopt for no document; containers show as their JSON text.
std::optional<std::string> RootText(std::string_view szJson) {
    const TJsonDocument doc(szJson);
    const TJsonNode root = doc.Root();
    // Presence has to be tested first, because AsText throws on the absent root that unparsable
    // text leaves behind.
    return root.IsPresent() ? std::optional(root.AsText()) : std::nullopt;
}

// Parsing stops once the first value is complete, so "123abc" yields 123. Comments and trailing
// commas are tolerated, but stray words before the value or a value cut short give no document,
// reported as an absent root and not as an exception.
TEST(JsonAccessTest, ParseKeepsOnlyTheFirstCompleteValue) {
    const struct {
        std::string_view szJson;
        std::optional<std::string> expected;
    } cases[] = {
        {R"({"ret":5} trailing words)", R"({"ret":5})"},
        {R"({"ret":5}{"ret":6})", R"({"ret":5})"},
        {R"({"ret":5}{)", R"({"ret":5})"},
        {"123abc", "123"},
        {" \r\n 7", "7"},
        {"/* note */ {\"ret\":5,}", R"({"ret":5})"},
        {"[1,2,]", "[1,2]"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {R"({"ret":5)", std::nullopt},
        {"tru", std::nullopt},
        {R"(ok {"ret":0})", std::nullopt},
        {"<html>502 Bad Gateway</html>", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RootText(c.szJson), c.expected) << c.szJson;
    }
}

TEST(JsonAccessTest, MemberLookUpTellsAbsentFromNull) {
    const TJsonDocument doc(R"({"a":null,"b":{"c":[1]},"s":"text"})");
    const TJsonNode root = doc.Root();

    // A null member is present yet reads as 0 or empty text, so only IsPresent tells it from a
    // missing one.
    EXPECT_TRUE(root["a"].IsPresent());
    EXPECT_EQ(root["a"].AsInt64(), 0);
    EXPECT_EQ(root["a"].AsText(), "");
    EXPECT_FALSE(root["missing"].IsPresent());
    // A value that is not an object has no members, which is no error by itself.
    EXPECT_FALSE(root["s"]["c"].IsPresent());
    EXPECT_FALSE(root["b"]["c"]["x"].IsPresent());
    EXPECT_EQ(root["b"]["c"].AsArray().size(), 1U);
}

// Lookup fails one step later than might be expected: a key missing from a present value gives an
// absent node, and only the next lookup or read on that node throws. With the document of the
// previous test, root["s"]["c"] is merely absent, while root["s"]["c"]["d"] would throw.
TEST(JsonAccessTest, UsingNothingAsAValueFails) {
    const TJsonDocument noDocument("");
    const TJsonDocument doc(R"({"a":1})");
    const TJsonNode absent = doc.Root()["b"];

    EXPECT_THROW(noDocument.Root()["ret"], TJsonReadError);
    EXPECT_THROW(absent["c"], TJsonReadError);
    EXPECT_THROW(absent.AsInt64(), TJsonReadError);
    EXPECT_THROW(absent.AsText(), TJsonReadError);
    EXPECT_THROW(absent.AsBoolean(), TJsonReadError);
    EXPECT_THROW(absent.AsArray(), TJsonReadError);
}

// Quoted text converts only when the whole string is an integer that fits; a space, a fraction or
// too many digits gives 0 without an error. Null and containers also give 0.
TEST(JsonAccessTest, IntegerReading) {
    constexpr auto nMax = std::numeric_limits<std::int64_t>::max();
    // The minimum comes from numeric_limits because the literal 9223372036854775808 does not fit a
    // signed 64-bit integer, even with a minus in front.
    constexpr auto nMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::string_view szJson;
        std::int64_t nExpected;
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        // Fractions round to the nearest integer, halves to the even neighbour.
        {"0.5", 0},
        {"1.5", 2},
        {"2.5", 2},
        {"-2.5", -2},
        {"-0.5", 0},
        {"2.6", 3},
        {"-2.6", -3},
        {"1e2", 100},
        {"true", 1},
        {"false", 0},
        {R"("25")", 25},
        {R"("-25")", -25},
        {R"("007")", 7},
        {R"("ok")", 0},
        {R"("1.5")", 0},
        {R"("")", 0},
        {R"(" 7")", 0},
        {R"("7 ")", 0},
        {R"("99999999999999999999")", 0},
        {"null", 0},
        {"{}", 0},
        {R"({"a":1})", 0},
        {"[5]", 0},
        {"9223372036854775807", nMax},
        {"-9223372036854775808", nMin},
        {"-9223372036854775808.0", nMin},
        {"9223372036854774784.0", 9223372036854774784},  // the largest double below 2^63
        // Unsigned values keep their low 64 bits.
        {"9223372036854775808", nMin},
        {"18446744073709551615", -1},
    };
    for (const auto& c : cases) {
        const TJsonDocument doc(c.szJson);
        EXPECT_EQ(doc.Root().AsInt64(), c.nExpected) << c.szJson;
    }
}

TEST(JsonAccessTest, NumbersBeyondSixtyFourBitsFailInsteadOfWrapping) {
    // Spelling matters at 2^63: with ".0" the number is a double and out of range, while the plain
    // integer above is held unsigned and wraps. The last input, -2^63 - 2048, is the nearest
    // double below the minimum.
    for (const std::string_view szJson : {"1e300", "-1e300", "1e400", "-1e400", "9223372036854775808.0",
                                          "18446744073709551616", "-9223372036854777856.0"}) {
        const TJsonDocument doc(szJson);
        EXPECT_THROW(doc.Root().AsInt64(), TJsonReadError) << szJson;
    }
}

// Narrowing drops the high 32 bits without an error, for numbers and quoted numbers alike. For
// example, -4294967297 is -2^32 - 1, which leaves -1.
TEST(JsonAccessTest, Int32KeepsTheLowBits) {
    const struct {
        std::string_view szJson;
        std::int32_t nExpected;
    } cases[] = {
        {"4294967301", 5},  // 2^32 + 5
        {R"("4294967301")", 5},
        {"4294967295", -1},
        {"2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-4294967297", -1},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
    };
    for (const auto& c : cases) {
        const TJsonDocument doc(c.szJson);
        EXPECT_EQ(doc.Root().AsInt32(), c.nExpected) << c.szJson;
    }
}

// A root string loses its quotes and has its escapes decoded, whereas strings inside a container
// keep their JSON quoting.
TEST(JsonAccessTest, TextReading) {
    const struct {
        std::string_view szJson;
        std::string_view szExpected;
    } cases[] = {
        {R"("abc")", "abc"}, {R"("小明\n")", "小明\n"},
        {R"("")", ""},       {"null", ""},
        {"15", "15"},        {"-3", "-3"},
        {"true", "true"},    {R"({"a":[1,"x"]})", R"({"a":[1,"x"]})"},
    };
    for (const auto& c : cases) {
        const TJsonDocument doc(c.szJson);
        EXPECT_EQ(doc.Root().AsText(), c.szExpected) << c.szJson;
    }
}

// Digits are the fewest that read back as the same double. Plain layout runs from 0.000001 to
// below 1e21, padded with zeros where needed, and an exponent is used outside that range.
TEST(JsonAccessTest, FractionsReadAsTextInTheirShortestForm) {
    const struct {
        std::string_view szJson;
        std::string_view szExpected;
    } cases[] = {
        {"1.5", "1.5"},
        {"-2.25", "-2.25"},
        {"1.50", "1.5"},
        {"0.1", "0.1"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"15.0", "15"},
        {"0.0", "0"},
        {"-0.0", "-0"},  // the sign stays: "-0" reads back as the same value
        {"1e2", "100"},
        {"123.456e5", "12345600"},
        {"0.000001", "0.000001"},
        {"1e-7", "1e-7"},
        {"2.5E-8", "2.5e-8"},
        {"1e20", "100000000000000000000"},
        {"1e21", "1e+21"},
        {"1e300", "1e+300"},
        {"-1.25e300", "-1.25e+300"},
        {"5e-324", "5e-324"},
        // Integers too large for 64 bits are held as doubles; the text keeps the double's shortest digits.
        {"18446744073709551616", "18446744073709552000"},
        {"9223372036854775808.0", "9223372036854776000"},
        // Beyond the double range: no JSON number is infinite, so the text is one that overflows back to it.
        {"1e400", "1e99999"},
        {"-1e400", "-1e99999"},
        // Inside containers the same rule holds, and the rest keeps its JSON form.
        {R"({"a":[1.5,-0.0,7,"x\"y"],"b":{"c":2.5e-8}})", R"({"a":[1.5,-0,7,"x\"y"],"b":{"c":2.5e-8}})"},
    };
    for (const auto& c : cases) {
        const TJsonDocument doc(c.szJson);
        EXPECT_EQ(doc.Root().AsText(), c.szExpected) << c.szJson;
    }
}

TEST(JsonAccessTest, AFractionsTextReadsBackAsTheSameNumber) {
    // The fixed seed repeats the same inputs on a rerun, so a failure can be reproduced.
    std::mt19937_64 random(20240305);
    for (int i = 0; i < 20000; ++i) {
        double d = 0;
        // Odd turns keep 52 random fraction bits under the exponent of 1.0, giving a value in [1,
        // 2), then scale it by 2^-30 to 2^69. The cast to int comes before the subtraction, which
        // would otherwise wrap in unsigned arithmetic.
        if (i % 2 == 0) {
            // Any finite double at all.
            do {
                // Random bits can also spell infinity or NaN, which JSON cannot express, so those
                // are drawn again.
                d = std::bit_cast<double>(random());
            } while (!std::isfinite(d));
        } else {
            // Full 53-bit fractions of the size replies carry, where the plain layout applies.
            d = std::ldexp(std::bit_cast<double>((random() >> 12) | 0x3FF0000000000000), int(random() % 100) - 30);
            d = random() % 2 == 0 ? d : -d;
        }
        // The reply spells the number with 17 digits, more than it needs.
        char szJson[40];
        // Seventeen significant digits identify a double exactly, so parsing recovers d itself and
        // any difference found later comes from AsText.
        const int nLength = std::snprintf(szJson, sizeof szJson, "%.16e", d);
        const std::string szText = TJsonDocument(std::string_view(szJson, std::size_t(nLength))).Root().AsText();
        // Compared bit for bit, so -0 and 0 are told apart.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(szText.c_str(), nullptr)), std::bit_cast<std::uint64_t>(d))
            << szJson << " gave " << szText;
    }
}

// Only null, false, zero of either sign and the empty string are false here. Text is not
// interpreted, so "0" and "false" are true, as are empty containers.
TEST(JsonAccessTest, BooleanReading) {
    const struct {
        std::string_view szJson;
        bool bExpected;
    } cases[] = {
        {"null", false},  {"false", false},     {"0", false}, {"0.0", false}, {"-0.0", false},
        {R"("")", false}, {"true", true},       {"1", true},  {"-1", true},   {"0.1", true},
        {R"("0")", true}, {R"("false")", true}, {"{}", true}, {"[]", true},   {"18446744073709551615", true},
    };
    for (const auto& c : cases) {
        const TJsonDocument doc(c.szJson);
        EXPECT_EQ(doc.Root().AsBoolean(), c.bExpected) << c.szJson;
    }
}

TEST(JsonAccessTest, OnlyAnArrayIsAnArray) {
    EXPECT_EQ(TJsonDocument("[1,2,3]").Root().AsArray().size(), 3U);
    // Unlike the scalar reads, AsArray has no default: even null and a string that spells an array
    // throw.
    for (const std::string_view szJson : {"{}", "null", R"("[1]")", "0"}) {
        const TJsonDocument doc(szJson);
        EXPECT_THROW(doc.Root().AsArray(), TJsonReadError) << szJson;
    }
}

}  // namespace
}  // namespace mossbell
