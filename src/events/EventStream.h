#pragma once

#include "events/PlayEvents.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace mossbell {

class TPlayEventStream;

// A listener's place in a stream; leaving it (destruction, Cancel) ends the listening. Move-only.
class TEventSubscription {
  public:
    TEventSubscription() = default;
    ~TEventSubscription();
    TEventSubscription(TEventSubscription&& Other) noexcept;
    TEventSubscription& operator=(TEventSubscription&& Other) noexcept;
    TEventSubscription(const TEventSubscription&) = delete;
    TEventSubscription& operator=(const TEventSubscription&) = delete;

    // Any thread. A publication that began before may still reach the listener once, on its own thread.
    void Cancel();

  private:
    friend class TPlayEventStream;
    struct TShared;
    TEventSubscription(std::weak_ptr<TShared> pShared, std::uint64_t nId) : F_pShared(std::move(pShared)), F_nId(nId) {}

    std::weak_ptr<TShared> F_pShared;
    std::uint64_t F_nId = 0;
};

// One stream of events, told to every listener in the order they subscribed.
//
// A listener is called on the thread that publishes the event, and the engine publishes each kind on one
// thread: RunEnded and InventoryRead on the run's own thread; SessionCaptured on the thread that gave the
// capture (the user-interface thread in the hosts); the notices on the user-interface thread. So a listener
// that hears run events must be safe on any thread and own what it uses (the record store only queues); a
// window or command-line listener hears the notices alone (NoticesOf) and is then called only on the
// user-interface thread. Listeners must not block long; they may subscribe, cancel and publish.
class TPlayEventStream {
  public:
    using TListener = std::function<void(const RPlayEvent&)>;

    TPlayEventStream();
    ~TPlayEventStream();
    TPlayEventStream(const TPlayEventStream&) = delete;
    TPlayEventStream& operator=(const TPlayEventStream&) = delete;

    // Any thread.
    [[nodiscard]] TEventSubscription Subscribe(TListener fnListener);
    void Publish(const RPlayEvent& Event) const;

  private:
    std::shared_ptr<TEventSubscription::TShared> F_pShared;
};

// A listener that hears only the notices, and hands each to fnNotice.
TPlayEventStream::TListener NoticesOf(std::function<void(const RNotice&)> fnNotice);

}  // namespace mossbell
