#include "threading/RunTracker.h"

namespace mossbell {

TRunTracker::~TRunTracker() {
    // The last owner may be a run's own thread, which cannot join itself; what is left is let go.
    for (auto& [id, thread] : F_threads) {
        thread.detach();
    }
}

void TRunTracker::Start(std::function<void()> body) {
    JoinFinished();
    std::lock_guard lock(F_mutex);
    // The new thread reports its end under this same lock, so it is always recorded before that.
    std::thread thread([pSelf = shared_from_this(), body = std::move(body)]() mutable {
        body();
        body = nullptr;
        pSelf->Finished(std::this_thread::get_id());
    });
    const std::thread::id id = thread.get_id();
    F_threads.emplace(id, std::move(thread));
    ++F_nInFlight;
}

void TRunTracker::SetOnFinished(std::function<void()> fnFinished) {
    std::lock_guard lock(F_mutex);
    F_pOnFinished = fnFinished ? std::make_shared<const std::function<void()>>(std::move(fnFinished)) : nullptr;
}

void TRunTracker::Finished(std::thread::id id) {
    std::shared_ptr<const std::function<void()>> pOnFinished;
    {
        std::lock_guard lock(F_mutex);
        F_finished.push_back(id);
        if (--F_nInFlight == 0) {
            F_idle.notify_all();
        }
        pOnFinished = F_pOnFinished;
    }
    if (pOnFinished) {
        (*pOnFinished)();  // outside the lock: whoever it wakes may look at the count at once
    }
}

std::vector<std::thread> TRunTracker::TakeFinished() {
    std::lock_guard lock(F_mutex);
    std::vector<std::thread> Threads;
    Threads.reserve(F_finished.size());
    for (const std::thread::id id : F_finished) {
        if (auto it = F_threads.find(id); it != F_threads.end()) {
            Threads.push_back(std::move(it->second));
            F_threads.erase(it);
        }
    }
    F_finished.clear();
    return Threads;
}

void TRunTracker::JoinFinished() {
    for (std::thread& thread : TakeFinished()) {
        thread.join();
    }
}

std::size_t TRunTracker::InFlight() const {
    std::lock_guard lock(F_mutex);
    return F_nInFlight;
}

bool TRunTracker::WaitIdle(std::chrono::steady_clock::duration timeout) {
    {
        std::unique_lock lock(F_mutex);
        if (!F_idle.wait_for(lock, timeout, [&] { return F_nInFlight == 0; })) {
            return false;
        }
    }
    JoinFinished();
    return true;
}

}  // namespace mossbell
