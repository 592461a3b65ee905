/*
 * Runs one table of JSON texts through the four static readers of TLeJsonBase, so that each text
 * is checked as status, boolean, integer and info alike.
 */
#include "replies/LeJsonBase.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace mossbell {
namespace {

// The failure values are -3 for both integers, false and an empty string. A null is not a failure
// for the data, which then reads 0. 4294967298 is 2^32 + 2, and its low 32 bits give the status 2.
TEST(LeJsonBaseTest, ReadsTheGenericEnvelopeOrGivesTheFailureValues) {
    const struct {
        std::string_view szJson;
        std::int32_t nStatus;
        bool bStatus;
        std::int32_t nData;
        std::string szInfo;
    } cases[] = {
        {R"({"status":1,"data":42,"info":"好"})", 1, true, 42, "好"},
        {R"({"status":0,"data":"7","info":15})", 0, false, 7, "15"},
        {R"({"status":true,"info":null})", 1, true, -3, ""},
        {R"({"status":"ok","data":null})", 0, true, 0, ""},
        {R"({"status":4294967298,"data":-1} trailing)", 2, true, -1, ""},
        // A status too large to read as an integer is still true as a boolean.
        {R"({"status":1e300})", -3, true, -3, ""},
        {R"({"data":5})", -3, false, 5, ""},
        {"", -3, false, -3, ""},
        {"not json", -3, false, -3, ""},
        {R"([{"status":1}])", -3, false, -3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szJson);
        EXPECT_EQ(TLeJsonBase::GetStatus(c.szJson), c.nStatus);
        EXPECT_EQ(TLeJsonBase::GetBoolean(c.szJson), c.bStatus);
        EXPECT_EQ(TLeJsonBase::GetInteger(c.szJson), c.nData);
        EXPECT_EQ(TLeJsonBase::GetInfo(c.szJson), c.szInfo);
    }
}

}  // namespace
}  // namespace mossbell
