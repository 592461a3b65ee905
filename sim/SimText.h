#pragma once

// Small text helpers of the simulator's pages and logs.

#include <string>
#include <string_view>

namespace mossbell::sim {

// Text safe to place in HTML element content and in quoted attribute values.
std::string HtmlEscape(std::string_view szText);

bool IsValidUtf8(std::string_view szText);

// Text that may go into a JSON document as it stands: valid UTF-8 is kept, anything else is shown
// percent-encoded, so that a garbage request cannot spoil the request log.
std::string PrintableText(std::string_view szText);

// Percent-decoding of one form name or value ("+" is a blank).
std::string FormDecode(std::string_view szText);
// Percent-encoding of a URL used as one query value.
std::string QueryEncode(std::string_view szText);

}  // namespace mossbell::sim
