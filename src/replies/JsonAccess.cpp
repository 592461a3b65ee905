#include "replies/JsonAccess.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <boost/json/error.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/stream_parser.hpp>

namespace mossbell {
namespace {

// A reply with a comment or a trailing comma still carries its data; accepting them loses nothing.
boost::json::parse_options LenientOptions() {
    boost::json::parse_options options;
    options.allow_comments = true;
    options.allow_trailing_commas = true;
    return options;
}

std::optional<boost::json::value> ParseFirstValue(std::string_view szJson, boost::json::storage_ptr storage) {
    unsigned char parserStack[1024];  // keeps the parser's own bookkeeping off the heap for usual replies
    boost::json::stream_parser parser({}, LenientOptions(), parserStack);
    parser.reset(std::move(storage));
    boost::json::error_code ec;
    // write_some stops at the end of the first complete value and leaves the rest unread. A value that
    // runs to the end of the text (a bare number) is only known to be complete once we say so.
    parser.write_some(szJson.data(), szJson.size(), ec);
    if (!ec && !parser.done()) {
        parser.finish(ec);
    }
    if (ec) {
        return std::nullopt;
    }
    return parser.release();
}

std::int64_t RoundToInt64(double d) {
    // nearbyint rounds halves to the even neighbour in the default rounding mode, which this program
    // never changes.
    const double rounded = std::nearbyint(d);
    // Converting a double beyond the 64-bit range is undefined, so such a number fails the decode.
    // The test is written to reject NaN too; huge exponents parse as infinities.
    if (!(rounded >= -0x1p63 && rounded < 0x1p63)) {
        throw TJsonReadError("JSON number beyond the 64-bit integer range");
    }
    return static_cast<std::int64_t>(rounded);
}

// Only a whole decimal number counts; anything else ("ok", "1.5", " 7", too many digits) reads as 0.
std::int64_t WholeNumberIn(std::string_view szText) {
    std::int64_t nValue = 0;
    const char* const pEnd = szText.data() + szText.size();
    const auto [pStop, ec] = std::from_chars(szText.data(), pEnd, nValue);
    return ec == std::errc{} && pStop == pEnd ? nValue : 0;
}

}  // namespace

const boost::json::value& TJsonNode::Value() const {
    if (FValue == nullptr) {
        throw TJsonReadError("a required JSON value is absent");
    }
    return *FValue;
}

TJsonNode TJsonNode::operator[](std::string_view szKey) const {
    const boost::json::object* pObject = Value().if_object();
    if (pObject == nullptr) {
        return {};
    }
    const boost::json::value* pMember = pObject->if_contains(szKey);
    return pMember != nullptr ? TJsonNode(*pMember) : TJsonNode();
}

std::int64_t TJsonNode::AsInt64() const {
    const boost::json::value& value = Value();
    switch (value.kind()) {
        case boost::json::kind::int64:
            return value.get_int64();
        case boost::json::kind::uint64:
            return static_cast<std::int64_t>(value.get_uint64());  // keeps the low 64 bits
        case boost::json::kind::double_:
            return RoundToInt64(value.get_double());
        case boost::json::kind::bool_:
            return value.get_bool() ? 1 : 0;
        case boost::json::kind::string:
            return WholeNumberIn(value.get_string());
        default:  // null, objects and arrays
            return 0;
    }
}

std::string TJsonNode::AsText() const {
    const boost::json::value& value = Value();
    if (const boost::json::string* pText = value.if_string()) {
        return std::string(*pText);
    }
    if (value.is_null()) {
        return {};
    }
    return boost::json::serialize(value);
}

bool TJsonNode::AsBoolean() const {
    const boost::json::value& value = Value();
    switch (value.kind()) {
        case boost::json::kind::null:
            return false;
        case boost::json::kind::bool_:
            return value.get_bool();
        case boost::json::kind::int64:
            return value.get_int64() != 0;
        case boost::json::kind::uint64:
            return value.get_uint64() != 0;
        case boost::json::kind::double_:
            return value.get_double() != 0.0;
        case boost::json::kind::string:
            return !value.get_string().empty();
        default:  // objects and arrays
            return true;
    }
}

const boost::json::array& TJsonNode::AsArray() const {
    if (const boost::json::array* pArray = Value().if_array()) {
        return *pArray;
    }
    throw TJsonReadError("a JSON value that must be an array is not one");
}

TJsonDocument::TJsonDocument(std::string_view szJson) : FRoot(ParseFirstValue(szJson, &FArena)) {}

}  // namespace mossbell
