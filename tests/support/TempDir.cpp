/*
 * Creates a randomly named folder and removes it on destruction.
 */
#include "support/TempDir.h"

#include <random>
#include <system_error>

namespace mossbell::test {

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        F_path = std::filesystem::temp_directory_path() / ("mossbell-test-" + std::to_string(rd()));
        // False means that the name is taken, so another is drawn; other errors throw.
        if (std::filesystem::create_directory(F_path)) {
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(F_path, ec);
}

}  // namespace mossbell::test
