/*
 * Chooses the profile a window runs on, makes its folder and locks it before any window opens on
 * it. The arguments give an optional name, the name gives the places on disk, and the lock file
 * among those places is taken last. Whatever stops a start on the way becomes a TProfileRefused,
 * whose text ShowStartRefused puts before the user. A default profile that cannot be locked is let
 * through, and LockWarning words the reason.
 */
#include "ui/WindowProfile.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

namespace mossbell {

namespace {

// The value of --profile, "" when it is not given. A --profile without a value gives "", which no name is.
std::optional<std::string> ProfileArgument(int argc, const char* const* argv) {
    constexpr std::string_view kOption = "--profile";
    std::optional<std::string> szName;
    for (int i = 1; i < argc; ++i) {
        const std::string_view szArg = argv[i];
        if (szArg == kOption) {
            // The next argument is consumed as the value whatever it looks like, so "--profile
            // --x" asks for the name "--x".
            szName = i + 1 < argc ? argv[++i] : "";
        } else if (szArg.starts_with(kOption) && szArg.size() > kOption.size() && szArg[kOption.size()] == '=') {
            // With "--profile=alt" the character at index 9 is "=", and the name starts at index
            // 10. "--profiles" has an "s" there and is passed over.
            szName = std::string(szArg.substr(kOption.size() + 1));
        }
    }
    // Unset means that the option was absent. When it is repeated, the last one counts.
    return szName;
}

}  // namespace

RWindowProfile OpenWindowProfile(int argc, const char* const* argv, const std::filesystem::path& ExeFolder) {
    const std::optional<std::string> szName = ProfileArgument(argc, argv);
    if (szName && !IsValidProfileName(*szName)) {
        throw TProfileRefused("配置名称无效：只能由 1 到 64 个字母、数字、“.”、“_”或“-”组成，且不能以“.”开头。");
    }
    std::filesystem::path DataFolder;
    if (szName) {
        DataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
        // Qt gives an empty path when it cannot determine the location.
        if (DataFolder.empty()) {
            throw TProfileRefused("找不到存放配置的文件夹。");
        }
    }
    RWindowProfile Profile;
    Profile.Places = ProfilePlaces(szName.value_or(""), ExeFolder, DataFolder);
    try {
        MakeProfileFolder(Profile.Places);
    } catch (const std::filesystem::filesystem_error& e) {
        throw TProfileRefused("无法创建配置文件夹：" + Profile.Places.Folder.string() + "：" + e.code().message());
    } catch (const TProfileFolderError& e) {
        throw TProfileRefused(std::string("无法使用配置文件夹：") + e.what());
    }
    // The lock comes after the folder, which has to exist before a lock file can be made in it. It
    // moves out with Profile, so the caller must keep the result for as long as the window runs.
    Profile.Lock = TProfileLock(Profile.Places.LockFile);
    const std::string szWhich = szName ? "配置 " + *szName : std::string("默认配置");
    switch (Profile.Lock.State()) {
        case TProfileLock::TState::Held:
            break;
        case TProfileLock::TState::InUse:
            throw TProfileRefused(
                szWhich + " 已在另一个窗口中使用" +
                (Profile.Lock.HolderPid() > 0 ? "（进程 " + std::to_string(Profile.Lock.HolderPid()) + "）" : "") +
                "。请先关闭那个窗口，或用 --profile 名称 打开另一个配置。");
        case TProfileLock::TState::Failed:
            // Only a named profile insists on its lock.
            if (szName) {
                throw TProfileRefused("无法锁定" + szWhich + "：" + Profile.Lock.Error());
            }
            break;
    }
    return Profile;
}

std::string LockWarning(const RWindowProfile& Profile) {
    return Profile.Lock.bHeld() ? std::string() : "the profile is not locked: " + Profile.Lock.Error();
}

void ShowStartRefused(const std::string& szMessage, QWidget* pParent) {
    // Its own button: Qt's texts are not installed this early, and its standard button would say "OK".
    QMessageBox Box(QMessageBox::Critical, "Mossbell", QString::fromStdString(szMessage), QMessageBox::NoButton,
                    pParent);
    Box.setObjectName("StartRefused");
    Box.setDefaultButton(Box.addButton("确定", QMessageBox::AcceptRole));
    Box.exec();
}

std::optional<RBrowserStorage> BrowserStorageOf(const RProfilePlaces& Places) {
    if (Places.szName.empty()) {
        return std::nullopt;
    }
    return RBrowserStorage{Places.szName, Places.Folder};
}

}  // namespace mossbell
