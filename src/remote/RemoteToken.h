#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mossbell {

// The secret that every request of the status server's API carries: 32 random bytes, kept as 64 lowercase
// hex digits in a file of the profile's folder that only its owner may read and write.
inline constexpr std::size_t kRemoteTokenBytes = 32;

// The token file cannot be used; what() is one line for the user, naming the file and what to do.
class TRemoteTokenError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct RRemoteToken {
    std::string szHex;
    bool bCreated = false;  // made just now: the one time it is shown to the user
};

// Reads the token kept in File, or makes one when there is no such file (created new, mode 0600, never
// over another file). A file that is there is used only when it is a regular file of this user that nobody
// else may read or write and holds the 64 digits and nothing else (a line end may follow); anything else
// throws TRemoteTokenError and is left as it is, so that a token others may have seen is never taken, and
// a file the user did not expect is never overwritten.
RRemoteToken LoadOrCreateRemoteToken(const std::filesystem::path& File);

// Whether szGiven is szToken, in a time that does not depend on where they differ.
bool SameRemoteToken(std::string_view szGiven, std::string_view szToken);

}  // namespace mossbell
