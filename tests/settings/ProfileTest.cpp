/*
 * Checks where a profile's files live, how its folder is made or refused, and how the lock file
 * keeps a second holder out. The place tests only compare computed paths, while the folder tests
 * build real trees under a temporary directory and look at modes, links and the text of the thrown
 * error. For the lock, a helper process is forked that reports through one pipe and is told to end
 * through another; other tests make two lock objects in one process, or start a program that
 * outlives the lock. Tests that touch the disk use a temporary directory of their own, so none
 * depends on what another left behind.
 */
#include "settings/Profile.h"

#include "engine/GameAction.h"
#include "settings/untIniOptions.h"
#include "support/FileText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mossbell::test {
namespace {

namespace fs = std::filesystem;

TEST(ProfilePlacesTest, TheDefaultProfileKeepsTheFilesWhereTheyHaveAlwaysBeen) {
    const RProfilePlaces Places = ProfilePlaces("", "/opt/mossbell", "/home/u/.local/share");
    EXPECT_EQ(Places.szName, "");
    EXPECT_EQ(Places.Folder, "/opt/mossbell");
    EXPECT_EQ(Places.SettingsFile, "/opt/mossbell/setting.ini");
    EXPECT_EQ(Places.HistoryFile, "/opt/mossbell/history.db");
    EXPECT_EQ(Places.LogFolder.string(), kDefaultLogFolder);
    EXPECT_EQ(Places.TokenFile, "/opt/mossbell/remote-token");
    EXPECT_EQ(Places.LockFile, "/opt/mossbell/mossbell.lock");
    // The same options file as ever.
    EXPECT_EQ(ProfilePlaces("", ExeDirectory(), "/data").SettingsFile, DefaultSettingsFile());
}

TEST(ProfilePlacesTest, ANamedProfileHasEverythingInItsOwnFolder) {
    const RProfilePlaces Places = ProfilePlaces("alice", "/opt/mossbell", "/home/u/.local/share");
    EXPECT_EQ(Places.szName, "alice");
    const fs::path Folder = "/home/u/.local/share/mossbell/profiles/alice";
    EXPECT_EQ(Places.Folder, Folder);
    EXPECT_EQ(Places.SettingsFile, Folder / "setting.ini");
    EXPECT_EQ(Places.HistoryFile, Folder / "history.db");
    // The log file's name is appended to the folder's text.
    EXPECT_EQ(Places.LogFolder.string(), Folder.string() + "/Log/");
    EXPECT_EQ(Places.TokenFile, Folder / "remote-token");
    EXPECT_EQ(Places.LockFile, Folder / "mossbell.lock");

    // The name becomes a path component, so it has to be refused before it is joined: "../alice"
    // under data/mossbell/profiles would otherwise mean data/mossbell/alice, outside the profiles
    // folder.
    EXPECT_THROW(ProfilePlaces("../alice", "/opt/mossbell", "/data"), std::invalid_argument);
}

TEST(ProfilePlacesTest, TheDataFolderFollowsTheXdgRule) {
    struct RCase {
        const char* szXdg;
        const char* szHome;
        const char* szExpected;
    };
    // An absolute first value wins even when there is no home. An unset, empty or relative one
    // falls back to .local/share below the home, and if the home is missing or relative too, the
    // result is the empty path.
    for (const RCase& Case : {
             RCase{"/xdg/data", "/home/u", "/xdg/data"},
             RCase{nullptr, "/home/u", "/home/u/.local/share"},
             RCase{"", "/home/u", "/home/u/.local/share"},
             RCase{"relative/data", "/home/u", "/home/u/.local/share"},
             RCase{"/xdg/data", nullptr, "/xdg/data"},
             RCase{nullptr, nullptr, ""},
             RCase{nullptr, "relative-home", ""},
         }) {
        // Unset and empty are different cases here, so a null is printed as "(unset)" to tell the
        // two apart in a failure.
        EXPECT_EQ(UserDataFolder(Case.szXdg, Case.szHome), fs::path(Case.szExpected))
            << (Case.szXdg ? Case.szXdg : "(unset)") << " / " << (Case.szHome ? Case.szHome : "(unset)");
    }
}

TEST(ProfilePlacesTest, OnlyPlainNamesAreProfileNames) {
    // 64 characters is the longest name accepted and 65 the first length refused, so this string
    // and sz65 below pin the limit from both sides.
    const std::string sz64(64, 'a');
    for (const std::string_view szName :
         std::vector<std::string_view>{"a", "alice", "Alice-2_b.c", "a..b", "-x", "0", sz64}) {
        EXPECT_TRUE(IsValidProfileName(szName)) << szName;
    }
    const std::string sz65(65, 'a');
    // The view of "a\0b" is given its length, 3. Built from the bare literal it would stop at the
    // zero byte and be "a", which is a valid name.
    for (const std::string_view szName :
         {std::string_view(""), std::string_view("."), std::string_view(".."), std::string_view(".hidden"),
          std::string_view("a/b"), std::string_view("../x"), std::string_view("/abs"), std::string_view("a\\b"),
          std::string_view("a b"), std::string_view("a\nb"), std::string_view("a\0b", 3), std::string_view("ä"),
          std::string_view("a:b"), std::string_view(sz65)}) {
        EXPECT_FALSE(IsValidProfileName(szName)) << szName;
    }
}

TEST(ProfileFolderTest, ANamedProfilesFolderIsMadeWithItsParentsPrivate) {
    TempDir Dir;
    // Set to something other than 0700, so that the check at the end can tell a folder left alone
    // from one that was tightened on the way.
    fs::permissions(Dir.path(), fs::perms(0755));
    const RProfilePlaces Places = ProfilePlaces("alice", "", Dir.path() / "data");
    MakeProfileFolder(Places);
    MakeProfileFolder(Places);  // a second time finds it there
    for (const fs::path& Folder :
         {Dir.path() / "data", Dir.path() / "data/mossbell", Dir.path() / "data/mossbell/profiles", Places.Folder}) {
        struct stat st {};
        ASSERT_EQ(::stat(Folder.c_str(), &st), 0) << Folder;
        // The mask drops the file type from st_mode and leaves the permission bits. The parents
        // made on the way must be 0700 as well, not only the last folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << Folder;
    }
    EXPECT_EQ(fs::status(Dir.path()).permissions(), fs::perms(0755)) << "a folder already there keeps its mode";

    // A file where the folder should be.
    std::ofstream(Dir.path() / "data/mossbell/profiles/bob") << "x";
    EXPECT_THROW(MakeProfileFolder(ProfilePlaces("bob", "", Dir.path() / "data")), fs::filesystem_error);
    // The default profile's folder is the executable's; it is never made.
    EXPECT_NO_THROW(MakeProfileFolder(ProfilePlaces("", Dir.path() / "nowhere", Dir.path())));
    EXPECT_FALSE(fs::exists(Dir.path() / "nowhere"));
}

// A profile's folder holds its token, options and records: one that others may reach is refused, as the
// token file is, and left as it is.
TEST(ProfileFolderTest, AFolderOthersMayUseOrALinkIsRefusedAndLeftAsItIs) {
    TempDir Dir;
    const fs::path Profiles = Dir.path() / "data/mossbell/profiles";
    // The parents exist beforehand, so each case has only the profile's own folder to prepare, and
    // that folder alone decides the outcome.
    fs::create_directories(Profiles);
    const fs::path Open = Dir.path() / "open";  // world-writable, as /tmp
    fs::create_directory(Open);
    fs::permissions(Open, fs::perms(01777));
    const struct {
        const char* szName;
        std::function<void(const fs::path&)> Prepare;
        const char* szSays;
    } Cases[] = {
        {"a link to a world-writable folder", [&](const fs::path& F) { fs::create_directory_symlink(Open, F); },
         "is a symbolic link"},
        {"a link to a private folder",
         [&](const fs::path& F) {
             // The target is one that would be accepted if it stood there itself: owned by the
             // user, mode 0700. The case therefore shows that being a link is enough for a
             // refusal.
             fs::create_directory(Dir.path() / "private");
             fs::permissions(Dir.path() / "private", fs::perms(0700));
             fs::create_directory_symlink(Dir.path() / "private", F);
         },
         "is a symbolic link"},
        {"others may enter it",
         [](const fs::path& F) {
             fs::create_directory(F);
             fs::permissions(F, fs::perms(0755));
         },
         "chmod 700"},
        {"its group may write it",
         [](const fs::path& F) {
             fs::create_directory(F);
             fs::permissions(F, fs::perms(0770));
         },
         "chmod 700"},
        {"another user's",
         [](const fs::path& F) {
             fs::create_directory(F);
             fs::permissions(F, fs::perms(0700));
             // A group of -1 leaves the group as it is, so only the owner changes and the mode
             // stays a private 0700. A failing ASSERT_EQ returns from this lambda only, not from
             // the test.
             ASSERT_EQ(::chown(F.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)), 0);
         },
         "belongs to another user"},
    };
    int n = 0;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        if (std::string_view(Case.szName) == "another user's" && ::geteuid() != 0) {
            continue;  // only root may give a folder away
        }
        // Each case that runs gets a fresh name, p1, p2 and so on, under the same parents, so no
        // case meets the folder or link of the one before.
        const std::string szName = "p" + std::to_string(++n);
        const RProfilePlaces Places = ProfilePlaces(szName, "", Dir.path() / "data");
        Case.Prepare(Places.Folder);
        // symlink_status describes the link itself and does not follow it. With status, a link
        // replaced by a real folder would look unchanged.
        const auto Before = fs::symlink_status(Places.Folder);
        try {
            MakeProfileFolder(Places);
            // Reached only if nothing was thrown. An exception of another type is not caught below
            // and fails the test as well.
            ADD_FAILURE() << "used";
        } catch (const TProfileFolderError& e) {
            const std::string szWhat = e.what();
            // Position 0 means that the message begins with the folder's path, not merely that it
            // mentions it.
            EXPECT_EQ(szWhat.find(Places.Folder.string()), 0u) << szWhat;
            EXPECT_NE(szWhat.find(Case.szSays), std::string::npos) << szWhat;
        }
        EXPECT_EQ(fs::symlink_status(Places.Folder).type(), Before.type());
        EXPECT_EQ(fs::symlink_status(Places.Folder).permissions(), Before.permissions());
    }
    EXPECT_TRUE(fs::is_empty(Open)) << "nothing was put into the open folder";
}

