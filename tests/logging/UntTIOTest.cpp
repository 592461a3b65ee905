/*
 * Follows a log message from 输出日志 into a container, the log file and the listener set by 显示后事件.
 * The returned number is the index of the message's first line in the container, so the tests use
 * it to see when the box was emptied or extra lines were added. Each test works in a temporary
 * folder of its own and reads the log back while it is still open, which also proves that lines
 * reach the disk at once. Files are named by the second they start in, so cases inside one test
 * need separate folders or fixed start times. Failures are made with real obstacles: a plain file
 * or folder in the way, a planted link, a size limit of zero.
 */
#include "logging/UntTIO.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "logging/LogContainers.h"
#include "support/FileSizeLimit.h"
#include "support/FileText.h"

namespace mossbell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TLines = std::vector<std::string>;
using test::ReadFileText;

// The message of the TLogError that fn raises, or a marker when it raises none.
template <typename Fn>
std::string LogErrorOf(Fn fn) {
    // Only TLogError becomes text; an exception of another type escapes and fails the test.
    try {
        fn();
    } catch (const TLogError& Error) {
        return Error.what();
    }
    return "<no error>";
}

// 2024-03-05 07:08:09 local time.
std::chrono::system_clock::time_point StartTime() {
    std::tm tmStart{};
    // The tm fields count years from 1900 and months from 0, so 2 below is March.
    tmStart.tm_year = 2024 - 1900;
    tmStart.tm_mon = 2;
    tmStart.tm_mday = 5;
    tmStart.tm_hour = 7;
    tmStart.tm_min = 8;
    tmStart.tm_sec = 9;
    // Lets mktime work out daylight saving itself; a wrong fixed value could shift the hour and
    // with it the expected file name.
    tmStart.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tmStart));
}

// A container kind the log output does not know.
class TPanel : public TLogContainer {
  public:
    // This name must come back in the error text, as in "默认容器错误:TPanel".
    std::string ClassName() const override { return "TPanel"; }
};

class UntTIOTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the real name over the X's, so it needs a string it may change, and FDir
        // is set only afterwards.
        std::string szTemplate = (fs::temp_directory_path() / "mossbell-logtest-XXXXXX").string();
        ASSERT_NE(mkdtemp(szTemplate.data()), nullptr);
        FDir = szTemplate;
    }
    void TearDown() override {
        // The flag is static and outlives the TIOer; left on by a failed test, it would silence
        // the tests that follow.
        TIOer::SetApplicationTerminating(false);
        // With an error code the clean-up does not throw when something cannot be removed.
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }

    // A log folder inside the test's directory, spelled as the program passes it: with a trailing '/'.
    std::string Folder(const std::string& szRelative = "Log") const { return (FDir / szRelative).string() + "/"; }

    // Needs a TIOer made with a folder: with an empty one 日志文件() is null.
    static std::string LogText(TIOer& Io) { return ReadFileText(Io.日志文件()->日志文件名()); }

    fs::path FDir;
};

TEST_F(UntTIOTest, The1001stMessageEmptiesTheBoxWhileTheFileKeepsEveryLine) {
    TStringsMemo Memo;
    TIOer Io(&Memo, Folder());
    std::string szExpected;
    for (int i = 0; i < 1000; ++i) {
        const std::string szMessage = fmt::format("[SYSTEM]执行开箱子 {}", i);
        // With one line for each message, the index equals the number of messages shown before it.
        ASSERT_EQ(Io.输出日志(szMessage, 日志类型_信息), i);
        szExpected += szMessage + "\r\n";
    }
    ASSERT_EQ(Memo.Lines().size(), 1000u);

    // The box empties after the message is added: number 1001 gets index 1000, goes over the limit
    // of 1000 and is cleared away with the rest.
    EXPECT_EQ(Io.输出日志("[SYSTEM]第1001条", 日志类型_信息), 1000);
    szExpected += "[SYSTEM]第1001条\r\n";
    EXPECT_TRUE(Memo.Lines().empty());
    // Read while the file is still open: every line must already be on disk.
    EXPECT_EQ(LogText(Io), szExpected);

    EXPECT_EQ(Io.输出日志("[SYSTEM]角色名：张三", 日志类型_信息), 0);
    EXPECT_EQ(Memo.Lines(), TLines{"[SYSTEM]角色名：张三"});
}

