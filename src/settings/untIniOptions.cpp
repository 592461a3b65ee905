#include "settings/untIniOptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

// The packaged header keeps its implementation behind SI_IMPLEMENTATION; char text needs no converter.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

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

// The reader ends lines with LF here, and a lone CR that it took for a line break can come back inside
// a broken section line; the file gets CR LF for every one of them.
std::string WithCrLf(std::string_view szText) {
    std::string szResult;
    szResult.reserve(szText.size() + szText.size() / 8);
    for (std::size_t i = 0; i < szText.size(); ++i) {
        const char c = szText[i];
        if (c == '\r' || c == '\n') {
            szResult += "\r\n";
            if (c == '\r' && i + 1 < szText.size() && szText[i + 1] == '\n') {
                ++i;
            }
        } else {
            szResult += c;
        }
    }
    return szResult;
}

// The whole file, or nothing when it cannot be read. Only a regular file of at most kMaxIniBytes is read;
// anything else (a folder, a device, a pipe, a file that cannot be opened or read) gives nothing and a
// warning, except a file that does not exist, which is no error.
std::string ReadFileText(const fs::path& FileName, std::string& szWarning) {
    const auto Warn = [&](const std::string& szReason) {
        szWarning = FileName.string() + ": " + szReason;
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
            return szText;
        }
        if (szText.size() + static_cast<std::size_t>(nRead) > kMaxIniBytes) {
            return Warn("larger than 1 MB");
        }
        szText.append(Buffer, static_cast<std::size_t>(nRead));
    }
}

[[noreturn]] void RaiseWriteError(const fs::path& FileName) {
    throw TIniFileError("Unable to write to " + FileName.string());
}

// A new file beside FileName under a name nobody else uses. Created exclusively, so that nothing
// already there is followed or reused. Returns -1 when no file can be made.
int CreateFileBeside(const fs::path& FileName, fs::path& TempName) {
    std::random_device Random;
    for (int nTry = 0; nTry < 100; ++nTry) {
        TempName = FileName;
        TempName += ".tmp" + std::to_string(Random());
        const int fd = ::open(TempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

}  // namespace

struct TIniFile::RIni {
    RIni() { Ini.SetSpaces(false); }  // "Key=Value", as the file has always been written

    // Repeated keys are kept, so that those of other programs survive a save.
    CSimpleIniA Ini{/*a_bIsUtf8=*/false, /*a_bMultiKey=*/true, /*a_bMultiLine=*/false};
};

TIniFile::TIniFile() : FIni(std::make_unique<RIni>()) {}

TIniFile::TIniFile(fs::path FileName) : FFileName(std::move(FileName)), FIni(std::make_unique<RIni>()) {
    SetText(ReadFileText(FFileName, FReadWarning));
}

TIniFile::~TIniFile() = default;

void TIniFile::SetText(std::string_view szText) {
    // A fresh reader: a byte-order mark in earlier text must not outlive it.
    FIni = std::make_unique<RIni>();
    if (FIni->Ini.LoadData(szText.data(), szText.size()) < 0) {
        throw std::bad_alloc();  // the only way a char reader fails
    }
}

std::string TIniFile::Text() const {
    std::string szText;
    // Text that came with a byte-order mark keeps it.
    if (FIni->Ini.Save(szText, FIni->Ini.IsUnicode()) < 0) {
        RaiseWriteError(FFileName);
    }
    return WithCrLf(szText);
}

std::int32_t TIniFile::ReadInteger(const std::string& szSection, const std::string& szKey,
                                   std::int32_t nDefault) const {
    const char* szValue = FIni->Ini.GetValue(szSection.c_str(), szKey.c_str(), nullptr);
    if (szValue == nullptr) {
        return nDefault;
    }
    return ParseInteger(szValue).value_or(nDefault);
}

bool TIniFile::ReadBool(const std::string& szSection, const std::string& szKey, bool bDefault) const {
    return ReadInteger(szSection, szKey, bDefault ? 1 : 0) != 0;
}

void TIniFile::WriteInteger(const std::string& szSection, const std::string& szKey, std::int32_t nValue) {
    // Replacing folds a repeated key of ours into its first place.
    if (FIni->Ini.SetValue(szSection.c_str(), szKey.c_str(), std::to_string(nValue).c_str(), nullptr,
                           /*a_bForceReplace=*/true) < 0) {
        throw std::bad_alloc();
    }
}

void TIniFile::WriteBool(const std::string& szSection, const std::string& szKey, bool bValue) {
    WriteInteger(szSection, szKey, bValue ? 1 : 0);
}

void TIniFile::UpdateFile() const {
    if (FFileName.empty()) {
        RaiseWriteError(FFileName);
    }
    const std::string szText = Text();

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
        const std::int32_t nValue = Row.Kind == ROptionRow::TKind::Boolean
                                        ? Ini->ReadBool(szSection, szKey, Row.nDefault != 0)
                                        : Ini->ReadInteger(szSection, szKey, Row.nDefault);
        Row.Set(*this, nIndex, nValue);
    });
}

void TIniOptions::SaveSettings(TIniFile* Ini) const {
    if (Ini == nullptr) {
        return;
    }
    ForEachStoredKey([&](const ROptionRow& Row, const std::string& szKey, std::size_t nIndex) {
        const std::string szSection(Row.szSection);
        if (Row.Kind == ROptionRow::TKind::Boolean) {
            Ini->WriteBool(szSection, szKey, Row.Get(*this, nIndex) != 0);
        } else {
            Ini->WriteInteger(szSection, szKey, Row.Get(*this, nIndex));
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