// A process that takes the lock, says so on a pipe, and waits until it is told to exit or is killed.
class LockHolder {
  public:
    // Ready carries one byte from the child, Go one byte to it. The constructor returns only after
    // the child has tried for the lock, so callers need no delay before they test it.
    explicit LockHolder(const fs::path& LockFile) {
        int Ready[2];
        int Go[2];
        if (::pipe(Ready) != 0 || ::pipe(Go) != 0) {
            throw std::runtime_error("pipe failed");
        }
        F_pid = ::fork();
        if (F_pid == 0) {
            ::close(Ready[0]);
            ::close(Go[1]);
            TProfileLock Lock(LockFile);
            const char cState = Lock.bHeld() ? 'y' : 'n';
            [[maybe_unused]] const ssize_t nWritten = ::write(Ready[1], &cState, 1);
            char c = 0;
            // Blocks until End writes a byte. It also returns at end of file, so the child does
            // not linger if the parent goes away without a word.
            [[maybe_unused]] const ssize_t nRead = ::read(Go[0], &c, 1);
            ::_exit(0);  // the lock is not released by hand: the process's end releases it
        }
        ::close(Ready[1]);
        ::close(Go[0]);
        F_go = Go[1];
        char cState = 0;
        // The parent has closed its own write end by now. If the fork failed or the child died
        // early, no writer is left, the read returns 0 and the holder counts as not holding,
        // instead of waiting for ever.
        F_bHeld = ::read(Ready[0], &cState, 1) == 1 && cState == 'y';
        ::close(Ready[0]);
    }
    ~LockHolder() {
        if (F_pid > 0) {
            Kill();
        }
        ::close(F_go);
    }

