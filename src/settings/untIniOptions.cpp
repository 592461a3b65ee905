#include "settings/untIniOptions.h"

#include "text/TextDecode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace mossbell {

namespace fs = std::filesystem;

namespace {

// Decimal, with an optional sign, filling the whole value (the reader has trimmed the blanks).
std::optional<std::int32_t> ParseInteger(std::string_view szText) {
    if (szText.starts_with('+') && !szText.starts_with("+-")) {
        szText.remove_prefix(1);  // from_chars takes only the minus sign
    }
    std::int32_t nValue = 0;
    const char* const pEnd = szText.data() + szText.size();
    const auto [pStop, ec] = std::from_chars(szText.data(), pEnd, nValue);
    if (szText.empty() || ec != std::errc() || pStop != pEnd) {
        return std::nullopt;
    }
    return nValue;
}

constexpr std::string_view kTooLarge = "larger than 1 MB";
constexpr std::string_view kNotUtf8 = "UTF-16 or other text that is not UTF-8; save it as UTF-8";

// The whole file, or nothing when it cannot be read. Only a regular file of at most kMaxIniBytes is read;
// anything else (a folder, a device, a pipe, a file that cannot be opened or read) gives nothing and a
// warning, except a file that does not exist, which is no error.
std::string ReadFileText(const fs::path& FileName, std::string& szWarning) {
    const auto Warn = [&](std::string_view szReason) {
        szWarning = FileName.string() + ": " + std::string(szReason);
        return std::string();
    };
    // Not blocking: a pipe in the file's place must not hang the start.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? std::string() : Warn(std::generic_category().message(errno));
    }
    struct TCloser {
        int fd;
        ~TCloser() { ::close(fd); }
    } Closer{fd};
    struct stat Info {};
    if (::fstat(fd, &Info) != 0) {
        return Warn(std::generic_category().message(errno));
    }
    if (!S_ISREG(Info.st_mode)) {
        return Warn("not a regular file");
    }
    std::string szText;
    char Buffer[4096];
    for (;;) {
        const ssize_t nRead = ::read(fd, Buffer, sizeof Buffer);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            return Warn(std::generic_category().message(errno));
        }
        if (nRead == 0) {
            // UTF-16 (or UTF-32) would read as no keys at all, and a save would then lose what it holds.
            if (szText.starts_with("\xFF\xFE") || szText.starts_with("\xFE\xFF") ||
                szText.find('\0') != std::string::npos) {
                return Warn(kNotUtf8);
            }
            return szText;
        }
        if (szText.size() + static_cast<std::size_t>(nRead) > kMaxIniBytes) {
            return Warn(kTooLarge);
        }
        szText.append(Buffer, static_cast<std::size_t>(nRead));
    }
}

[[noreturn]] void RaiseWriteError(const fs::path& FileName, std::string_view szReason = {}) {
    throw TIniFileError("Unable to write to " + FileName.string() +
                        (szReason.empty() ? std::string() : ": " + std::string(szReason)));
}

