#pragma once

#include "net/WebClient.h"
#include "text/TextDecode.h"

#include <optional>
#include <string>
#include <string_view>

namespace mossbell {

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
