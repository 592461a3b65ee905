#pragma once

// Game time, behind a seam: the simulator runs it faster than real time, tests move it by hand.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace mossbell::sim {

// Milliseconds of game time since the world began.
class TSimClock {
  public:
    virtual ~TSimClock() = default;
    virtual std::int64_t NowMs() const = 0;
};

// Real time since construction, sped up: `speed` game milliseconds pass in one real millisecond.
class TScaledSteadyClock final : public TSimClock {
  public:
    // speed must be a positive finite number; throws std::invalid_argument otherwise.
    explicit TScaledSteadyClock(double speed);
    std::int64_t NowMs() const override;

  private:
    const std::chrono::steady_clock::time_point F_start;
    const double F_speed;
};

// A clock that moves only when told.
class TManualSimClock final : public TSimClock {
  public:
    explicit TManualSimClock(std::int64_t nStartMs = 0) : F_ms(nStartMs) {}

    std::int64_t NowMs() const override { return F_ms.load(); }
    void Advance(std::chrono::milliseconds d) { F_ms += d.count(); }
    void Set(std::int64_t nMs) { F_ms = nMs; }

  private:
    std::atomic<std::int64_t> F_ms;
};

}  // namespace mossbell::sim
