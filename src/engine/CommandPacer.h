#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace mossbell {

class TTickClock;

// Game commands at a polite pace. With a cap of N a minute, a command goes out only when no span of 60 seconds
// then holds more than N commands; commands that have to wait go in the order they came, and none is dropped.
// A cap of 0 lets every command go at once, without taking a lock. Any thread.
class TCommandPacer {
  public:
    static constexpr std::uint64_t kSpanMs = 60'000;

    // Commands a minute, 0 for no cap (a negative count is taken as 0). A change reaches the commands that
    // wait now.
    void SetCap(int nPerMinute);
    int Cap() const { return F_nCap.load(std::memory_order_relaxed); }

    // Waits for the command's turn on Clock's monotonic milliseconds and counts it as sent then (true). Once
    // fnGone says the command is no longer to go, the wait ends at once with nothing counted (false) and the
    // commands behind it move up. fnGone is asked under the pacer's lock, before the first wait and after every
    // wake-up; whatever makes it true calls Wake afterwards. With no cap it is not asked at all.
    bool Acquire(const TTickClock& Clock, const std::function<bool()>& fnGone);
    // Makes every waiting command look again at fnGone, the cap and the clock.
    void Wake();
    // For the program's end: from now on no command waits. Those waiting end (false), and so does each later
    // one that would have to wait; one that may go at once still goes.
    void Close();
    bool Closed() const;
    // Commands waiting for their turn now.
    std::size_t Waiting() const;

  private:
    mutable std::mutex F_mutex;
    std::condition_variable F_changed;
    std::atomic<int> F_nCap{0};
    std::deque<std::uint64_t> F_sent;   // when the commands of the last span went, oldest first
    std::deque<std::uint64_t> F_queue;  // the tickets of the waiting commands, in the order they came
    std::uint64_t F_nNextTicket = 0;
    bool F_bClosed = false;
};

}  // namespace mossbell