TEST_F(UntTIOTest, ListBoxFollowsAChangedClearLimit) {
    TStringsListBox ListBox;
    // An empty folder name means output without a log file.
    TIOer Io(&ListBox, "");
    EXPECT_EQ(Io.日志文件(), nullptr);
    Io.清空上限(2);

    EXPECT_EQ(Io.输出日志("a", 日志类型_信息), 0);
    // The line break inside the text does not start a second item, so the next message gets index
    // 2.
    EXPECT_EQ(Io.输出日志("b\r\nstill one item", 日志类型_错误), 1);
    // Index 2 reaches the limit of 2, so "c" is cleared together with "a" and "b" and the next
    // message starts at 0.
    EXPECT_EQ(Io.输出日志("c", 日志类型_信息), 2);
    EXPECT_TRUE(ListBox.Items().empty());
    EXPECT_EQ(Io.输出日志("d", 日志类型_信息), 0);
    EXPECT_EQ(ListBox.Items(), TLines{"d"});
}

TEST_F(UntTIOTest, StreamMemoPutsEveryLineOnTheStreamAtOnce) {
    const fs::path StreamFile = FDir / "stdout.txt";
    // The test does not flush or close this stream before reading the file, so the memo must flush
    // after each line.
    std::ofstream Stream(StreamFile, std::ios::binary);
    TStreamMemo Memo(Stream);
    TIOer Io(&Memo, "");
    Io.清空上限(3);

    EXPECT_EQ(Io.输出日志("[SYSTEM]执行开箱子", 日志类型_信息), 0);
    // A message is one line; the separator the output adds is the one thing that makes it two.
    Io.是否需要分割字符(true);
    Io.分割字符串("lines");
    // The message takes index 1 and the separator "lines" index 2, so the next message gets 3.
    EXPECT_EQ(Io.输出日志("two", 日志类型_信息), 1);
    Io.是否需要分割字符(false);
    // Index 3 reaches the limit and the count starts again at 0, but what is already on a stream
    // cannot be taken back, so the text stays in the file.
    EXPECT_EQ(Io.输出日志("emptied here", 日志类型_信息), 3);
    EXPECT_EQ(Io.输出日志("after", 日志类型_信息), 0);
    EXPECT_EQ(ReadFileText(StreamFile), "[SYSTEM]执行开箱子\ntwo\nlines\nemptied here\nafter\n");
}

TEST_F(UntTIOTest, RunsStartedInTheSameSecondShareOneFile) {
    // None of these folders exist yet; opening the log has to make the whole path.
    const std::string szFolder = Folder("missing/parents/Log");
    const std::string szName = szFolder + "20240305-070809.log";
    {
        // With false the file is shared and added to; with true, as for Fresh below, its old
        // content is thrown away.
        TGameLogFile First(szFolder, false, StartTime());
        EXPECT_EQ(First.日志文件名(), szName);
        First.添加内容("[SYSTEM]第一次运行", 日志类型_信息);
        // A second run in the same second, while the first is still writing.
        TGameLogFile Second(szFolder, false, StartTime() + 999ms);
        // Adding 999 ms stays inside the same second, and the name goes no finer than seconds.
        EXPECT_EQ(Second.日志文件名(), szName);
        Second.添加内容("[SYSTEM]第二次运行", 日志类型_警告);
        // First writes again after Second has added a line. It must land at the present end of the
        // file; written at First's own old position it would overwrite that line.
        First.添加内容("[SYSTEM]第一次运行结束", 日志类型_信息);
    }
    EXPECT_EQ(ReadFileText(szName), "[SYSTEM]第一次运行\r\n[SYSTEM]第二次运行\r\n[SYSTEM]第一次运行结束\r\n");

    TGameLogFile Fresh(szFolder, true, StartTime());
    Fresh.添加内容("[SYSTEM]替换", 日志类型_信息);
    EXPECT_EQ(ReadFileText(szName), "[SYSTEM]替换\r\n");
}

