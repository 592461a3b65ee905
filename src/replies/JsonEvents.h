#pragma once

// What a decoder that reads the parser's events shares with the document of JsonAccess.h: the parse
// options, the first-value rule, the parser's limits and the conversions of single values. A decoder
// built on these reads a reply exactly as the document does without building the tree. Only the
// replies' own sources include this header: it brings in the parser's implementation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/string.hpp>
#include <boost/json/string_view.hpp>

namespace mossbell {

// Lenient: a reply with a comment or a trailing comma still carries its data. The depth limit stays the
// library's default, so a hostile reply cannot nest deeper than the parser's bounded stack.
boost::json::parse_options ReplyParseOptions();

// The sizes past which the parser gives up, the same for every handler so that every reader fails on
// the same texts.
struct TReplyParserLimits {
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();
};

// Runs the parser over the reply. Only the first complete JSON value counts: write_some stops at its end
// and leaves the rest unread. A value that runs to the end of the text (a bare number) is only known to
// be complete once we say so. False when the text does not begin with a complete value.
template <class THandler>
bool ParseFirstValue(boost::json::basic_parser<THandler>& parser, std::string_view szJson) {
    boost::json::error_code ec;
    parser.write_some(true, szJson.data(), szJson.size(), ec);
    if (!ec && !parser.done()) {
        parser.write_some(false, nullptr, 0, ec);
    }
    return !ec && parser.done();
}

// A number's characters, gathered over the parts in which the parser may hand them. The library's fast
// reading of a fraction can miss the nearest double by a unit in the last place ("-1.25e300"); the
// fraction is read again from its characters, correctly rounded.
class TNumberText {
  public:
    // A number cut by the end of the written text arrives in parts.
    void Part(boost::json::string_view s) { F_szText.append(s.data(), s.size()); }
    // The number ended as an integer: its parts are of no more use.
    void Clear() { F_szText.clear(); }
    // The number ended as a fraction, `szLast` its last characters: the double they spell, correctly
    // rounded; out of range (1e400, 1e-400) the library's infinity or zero stands.
    double Fraction(double dParsed, boost::json::string_view szLast);

  private:
    std::string F_szText;
};

// A number as an integer: rounded to the nearest, halves to the even neighbour; nothing beyond the
// 64-bit range (NaN and infinities included), since converting such a double is undefined.
std::optional<std::int64_t> IntegerOfNumber(double d);

// A string as an integer: only a whole decimal number counts; anything else ("ok", "1.5", " 7", too many
// digits) reads as 0.
std::int64_t IntegerOfText(std::string_view szText);

}  // namespace mossbell
