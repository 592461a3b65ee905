#include "logging/UntTIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/chrono.h>

#include "text/TextDecode.h"

namespace mossbell {

namespace {

std::atomic<bool> gbApplicationTerminating{false};

// Creates the folder with any missing parents; true when it exists afterwards.
bool MakeLogFolder(const std::string& szFolder) {
    std::error_code ec;
    std::filesystem::create_directories(szFolder, ec);
    return !ec && std::filesystem::is_directory(szFolder, ec);
}

[[noreturn]] void RaiseFileError(const char* szWhat, const std::string& szFileName) {
    const std::string szReason = std::generic_category().message(errno);
    throw TLogError(fmt::format("{}: {}: {}", szWhat, szFileName, szReason));
}

}  // namespace

void TGameLogFile::TFileCloser::operator()(std::FILE* pFile) const {
    // Closing happens at exit or on release; nobody is left to tell about a failure.
    std::fclose(pFile);
}

TGameLogFile::TGameLogFile(const std::string& sz日志文件地址, bool b是否替换)
    : TGameLogFile(sz日志文件地址, b是否替换, std::chrono::system_clock::now()) {}

TGameLogFile::TGameLogFile(const std::string& sz日志文件地址, bool b是否替换,
                           std::chrono::system_clock::time_point tpNow)
    : F_日志文件名(fmt::format("{}{:%Y%m%d-%H%M%S}.log", sz日志文件地址,
                               fmt::localtime(std::chrono::system_clock::to_time_t(tpNow)))) {
    if (!MakeLogFolder(sz日志文件地址)) {
        throw TLogError("错误的路径，日志类对象不能被创建");
    }
    // Two runs started within the same second share one file: the later one appends.
    Open(b是否替换);
}

void TGameLogFile::Open(bool b是否替换) {
    // The name is predictable, so a link planted there is refused rather than followed.
    const int nFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (b是否替换 ? O_TRUNC : O_APPEND);
    const int fd = ::open(F_日志文件名.c_str(), nFlags, 0644);
    if (fd < 0) {
        RaiseFileError("日志文件无法打开", F_日志文件名);
    }
    std::FILE* pFile = ::fdopen(fd, b是否替换 ? "wb" : "ab");
    if (pFile == nullptr) {
        const int nError = errno;
        ::close(fd);
        errno = nError;
        RaiseFileError("日志文件无法打开", F_日志文件名);
    }
    F_文本文件.reset(pFile);
}

// A player who deletes or moves the log file while the program runs still expects the later lines under
// the run's name, not in a file nobody can reach any more. So before each line the name must still lead
// to the open file; when it does not, the file is opened by its name again (and made again, with its
// folder, when it is gone).
void TGameLogFile::KeepToTheName() {
    struct stat stOpen {};
    struct stat stName {};
    if (::fstat(::fileno(F_文本文件.get()), &stOpen) == 0 && ::lstat(F_日志文件名.c_str(), &stName) == 0 &&
        stOpen.st_dev == stName.st_dev && stOpen.st_ino == stName.st_ino) {
        return;
    }
    const std::string szFolder = std::filesystem::path(F_日志文件名).parent_path().string();
    if (!szFolder.empty()) {
        MakeLogFolder(szFolder);  // when it cannot be made, opening the file says why
    }
    Open(false);
}

TGameLogFile::~TGameLogFile() = default;

void TGameLogFile::添加内容(std::string_view sz文本, T日志类型枚举 /*日志类型*/) {
    std::string szLine;
    szLine.reserve(sz文本.size() + 2);
    szLine.append(sz文本).append("\r\n");
    KeepToTheName();
    std::FILE* pFile = F_文本文件.get();
    if (std::fwrite(szLine.data(), 1, szLine.size(), pFile) != szLine.size() || std::fflush(pFile) != 0) {
        const int nError = errno;
        std::clearerr(pFile);  // let the next line try again
        errno = nError;
        RaiseFileError("日志文件无法写入", F_日志文件名);
    }
}

void TGameLogFile::添加内容(std::string_view sz解析文本, fmt::format_args Args参数参数, T日志类型枚举 日志类型) {
    添加内容(fmt::vformat(sz解析文本, Args参数参数), 日志类型);
}

TIOer::TIOer(TLogContainer* p容器, const std::string& sz日志文件名) : F_显示容器(p容器) {
    if (!sz日志文件名.empty()) {
        F_日志 = std::make_unique<TGameLogFile>(sz日志文件名, false);
    }
}

TIOer::~TIOer() = default;

int TIOer::输出日志(std::string_view sz文本, T日志类型枚举 日志类型) {
    std::string szShown;
    if (F_是否添加时间) {
        const std::time_t tNow = std::time(nullptr);
        std::tm tmNow{};
        char szTime[128];
        const std::size_t nTime = ::localtime_r(&tNow, &tmNow) != nullptr
                                      ? std::strftime(szTime, sizeof szTime, F_时间格式.c_str(), &tmNow)
                                      : 0;
        szShown.assign(szTime, nTime).append(" ");
    }
    // Every message passes here, and many carry text from outside (names, senders, reply and error texts):
    // none may add a line, hide one or reach a terminal as a control sequence. The output's own line break
    // before the separator is added after.
    szShown += WithoutControls(sz文本);
    if (F_是否需要分割字符) {
        szShown.append("\r\n").append(F_分割字符串);
    }

    // Shown first: a message the container rejects never reaches the file.
    const int nResult = 显示日志(szShown, 日志类型);
    if (F_日志) {
        try {
            F_日志->添加内容(szShown, 日志类型_信息);
            F_bFileFailed = false;
        } catch (const TLogError& e) {
            // Play goes on without the file; the failure is told once, not for every line.
            if (!F_bFileFailed && F_fnFileError) {
                F_bFileFailed = true;
                F_fnFileError(e.what());
            }
            F_bFileFailed = true;
        }
    }
    if (F_显示后事件) {
        F_显示后事件(szShown);
    }
    return nResult;
}

int TIOer::输出日志(std::string_view sz解析文本, fmt::format_args Args参数, T日志类型枚举 日志类型) {
    try {
        return 输出日志(fmt::vformat(sz解析文本, Args参数), 日志类型);
    } catch (...) {
        // This overload is the quiet one: whatever went wrong, the caller carries on.
        return 0;
    }
}

int TIOer::显示日志(std::string_view sz文本, T日志类型枚举 /*日志类型*/) {
    if (gbApplicationTerminating || !Enabled) {
        return -1;
    }
    if (auto* pMemo = dynamic_cast<TLogMemo*>(F_显示容器)) {
        const int nIndex = pMemo->AddLine(sz文本);
        if (nIndex >= F_清空上限) {
            pMemo->Clear();
        }
        return nIndex;
    }
    if (auto* pListBox = dynamic_cast<TLogListBox*>(F_显示容器)) {
        const int nIndex = pListBox->AddItem(sz文本);
        if (nIndex >= F_清空上限) {
            pListBox->Clear();
        }
        return nIndex;
    }
    throw TLogError("默认容器错误:" + (F_显示容器 ? F_显示容器->ClassName() : std::string()));
}

void TIOer::SetApplicationTerminating(bool b) {
    gbApplicationTerminating = b;
}

}  // namespace mossbell
