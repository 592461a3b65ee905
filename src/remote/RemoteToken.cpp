/*
 * Keeps the shared secret of the status API in a file and compares it with what a caller presents.
 * LoadOrCreateRemoteToken first reads the file through TPrivateFile, and only when none exists
 * draws random bytes, writes them as hex under a name that must still be free, and reports the
 * token as new. Failures leave as TRemoteTokenError; just two outcomes steer the loop instead, a
 * missing file and a name taken meanwhile.
 */
#include "remote/RemoteToken.h"

#include "settings/PrivateFile.h"
#include "text/TextDecode.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace mossbell {

namespace {

// The digits and a CR LF at most.
constexpr std::size_t kMaxTokenFileBytes = 2 * kRemoteTokenBytes + 2;

// A file name may contain a line break, while the error text has to stay one line.
std::string Shown(const std::filesystem::path& File) {
    return WithoutControls(File.string());
}

// Being noreturn, it lets the cases in ReadToken end without a break.
[[noreturn]] void Fail(const std::filesystem::path& File, const std::string& szWhy) {
    throw TRemoteTokenError(Shown(File) + ": " + szWhy);
}

// Sole owner of a descriptor: copying is deleted because two owners would close the same number
// twice.
class TFd {
  public:
    explicit TFd(int nFd) : F_nFd(nFd) {}
    ~TFd() {
        if (F_nFd >= 0) {
            ::close(F_nFd);
        }
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return F_nFd; }

  private:
    int F_nFd;
};

// Uppercase digits are refused too: tokens are written in lowercase and compared byte by byte.
bool IsTokenText(std::string_view szText) {
    if (szText.size() != 2 * kRemoteTokenBytes) {
        return false;
    }
    for (const char c : szText) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string NewTokenText() {
    std::array<unsigned char, kRemoteTokenBytes> Bytes{};
    std::size_t nDone = 0;
    while (nDone < Bytes.size()) {
        // The call may deliver fewer bytes than asked or be interrupted by a signal, so each round
        // asks only for the remainder.
        const ssize_t n = ::getrandom(Bytes.data() + nDone, Bytes.size() - nDone, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw TRemoteTokenError(std::string("no random bytes for a token: ") + std::strerror(errno));
        }
        nDone += static_cast<std::size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string szHex;
    for (const unsigned char b : Bytes) {
        // High half first: the byte 0xa7 becomes "a7", so 32 bytes give 64 digits.
        szHex += kDigits[b >> 4];
        szHex += kDigits[b & 0x0f];
    }
    return szHex;
}

// Nullopt when there is no file: one is then made.
std::optional<std::string> ReadToken(const std::filesystem::path& File) {
    TPrivateFile Private(File);
    std::string szText;
    const bool bRead = Private.ReadAll(kMaxTokenFileBytes, szText);
    switch (Private.Problem()) {
        case TPrivateProblem::None:
            break;
        case TPrivateProblem::Missing:
            return std::nullopt;
        case TPrivateProblem::Link:
            Fail(File, "is a symbolic link; remove it for a new token");
        case TPrivateProblem::WrongKind:
            Fail(File, "is no regular file; remove it for a new token");
        case TPrivateProblem::OtherOwner:
            Fail(File, "belongs to another user; remove it for a new token");
        case TPrivateProblem::OthersMay:
            Fail(File,
                 "other users may read or write it, so the token may be known; make it private (chmod 600) "
                 "or remove it for a new token");
        case TPrivateProblem::Unreadable:
            Fail(File, "cannot be read: " + Private.Error());
    }
    std::string_view szToken = szText;
    // One line end at most is dropped, LF or CR LF. A second one, or a lone CR, stays in the text
    // and fails the check below.
    if (bRead && szToken.ends_with('\n')) {
        szToken.remove_suffix(1);
        if (szToken.ends_with('\r')) {
            szToken.remove_suffix(1);
        }
    }
    if (!bRead || !IsTokenText(szToken)) {
        Fail(File, "holds no token (64 hex digits); remove it for a new one");
    }
    return std::string(szToken);
}

// False when another file took the name first.
bool WriteNewToken(const std::filesystem::path& File, const std::string& szHex) {
    // O_EXCL makes the existence check and the creation one step, so of two concurrent starts only
    // one gets the name. The mode applies from creation on, leaving no moment with wider rights.
    const int nFd = ::open(File.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (nFd < 0) {
        if (errno == EEXIST) {
            return false;
        }
        throw TRemoteTokenError("cannot create " + Shown(File) + ": " + std::strerror(errno));
    }
    const std::string szLine = szHex + "\n";
    bool bWritten = true;
    {
        TFd Fd(nFd);
        std::size_t nDone = 0;
        while (bWritten && nDone < szLine.size()) {
            const ssize_t n = ::write(Fd.Get(), szLine.data() + nDone, szLine.size() - nDone);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A short write goes on with the rest; a result of 0 counts as failure, so the loop
            // cannot spin.
            bWritten = n > 0;
            nDone += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        bWritten = bWritten && ::fsync(Fd.Get()) == 0;
    }
    if (!bWritten) {
        const std::string szError = std::strerror(errno);
        ::unlink(File.c_str());  // half a token would be refused at every later start
        throw TRemoteTokenError("cannot write " + Shown(File) + ": " + szError);
    }
    return true;
}

}  // namespace

// The second round serves the start that lost the race: its own digits are discarded and the
// winner's file is read. Losing twice means the name keeps coming and going, which ends in an
// error.
RRemoteToken LoadOrCreateRemoteToken(const std::filesystem::path& File) {
    for (int nTry = 0; nTry < 2; ++nTry) {
        if (auto szHex = ReadToken(File)) {
            return {std::move(*szHex), false};
        }
        std::string szHex = NewTokenText();
        if (WriteNewToken(File, szHex)) {
            return {std::move(szHex), true};
        }
        // Made by another start meanwhile: that one is read.
    }
    Fail(File, "appears and disappears; remove it for a new token");
}

bool SameRemoteToken(std::string_view szGiven, std::string_view szToken) {
    // Differences are only ever OR-ed in, so the 1 set for unequal lengths survives even if every
    // compared byte matches. The loop runs over szToken's length without an early exit, and a
    // shorter szGiven is filled up with '\0'.
    unsigned char nDiffer = szGiven.size() == szToken.size() ? 0 : 1;
    for (std::size_t i = 0; i < szToken.size(); ++i) {
        const char cGiven = i < szGiven.size() ? szGiven[i] : '\0';
        nDiffer |= static_cast<unsigned char>(cGiven ^ szToken[i]);
    }
    return nDiffer == 0;
}

}  // namespace mossbell
