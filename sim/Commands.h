#pragma once

// The command service's protocol: form bodies in, JSON replies out, in exactly the shapes the client reads.

#include "sim/Player.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mossbell::sim {

// The fields of a form body, in the order sent, names and values percent-decoded.
using TFormFields = std::vector<std::pair<std::string, std::string>>;

TFormFields ParseFormBody(std::string_view szBody);

// The first field of that name.
std::optional<std::string_view> Field(const TFormFields& Fields, std::string_view szName);
// The first field of that name when it is a whole decimal number within 32 bits.
std::optional<std::int32_t> IntField(const TFormFields& Fields, std::string_view szName);

bool IsKnownCommand(int nCmd);

// Runs command nCmd (one the service knows) for the player, whose time is up to date, and builds the reply.
boost::json::object RunPlayerCommand(TPlayer& Player, int nCmd, const TFormFields& Fields);

// {"ret": code, "msg": text}
boost::json::object Refusal(ESimRet ret);

}  // namespace mossbell::sim
