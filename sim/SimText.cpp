/*
 * Helpers for text that goes into pages, JSON and URLs or comes out of forms; the encoding work is
 * left to Boost.JSON and httplib.
 */
#include "sim/SimText.h"

#include <httplib.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace mossbell::sim {

std::string HtmlEscape(std::string_view szText) {
    std::string out;
    out.reserve(szText.size());
    // One pass over the input, so the '&' of an inserted entity is not escaped again: "<&" becomes
    // "&lt;&amp;".
    for (const char c : szText) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view szText) {
    // The JSON parser checks the encoding of every string it reads; the serializer quotes the text
    // without looking at its bytes.
    boost::json::error_code ec;
    boost::json::parse(boost::json::serialize(boost::json::string(szText)), ec);
    return !ec;
}

std::string PrintableText(std::string_view szText) {
    // Text that is not UTF-8 comes back percent-encoded, so a lone byte 0xFF reads "%FF".
    return IsValidUtf8(szText) ? std::string(szText) : QueryEncode(szText);
}

std::string FormDecode(std::string_view szText) {
    // The flag also turns '+' into a space, as form encoding requires: "a+b%21" gives "a b!".
    return httplib::detail::decode_url(std::string(szText), true);
}

std::string QueryEncode(std::string_view szText) {
    return httplib::detail::encode_query_param(std::string(szText));
}

}  // namespace mossbell::sim
