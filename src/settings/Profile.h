#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mossbell {

// Where one account's world lives: its options, records, logs, the remote token and the lock that keeps a
// second program off it.
struct RProfilePlaces {
    std::string szName;                  // "" for the default profile
    std::filesystem::path Folder;        // default: the executable's folder; named: <data>/mossbell/profiles/NAME
    std::filesystem::path SettingsFile;  // Folder/setting.ini
    std::filesystem::path HistoryFile;   // Folder/history.db
    std::filesystem::path LogFolder;     // default: "./Log/" as ever; named: Folder/Log/ (ends with a separator)
    std::filesystem::path TokenFile;     // Folder/remote-token
    std::filesystem::path LockFile;      // Folder/mossbell.lock
};

inline constexpr std::size_t kMaxProfileNameLength = 64;

// A profile name becomes a folder name: letters, digits, '.', '_' and '-', 1..64 of them, not starting with
// '.', so that it can never be "..", hidden, or lead out of the profiles folder.
bool IsValidProfileName(std::string_view szName);

// The user's data folder as the XDG rule has it: XDG_DATA_HOME when it is set and absolute, else
// HOME/.local/share; empty when HOME is no absolute path either. Either text may be null (unset).
std::filesystem::path UserDataFolder(const char* szXdgDataHome, const char* szHome);
// The same from the environment.
std::filesystem::path UserDataFolder();

// The places of a profile. The default profile ("") keeps the files beside the executable (ExeFolder; empty:
// the working folder) and the log folder ./Log/, where they have always been; a named profile has them all in
// DataFolder/mossbell/profiles/NAME. Throws std::invalid_argument for a name IsValidProfileName refuses.
RProfilePlaces ProfilePlaces(std::string_view szName, const std::filesystem::path& ExeFolder,
                             const std::filesystem::path& DataFolder);

// A named profile's folder is there but may not hold its files: what() is one line for the user, naming the
// folder and what to do.
class TProfileFolderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Makes a named profile's folder and every missing parent, each with mode 0700 (a folder already there keeps
// its mode). Nothing for the default profile. Throws std::filesystem::filesystem_error when it cannot be
// made, and TProfileFolderError when the folder is a symbolic link, belongs to another user or others may
// use it: its files (the token, the options, the records) would then be theirs to read or replace.
void MakeProfileFolder(const RProfilePlaces& Places);

// The lock that keeps a second program off a profile: flock(2) on the lock file, held on an open descriptor
// for as long as the object lives. The system drops it when the process ends in any way, so a crashed or
// killed program never leaves a lock behind. The holder writes its process id into the file, for whoever is
// refused to name it.
class TProfileLock {
  public:
    enum class TState {
        Held,    // this object holds the lock
        InUse,   // another open of the file holds it (HolderPid)
        Failed,  // the file could not be opened or locked (Error)
    };

    TProfileLock() = default;
    explicit TProfileLock(const std::filesystem::path& LockFile);
    ~TProfileLock();
    TProfileLock(TProfileLock&& Other) noexcept;
    TProfileLock& operator=(TProfileLock&& Other) noexcept;
    TProfileLock(const TProfileLock&) = delete;
    TProfileLock& operator=(const TProfileLock&) = delete;

    TState State() const { return F_state; }
    bool bHeld() const { return F_state == TState::Held; }
    // InUse: the process id the holder wrote, 0 when it is not known (yet).
    long HolderPid() const { return F_nHolderPid; }
    // Failed: what went wrong, with the file's name.
    const std::string& Error() const { return F_szError; }

  private:
    int F_fd = -1;
    TState F_state = TState::Failed;
    long F_nHolderPid = 0;
    std::string F_szError;
};

}  // namespace mossbell
