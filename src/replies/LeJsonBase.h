#pragma once

// Readers of the generic envelope {"status": ..., "data": ..., "info": ...}. Class-level, no state;
// each turns any reply it cannot read into its fixed failure value.

#include <cstdint>
#include <string>
#include <string_view>

namespace mossbell {

class TLeJsonBase {
  public:
    static std::int32_t GetStatus(std::string_view szJson);   // "status" as integer; -3 on failure
    static bool GetBoolean(std::string_view szJson);          // "status" as boolean; false on failure
    static std::int32_t GetInteger(std::string_view szJson);  // "data" as integer; -3 on failure
    static std::string GetInfo(std::string_view szJson);      // "info" as text; "" on failure
};

}  // namespace mossbell
