// The status server's token file: made once, private, reused; a file that is not safe to use is refused.

#include "remote/RemoteToken.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace mossbell {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Reads in binary mode, so that line ends are compared byte for byte.
std::string ReadAll(const fs::path& File) {
    std::ifstream In(File, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// The temporary stream is closed at the end of its statement, so the text is written before the
// permissions change. They are set explicitly because the umask would otherwise have a say in
// them.
void WriteFile(const fs::path& File, const std::string& szText,
               fs::perms Perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(File, std::ios::binary) << szText;
    fs::permissions(File, Perms);
}

// A well-formed token: 64 lower-case hex digits. The bad ones below are this text with one thing
// changed.
const std::string kGood(64, 'a');

TEST(RemoteTokenTest, MadeOnceAsAPrivateFileOf64HexDigitsThenReused) {
    TempDir Dir;
    const fs::path File = Dir.path() / "remote-token";
    // The mask belongs to the whole process, so the old one is kept and put back right after the
    // call.
    const ::mode_t OldMask = ::umask(0);  // a permissive umask must not widen the file
    const RRemoteToken First = LoadOrCreateRemoteToken(File);
    ::umask(OldMask);
    EXPECT_TRUE(First.bCreated);
    ASSERT_EQ(First.szHex.size(), 64u);
    EXPECT_EQ(First.szHex.find_first_not_of("0123456789abcdef"), std::string::npos) << First.szHex;
    EXPECT_EQ(fs::status(File).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The file has 65 bytes, the digits and a line end; szHex comes without the line end.
    EXPECT_EQ(ReadAll(File), First.szHex + "\n");

    const RRemoteToken Again = LoadOrCreateRemoteToken(File);
    EXPECT_FALSE(Again.bCreated);
    EXPECT_EQ(Again.szHex, First.szHex);

    // A second folder has no token yet, so a new one is made there.
    TempDir Other;
    EXPECT_NE(LoadOrCreateRemoteToken(Other.path() / "remote-token").szHex, First.szHex) << "random, not fixed";
}

TEST(RemoteTokenTest, AFileWrittenByHandIsTakenWithOrWithoutALineEnd) {
    TempDir Dir;
    // The line end is cut off before the length is checked: 64 digits with "\r\n" are 66 bytes and
    // still a token.
    for (const std::string szEnd : {"", "\n", "\r\n"}) {
        const fs::path File = Dir.path() / "remote-token";
        WriteFile(File, kGood + szEnd);
        const RRemoteToken Token = LoadOrCreateRemoteToken(File);
        EXPECT_EQ(Token.szHex, kGood);
        EXPECT_FALSE(Token.bCreated);
        fs::remove(File);
    }
}

// Refused and left as it is: the user is told what to do, nothing is overwritten.
TEST(RemoteTokenTest, AFileThatIsNotSafeToUseIsRefusedAndLeftAlone) {
    const auto Private = fs::perms::owner_read | fs::perms::owner_write;
    // Each row breaks one rule and names a piece of the message it must cause: wrong permissions
    // ask for chmod, wrong contents name the expected form.
    const struct {
        const char* szName;
        std::string szText;
        fs::perms Perms;
        const char* szSays;
    } Cases[] = {
        {"others may read it", kGood, Private | fs::perms::group_read, "chmod 600"},
        {"others may write it", kGood, Private | fs::perms::others_write, "chmod 600"},
        {"empty", "", Private, "64 hex digits"},
        {"too short", kGood.substr(1), Private, "64 hex digits"},
        {"too long", kGood + "a", Private, "64 hex digits"},
        {"capitals", std::string(64, 'A'), Private, "64 hex digits"},
        {"not hex", std::string(63, 'a') + "g", Private, "64 hex digits"},
        {"a second line", kGood + "\n" + kGood + "\n", Private, "64 hex digits"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        TempDir Dir;
        const fs::path File = Dir.path() / "remote-token";
        WriteFile(File, Case.szText, Case.Perms);
        try {
            LoadOrCreateRemoteToken(File);
            // A failure that does not end the test, so the file is still checked below and the
            // other rows still run.
            ADD_FAILURE() << "taken";
        } catch (const TRemoteTokenError& e) {
            const std::string szWhat = e.what();
            EXPECT_NE(szWhat.find(File.string()), std::string::npos) << szWhat;
            EXPECT_NE(szWhat.find(Case.szSays), std::string::npos) << szWhat;
        }
        // Checked after the refusal: neither the text nor the permissions may have been repaired
        // on the way.
        EXPECT_EQ(ReadAll(File), Case.szText);
        EXPECT_EQ(fs::status(File).permissions(), Case.Perms);
    }
}

TEST(RemoteTokenTest, NoLinkNoFolderAndNoMissingFolderServes) {
    TempDir Dir;
    const fs::path Target = Dir.path() / "elsewhere";
    WriteFile(Target, kGood);
    // The target would be accepted under its own path, with a good token and private permissions,
    // so the link alone is the reason for the refusal.
    fs::create_symlink(Target, Dir.path() / "link");
    EXPECT_THROW(LoadOrCreateRemoteToken(Dir.path() / "link"), TRemoteTokenError) << "a private file through a link";
    fs::create_directory(Dir.path() / "folder");
    EXPECT_THROW(LoadOrCreateRemoteToken(Dir.path() / "folder"), TRemoteTokenError);
    EXPECT_THROW(LoadOrCreateRemoteToken(Dir.path() / "missing" / "remote-token"), TRemoteTokenError);
    // A missing parent folder is reported and not created.
    EXPECT_FALSE(fs::exists(Dir.path() / "missing"));
}

TEST(RemoteTokenTest, TokensCompareWhole) {
    // Wrong tokens are shorter, longer, or differ at the last, the first or the middle character.
    // The last row also has 64 characters, with a zero byte at index 32, so the comparison must go
    // by length and not stop at a terminator.
    const struct {
        std::string szGiven;
        bool bSame;
    } Cases[] = {
        {kGood, true},
        {"", false},
        {kGood.substr(0, 63), false},
        {kGood + "a", false},
        {std::string(63, 'a') + "b", false},
        {"b" + std::string(63, 'a'), false},
        {std::string(kGood.data(), 32) + std::string(1, '\0') + std::string(31, 'a'), false},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(SameRemoteToken(Case.szGiven, kGood), Case.bSame) << Case.szGiven;
    }
}

}  // namespace
}  // namespace mossbell