TEST_F(UntTIOTest, SilencedOutputReturnsMinusOneButStillWritesTheFile) {
    // One switch belongs to a single TIOer, the other is static and covers all of them.
    const std::pair<const char*, void (*)(TIOer&)> Cases[] = {
        {"disabled", [](TIOer& Io) { Io.Enabled = false; }},
        {"terminating", [](TIOer&) { TIOer::SetApplicationTerminating(true); }},
    };
    for (const auto& [szCase, Silence] : Cases) {
        SCOPED_TRACE(szCase);
        TStringsMemo Memo;
        TIOer Io(&Memo, Folder(szCase));
        std::vector<std::string> Announced;
        Io.显示后事件([&](const std::string& szShown) { Announced.push_back(szShown); });
        Silence(Io);

        // Nothing was shown, so there is no index to return; the file and the event still get the
        // message.
        EXPECT_EQ(Io.输出日志("[SYSTEM]执行开箱子", 日志类型_信息), -1);
        EXPECT_TRUE(Memo.Lines().empty());
        EXPECT_EQ(LogText(Io), "[SYSTEM]执行开箱子\r\n");
        EXPECT_EQ(Announced, TLines{"[SYSTEM]执行开箱子"});
        TIOer::SetApplicationTerminating(false);
    }
}

TEST_F(UntTIOTest, AFolderThatCannotBeCreatedStopsTheLog) {
    // The temporary stream closes at once and leaves a plain file under the name that the folder
    // needs.
    std::ofstream(FDir / "Log") << "a plain file where the folder should be";

    // The null container is not the cause here: it is looked at only when a message is output,
    // while the path is checked on construction.
    EXPECT_EQ(LogErrorOf([&] { TIOer Io(nullptr, Folder("Log")); }), "错误的路径，日志类对象不能被创建");
    EXPECT_EQ(LogErrorOf([&] { TGameLogFile File(Folder("Log/sub"), false); }), "错误的路径，日志类对象不能被创建");
}

TEST_F(UntTIOTest, FileErrorsRaise) {
    // A folder standing where the file should be cannot be opened as a file.
    const std::string szBlocked = Folder("blocked") + "20240305-070809.log";
    fs::create_directories(szBlocked);
    // The start time is fixed so that the file name is known and can be blocked beforehand.
    const std::string szOpenError = LogErrorOf([&] { TGameLogFile File(Folder("blocked"), false, StartTime()); });
    EXPECT_NE(szOpenError.find(szBlocked), std::string::npos) << szOpenError;

    // The name is predictable: a link planted there is refused, and what it points at stays untouched.
    fs::create_directories(Folder("planted"));
    const fs::path Target = FDir / "elsewhere.txt";
    std::ofstream(Target) << "keep";
    fs::create_symlink(Target, Folder("planted") + "20240305-070809.log");
    const std::string szLinkError = LogErrorOf([&] { TGameLogFile File(Folder("planted"), false, StartTime()); });
    EXPECT_NE(szLinkError.find("20240305-070809.log"), std::string::npos) << szLinkError;
    EXPECT_EQ(ReadFileText(Target), "keep");

    // A full disk: the file is open but no line can be written.
    TGameLogFile Full(Folder("full"), false, StartTime());
    // Full was opened before the limit begins, so it is the write that fails and not the opening.
    const test::TFileSizeLimit Limit(0);
    // Without a working limit the write would succeed and the check below would mean nothing.
    ASSERT_TRUE(Limit.Active());
    EXPECT_NE(LogErrorOf([&] { Full.添加内容("[SYSTEM]执行开箱子", 日志类型_信息); }), "<no error>");
}

