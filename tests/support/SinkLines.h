/*
 * Collects log lines under a mutex, so that threads can write through the sink while a test reads
 * copies.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mossbell::test {

// The lines a log sink was given, from whichever thread they come.
class SinkLines {
  public:
    // The function captures this, so the object must outlive every copy of it.
    std::function<void(const std::string&)> Sink() {
        return [this](const std::string& szLine) {
            std::lock_guard Lock(F_mutex);
            F_lines.push_back(szLine);
        };
    }
    std::vector<std::string> Lines() const {
        std::lock_guard Lock(F_mutex);
        return F_lines;
    }
    std::size_t Containing(const std::string& szPart) const {
        std::size_t n = 0;
        // Lines() takes the non-recursive mutex itself, so it must not be held here.
        for (const std::string& szLine : Lines()) {
            n += szLine.find(szPart) != std::string::npos ? 1 : 0;
        }
        return n;
    }

  private:
    mutable std::mutex F_mutex;
    std::vector<std::string> F_lines;
};

}  // namespace mossbell::test
