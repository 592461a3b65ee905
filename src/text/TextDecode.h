#pragma once

#include <string>
#include <string_view>

namespace mossbell {

// How a reply body is turned into text. The system encoding of this platform is UTF-8, so both decode the
// same way; the choice is kept because callers name it.
enum class TEncoding { Utf8, SystemAnsi };

// Bytes to text in the given encoding. Malformed sequences become U+FFFD rather than failing the request.
std::string DecodeText(std::string_view szRaw, TEncoding Encode);

}  // namespace mossbell
