#pragma once

#include "engine/WebClient.h"

#include <optional>
#include <string>
#include <string_view>

namespace mossbell {

// How a reply body is turned into text. The system encoding of this platform is UTF-8, so both decode the
// same way; the choice is kept because callers name it.
enum class TEncoding { Utf8, SystemAnsi };

// Bytes to text in the given encoding. Malformed sequences become U+FFFD rather than failing the request.
std::string DecodeText(std::string_view szRaw, TEncoding Encode);

// Base of the action engine: a text encoding and two general request helpers.
class TLeActionBase {
public:
    explicit TLeActionBase(bool IsUTF8);
    virtual ~TLeActionBase();

    // Each returns the reply text, or the failure's message text (which cannot be told from a reply by its form).
    std::string DoPost(const TMultiPartForm& MultiPartFormDataStream, const std::string& InterFaceUrl,
                       std::optional<TEncoding> Encode = std::nullopt);
    std::string DoGet(const std::string& InterFaceUrl, std::optional<TEncoding> Encode = std::nullopt);

    TEncoding Encoding;
};

}  // namespace mossbell
