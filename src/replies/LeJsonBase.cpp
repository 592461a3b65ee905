#include "replies/LeJsonBase.h"

#include <exception>

#include "replies/JsonAccess.h"

namespace mossbell {
namespace {

// Reads one root member with `read`, or gives `failure` when the reply has no such readable member.
// Whatever goes wrong while reading a reply, running out of memory on a huge one included, is that
// reply's failure and never the caller's exception.
template <class TResult, class TRead>
TResult ReadRootMember(std::string_view szJson, std::string_view szKey, TResult failure, TRead read) {
    try {
        const TJsonDocument doc(szJson);
        return read(doc.Root()[szKey]);
    } catch (const std::exception&) {
        return failure;
    }
}

}  // namespace

std::int32_t TLeJsonBase::GetStatus(std::string_view szJson) {
    return ReadRootMember(szJson, "status", std::int32_t{-3}, [](TJsonNode status) { return status.AsInt32(); });
}

bool TLeJsonBase::GetBoolean(std::string_view szJson) {
    return ReadRootMember(szJson, "status", false, [](TJsonNode status) { return status.AsBoolean(); });
}

std::int32_t TLeJsonBase::GetInteger(std::string_view szJson) {
    return ReadRootMember(szJson, "data", std::int32_t{-3}, [](TJsonNode data) { return data.AsInt32(); });
}

std::string TLeJsonBase::GetInfo(std::string_view szJson) {
    return ReadRootMember(szJson, "info", std::string(), [](TJsonNode info) { return info.AsText(); });
}

}  // namespace mossbell
