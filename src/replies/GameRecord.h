#pragma once

// The records that the game replies decode into. Each begins with the service's result code `ret`
// (0 = success) and owns its texts and lists, so it can be copied freely between threads.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mossbell {

// Mineral inventory, reply of command 1005. Positions 0..17 hold copper, tin, iron, silver, gold,
// diamond, titan, ruby, purple gem, green gem, yellow gem, statue, red soul, jade soul, light soul,
// shadow soul and two unidentified kinds.
struct RKuangWuList {
    std::int32_t ret = 0;
    std::array<std::int32_t, 18> kuang{};

    bool operator==(const RKuangWuList&) const = default;
};

struct R1002protocolData {
    std::int32_t lpj = 0, max = 0, a = 0, lpjsxsj = 0;

    bool operator==(const R1002protocolData&) const = default;
};

// Reply of command 1002.
struct R1002protocol {
    std::int32_t ret = 0;
    R1002protocolData data;

    bool operator==(const R1002protocol&) const = default;
};

// One received gift. `ntype` comes from the key "type".
struct R4005protocolData {
    std::int32_t senderid = 0;
    std::string sendername;
    std::int32_t sendersex = 0, senderfigure = 0, id = 0, gifttype = 0, state = 0, ntype = 0, isnew = 0;

    bool operator==(const R4005protocolData&) const = default;
};

// Received gifts, reply of command 4005, in reply order.
struct R4005protocol {
    std::int32_t ret = 0;
    std::vector<R4005protocolData> data;

    bool operator==(const R4005protocol&) const = default;
};

}  // namespace mossbell
