#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "logging/LogContainers.h"

namespace mossbell {

// The log type travels with each message but changes neither the file nor the display.
enum T日志类型枚举 { 日志类型_信息, 日志类型_公告, 日志类型_警告, 日志类型_错误, 日志类型_报告 };

class TLogError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The run's log file: UTF-8 without byte-order mark, CR LF line ends, each line flushed to disk as
// it is written so that a crash loses nothing. A file deleted or moved while the program runs is made
// again under the run's name at the next line.
class TGameLogFile {
  public:
    // sz日志文件地址 is the folder, ending in '/'; it is created with any missing parents. The file is
    // named after the local time: folder + "yyyymmdd-hhnnss.log". An existing file is appended to
    // unless b是否替换 asks for a fresh one.
    TGameLogFile(const std::string& sz日志文件地址, bool b是否替换);
    TGameLogFile(const std::string& sz日志文件地址, bool b是否替换, std::chrono::system_clock::time_point tpNow);
    ~TGameLogFile();

    TGameLogFile(const TGameLogFile&) = delete;
    TGameLogFile& operator=(const TGameLogFile&) = delete;

    void 添加内容(std::string_view sz文本, T日志类型枚举 日志类型);
    // A bad format string escapes as fmt::format_error.
    void 添加内容(std::string_view sz解析文本, fmt::format_args Args参数参数, T日志类型枚举 日志类型);

    const std::string& 日志文件名() const { return F_日志文件名; }

  private:
    void Open(bool b是否替换);
    void KeepToTheName();

    struct TFileCloser {
        void operator()(std::FILE* pFile) const;
    };

    std::string F_日志文件名;
    std::unique_ptr<std::FILE, TFileCloser> F_文本文件;
};

// Time formats (strftime) for the time put before each message.
inline constexpr const char* kLogDateTime = "%Y-%m-%d %H:%M:%S";  // date and time, the output's default
inline constexpr const char* kLogTimeOfDay = "%H:%M:%S";          // hh:nn:ss, what a player reads at a glance

// Called after each message with the text as it was shown.
using TEventShowed = std::function<void(const std::string& ILogCon)>;

// The log output: decorates a message, shows it in the display container, writes it to the log file
// and announces it. To be used on the user-interface thread only.
class TIOer {
  public:
    // p容器 may be null until the log page attaches its text box; sz日志文件名 is the log folder,
    // empty for no log file.
    TIOer(TLogContainer* p容器, const std::string& sz日志文件名);
    virtual ~TIOer();

    TIOer(const TIOer&) = delete;
    TIOer& operator=(const TIOer&) = delete;

    void setComp(TLogContainer* pComp) { F_显示容器 = pComp; }

    // The one way to the display and the file. Every control character of the message (line breaks
    // included) is replaced (WithoutControls), so a message is always one line of its own; only the
    // separator, when asked for, follows on a line of its own.
    // Returns what 显示日志 returned. Display errors
    // raise TLogError; a message the container rejected is not written to the file. A file error does not
    // raise: it goes to the file error handler once, until a line is written again.
    int 输出日志(std::string_view sz文本, T日志类型枚举 日志类型);
    // Never raises: any failure, a bad format string included, gives 0.
    int 输出日志(std::string_view sz解析文本, fmt::format_args Args参数, T日志类型枚举 日志类型);

    // Index at which the message was shown, or -1 when nothing was shown. The message whose index
    // reaches 清空上限 empties the container.
    virtual int 显示日志(std::string_view sz文本, T日志类型枚举 日志类型);

    std::uint16_t 清空上限() const { return F_清空上限; }
    void 清空上限(std::uint16_t n清空上限) { F_清空上限 = n清空上限; }
    bool 是否添加时间() const { return F_是否添加时间; }
    void 是否添加时间(bool b是否添加时间) { F_是否添加时间 = b是否添加时间; }
    // The local time, in this strftime format, one blank, then the message.
    const std::string& 时间格式() const { return F_时间格式; }
    void 时间格式(std::string sz时间格式) { F_时间格式 = std::move(sz时间格式); }
    bool 是否需要分割字符() const { return F_是否需要分割字符; }
    void 是否需要分割字符(bool b是否需要分割字符) { F_是否需要分割字符 = b是否需要分割字符; }
    const std::string& 分割字符串() const { return F_分割字符串; }
    void 分割字符串(std::string sz分割字符串) { F_分割字符串 = std::move(sz分割字符串); }
    const TEventShowed& 显示后事件() const { return F_显示后事件; }
    void 显示后事件(TEventShowed Event显示后) { F_显示后事件 = std::move(Event显示后); }

    // When false nothing is shown; the log file is still written.
    bool Enabled = true;

    // Told of a failed log file write, once for each run of failures.
    void SetFileErrorHandler(std::function<void(const std::string& szError)> fnHandler) {
        F_fnFileError = std::move(fnHandler);
    }

    // Null when the output was created without a log folder.
    TGameLogFile* 日志文件() { return F_日志.get(); }

    // Set by the program once it is shutting down: from then on nothing is shown.
    static void SetApplicationTerminating(bool b);

  private:
    std::uint16_t F_清空上限 = 1000;
    bool F_是否添加时间 = false;
    std::string F_时间格式 = kLogDateTime;
    bool F_是否需要分割字符 = false;
    std::string F_分割字符串 = std::string(63, '=');
    TEventShowed F_显示后事件;
    std::unique_ptr<TGameLogFile> F_日志;
    std::function<void(const std::string&)> F_fnFileError;
    bool F_bFileFailed = false;
    TLogContainer* F_显示容器;  // not owned
};

}  // namespace mossbell
