#pragma once

// Pieces of the periodic actions that other actions of the engine reuse.

#include <cstdint>

namespace mossbell {

class TActionRun;

// Below this satiety the character eats.
inline constexpr std::int32_t kSatietyToEat = 18000;

// The bag cleaning on the calling thread: tests the session, logs its start line, and uses up every bag
// entry (keeping the pickaxe packs while the engine says so).
void CleanBagBody(TActionRun& run);

}  // namespace mossbell
