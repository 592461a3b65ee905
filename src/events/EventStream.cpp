/*
 * Delivers events to listeners through an immutable list that is swapped under a lock. Subscribe
 * and Cancel each build a new list, while Publish takes a reference to the current one and calls
 * the listeners with the lock released. The stream owns the shared state and subscriptions refer
 * to it weakly, so either side may be destroyed first.
 */
#include "events/EventStream.h"

#include <mutex>
#include <utility>
#include <vector>

namespace mossbell {

struct TEventSubscription::TShared {
    struct REntry {
        std::uint64_t nId = 0;
        // Shared, so copying the list for a change does not copy the callable and its captured
        // state.
        std::shared_ptr<const TPlayEventStream::TListener> pListener;
    };
    std::mutex Lock;
    std::uint64_t nNextId = 1;
    // Replaced whole on every change, so that a publication walks its own copy outside the lock.
    std::shared_ptr<const std::vector<REntry>> pListeners = std::make_shared<const std::vector<REntry>>();
};

TEventSubscription::~TEventSubscription() {
    Cancel();
}

// The source is left with id 0, so its destructor cancels nothing.
TEventSubscription::TEventSubscription(TEventSubscription&& Other) noexcept
    : F_pShared(std::move(Other.F_pShared)), F_nId(std::exchange(Other.F_nId, 0)) {}

TEventSubscription& TEventSubscription::operator=(TEventSubscription&& Other) noexcept {
    if (this != &Other) {
        // The place held until now is given up first; overwriting it would leave that listener
        // subscribed with no way to cancel it.
        Cancel();
        F_pShared = std::move(Other.F_pShared);
        F_nId = std::exchange(Other.F_nId, 0);
    }
    return *this;
}

void TEventSubscription::Cancel() {
    // Empty once the stream is gone, and then there is nothing to remove. Otherwise this reference
    // keeps the mutex alive until the guard below has released it.
    const auto pShared = F_pShared.lock();
    F_pShared.reset();
    if (!pShared || F_nId == 0) {
        return;
    }
    std::lock_guard lock(pShared->Lock);
    auto pNext = std::make_shared<std::vector<TShared::REntry>>();
    for (const TShared::REntry& Entry : *pShared->pListeners) {
        if (Entry.nId != F_nId) {
            pNext->push_back(Entry);
        }
    }
    pShared->pListeners = std::move(pNext);
    F_nId = 0;
}

TPlayEventStream::TPlayEventStream() : F_pShared(std::make_shared<TEventSubscription::TShared>()) {}

TPlayEventStream::~TPlayEventStream() = default;

TEventSubscription TPlayEventStream::Subscribe(TListener fnListener) {
    std::lock_guard lock(F_pShared->Lock);
    // Ids start at 1 and are not reused, which leaves 0 free to mean no subscription.
    const std::uint64_t nId = F_pShared->nNextId++;
    auto pNext = std::make_shared<std::vector<TEventSubscription::TShared::REntry>>(*F_pShared->pListeners);
    pNext->push_back({nId, std::make_shared<const TListener>(std::move(fnListener))});
    F_pShared->pListeners = std::move(pNext);
    return TEventSubscription(F_pShared, nId);
}

void TPlayEventStream::Publish(const RPlayEvent& Event) const {
    std::shared_ptr<const std::vector<TEventSubscription::TShared::REntry>> pListeners;
    {
        std::lock_guard lock(F_pShared->Lock);
        // Holding the list keeps its listeners alive through the loop, even if one is cancelled
        // meanwhile. A listener can subscribe or cancel without deadlock, and one added during the
        // loop hears only later publications.
        pListeners = F_pShared->pListeners;
    }
    for (const auto& Entry : *pListeners) {
        // An empty std::function would throw when called, so it is passed over.
        if (*Entry.pListener) {
            (*Entry.pListener)(Event);
        }
    }
}

TPlayEventStream::TListener NoticesOf(std::function<void(const RNotice&)> fnNotice) {
    return [fnNotice = std::move(fnNotice)](const RPlayEvent& Event) {
        if (IsNotice(Event.Kind) && fnNotice) {
            fnNotice(Event.Notice);
        }
    };
}

}  // namespace mossbell
