/*
 * Sends each GET or POST through a new client and decodes the reply, handing back a
 * std::exception's message as if it were one.
 */
#include "net/LeActionBase.h"

namespace mossbell {

TLeActionBase::TLeActionBase(bool IsUTF8) : Encoding(IsUTF8 ? TEncoding::Utf8 : TEncoding::SystemAnsi) {}

TLeActionBase::~TLeActionBase() = default;

std::string TLeActionBase::DoPost(const TMultiPartForm& MultiPartFormDataStream, const std::string& InterFaceUrl,
                                  std::optional<TEncoding> Encode) {
    try {
        auto client = CreateWebClient(true);
        client->SetHandleRedirects(true);
        // Post throws from status 400 up, so an error page's body is dropped and its status line
        // returned.
        return DecodeText(client->Post(InterFaceUrl, MultiPartFormDataStream), Encode.value_or(Encoding));
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string TLeActionBase::DoGet(const std::string& InterFaceUrl, std::optional<TEncoding> Encode) {
    try {
        auto client = CreateWebClient(true);
        client->SetHandleRedirects(true);
        // Encode applies to this call only; without it the current Encoding decides.
        return DecodeText(client->Get(InterFaceUrl), Encode.value_or(Encoding));
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace mossbell
