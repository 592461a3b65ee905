// The command line's records: the history table, the summary at the end of a schedule, and play that goes on
// when the records cannot.

#include "records/RecordFile.h"
#include "records/RecordStore.h"
#include "settings/Profile.h"
#include "support/FileText.h"
#include "support/Process.h"
#include "support/RecordingServer.h"
#include "support/SinkLines.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace mossbell::test {
namespace {

// Runs the real command line program as a child process against a server that notes the commands
// it gets. Each test has a fresh folder and server, so records, locks and commands never carry
// over from one test to the next.
class CliRecordsTest : public ::testing::Test {
  protected:
    // The child works in Work, so a relative "history.db" or "opts.ini" in the arguments names a
    // file there, the same one that History() gives for the records.
    RProcessResult Cli(const std::vector<std::string>& Args) { return RunProcess(MOSSBELL_CLI, Args, Work.path()); }

    // The session goes in a private file, as a player keeps it off the command line.
    std::vector<std::string> Session(std::vector<std::string> Args) const {
        const std::filesystem::path File = Work.path() / "session";
        // Written on the first call of a test and reused by later ones. Its uid, 123, is the
        // character under which the tests look up what a run recorded.
        if (!std::filesystem::exists(File)) {
            std::ofstream(File) << "service-url=" << Server.Url("/service/main.ashx")
                                << "\nreferer=http://game.test/Main.swf\nuid=123\nsid=s3ss10n\n";
            // The stream above was a temporary, closed at the end of its statement, so the content
            // is complete when access is narrowed to the owner.
            std::filesystem::permissions(File,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        Args.insert(Args.end(), {"--session-file", File.string()});
        return Args;
    }

    std::filesystem::path History() const { return Work.path() / "history.db"; }

    TempDir Work;
    RecordingServer Server;
};

// Fills the records through TRecordStore itself, so the expected table depends on known numbers
// and not on a played game.
TEST_F(CliRecordsTest, HistoryPrintsTheDaysOfAPreparedStoreAlignedOrAsCsv) {
    const auto Now = TRecordClock::now();
    {
        SinkLines Log;
        TRecordStore Store(History(), Log.Sink());
        // The three numbers after the times are commands, refusals and transport failures: 2, 1, 0
        // here, which come back as the "1,2,1,0" of yesterday's row, after its single run.
        RActionRun Run{"openbox", Now - std::chrono::hours(24), Now - std::chrono::hours(24), 2, 1, 0, {}, {}};
        Run.Add("boxes_opened", 5);
        Store.RecordRun(Run);
        RActionRun Dig{"wakuang", Now, Now, 4, 0, 1, {}, {}};
        Dig.Add("cells_dug:铜", 3);
        Store.RecordRun(Dig);
        // The records must be written, and the store closed by the end of this block, before the
        // file's bytes are taken for the comparison at the end.
        ASSERT_TRUE(Store.Flush(std::chrono::seconds(10)));
    }
    // Oldest first: Days[0] has no runs and still gets a row of zeros, Days[1] is the openbox
    // run's day and Days[2] is today with the digging.
    const std::vector<RLocalDay> Days = LastLocalDays(3, Now);
    const std::string szStored = ReadFileText(History());

    const RProcessResult Csv = Cli({"history", "--days", "3", "--csv", "--history", History().string()});
    EXPECT_EQ(Csv.nExitStatus, 0) << Csv.szErr;
    // The cells_dug column follows the fixed ones because a run recorded that item. The next test
    // digs nothing and expects a header without it.
    EXPECT_EQ(Csv.szOut,
              "day,runs,commands,refusals,transport_failures,boxes_opened,bag_entries_used,arena_won,arena_lost,"
              "arena_boxes,work_collected,work_started,gifts_accepted,cells_dug:铜\n" +
                  Days[0].szText + ",0,0,0,0,0,0,0,0,0,0,0,0,0\n" + Days[1].szText + ",1,2,1,0,5,0,0,0,0,0,0,0,0\n" +
                  Days[2].szText + ",1,4,0,1,0,0,0,0,0,0,0,0,3\n");

    // The same records as a table, with the options written the other way: --history ahead of the
    // command, and values joined by "=". Numbers are aligned to the right under their column
    // names.
    const RProcessResult Text = Cli({"--history=" + History().string(), "history", "--days=2"});
    EXPECT_EQ(Text.nExitStatus, 0) << Text.szErr;
    EXPECT_EQ(Text.szOut,
              "day         runs  commands  refusals  transport_failures  boxes_opened  bag_entries_used  arena_won  "
              "arena_lost  arena_boxes  work_collected  work_started  gifts_accepted  cells_dug:铜\n" +
                  Days[1].szText +
                  "     1         2         1                   0             5                 0          0  "
                  "         0            0               0             0               0             0\n" +
                  Days[2].szText +
                  "     1         4         0                   1             0                 0          0  "
                  "         0            0               0             0               0             3\n");
    // Asking does not change the file.
    EXPECT_EQ(ReadFileText(History()), szStored);
}

TEST_F(CliRecordsTest, HistoryShowsOneCharactersDaysTheLastThatRecordedUnlessUidNamesOne) {
    const auto Now = TRecordClock::now();
    {
        SinkLines Log;
        TRecordStore Store(History(), Log.Sink());
        // Character 7 recorded a second earlier than character 8, which makes 8 the last one.
        // Their counts differ, so the wrong character's row cannot pass for the right one.
        RActionRun Seven{"openbox", Now - std::chrono::seconds(2), Now - std::chrono::seconds(2), 2, 0, 0, {}, {}};
        Seven.Add("boxes_opened", 5);
        Seven.szUid = "7";
        Store.RecordRun(Seven);
        RActionRun Eight{"openbox", Now - std::chrono::seconds(1), Now - std::chrono::seconds(1), 1, 0, 0, {}, {}};
        Eight.Add("boxes_opened", 3);
        Eight.szUid = "8";
        Store.RecordRun(Eight);
        ASSERT_TRUE(Store.Flush(std::chrono::seconds(10)));
    }
    const std::string szToday = LastLocalDays(1, Now)[0].szText;
    const std::string szHeader =
        "day,runs,commands,refusals,transport_failures,boxes_opened,bag_entries_used,arena_won,arena_lost,"
        "arena_boxes,work_collected,work_started,gifts_accepted\n";
    // Without --uid the row is character 8's, 1 command and 3 boxes. With --uid 7 it is 2 commands
    // and 5 boxes. Mixing both would show 2 runs, 3 commands and 8 boxes.
    for (const auto& [Uid, szRow] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{}, ",1,1,0,0,3,0,0,0,0,0,0,0\n"},
             {{"--uid", "7"}, ",1,2,0,0,5,0,0,0,0,0,0,0\n"},
         }) {
        std::vector<std::string> Args = {"history", "--days", "1", "--csv", "--history", History().string()};
        Args.insert(Args.end(), Uid.begin(), Uid.end());
        const RProcessResult r = Cli(Args);
        EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
        EXPECT_EQ(r.szOut, szHeader + szToday + szRow);
    }
}

// A runner takes the lock of the place it writes: the default profile's folder (beside the executable, here a
// copy of it), or the folder of --settings or --history, so that two never mix one records file. The test
// holds the locks itself, as another runner would.
TEST_F(CliRecordsTest, ASecondRunnerOnThePlaceItWritesIsRefused) {
    const std::filesystem::path Bin = Work.path() / "bin";
    std::filesystem::create_directory(Bin);
    // The copy makes Bin the default profile's folder, so the test locks and fills that one and
    // leaves the folder of the built program alone.
    std::filesystem::copy_file(MOSSBELL_CLI, Bin / "mossbell-cli");
    const std::string szCopy = (Bin / "mossbell-cli").string();
    // The refusal names the holder of the lock, which is this test process.
    const std::string szPid = std::to_string(::getpid());
    const auto Run = [&](std::vector<std::string> Args) {
        return RunProcess(szCopy, Session(std::move(Args)), Work.path());
    };

    {
        const TProfileLock Held(Bin / "mossbell.lock");
        ASSERT_TRUE(Held.bHeld());
        const RProcessResult Refused = Run({"run", "openbox"});
        EXPECT_EQ(Refused.nExitStatus, 1);
        EXPECT_EQ(Refused.szErr,
                  "mossbell-cli: the default profile is in use by another instance (pid " + szPid + ")\n");
        EXPECT_EQ(Refused.szOut, "");
        // The refusal has to come before play: no command reached the server and no records file
        // was made.
        EXPECT_TRUE(Server.Commands().empty());
        EXPECT_FALSE(std::filesystem::exists(Bin / "history.db"));
        // Records elsewhere, or none, leave the default place alone.
        EXPECT_EQ(Run({"run", "openbox", "--history", History().string()}).nExitStatus, 0);
        EXPECT_EQ(Run({"run", "openbox", "--no-history"}).nExitStatus, 0);
    }
    // Held went out of scope with the block above, which released the lock.
    EXPECT_EQ(Run({"run", "openbox"}).nExitStatus, 0) << "free again";
    EXPECT_TRUE(std::filesystem::exists(Bin / "history.db"));

    // This folder already has a history.db from the --history run above, so the reading at the end
    // of the test finds records while the lock is held.
    const TProfileLock Held(Work.path() / "mossbell.lock");
    ASSERT_TRUE(Held.bHeld());
    // The message gives the resolved path, which differs from Work.path() where the temporary
    // folder is reached through a symbolic link.
    const std::string szRefused = "mossbell-cli: folder " + std::filesystem::canonical(Work.path()).string() +
                                  " is in use by another instance (pid " + szPid + ")\n";
    // An absolute --history, a relative --settings and a relative --history= all lead to the same
    // folder, and so to the same lock and message.
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"run", "openbox", "--history", History().string()},
          std::vector<std::string>{"run", "openbox", "--settings", "opts.ini"},
          std::vector<std::string>{"schedule", "--ticks", "1", "--history=history.db"}}) {
        const RProcessResult r = Run(Args);
        EXPECT_EQ(r.nExitStatus, 1) << Args[2];
        EXPECT_EQ(r.szErr, szRefused);
    }
    // Reading takes no lock.
    EXPECT_EQ(Cli({"history", "--history", History().string()}).nExitStatus, 0);
}

