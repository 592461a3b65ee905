#pragma once

#include <cstddef>

namespace mossbell {

// Raises the process's soft limit of open descriptors to its hard limit, where the system allows it, so that
// the game's connections, the records and the servers of the process have room. Returns the soft limit then
// in force (the largest descriptor number plus one a new descriptor may take).
std::size_t RaiseDescriptorLimit();

// The soft limit of open descriptors in force.
std::size_t DescriptorLimit();

}  // namespace mossbell
