#pragma once

#include "engine/TickCounter.h"

#include <atomic>
#include <cstdint>

namespace mossbell::test {

// A tick clock that moves only when the test says so.
class ManualTickClock final : public TTickClock {
  public:
    explicit ManualTickClock(std::uint64_t nStartMs = 1'000'000) : F_ms(nStartMs) {}

    std::uint32_t TickCount() const override { return static_cast<std::uint32_t>(F_ms.load()); }
    std::uint64_t MonotonicMs() const override { return F_ms.load(); }

    void Advance(std::uint64_t nMs) { F_ms += nMs; }
    void Set(std::uint64_t nMs) { F_ms = nMs; }

  private:
    std::atomic<std::uint64_t> F_ms;
};

}  // namespace mossbell::test