TEST_F(UntTIOTest, AFailingFileIsToldOnceAndTheOutputGoesOn) {
    TStringsMemo Box;
    TIOer Io(&Box, Folder());
    std::vector<std::string> Errors;
    Io.SetFileErrorHandler([&](const std::string& szError) { Errors.push_back(szError); });
    {
        // The limit holds only inside these braces, so the file can be written again afterwards.
        const test::TFileSizeLimit Limit(0);
        ASSERT_TRUE(Limit.Active());
        // The box takes the message although the file failed, and the returned index is the box's
        // own.
        EXPECT_EQ(Io.输出日志("[SYSTEM]一", 日志类型_信息), 0);
        EXPECT_EQ(Io.输出日志("[SYSTEM]二", 日志类型_信息), 1);
    }
    // Two writes failed, but only the first of the run is reported.
    EXPECT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Box.Lines(), (TLines{"[SYSTEM]一", "[SYSTEM]二"})) << "play goes on without the file";

    // The two lines that failed are not written later; the file holds just the third.
    Io.输出日志("[SYSTEM]三", 日志类型_信息);
    EXPECT_EQ(LogText(Io), "[SYSTEM]三\r\n") << "the file takes lines again once it can";
}

TEST_F(UntTIOTest, AFileDeletedOrMovedWhileRunningIsMadeAgainUnderItsName) {
    // Keeps the moved file in the same folder under the same stem, so that both files can be read
    // afterwards.
    const auto Moved = [](const fs::path& Name) { return fs::path(Name).replace_extension("old"); };
    const struct {
        const char* szCase;
        std::function<void(const fs::path&)> Disturb;
        std::string szUnderTheName;
        std::optional<std::string> szMoved;  // what the moved file holds, when one was moved away
    } Cases[] = {
        {"deleted", [](const fs::path& Name) { fs::remove(Name); }, "[SYSTEM]二\r\n[SYSTEM]三\r\n", std::nullopt},
        {"moved", [&](const fs::path& Name) { fs::rename(Name, Moved(Name)); }, "[SYSTEM]二\r\n[SYSTEM]三\r\n",
         "[SYSTEM]一\r\n"},
        {"folder deleted", [](const fs::path& Name) { fs::remove_all(Name.parent_path()); },
         "[SYSTEM]二\r\n[SYSTEM]三\r\n", std::nullopt},
        // Another file now has the name: the lines join it, as they join a file of the same second.
        {"replaced",
         [&](const fs::path& Name) {
             // The rename comes first, so the open file is now the moved one and the name belongs
             // to a different file. Lines written on without a look at the name would end up in
             // the moved file.
             fs::rename(Name, Moved(Name));
             std::ofstream(Name, std::ios::binary) << "put here\r\n";
         },
         "put here\r\n[SYSTEM]二\r\n[SYSTEM]三\r\n", "[SYSTEM]一\r\n"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.szCase);
        TStringsMemo Memo;
        // Each case has its own folder, since runs begun in the same second would share one file.
        TIOer Io(&Memo, Folder(c.szCase));
        std::vector<std::string> Errors;
        Io.SetFileErrorHandler([&](const std::string& szError) { Errors.push_back(szError); });
        const fs::path Name = Io.日志文件()->日志文件名();

        Io.输出日志("[SYSTEM]一", 日志类型_信息);
        // The disturbance falls between two messages: the first line stays with the old file, the
        // second has to find or make the one now under the name.
        c.Disturb(Name);
        Io.输出日志("[SYSTEM]二", 日志类型_信息);
        Io.输出日志("[SYSTEM]三", 日志类型_信息);

        EXPECT_EQ(ReadFileText(Name), c.szUnderTheName);
        if (c.szMoved) {
            EXPECT_EQ(ReadFileText(Moved(Name)), *c.szMoved);
        }
        // Making the file again is not a failure, so the handler must stay silent.
        EXPECT_EQ(Errors, TLines{});
    }
}