    bool bHeld() const { return F_bHeld; }
    pid_t Pid() const { return F_pid; }
    // Call either Exit or Kill, and only once: afterwards F_pid is -1, which kill and waitpid do
    // not take as one particular process.
    void Exit() { End(false); }
    void Kill() { End(true); }

  private:
    void End(bool bKill) {
        if (bKill) {
            ::kill(F_pid, SIGKILL);
        } else {
            [[maybe_unused]] const ssize_t nWritten = ::write(F_go, "x", 1);
        }
        // Waiting here makes the end of the child certain before End returns, so a caller may try
        // for the lock at once.
        int nStatus = 0;
        ::waitpid(F_pid, &nStatus, 0);
        // Tells the destructor that there is nothing left to kill; the number may soon belong to
        // another process.
        F_pid = -1;
    }

    pid_t F_pid = -1;
    int F_go = -1;
    bool F_bHeld = false;
};

TEST(ProfileLockTest, ASecondHolderIsRefusedUntilTheFirstEndsHoweverItEnds) {
    TempDir Dir;
    const fs::path LockFile = Dir.path() / "mossbell.lock";
    for (const bool bKill : {false, true}) {
        SCOPED_TRACE(bKill ? "killed" : "exited");
        {
            LockHolder Holder(LockFile);
            ASSERT_TRUE(Holder.bHeld());
            const TProfileLock Refused(LockFile);
            EXPECT_EQ(Refused.State(), TProfileLock::TState::InUse);
            EXPECT_EQ(Refused.HolderPid(), Holder.Pid()) << "the refused one can name the holder";
            bKill ? Holder.Kill() : Holder.Exit();
        }
        const TProfileLock Lock(LockFile);
        EXPECT_EQ(Lock.State(), TProfileLock::TState::Held);
        // The whole text is compared, so digits left over from an earlier, longer process id would
        // show.
        EXPECT_EQ(ReadFileText(LockFile), std::to_string(::getpid()) + "\n") << "the old holder's id is gone";
    }
}