TEST_F(CliRecordsTest, HistoryOfAFileThatCannotBeReadIsExitOneWithAReason) {
    // Two kinds of failure: none.db does not exist, and junk.db exists but holds plain text.
    std::ofstream(Work.path() / "junk.db") << "this is no database file, but it is long enough to look like one....";
    for (const std::string& szFile : {(Work.path() / "none.db").string(), (Work.path() / "junk.db").string()}) {
        SCOPED_TRACE(szFile);
        const RProcessResult r = Cli({"history", "--history", szFile});
        EXPECT_EQ(r.nExitStatus, 1);
        EXPECT_EQ(r.szOut, "");
        // rfind with position 0 matches only at the very start, so this asks whether the message
        // begins with the prefix. The reason after it may vary, but must stay on one line.
        EXPECT_EQ(r.szErr.rfind("mossbell-cli: cannot read the records: ", 0), 0u) << r.szErr;
        EXPECT_EQ(std::count(r.szErr.begin(), r.szErr.end(), '\n'), 1) << r.szErr;
    }
    EXPECT_FALSE(std::filesystem::exists(Work.path() / "none.db")) << "reading creates nothing";
    // Status 2 is for arguments that make no sense, such as zero days or --history together with
    // --no-history. Status 1, as above, is for a sensible request that failed.
    EXPECT_EQ(Cli({"history", "--no-history"}).nExitStatus, 2) << "no records to read";
    EXPECT_EQ(Cli({"history", "--days", "0"}).nExitStatus, 2);
    EXPECT_EQ(Cli({"run", "openbox", "--history", "x.db", "--no-history"}).nExitStatus, 2);
}

