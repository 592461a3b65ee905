#pragma once

// What nearly every test reads: GoogleTest and the standard library's common headers. Parsed once, as the
// precompiled header of the test programs (tests/CMakeLists.txt); a test still includes what it uses.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