TEST(ProfileLockTest, TheLockIsOneHolderEvenInOneProcessAndGoesWithItsObject) {
    TempDir Dir;
    const fs::path LockFile = Dir.path() / "mossbell.lock";
    auto pFirst = std::make_unique<TProfileLock>(LockFile);
    ASSERT_TRUE(pFirst->bHeld());
    // A lock that belongs to the process as a whole, as POSIX record locks do, would let this
    // second object in. What is asked for is one holder per object.
    EXPECT_EQ(TProfileLock(LockFile).State(), TProfileLock::TState::InUse);
    TProfileLock Moved = std::move(*pFirst);
    pFirst.reset();  // what was moved away no longer releases anything
    EXPECT_EQ(TProfileLock(LockFile).State(), TProfileLock::TState::InUse);
    // Assigning an empty lock over the holder must release what it held, otherwise the next line
    // would find the file still in use.
    Moved = TProfileLock();
    EXPECT_TRUE(TProfileLock(LockFile).bHeld());
}

TEST(ProfileLockTest, AProgramStartedByTheHolderDoesNotKeepTheLock) {
    TempDir Dir;
    const fs::path LockFile = Dir.path() / "mossbell.lock";
    auto pLock = std::make_unique<TProfileLock>(LockFile);
    ASSERT_TRUE(pLock->bHeld());
    // As the browser's helper processes are started: fork and exec, and they outlive the lock's owner. The
    // pipe closes when the exec has happened; before that the child is still a copy of this process.
    int Exec[2];
    // O_CLOEXEC closes the child's copy of the write end when the exec succeeds; if it fails,
    // _exit closes it. Either way the read below ends.
    ASSERT_EQ(::pipe2(Exec, O_CLOEXEC), 0);
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(Child, 0);
    ::close(Exec[1]);
    char c = 0;
    // 0 is end of file: no byte is ever sent, the closing itself is the signal.
    EXPECT_EQ(::read(Exec[0], &c, 1), 0);
    ::close(Exec[0]);
    pLock.reset();
    // The sleeping child is still alive at this point. Had it kept a copy of the lock's descriptor
    // across the exec, the file could still count as locked.
    EXPECT_TRUE(TProfileLock(LockFile).bHeld());
    ::kill(Child, SIGKILL);
    ::waitpid(Child, nullptr, 0);
}

TEST(ProfileLockTest, ALockFileThatCannotBeOpenedIsAFailureWithItsName) {
    TempDir Dir;
    // The parent folder does not exist, so the file cannot be opened or created. That must not be
    // reported as InUse, which would claim that somebody else holds the lock.
    const TProfileLock Lock(Dir.path() / "missing" / "mossbell.lock");
    EXPECT_EQ(Lock.State(), TProfileLock::TState::Failed);
    EXPECT_NE(Lock.Error().find("missing/mossbell.lock"), std::string::npos) << Lock.Error();
}

}  // namespace
}  // namespace mossbell::test
