#pragma once

#include <chrono>

namespace mossbell::test {

// The calling thread's id as the kernel knows it.
int CurrentThreadId();

// Waits until the kernel reports the thread asleep (blocked on a lock or a condition), so that a test can
// tell "it waits" from "it has not got there yet" without a fixed sleep. False when the thread ended first
// or the time ran out.
bool WaitUntilAsleep(int nThreadId, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace mossbell::test
