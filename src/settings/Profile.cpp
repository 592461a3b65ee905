/*
 * Turns a profile's name into the places of its files, makes its folder, and holds a lock file
 * that marks the profile as in use. An empty name means the program's own folder, which is neither
 * made nor checked here. For a named profile MakeProfileFolder comes before TProfileLock, since
 * opening the lock file creates the file but not the folders above it.
 */
#include "settings/Profile.h"

#include "settings/PrivateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace mossbell {

// No separator is allowed, and a leading dot is refused, which also rules out "." and "..", so a
// valid name is exactly one folder below the profiles folder.
bool IsValidProfileName(std::string_view szName) {
    if (szName.empty() || szName.size() > kMaxProfileNameLength || szName.front() == '.') {
        return false;
    }
    for (const char c : szName) {
        const bool bAllowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                              c == '_' || c == '-';
        if (!bAllowed) {
            return false;
        }
    }
    return true;
}

// A relative path is passed over as if unset, and so is an empty one. With neither variable usable
// the result is an empty path, which the caller has to expect.
fs::path UserDataFolder(const char* szXdgDataHome, const char* szHome) {
    if (szXdgDataHome != nullptr && fs::path(szXdgDataHome).is_absolute()) {
        return szXdgDataHome;
    }
    if (szHome != nullptr && fs::path(szHome).is_absolute()) {
        return fs::path(szHome) / ".local" / "share";
    }
    return {};
}

fs::path UserDataFolder() {
    return UserDataFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

RProfilePlaces ProfilePlaces(std::string_view szName, const fs::path& ExeFolder, const fs::path& DataFolder) {
    RProfilePlaces Places;
    if (szName.empty()) {
        Places.Folder = ExeFolder;
        Places.LogFolder = "./Log/";
    } else {
        // Checked before the name becomes part of a path; a bad name throws and no places are
        // returned.
        if (!IsValidProfileName(szName)) {
            throw std::invalid_argument("not a profile name: " + std::string(szName));
        }
        Places.szName = szName;
        Places.Folder = DataFolder / "mossbell" / "profiles" / Places.szName;
        // The log file's name is appended to this text, so it ends with the separator.
        Places.LogFolder = Places.Folder / "Log" / "";
    }
    Places.SettingsFile = Places.Folder / "setting.ini";
    Places.HistoryFile = Places.Folder / "history.db";
    Places.TokenFile = Places.Folder / "remote-token";
    Places.LockFile = Places.Folder / "mossbell.lock";
    return Places;
}

namespace {

// For a folder that exists but is not acceptable; failures of the system itself are thrown as
// filesystem_error instead.
[[noreturn]] void Refuse(const fs::path& Folder, const std::string& szWhy) {
    throw TProfileFolderError(Folder.string() + ": " + szWhy);
}

}  // namespace

void MakeProfileFolder(const RProfilePlaces& Places) {
    if (Places.szName.empty()) {
        return;
    }
    // One level at a time, so that the parents made on the way are private too.
    fs::path Made;
    for (const fs::path& Part : Places.Folder) {
        Made /= Part;
        // EEXIST is the normal case for the upper levels, and those keep the mode they have. It
        // also comes back when a file or a link stands at the name, which is why the finished
        // folder is examined below.
        if (::mkdir(Made.c_str(), 0700) != 0 && errno != EEXIST) {
            throw fs::filesystem_error("cannot make the profile folder", Made,
                                       std::error_code(errno, std::generic_category()));
        }
    }
    int nError = 0;
    // Refuse does not return, so its cases need no break. Only Missing and Unreadable reach the
    // throw after the switch, where nError holds the system's number.
    switch (CheckPrivateFolder(Places.Folder, nError)) {
        case TPrivateProblem::None:
            return;
        case TPrivateProblem::Link:
            Refuse(Places.Folder, "is a symbolic link; a profile's folder must be a folder of its own");
        case TPrivateProblem::OtherOwner:
            Refuse(Places.Folder, "belongs to another user");
        case TPrivateProblem::OthersMay:
            Refuse(Places.Folder, "other users may read, write or enter it; make it private (chmod 700)");
        case TPrivateProblem::WrongKind:
            // nError is 0 for this problem, so the error is named here.
            throw fs::filesystem_error("cannot make the profile folder", Places.Folder,
                                       std::make_error_code(std::errc::not_a_directory));
        case TPrivateProblem::Missing:
        case TPrivateProblem::Unreadable:
            break;
    }
    throw fs::filesystem_error("cannot make the profile folder", Places.Folder,
                               std::error_code(nError, std::generic_category()));
}

TProfileLock::TProfileLock(const fs::path& LockFile) {
    // Close-on-exec: a program started from here must not inherit the lock and keep it after we are gone.
    F_fd = ::open(LockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (F_fd < 0) {
        F_szError = LockFile.string() + ": " + std::generic_category().message(errno);
        return;
    }
    // The lock belongs to the open descriptor, not to the file's existence: a lock file left by an
    // earlier run does not block, and the system drops the lock when its holder ends. LOCK_NB
    // makes a taken lock fail at once instead of waiting.
    if (::flock(F_fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because the calls that follow may change errno.
        const int nError = errno;
        if (nError == EWOULDBLOCK) {
            F_state = TState::InUse;
            char Text[32] = {};
            const ssize_t nRead = ::pread(F_fd, Text, sizeof Text - 1, 0);
            if (nRead > 0) {
                long nPid = 0;
                const auto [pEnd, ec] = std::from_chars(Text, Text + nRead, nPid);
                // Parsing stops at the line's end, so "4211\n" gives 4211. Text that is no
                // positive number gives 0, for a holder that is not known.
                F_nHolderPid = ec == std::errc() && nPid > 0 ? nPid : 0;
            }
        } else {
            F_szError = LockFile.string() + ": " + std::generic_category().message(nError);
        }
        ::close(F_fd);
        F_fd = -1;
        return;
    }
    F_state = TState::Held;
    // What is written is only told to whoever is refused; the lock holds without it.
    const std::string szPid = std::to_string(::getpid()) + "\n";
    // Emptied only once the lock is held, since truncating at the open would wipe the holder's
    // number. Without it, "678\n" written over "12345\n" would leave "5\n" behind.
    if (::ftruncate(F_fd, 0) == 0) {
        [[maybe_unused]] const ssize_t nWritten = ::pwrite(F_fd, szPid.data(), szPid.size(), 0);
    }
}

// Closing the descriptor gives up the lock; the file itself stays.
TProfileLock::~TProfileLock() {
    if (F_fd >= 0) {
        ::close(F_fd);
    }
}

// The source is left with -1 and Failed, so its destructor closes nothing and the lock has one
// owner.
TProfileLock::TProfileLock(TProfileLock&& Other) noexcept
    : F_fd(std::exchange(Other.F_fd, -1)),
      F_state(std::exchange(Other.F_state, TState::Failed)),
      F_nHolderPid(Other.F_nHolderPid),
      F_szError(std::move(Other.F_szError)) {}

TProfileLock& TProfileLock::operator=(TProfileLock&& Other) noexcept {
    // Assigning to itself would otherwise close the descriptor and lose the lock. A lock already
    // held here is given up before the other is taken over.
    if (this != &Other) {
        if (F_fd >= 0) {
            ::close(F_fd);
        }
        F_fd = std::exchange(Other.F_fd, -1);
        F_state = std::exchange(Other.F_state, TState::Failed);
        F_nHolderPid = Other.F_nHolderPid;
        F_szError = std::move(Other.F_szError);
    }
    return *this;
}

}  // namespace mossbell