TEST_F(UntTIOTest, ALinkPlantedWhereTheFileWasIsRefused) {
    TStringsMemo Memo;
    TIOer Io(&Memo, Folder());
    std::vector<std::string> Errors;
    Io.SetFileErrorHandler([&](const std::string& szError) { Errors.push_back(szError); });
    const fs::path Name = Io.日志文件()->日志文件名();
    const fs::path Target = FDir / "elsewhere.txt";
    std::ofstream(Target) << "keep";

    // The log file is written once as a plain file, so the link appears under a name already in
    // use.
    Io.输出日志("[SYSTEM]一", 日志类型_信息);
    fs::remove(Name);
    fs::create_symlink(Target, Name);
    // When the name is opened again it must not be followed through the link, or this line would
    // land in the target.
    Io.输出日志("[SYSTEM]二", 日志类型_信息);
    Io.输出日志("[SYSTEM]三", 日志类型_信息);
    EXPECT_EQ(ReadFileText(Target), "keep");
    EXPECT_EQ(Errors.size(), 1u) << "told once, not for every line";

    // With the link gone the next message makes a plain file. The two refused lines are missing
    // from it, while the box has all four.
    fs::remove(Name);
    Io.输出日志("[SYSTEM]四", 日志类型_信息);
    EXPECT_EQ(ReadFileText(Name), "[SYSTEM]四\r\n");
    EXPECT_EQ(Memo.Lines(), (TLines{"[SYSTEM]一", "[SYSTEM]二", "[SYSTEM]三", "[SYSTEM]四"}));
}

TEST_F(UntTIOTest, AnUnknownContainerIsReportedAndTheMessageIsNotWritten) {
    TPanel Panel;
    // A null container is accepted here and raises only when a message is output.
    TIOer Io(nullptr, Folder());
    bool bAnnounced = false;
    Io.显示后事件([&](const std::string&) { bAnnounced = true; });

    const std::pair<TLogContainer*, std::string> Cases[] = {
        {&Panel, "默认容器错误:TPanel"},
        {nullptr, "默认容器错误:"},
    };
    for (const auto& [pContainer, szError] : Cases) {
        // The container can be changed between messages without touching the log file.
        Io.setComp(pContainer);
        EXPECT_EQ(LogErrorOf([&] { Io.输出日志("[SYSTEM]丢失", 日志类型_信息); }), szError);
    }
    // The container is checked before the event and the file, so a rejected message leaves no
    // trace in either.
    EXPECT_FALSE(bAnnounced);
    EXPECT_EQ(LogText(Io), "");

    TStringsMemo Memo;
    Io.setComp(&Memo);
    EXPECT_EQ(Io.输出日志("[SYSTEM]显示", 日志类型_信息), 0);
    EXPECT_EQ(LogText(Io), "[SYSTEM]显示\r\n");
}

TEST_F(UntTIOTest, DecorationsReachTheBoxTheFileAndTheEvent) {
    TStringsMemo Memo;
    TIOer Io(&Memo, Folder());
    std::vector<std::string> Announced;
    Io.显示后事件([&](const std::string& szShown) { Announced.push_back(szShown); });
    // The separator used until 分割字符串 sets another one is 63 equals signs.
    const std::string szSeparator(63, '=');

    Io.是否需要分割字符(true);
    EXPECT_EQ(Io.输出日志("[SYSTEM]分割", 日志类型_信息), 0);
    Io.是否添加时间(true);
    Io.分割字符串("--");
    // The message's own time must lie between these two readings, both included, since all three
    // are in whole seconds.
    const std::time_t tBefore = std::time(nullptr);
    // The separator took a line of its own in the text box.
    EXPECT_EQ(Io.输出日志("[SYSTEM]时间", 日志类型_公告), 2);
    const std::time_t tAfter = std::time(nullptr);

    ASSERT_EQ(Announced.size(), 2u);
    EXPECT_EQ(Announced[0], "[SYSTEM]分割\r\n" + szSeparator);
    // "yyyy-mm-dd hh:nn:ss " in local time, taken while the message was output.
    std::tm tmShown{};
    // Leaves daylight saving to mktime, so the time shown is turned back the way it was made.
    tmShown.tm_isdst = -1;
    std::istringstream Shown(Announced[1]);
    Shown >> std::get_time(&tmShown, "%Y-%m-%d %H:%M:%S");
    ASSERT_FALSE(Shown.fail()) << Announced[1];
    const std::time_t tShown = std::mktime(&tmShown);
    EXPECT_TRUE(tBefore <= tShown && tShown <= tAfter) << Announced[1];
    // The date and time take 19 characters: 10 for the date, one space and 8 for the time.
    EXPECT_EQ(Announced[1].substr(19), " [SYSTEM]时间\r\n--");
    ASSERT_EQ(Memo.Lines().size(), 4u);
    EXPECT_EQ(Memo.Lines()[1], szSeparator);
    // The event gets message and separator as one text joined by a line break; the box holds the
    // two parts as separate lines.
    EXPECT_EQ(Memo.Lines()[2] + "\r\n" + Memo.Lines()[3], Announced[1]);
    EXPECT_EQ(LogText(Io), Announced[0] + "\r\n" + Announced[1] + "\r\n");
}

