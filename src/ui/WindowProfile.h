#pragma once

#include "settings/Profile.h"
#include "ui/WebbrowserFrm.h"

#include <optional>
#include <stdexcept>
#include <string>

class QWidget;

namespace mossbell {

// The window could not take its profile; what() is the message for the user.
class TProfileRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The profile a window runs on, held for the window's life.
struct RWindowProfile {
    RProfilePlaces Places;
    // Held, or Failed for a default profile whose folder takes no lock file.
    TProfileLock Lock;
};

// The profile that the program's arguments choose with --profile NAME or --profile=NAME; without it, the
// default profile. A named one lies under Qt's data folder for the user (QStandardPaths); its folder is made
// on first use. Unlike the command-line runner, a window locks the default profile too: two windows on one
// profile would save over each other's options and log in over each other's browser storage. Throws
// TProfileRefused for a bad name, a folder that cannot be made, and a profile in use by another program.
// A default profile whose folder takes no lock file (a read-only installation) goes on unlocked, as it
// always ran; LockWarning then says why. ExeFolder is where the default profile's files lie: the executable's.
RWindowProfile OpenWindowProfile(int argc, const char* const* argv,
                                 const std::filesystem::path& ExeFolder = ExeDirectory());

// For a lock that failed: the line to tell on stderr. Empty when the lock is held.
std::string LockWarning(const RWindowProfile& Profile);

// Tells the user why the window does not start (a TProfileRefused's what()), in a box with one button, "确定",
// and waits until it is answered. The application must exist.
void ShowStartRefused(const std::string& szMessage, QWidget* pParent = nullptr);

// A named profile's own browser storage, in its folder; unset for the default profile.
std::optional<RBrowserStorage> BrowserStorageOf(const RProfilePlaces& Places);

}  // namespace mossbell