TEST_F(CliRecordsTest, ScheduleEndsWithWhatItAchievedAndRecordsIt) {
    // The reply says that two boxes were opened. The count comes from the reply, so three runs
    // make 6 and not 3.
    Server.SetCommandReplies({{5007, R"({"ret":0,"data":{"opened":2}})"}});
    const RProcessResult r =
        Cli(Session({"schedule", "--ticks", "90", "--tick-ms", "1", "--switches", "1", "--history=history.db"}));
    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    // Slot 1 fires every 30 ticks, as the inventory refresh does: three runs of two boxes each.
    std::vector<int> Commands = Server.Commands();
    // Sorted because the refresh and the openbox run fall due on the same ticks, and their order
    // is not what is tested.
    std::sort(Commands.begin(), Commands.end());
    EXPECT_EQ(Commands, (std::vector<int>{1005, 1005, 1005, 5007, 5007, 5007}));
    // The summary lists an item even at zero, while the stored Items further down hold only what
    // was achieved.
    EXPECT_NE(r.szErr.find("summary: boxes_opened: 6\nsummary: bag_entries_used: 0\n"), std::string::npos) << r.szErr;
    EXPECT_NE(r.szErr.find("summary: gifts_accepted: 0\n"), std::string::npos) << r.szErr;

    TRecordReader Reader(History());
    // The days come oldest first, so back() is today.
    const RDayTotals Today = Reader.DailyTotals("123", 1).back();
    EXPECT_EQ(Today.Items, (std::map<std::string, std::int64_t>{{"boxes_opened", 6}}));
    EXPECT_EQ(Today.Runs.at("openbox").nRuns, 3);
    EXPECT_EQ(Today.Runs.at("refresh").nRuns, 3);
}

