#pragma once

#include <string>
#include <string_view>

namespace mossbell {

// How a reply body is turned into text. The system encoding of this platform is UTF-8, so both decode the
// same way; the choice is kept because callers name it.
enum class TEncoding { Utf8, SystemAnsi };

// Bytes to text in the given encoding. Malformed sequences become U+FFFD rather than failing the request.
std::string DecodeText(std::string_view szRaw, TEncoding Encode);

// The text with every control character (C0, DEL and C1; line breaks and escapes included) replaced by
// U+FFFD, so that text from a reply or a page can neither forge a log line nor drive a terminal.
// Malformed UTF-8 is replaced as DecodeText does.
std::string WithoutControls(std::string_view szText);

// The text without the spaces and tabs at either end (a header's or a list item's surrounding blanks).
std::string_view TrimSpacesAndTabs(std::string_view szText);

}  // namespace mossbell
