#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace mossbell {

// Time as the mining commands and the mining wait see it, behind a seam so that tests can move it by hand.
class TTickClock {
  public:
    virtual ~TTickClock() = default;
    // Milliseconds since the machine started, as the game's "time" fields show them: 32 bits, wrapping.
    virtual std::uint32_t TickCount() const = 0;
    // The same clock without the wrap, for waits that must stay right across it.
    virtual std::uint64_t MonotonicMs() const = 0;
    // Waits on Wake, with Lock held, until MonotonicMs() reaches nUntilMs or Wake is notified; it may also end
    // early, so the caller looks again. This clock sleeps for the time left.
    virtual void WaitUntil(std::condition_variable& Wake, std::unique_lock<std::mutex>& Lock,
                           std::uint64_t nUntilMs) const;
};

// The machine's clock (CLOCK_BOOTTIME: it counts from boot and goes on through suspend).
class TSystemTickClock final : public TTickClock {
  public:
    std::uint32_t TickCount() const override { return static_cast<std::uint32_t>(MonotonicMs()); }
    std::uint64_t MonotonicMs() const override;
};

// The text of every "time" field of the mining commands: the tick counter in decimal and a fixed fraction.
std::string TickText(const TTickClock& Clock);

}  // namespace mossbell