TEST_F(CliRecordsTest, AnInterruptedScheduleStillSaysWhatItAchieved) {
    // This reply gives no number of boxes, and each such reply counts as one. The boxes in the
    // summary must therefore equal the 5007 commands that the server saw.
    Server.SetCommandReplies({{5007, R"({"ret":0})"}});
    RChildSetup Setup{Work.path(), Work.path() / "err.txt", Work.path() / "out.txt"};
    // A million ticks at 1 ms last over a quarter of an hour, so the schedule cannot end by itself
    // before the signal.
    ChildProcess Child(MOSSBELL_CLI,
                       Session({"schedule", "--ticks", "1000000", "--tick-ms", "1", "--switches", "1", "--history",
                                History().string()}),
                       Setup);
    const auto Opened = [this] {
        const std::vector<int> Commands = Server.Commands();
        return static_cast<std::int64_t>(std::count(Commands.begin(), Commands.end(), 5007));
    };
    // Waits up to 20 seconds, 2000 steps of 10 ms, for two runs, so that there is something to sum
    // up.
    for (int i = 0; i < 2000 && Opened() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(Opened(), 2);
    ASSERT_EQ(::kill(Child.Pid(), SIGINT), 0);
    const std::optional<int> nStatus = Child.WaitForExit(std::chrono::seconds(20));
    ASSERT_TRUE(nStatus.has_value());
    // 128 plus 2, the number of SIGINT, as shells report a program ended by that signal.
    EXPECT_EQ(*nStatus, 130);
    const std::string szErr = ReadFileText(Work.path() / "err.txt");
    // Opened() is asked again after the child has ended, so a command sent while the signal was on
    // its way is counted on both sides.
    EXPECT_NE(szErr.find("summary: boxes_opened: " + std::to_string(Opened()) + "\n"), std::string::npos) << szErr;
    EXPECT_EQ(TRecordReader(History()).DailyTotals("123", 1).back().Items.at("boxes_opened"), Opened());
}

TEST_F(CliRecordsTest, AnInterruptWakesAScheduleThatSleepsUntilItsNextTick) {
    // The first tick is a minute away; the status server's address on stderr says the interrupt is caught.
    std::ofstream(Work.path() / "opts.ini") << "";
    RChildSetup Setup{Work.path(), Work.path() / "err.txt", Work.path() / "out.txt"};
    ChildProcess Child(MOSSBELL_CLI,
                       Session({"schedule", "--ticks", "5", "--tick-ms", "60000", "--switches", "1", "--settings",
                                "opts.ini", "--api-port", "0", "--history", History().string()}),
                       Setup);
    // A signal sent before the program catches it would simply kill it, so the test waits for the
    // line that shows it is ready.
    for (int i = 0; i < 2000 && ReadFileText(Work.path() / "err.txt").find("api: ") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(ReadFileText(Work.path() / "err.txt").find("api: "), std::string::npos);
    ASSERT_EQ(::kill(Child.Pid(), SIGINT), 0);
    // Well before the tick: the loop was woken, not found the signal when its minute was up.
    const std::optional<int> nStatus = Child.WaitForExit(std::chrono::seconds(30));
    // The wait of 30 seconds is half a tick. A loop that slept its 60 seconds out would still be
    // running, and nStatus would be unset.
    ASSERT_TRUE(nStatus.has_value()) << "still asleep";
    EXPECT_EQ(*nStatus, 130);
    // No tick came, so nothing was played.
    EXPECT_TRUE(Server.Commands().empty());
}

TEST_F(CliRecordsTest, PlayGoesOnWhenTheRecordsCannotBeWrittenAndNothingIsRecordedWithoutThem) {
    Server.SetCommandReplies({{5007, R"({"ret":0})"}});
    // The records' folder is a file: the store cannot open, and says so once.
    std::ofstream(Work.path() / "not-a-folder") << "x";
    // Two actions in one call, to show that the second is still played after the store has failed.
    const RProcessResult r = Cli(
        Session({"run", "openbox", "openbox", "--history", (Work.path() / "not-a-folder" / "history.db").string()}));
    EXPECT_EQ(r.nExitStatus, 0) << r.szErr;
    EXPECT_EQ(Server.Commands(), (std::vector<int>{5007, 5007}));
    // One line for each of the two actions and one for the store. A complaint repeated for each
    // run would make four.
    EXPECT_EQ(std::count(r.szOut.begin(), r.szOut.end(), '\n'), 3) << r.szOut;
    EXPECT_NE(r.szOut.find("history.db"), std::string::npos) << r.szOut;

    const RProcessResult Off = Cli(Session({"--no-history", "run", "openbox"}));
    EXPECT_EQ(Off.nExitStatus, 0) << Off.szErr;
    EXPECT_FALSE(std::filesystem::exists(History()));
}

}  // namespace
}  // namespace mossbell::test