// A new file beside FileName under a name nobody else uses. Created exclusively, so that nothing
// already there is followed or reused. Returns -1 when no file can be made.
int CreateFileBeside(const fs::path& FileName, fs::path& TempName) {
    std::random_device Random;
    for (int nTry = 0; nTry < 100; ++nTry) {
        TempName = FileName;
        TempName += ".tmp" + std::to_string(Random());
        // Private until it is known to replace a file of another mode: a new options file may hold the
        // webhook's address, whose path or query opens the hook.
        const int fd = ::open(TempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool WriteAll(int fd, std::string_view szText) {
    while (!szText.empty()) {
        const ssize_t nWritten = ::write(fd, szText.data(), szText.size());
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten <= 0) {
            return false;
        }
        szText.remove_prefix(static_cast<std::size_t>(nWritten));
    }
    return true;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view szLeft, std::string_view szRight) {
    return szLeft.size() == szRight.size() && std::equal(szLeft.begin(), szLeft.end(), szRight.begin(),
                                                         [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

// What one line says. A section header starts with '[' and ends at the first ']' (anything after it is no
// part of it); a line starting with ';' or '#' is a comment; a line with a name before a '=' holds a key, its
// value being the rest of the line. Blanks around names and values do not count. Any other line (blank, a
// '[' without ']', text without '=') says nothing.
struct RLineMeaning {
    enum class TKind { Nothing, Section, Key };
    TKind Kind = TKind::Nothing;
    std::string_view szName;
    // Where the value stands within the line, its blanks left out; an empty value stands at the line's end.
    std::size_t nValueBegin = 0;
    std::size_t nValueEnd = 0;
};

RLineMeaning MeaningOf(std::string_view szLine) {
    RLineMeaning Meaning;
    std::size_t nStart = 0;
    while (nStart < szLine.size() && IsBlank(szLine[nStart])) {
        ++nStart;
    }
    if (nStart == szLine.size() || szLine[nStart] == ';' || szLine[nStart] == '#') {
        return Meaning;
    }
    if (szLine[nStart] == '[') {
        if (const std::size_t nClose = szLine.find(']', nStart); nClose != std::string_view::npos) {
            Meaning.Kind = RLineMeaning::TKind::Section;
            Meaning.szName = TrimSpacesAndTabs(szLine.substr(nStart + 1, nClose - nStart - 1));
        }
        return Meaning;
    }
    const std::size_t nEquals = szLine.find('=', nStart);
    if (nEquals == std::string_view::npos) {
        return Meaning;
    }
    Meaning.szName = TrimSpacesAndTabs(szLine.substr(nStart, nEquals - nStart));
    if (Meaning.szName.empty()) {
        return Meaning;
    }
    Meaning.Kind = RLineMeaning::TKind::Key;
    std::size_t nBegin = nEquals + 1;
    while (nBegin < szLine.size() && IsBlank(szLine[nBegin])) {
        ++nBegin;
    }
    std::size_t nEnd = szLine.size();
    while (nEnd > nBegin && IsBlank(szLine[nEnd - 1])) {
        --nEnd;
    }
    Meaning.nValueBegin = nBegin;
    Meaning.nValueEnd = nEnd;
    return Meaning;
}

// Where the text proper begins: after a byte-order mark, which belongs to no line.
std::size_t BodyStart(std::string_view szText) {
    return szText.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
}

// Calls Visit(nBegin, nEnd, nNext) for each line: its content is [nBegin, nEnd), its line end (CR LF, LF or
// a lone CR; none on a last line without one) [nEnd, nNext). Visit returns false to stop.
template <class TVisit>
void ForEachLine(std::string_view szText, TVisit&& Visit) {
    std::size_t nBegin = BodyStart(szText);
    while (nBegin < szText.size()) {
        std::size_t nEnd = szText.find_first_of("\r\n", nBegin);
        std::size_t nNext = nEnd;
        if (nEnd == std::string_view::npos) {
            nEnd = nNext = szText.size();
        } else {
            nNext += szText.compare(nEnd, 2, "\r\n") == 0 ? 2 : 1;
        }
        if (!Visit(nBegin, nEnd, nNext)) {
            return;
        }
        nBegin = nNext;
    }
}

// The line end that lines added to the text get: the text's own (its first), CR LF when it has none.
std::string_view LineEndOf(std::string_view szText) {
    const std::size_t nEnd = szText.find_first_of("\r\n");
    if (nEnd == std::string_view::npos) {
        return "\r\n";
    }
    return szText.compare(nEnd, 2, "\r\n") == 0 ? "\r\n" : szText.substr(nEnd, 1);
}

// A key of a section in a text.
struct RKeyPlace {
    // The value the reader reads: that of the first line holding the key under a header of the section.
    bool bFound = false;
    std::size_t nValueBegin = 0;
    std::size_t nValueEnd = 0;
    // Where a new key of the section goes: after the last key (or the header) of the section's last copy, so
    // that comments and blank lines before the next header stay where they are.
    std::optional<std::size_t> nSectionEnd;
};

RKeyPlace FindKey(std::string_view szText, std::string_view szSection, std::string_view szKey, bool bValueOnly) {
    RKeyPlace Place;
    bool bInSection = false;
    ForEachLine(szText, [&](std::size_t nBegin, std::size_t nEnd, std::size_t nNext) {
        const std::string_view szLine = szText.substr(nBegin, nEnd - nBegin);
        // Outside the section only a header can matter: the rest of a large file is passed over quickly.
        if (!bInSection && !TrimSpacesAndTabs(szLine).starts_with('[')) {
            return true;
        }
        const RLineMeaning Meaning = MeaningOf(szLine);
        if (Meaning.Kind == RLineMeaning::TKind::Section) {
            bInSection = SameName(Meaning.szName, szSection);
        }
        if (!bInSection || Meaning.Kind == RLineMeaning::TKind::Nothing) {
            return true;
        }
        Place.nSectionEnd = nNext;
        if (Meaning.Kind == RLineMeaning::TKind::Key && !Place.bFound && SameName(Meaning.szName, szKey)) {
            Place.bFound = true;
            Place.nValueBegin = nBegin + Meaning.nValueBegin;
            Place.nValueEnd = nBegin + Meaning.nValueEnd;
            return !bValueOnly;
        }
        return true;
    });
    return Place;
}

// Adds whole lines at nAt, the start of a line or the end of the text, ending the line before first if the
// text's last line had no line end.
void InsertLines(std::string& szText, std::size_t nAt, std::string szLines) {
    if (nAt > BodyStart(szText) && szText[nAt - 1] != '\n' && szText[nAt - 1] != '\r') {
        szLines.insert(0, LineEndOf(szText));
    }
    szText.insert(nAt, szLines);
}

// How many blank lines end the text, and whether it has anything but them.
std::pair<int, bool> TrailingBlankLines(std::string_view szText) {
    int nBlank = 0;
    bool bContent = false;
    ForEachLine(szText, [&](std::size_t nBegin, std::size_t nEnd, std::size_t) {
        nBlank = nBegin == nEnd ? nBlank + 1 : 0;
        bContent = bContent || nBegin != nEnd;
        return true;
    });
    return {nBlank, bContent};
}

}  // namespace

TIniFile::TIniFile() = default;

TIniFile::TIniFile(fs::path FileName) : FFileName(std::move(FileName)) {
    FText = ReadFileText(FFileName, FReadWarning);
}

void TIniFile::SetText(std::string_view szText) {
    FText = szText;
}

std::string TIniFile::Text() const {
    return FText;
}

std::int32_t TIniFile::ReadInteger(const std::string& szSection, const std::string& szKey,
                                   std::int32_t nDefault) const {
    const RKeyPlace Place = FindKey(FText, szSection, szKey, /*bValueOnly=*/true);
    if (!Place.bFound) {
        return nDefault;
    }
    return ParseInteger(std::string_view(FText).substr(Place.nValueBegin, Place.nValueEnd - Place.nValueBegin))
        .value_or(nDefault);
}

std::string TIniFile::ReadString(const std::string& szSection, const std::string& szKey,
                                 const std::string& szDefault) const {
    const RKeyPlace Place = FindKey(FText, szSection, szKey, /*bValueOnly=*/true);
    if (!Place.bFound) {
        return szDefault;
    }
    return FText.substr(Place.nValueBegin, Place.nValueEnd - Place.nValueBegin);
}

bool TIniFile::ReadBool(const std::string& szSection, const std::string& szKey, bool bDefault) const {
    return ReadInteger(szSection, szKey, bDefault ? 1 : 0) != 0;
}

void TIniFile::WriteInteger(const std::string& szSection, const std::string& szKey, std::int32_t nValue) {
    WriteString(szSection, szKey, std::to_string(nValue));
}

void TIniFile::WriteString(const std::string& szSection, const std::string& szKey, std::string_view szText) {
    std::string szValue;
    for (char c : szText) {
        if (c != '\r' && c != '\n') {
            szValue += c;
        }
    }
    const RKeyPlace Place = FindKey(FText, szSection, szKey, /*bValueOnly=*/false);
    if (Place.bFound) {
        // Only the value changes: the key's spelling, the blanks and the line end stay as they were.
        FText.replace(Place.nValueBegin, Place.nValueEnd - Place.nValueBegin, szValue);
        return;
    }
    const std::string_view szEnd = LineEndOf(FText);
    std::string szLine = szKey + "=" + szValue;
    szLine += szEnd;
    if (Place.nSectionEnd) {
        InsertLines(FText, *Place.nSectionEnd, std::move(szLine));
        return;
    }
    // A new section goes to the end, two blank lines after what stands before it, as a new file has its
    // sections laid out. The blank lines end as the last line does: an LF after a lone CR would join it.
    std::string szLines;
    if (const auto [nBlank, bContent] = TrailingBlankLines(FText); bContent) {
        const std::string_view szBlank = FText.ends_with('\r') ? "\r" : szEnd;
        for (int n = nBlank; n < 2; ++n) {
            szLines += szBlank;
        }
    }
    szLines += "[" + szSection + "]";
    szLines += szEnd;
    InsertLines(FText, FText.size(), szLines + szLine);
}

void TIniFile::WriteBool(const std::string& szSection, const std::string& szKey, bool bValue) {
    WriteInteger(szSection, szKey, bValue ? 1 : 0);
}

void TIniFile::UpdateFile() const {
    if (FFileName.empty()) {
        RaiseWriteError(FFileName);
    }
    const std::string szText = Text();
    // What could not be read again at the next start is not written.
    if (szText.size() > kMaxIniBytes) {
        RaiseWriteError(FFileName, "it would be larger than 1 MB, more than is read at start");
    }

    // A link stays a link: the file it points at gets the new content.
    fs::path Target = FFileName;
    std::error_code ec;
    if (fs::is_symlink(FFileName, ec)) {
        if (fs::path Resolved = fs::weakly_canonical(FFileName, ec); !ec) {
            Target = std::move(Resolved);
        }
    }

    struct stat Old {};
    const bool bExists = ::stat(Target.c_str(), &Old) == 0;
    // Renaming would get past a read-only file; the user made it read-only to keep it.
    if (bExists && ::faccessat(AT_FDCWD, Target.c_str(), W_OK, AT_EACCESS) != 0) {
        RaiseWriteError(FFileName);
    }

    fs::path TempName;
    const int fd = CreateFileBeside(Target, TempName);
    if (fd < 0) {
        RaiseWriteError(FFileName);
    }
    bool bWritten = WriteAll(fd, szText);
    if (bWritten && bExists) {
        // Best effort: the content matters more than who else may read it.
        (void)::fchmod(fd, Old.st_mode & 07777);
    }
    bWritten = bWritten && ::fsync(fd) == 0;
    bWritten = ::close(fd) == 0 && bWritten;
    if (!bWritten || ::rename(TempName.c_str(), Target.c_str()) != 0) {
        ::unlink(TempName.c_str());
        RaiseWriteError(FFileName);
    }
}

namespace {

// The stored keys in the order of a new file: each row's key, except that indexed rows standing together
// are written interleaved by index (KuangOpen0, KuangOrder0, KuangOpen1, ...).
template <class TVisit>
void ForEachStoredKey(TVisit&& Visit) {
    for (std::size_t nRow = 0; nRow < OptionRows.size();) {
        const ROptionRow& Row = OptionRows[nRow];
        if (!Row.bStored) {
            ++nRow;
            continue;
        }
        if (Row.nCount == 1) {
            Visit(Row, std::string(Row.szKey), std::size_t{0});
            ++nRow;
            continue;
        }
        std::size_t nEnd = nRow;
        while (nEnd < OptionRows.size() && OptionRows[nEnd].bStored && OptionRows[nEnd].nCount == Row.nCount) {
            ++nEnd;
        }
        for (std::size_t nIndex = 0; nIndex < Row.nCount; ++nIndex) {
            for (std::size_t n = nRow; n < nEnd; ++n) {
                Visit(OptionRows[n], std::string(OptionRows[n].szKey) + std::to_string(nIndex), nIndex);
            }
        }
        nRow = nEnd;
    }
}

}  // namespace

void TIniOptions::LoadSettings(const TIniFile* Ini) {
    if (Ini == nullptr) {
        return;
    }
    ForEachStoredKey([&](const ROptionRow& Row, const std::string& szKey, std::size_t nIndex) {
        const std::string szSection(Row.szSection);
        switch (Row.Kind) {
            case ROptionRow::TKind::Boolean:
                Row.Set(*this, nIndex, Ini->ReadBool(szSection, szKey, Row.nDefault != 0));
                break;
            case ROptionRow::TKind::Integer:
                Row.Set(*this, nIndex, Ini->ReadInteger(szSection, szKey, Row.nDefault));
                break;
            case ROptionRow::TKind::Text:
                Row.SetText(*this, Ini->ReadString(szSection, szKey, std::string(Row.szDefault)));
                break;
        }
    });
}

void TIniOptions::SaveSettings(TIniFile* Ini) const {
    if (Ini == nullptr) {
        return;
    }
    ForEachStoredKey([&](const ROptionRow& Row, const std::string& szKey, std::size_t nIndex) {
        const std::string szSection(Row.szSection);
        switch (Row.Kind) {
            case ROptionRow::TKind::Boolean:
                Ini->WriteBool(szSection, szKey, Row.Get(*this, nIndex) != 0);
                break;
            case ROptionRow::TKind::Integer:
                Ini->WriteInteger(szSection, szKey, Row.Get(*this, nIndex));
                break;
            case ROptionRow::TKind::Text:
                Ini->WriteString(szSection, szKey, Row.GetText(*this));
                break;
        }
    });
}

void TIniOptions::LoadFromFile(const fs::path& FileName) {
    const TIniFile Ini(FileName);
    LoadSettings(&Ini);
    FLoadWarning = Ini.ReadWarning();
}

void TIniOptions::SaveToFile(const fs::path& FileName) const {
    TIniFile Ini(FileName);
    // A file that is there but was not read (too large, not UTF-8, no regular file) would lose all it holds.
    if (!Ini.ReadWarning().empty()) {
        std::string_view szWhy = Ini.ReadWarning();
        if (const std::string szName = FileName.string() + ": "; szWhy.starts_with(szName)) {
            szWhy.remove_prefix(szName.size());
        }
        RaiseWriteError(FileName, "it could not be read (" + std::string(szWhy) + ") and would lose what it holds");
    }
    SaveSettings(&Ini);
    Ini.UpdateFile();
}

fs::path ExeDirectory() {
    std::error_code ec;
    const fs::path Exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : Exe.parent_path();
}

fs::path DefaultSettingsFile() {
    return ExeDirectory() / "setting.ini";
}

}  // namespace mossbell
