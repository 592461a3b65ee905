#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace mossbell {

// Why a file or folder cannot be trusted with a secret (the status server's token, the session, a profile's
// files). Whoever asks tells the user what to do about it.
enum class TPrivateProblem {
    None,
    Missing,     // nothing of that name
    Link,        // a symbolic link stands at the name
    WrongKind,   // no regular file (or no folder, where a folder was asked for)
    OtherOwner,  // it belongs to another user
    OthersMay,   // its group or anybody else may read, write or enter it
    Unreadable,  // it could not be opened, examined or read: Error() says why
};

// A file that only this user may read and write, opened for reading: not through a symbolic link at its name,
// and without waiting on a pipe that someone put there. The descriptor is closed with the object.
class TPrivateFile {
  public:
    explicit TPrivateFile(const std::filesystem::path& File);
    ~TPrivateFile();
    TPrivateFile(const TPrivateFile&) = delete;
    TPrivateFile& operator=(const TPrivateFile&) = delete;

    // None when the file is a regular file of this user that nobody else may read or write.
    TPrivateProblem Problem() const { return F_problem; }
    // Unreadable: the system's reason.
    const std::string& Error() const { return F_szError; }

    // The whole file while it holds at most nMaxBytes. False when it holds more (Problem() stays None) or
    // cannot be read (Problem() then says Unreadable, Error() why).
    bool ReadAll(std::size_t nMaxBytes, std::string& szText);

  private:
    int F_fd = -1;
    TPrivateProblem F_problem = TPrivateProblem::None;
    std::string F_szError;
};

// The same for a folder: a folder (not a link to one) of this user that nobody else may read, write or enter.
// For Missing and Unreadable, nError is the system's error number.
TPrivateProblem CheckPrivateFolder(const std::filesystem::path& Folder, int& nError);

}  // namespace mossbell
