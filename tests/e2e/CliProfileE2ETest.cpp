// Profiles of the command-line runner: two accounts played side by side from one machine, each with its own
// options, records and logs, and one program at a time on a profile.

#include "SimWorldTest.h"
#include "records/RecordFile.h"
#include "support/FileText.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <httplib.h>
#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

namespace mossbell::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// The left operand is taken by copy, so the shared argument lists stay unchanged and can be used
// for several runs.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Profiles live under a data folder of the test's own (XDG_DATA_HOME, which the runners inherit).
class CliProfileE2ETest : public SimWorldTest {
  protected:
    // The variable has to be set before a runner starts, since a child gets its environment at
    // launch. A value found here is kept for TearDown.
    void SetUp() override {
        if (const char* szOld = std::getenv("XDG_DATA_HOME")) {
            F_szOldDataHome = szOld;
        }
        ::setenv("XDG_DATA_HOME", Data().c_str(), 1);
    }
    // A variable that was absent is removed again rather than set to an empty text, so later tests
    // in this process see the environment as it was.
    void TearDown() override {
        if (F_szOldDataHome) {
            ::setenv("XDG_DATA_HOME", F_szOldDataHome->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

    fs::path Data() const { return Work.path() / "data"; }
    fs::path ProfileFolder(const std::string& szName) const { return Data() / "mossbell" / "profiles" / szName; }

    int BoxesOpened(const std::string& szName) {
        const json::value state = json::parse(Http->Get("/sim/state")->body);
        for (const json::value& p : state.at("players").as_array()) {
            if (p.at("username").as_string() == szName) {
                return p.at("counters").at("boxesOpened").to_number<int>();
            }
        }
        // -1 matches no expected count, so the checks that follow fail as well instead of passing
        // by chance on 0.
        ADD_FAILURE() << "no player " << szName;
        return -1;
    }

    static std::int64_t Recorded(const fs::path& HistoryFile, const std::string& szItem) {
        std::int64_t n = 0;
        // Two days are added up because a run may cross midnight. The lambda returns the list by
        // value, so the reader is already gone while the loop runs.
        for (const RDayTotals& Day : [&] {
                 TRecordReader Reader(HistoryFile);
                 return Reader.DailyTotals(Reader.LastCharacter(), 2);
             }()) {
            const auto It = Day.Items.find(szItem);
            n += It != Day.Items.end() ? It->second : 0;
        }
        return n;
    }

    static void WriteOptions(const fs::path& File, bool bOpenAllTimers) {
        // As the program makes a profile's folder: only its owner may use it.
        fs::create_directories(File.parent_path());
        fs::permissions(File.parent_path(), fs::perms::owner_all);
        // The stream is a temporary: it closes at the end of the statement, so the file is
        // complete before a runner reads it.
        std::ofstream(File) << "[BaseSetting]\r\nOpenAllTimerOnCreate=" << (bOpenAllTimers ? 1 : 0) << "\r\n";
    }

    // A runner beside the test, its output in files of the test's folder.
    std::unique_ptr<ChildProcess> Start(const std::string& szTag, const std::vector<std::string>& Args) {
        // Runners that live at the same time need different tags, or their output files would be
        // the same.
        return std::make_unique<ChildProcess>(
            MOSSBELL_CLI, Args,
            RChildSetup{Work.path(), Work.path() / (szTag + ".err"), Work.path() / (szTag + ".out")});
    }
    std::string Err(const std::string& szTag) const { return ReadFileText(Work.path() / (szTag + ".err")); }

    TempDir Work;

  private:
    std::optional<std::string> F_szOldDataHome;
};

TEST_F(CliProfileE2ETest, TwoProfilesPlayAtOnceEachWithItsOwnOptionsRecordsAndLogs) {
    StartWorld("60");
    const std::string AliceGame = LogIn("alice");
    const std::string BobGame = LogIn("bob");
    // Alice's options switch the timers on at start, Bob's leave them off.
    WriteOptions(ProfileFolder("A") / "setting.ini", true);
    WriteOptions(ProfileFolder("B") / "setting.ini", false);

    const std::vector<std::string> Schedule = {"schedule", "--ticks", "300", "--tick-ms", "5", "--capture"};
    // Both runners are started before either is waited for, so their 300 ticks of 5 ms, about 1.5
    // s, overlap. One takes the profile as a separate argument, the other after an equals sign.
    auto pA = Start("A", std::vector<std::string>{"--profile", "A"} + Schedule + std::vector<std::string>{AliceGame});
    auto pB = Start("B", std::vector<std::string>{"--profile=B"} + Schedule + std::vector<std::string>{BobGame});
    EXPECT_EQ(pA->WaitForExit(std::chrono::seconds(60)), 0) << Err("A");
    EXPECT_EQ(pB->WaitForExit(std::chrono::seconds(60)), 0) << Err("B");

    const int nAliceBoxes = BoxesOpened("alice");
    EXPECT_GT(nAliceBoxes, 0) << "Alice's options switched the box slot on";
    EXPECT_EQ(BoxesOpened("bob"), 0) << "Bob's options left it off";
    // The world's own count is the reference: the record must equal it, not just be above zero.
    EXPECT_EQ(Recorded(ProfileFolder("A") / "history.db", "boxes_opened"), nAliceBoxes);
    EXPECT_EQ(Recorded(ProfileFolder("B") / "history.db", "boxes_opened"), 0);

    const std::string szAliceLog = LogFolderText(ProfileFolder("A") / "Log");
    const std::string szBobLog = LogFolderText(ProfileFolder("B") / "Log");
    EXPECT_NE(szAliceLog.find("角色名：alice"), std::string::npos) << szAliceLog;
    // Each log is checked for the other player's name too, as a log shared by both would pass the
    // check for its own.
    EXPECT_EQ(szAliceLog.find("角色名：bob"), std::string::npos) << szAliceLog;
    EXPECT_NE(szBobLog.find("角色名：bob"), std::string::npos) << szBobLog;
    EXPECT_EQ(szBobLog.find("角色名：alice"), std::string::npos) << szBobLog;
    EXPECT_FALSE(fs::exists(Work.path() / "Log")) << "nothing in the default profile's log folder";

    // Files named on the command line win over the profile's: these options switch Bob's timers on, and the
    // records go to the file named.
    WriteOptions(Work.path() / "on.ini", true);
    const fs::path Explicit = Work.path() / "explicit.db";
    // on.ini is a relative name, found from the runner's working folder, which is the test's.
    // Forty ticks are enough for the box slot to come due at least once.
    auto pB2 = Start("B2", {"--profile", "B", "--settings", "on.ini", "--history", Explicit.string(), "schedule",
                            "--ticks", "40", "--tick-ms", "5", "--capture", BobGame});
    EXPECT_EQ(pB2->WaitForExit(std::chrono::seconds(60)), 0) << Err("B2");
    const int nBobBoxes = BoxesOpened("bob");
    EXPECT_GT(nBobBoxes, 0);
    EXPECT_EQ(Recorded(Explicit, "boxes_opened"), nBobBoxes);
    EXPECT_EQ(Recorded(ProfileFolder("B") / "history.db", "boxes_opened"), 0);
}

TEST_F(CliProfileE2ETest, ASecondRunnerOnAProfileIsRefusedWhileTheFirstLives) {
    // 10000000 ticks of 50 ms come to 500000 s, more than five days, so the holder does not end by
    // itself during the test.
    const std::vector<std::string> Long = {"--profile", "A", "schedule", "--ticks", "10000000", "--tick-ms", "50"};
    const std::vector<std::string> Short = {"schedule", "--ticks", "1"};
    auto pHolder = Start("holder", Long);
    // It holds the lock once its id is in the lock file.
    const fs::path LockFile = ProfileFolder("A") / "mossbell.lock";
    const std::string szPid = std::to_string(pHolder->Pid());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The comparison includes the line end, so a half-written id is not taken for the whole one.
    while (ReadFileText(LockFile) != szPid + "\n" && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(ReadFileText(LockFile), szPid + "\n") << Err("holder");

    const RProcessResult Refused =
        RunProcess(MOSSBELL_CLI, std::vector<std::string>{"--profile", "A"} + Short, Work.path());
    EXPECT_EQ(Refused.nExitStatus, 1);
    EXPECT_EQ(Refused.szErr, "mossbell-cli: profile A is in use by another instance (pid " + szPid + ")\n");
    EXPECT_EQ(Refused.szOut, "");

    // Another profile, and the default one, are free meanwhile.
    EXPECT_EQ(RunProcess(MOSSBELL_CLI, std::vector<std::string>{"--profile", "B"} + Short, Work.path()).nExitStatus, 0);
    // The option --no-history keeps the default profile from leaving records outside the test's
    // folder.
    EXPECT_EQ(RunProcess(MOSSBELL_CLI, std::vector<std::string>{"--no-history"} + Short, Work.path()).nExitStatus, 0);

    // A holder that is killed leaves nothing that blocks.
    ::kill(pHolder->Pid(), SIGKILL);
    // WaitForExit gives -1 here, as the process died of a signal and has no exit status of its
    // own.
    EXPECT_EQ(pHolder->WaitForExit(std::chrono::seconds(20)), -1);
    // SIGKILL cannot be caught, so the holder had no chance to tidy up its lock file. The next run
    // must succeed all the same.
    const RProcessResult After =
        RunProcess(MOSSBELL_CLI, std::vector<std::string>{"--profile", "A"} + Short, Work.path());
    EXPECT_EQ(After.nExitStatus, 0) << After.szErr;
}

TEST_F(CliProfileE2ETest, AProfileNameThatIsNoPlainFolderNameIsAUsageError) {
    // The names cover parent steps, a leading dot, slashes and a length of 65.
    for (const std::string& szName :
         std::vector<std::string>{"..", ".hidden", "a/b", "../../etc", std::string(65, 'a')}) {
        const RProcessResult r =
            RunProcess(MOSSBELL_CLI, {"--profile=" + szName, "schedule", "--ticks", "1"}, Work.path());
        EXPECT_EQ(r.nExitStatus, 2) << szName;
        EXPECT_EQ(r.szErr.rfind("mossbell-cli: --profile", 0), 0u) << r.szErr;
        EXPECT_EQ(std::count(r.szErr.begin(), r.szErr.end(), '\n'), 1) << r.szErr;
    }
    // SetUp names the data folder in the environment but does not create it, so its absence shows
    // that the name was refused before a folder was made.
    EXPECT_FALSE(fs::exists(Data())) << "no folder was made for them";
}

}  // namespace
}  // namespace mossbell::test