// Whatever a message carries from outside, it reaches the box, the stream (the command line's stdout) and the
// file as one line of its own without a control character; only the output's own separator adds a line.
TEST_F(UntTIOTest, TextFromOutsideNeverAddsALineNorAControlCharacter) {
    using namespace std::string_view_literals;
    const std::string szR = "\xEF\xBF\xBD";  // U+FFFD, what each control character becomes
    // One mark stands for each character, not each byte: CR LF gives two marks and the pair C2 85
    // gives one. Bytes that form no valid character give one each, so FF C0 80 becomes three.
    // Visible text around them stays, so "[31m" remains but no longer acts as an escape sequence.
    struct Case {
        const char* what;
        // May hold a NUL, so the first case builds it from a string view; a plain literal would
        // end at the NUL. The literal split before "2J" keeps the 2 from being read as part of the
        // hex escape.
        std::string szMessage;
        std::string szShown;
    } cases[] = {
        {"a name with NUL, ESC and a forged line",
         std::string("[SYSTEM]角色名：A\0B\x1b[31mRED\r\n[SYSTEM]FORGED[1]"sv),
         "[SYSTEM]角色名：A" + szR + "B" + szR + "[31mRED" + szR + szR + "[SYSTEM]FORGED[1]"},
        {"a gift sender with a lone line feed and a tab", "[SYSTEM]获取[a\nb\tc]的礼品",
         "[SYSTEM]获取[a" + szR + "b" + szR + "c]的礼品"},
        {"an item name with DEL and C1 controls",
         "[SYSTEM]x\x7f\xC2\x85y\xC2\x9B"
         "2J",
         "[SYSTEM]x" + szR + szR + "y" + szR + "2J"},
        {"an error text with a lone carriage return", "[SYSTEM]运行出错：bad\rreply",
         "[SYSTEM]运行出错：bad" + szR + "reply"},
        {"a webhook reply with malformed UTF-8", "[SYSTEM]网络通知发送失败（x）：\xFF\xC0\x80",
         "[SYSTEM]网络通知发送失败（x）：" + szR + szR + szR},
        {"plain text stays as it is", "[SYSTEM]获取[张三 ☺]的礼品", "[SYSTEM]获取[张三 ☺]的礼品"},
    };
    int nCase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TStringsMemo Memo;
        std::ostringstream Stdout;
        TStreamMemo Stream(Stdout);
        // A numbered folder for each case, as cases run within the same second would otherwise
        // write to one file.
        TIOer Io(&Memo, Folder("Log" + std::to_string(++nCase)));
        TIOer Terminal(&Stream, "");
        EXPECT_EQ(Io.输出日志(c.szMessage, 日志类型_信息), 0);
        // Here the text comes in as a format argument, and it must be cleaned just as when it is
        // the message itself.
        EXPECT_EQ(Io.输出日志("{}", fmt::make_format_args(c.szMessage), 日志类型_信息), 1);
        Terminal.输出日志(c.szMessage, 日志类型_信息);

        EXPECT_EQ(Memo.Lines(), (TLines{c.szShown, c.szShown}));
        EXPECT_EQ(LogText(Io), c.szShown + "\r\n" + c.szShown + "\r\n");
        EXPECT_EQ(Stdout.str(), c.szShown + "\n");

        // With the separator the output's own line break stays, and the message still takes one line.
        TStringsMemo Separated;
        // A fresh container starts empty, so just the separated message is compared.
        Io.setComp(&Separated);
        Io.是否需要分割字符(true);
        Io.分割字符串("--");
        Io.输出日志(c.szMessage, 日志类型_信息);
        // The break before the separator is added after the cleaning; cleaned together, it would
        // turn into two marks as well.
        EXPECT_EQ(Separated.Lines(), (TLines{c.szShown, "--"}));
    }
}

