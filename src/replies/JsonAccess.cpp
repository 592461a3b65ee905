#include "replies/JsonAccess.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value_stack.hpp>

#include "replies/JsonEvents.h"

namespace mossbell {

boost::json::parse_options ReplyParseOptions() {
    boost::json::parse_options options;
    options.allow_comments = true;
    options.allow_trailing_commas = true;
    return options;
}

double TNumberText::Fraction(double dParsed, boost::json::string_view szLast) {
    F_szText.append(szLast.data(), szLast.size());
    double dExact = 0;
    const char* const pEnd = F_szText.data() + F_szText.size();
    const auto [pStop, ec] = std::from_chars(F_szText.data(), pEnd, dExact);
    F_szText.clear();
    return ec == std::errc{} && pStop == pEnd ? dExact : dParsed;
}

std::optional<std::int64_t> IntegerOfNumber(double d) {
    // nearbyint rounds halves to the even neighbour in the default rounding mode, which this program
    // never changes.
    const double rounded = std::nearbyint(d);
    // The test is written to reject NaN too; huge exponents parse as infinities.
    if (!(rounded >= -0x1p63 && rounded < 0x1p63)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

std::int64_t IntegerOfText(std::string_view szText) {
    std::int64_t nValue = 0;
    const char* const pEnd = szText.data() + szText.size();
    const auto [pStop, ec] = std::from_chars(szText.data(), pEnd, nValue);
    return ec == std::errc{} && pStop == pEnd ? nValue : 0;
}

namespace {

// Builds the tree as the library's own parser does, except for fractions, which are read correctly
// rounded (TNumberText) so that their text stays the reply's.
struct TReplyHandler : TReplyParserLimits {
    TReplyHandler(unsigned char* pStack, std::size_t nStack) : Stack({}, pStack, nStack) {}

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_object_begin(boost::json::error_code&) { return true; }
    bool on_object_end(std::size_t n, boost::json::error_code&) {
        Stack.push_object(n);
        return true;
    }
    bool on_array_begin(boost::json::error_code&) { return true; }
    bool on_array_end(std::size_t n, boost::json::error_code&) {
        Stack.push_array(n);
        return true;
    }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        Stack.push_chars(s);
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        Stack.push_key(s);
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        Stack.push_chars(s);
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        Stack.push_string(s);
        return true;
    }
    bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
        Number.Part(s);
        return true;
    }
    bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code&) {
        Number.Clear();
        Stack.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code&) {
        Number.Clear();
        Stack.push_uint64(u);
        return true;
    }
    bool on_double(double d, boost::json::string_view s, boost::json::error_code&) {
        Stack.push_double(Number.Fraction(d, s));
        return true;
    }
    bool on_bool(bool b, boost::json::error_code&) {
        Stack.push_bool(b);
        return true;
    }
    bool on_null(boost::json::error_code&) {
        Stack.push_null();
        return true;
    }
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

    boost::json::value_stack Stack;
    TNumberText Number;
};

std::optional<boost::json::value> ParseDocument(std::string_view szJson, boost::json::storage_ptr storage) {
    unsigned char parserStack[1024];  // keeps the parser's own bookkeeping off the heap for usual replies
    boost::json::basic_parser<TReplyHandler> parser(ReplyParseOptions(), parserStack, sizeof parserStack);
    parser.handler().Stack.reset(std::move(storage));
    if (!ParseFirstValue(parser, szJson)) {
        return std::nullopt;
    }
    return parser.handler().Stack.release();
}

// The shortest digits that read back as the same double, laid out as JavaScript lays out a number (so as
// the usual JSON writers do): plain digits while the decimal exponent lies in -7 < e < 21, else d.ddde±x.
// The sign of -0 is kept, since "-0" reads back as the same value. Infinity (a reply's 1e400) has no JSON
// number, so it is written as a number that overflows back to it.
void AppendNumberText(std::string& szOut, double d) {
    if (std::isnan(d)) {
        szOut += "null";
        return;
    }
    if (std::isinf(d)) {
        szOut += d < 0 ? "-1e99999" : "1e99999";
        return;
    }
    // Without a precision, to_chars gives the shortest round-trip form: "d.ddde±xx".
    char buffer[64];  // the longest form, "2.2250738585072014e-308", takes 23
    const char* const pEnd =
        std::to_chars(buffer, buffer + sizeof buffer, std::abs(d), std::chars_format::scientific).ptr;
    const std::string_view szScientific(buffer, static_cast<std::size_t>(pEnd - buffer));
    const std::size_t nE = szScientific.find('e');
    std::string szDigits;
    for (const char c : szScientific.substr(0, nE)) {
        if (c != '.') {
            szDigits += c;
        }
    }
    int nExponent = 0;
    const std::string_view szExponent = szScientific.substr(nE + 1);
    std::from_chars(szExponent.data() + (szExponent.front() == '+' ? 1 : 0), szExponent.data() + szExponent.size(),
                    nExponent);

    if (std::signbit(d)) {
        szOut += '-';
    }
    const int k = static_cast<int>(szDigits.size());
    const int n = nExponent + 1;  // where the decimal point falls, counted from the first digit
    if (k <= n && n <= 21) {
        szOut.append(szDigits).append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        szOut.append(szDigits, 0, static_cast<std::size_t>(n))
            .append(".")
            .append(szDigits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        szOut.append("0.").append(static_cast<std::size_t>(-n), '0').append(szDigits);
    } else {
        szOut += szDigits.front();
        if (k > 1) {
            szOut.append(".").append(szDigits, 1);
        }
        szOut.append(n - 1 < 0 ? "e-" : "e+").append(std::to_string(std::abs(n - 1)));
    }
}

// A value's JSON text. The library's own writer gives doubles as "1.5E0", which no reply ever spelled.
void AppendJsonText(std::string& szOut, const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::double_:
            AppendNumberText(szOut, value.get_double());
            return;
        case boost::json::kind::array: {
            szOut += '[';
            bool bFirst = true;
            for (const boost::json::value& element : value.get_array()) {
                if (!bFirst) {
                    szOut += ',';
                }
                bFirst = false;
                AppendJsonText(szOut, element);
            }
            szOut += ']';
            return;
        }
        case boost::json::kind::object: {
            szOut += '{';
            bool bFirst = true;
            for (const boost::json::key_value_pair& member : value.get_object()) {
                if (!bFirst) {
                    szOut += ',';
                }
                bFirst = false;
                szOut += boost::json::serialize(member.key());
                szOut += ':';
                AppendJsonText(szOut, member.value());
            }
            szOut += '}';
            return;
        }
        default:  // strings, integers, booleans and null as the library writes them
            szOut += boost::json::serialize(value);
            return;
    }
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
            if (const std::optional<std::int64_t> nValue = IntegerOfNumber(value.get_double())) {
                return *nValue;
            }
            throw TJsonReadError("JSON number beyond the 64-bit integer range");
        case boost::json::kind::bool_:
            return value.get_bool() ? 1 : 0;
        case boost::json::kind::string:
            return IntegerOfText(value.get_string());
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
    std::string szText;
    AppendJsonText(szText, value);
    return szText;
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

TJsonDocument::TJsonDocument(std::string_view szJson) : FRoot(ParseDocument(szJson, &FArena)) {}

}  // namespace mossbell