TEST_F(UntTIOTest, TheTimeOfDayAloneCanLeadEachMessage) {
    TStringsMemo Memo;
    TIOer Io(&Memo, Folder());
    Io.是否添加时间(true);
    Io.时间格式(kLogTimeOfDay);
    const std::time_t tBefore = std::time(nullptr);
    Io.输出日志("[SYSTEM]执行开箱子", 日志类型_信息);
    const std::time_t tAfter = std::time(nullptr);

    ASSERT_EQ(Memo.Lines().size(), 1u);
    const std::string& szShown = Memo.Lines()[0];
    // "hh:nn:ss " in local time, taken while the message was output.
    std::vector<std::string> Expected;
    // A time without a date is hard to turn back into a moment, so the text is built for each
    // second from before to after, and one of them must match.
    for (std::time_t t = tBefore; t <= tAfter; ++t) {
        std::tm tmAt{};
        localtime_r(&t, &tmAt);
        Expected.push_back(fmt::format("{:02}:{:02}:{:02} [SYSTEM]执行开箱子", tmAt.tm_hour, tmAt.tm_min, tmAt.tm_sec));
    }
    EXPECT_NE(std::find(Expected.begin(), Expected.end(), szShown), Expected.end()) << szShown;
    EXPECT_EQ(LogText(Io), szShown + "\r\n");
}

TEST_F(UntTIOTest, TheFormattingOutputSwallowsEveryFailure) {
    TStringsMemo Memo;
    TIOer Io(&Memo, Folder());
    // make_format_args keeps references, so the values are named variables that outlive the call.
    const std::string szName = "张三";
    const int nLevel = 12;

    // Puts one line in the box first, so that a 0 returned below means a failure and not the index
    // of a first line.
    EXPECT_EQ(Io.输出日志("[SYSTEM]开始", 日志类型_信息), 0);
    EXPECT_EQ(Io.输出日志("[SYSTEM]角色名：{} 等级{}", fmt::make_format_args(szName, nLevel), 日志类型_信息), 1);
    // The three bad formats are a number format for text, a missing argument and an open brace.
    // Each returns 0 and leaves box and file unchanged.
    EXPECT_EQ(Io.输出日志("[SYSTEM]{:d}", fmt::make_format_args(szName), 日志类型_信息), 0);
    EXPECT_EQ(Io.输出日志("[SYSTEM]{} {}", fmt::make_format_args(szName), 日志类型_信息), 0);
    EXPECT_EQ(Io.输出日志("[SYSTEM]{", fmt::make_format_args(), 日志类型_信息), 0);
    TPanel Panel;
    Io.setComp(&Panel);
    // The unknown container raises from the plain overload; the formatting one swallows that too
    // and returns 0.
    EXPECT_EQ(Io.输出日志("[SYSTEM]{}", fmt::make_format_args(szName), 日志类型_信息), 0);

    EXPECT_EQ(Memo.Lines(), (TLines{"[SYSTEM]开始", "[SYSTEM]角色名：张三 等级12"}));
    EXPECT_EQ(LogText(Io), "[SYSTEM]开始\r\n[SYSTEM]角色名：张三 等级12\r\n");

    // The log file's own formatting overload lets a bad format escape.
    TGameLogFile& File = *Io.日志文件();
    // Goes straight to the file, so this line shows in the log but not in the box.
    File.添加内容("[SYSTEM]{}级", fmt::make_format_args(nLevel), 日志类型_信息);
    EXPECT_THROW(File.添加内容("[SYSTEM]{:d}", fmt::make_format_args(szName), 日志类型_信息), fmt::format_error);
    // The format that threw left no part of a line behind.
    EXPECT_EQ(LogText(Io), "[SYSTEM]开始\r\n[SYSTEM]角色名：张三 等级12\r\n[SYSTEM]12级\r\n");
}

}  // namespace
}  // namespace mossbell
