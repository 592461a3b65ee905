/*
 * Examines a file or folder and reduces what the system reports to one TPrivateProblem, the first
 * that applies: kind comes before owner, and owner before mode. The file's constructor opens first
 * and examines the open descriptor, so its checks and a later ReadAll concern the same file even
 * if the name is replaced meanwhile.
 */
#include "settings/PrivateFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mossbell {

namespace {

std::string SystemReason(int nError) {
    return std::generic_category().message(nError);
}

// The owner and mode rule that files and folders share.
TPrivateProblem ProblemOf(const struct stat& Stat) {
    if (Stat.st_uid != ::geteuid()) {
        return TPrivateProblem::OtherOwner;
    }
    // Any bit for group or others is too much: 0640 leaves 040 and is refused, 0600 leaves 0.
    if ((Stat.st_mode & 077) != 0) {
        return TPrivateProblem::OthersMay;
    }
    return TPrivateProblem::None;
}

}  // namespace

TPrivateFile::TPrivateFile(const std::filesystem::path& File) {
    // A link as the last part of the path fails with ELOOP, reported as Link. A pipe opens without
    // waiting for a writer and is then turned away as WrongKind.
    F_fd = ::open(File.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (F_fd < 0) {
        const int nError = errno;
        F_problem = nError == ENOENT  ? TPrivateProblem::Missing
                    : nError == ELOOP ? TPrivateProblem::Link
                                      : TPrivateProblem::Unreadable;
        F_szError = SystemReason(nError);
        return;
    }
    struct stat Stat {};
    if (::fstat(F_fd, &Stat) != 0) {
        F_problem = TPrivateProblem::Unreadable;
        F_szError = SystemReason(errno);
    } else if (!S_ISREG(Stat.st_mode)) {
        F_problem = TPrivateProblem::WrongKind;
    } else {
        F_problem = ProblemOf(Stat);
    }
}

TPrivateFile::~TPrivateFile() {
    if (F_fd >= 0) {
        ::close(F_fd);
    }
}

bool TPrivateFile::ReadAll(std::size_t nMaxBytes, std::string& szText) {
    if (F_problem != TPrivateProblem::None) {
        return false;
    }
    // One byte more than allowed tells a file that is too long.
    szText.assign(nMaxBytes + 1, '\0');
    std::size_t nRead = 0;
    while (nRead < szText.size()) {
        // A read may return fewer bytes than asked for, so the loop goes on until the end of the
        // file or a full buffer.
        const ssize_t n = ::read(F_fd, szText.data() + nRead, szText.size() - nRead);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            F_problem = TPrivateProblem::Unreadable;
            F_szError = SystemReason(errno);
            szText.clear();
            return false;
        }
        if (n == 0) {
            break;
        }
        nRead += static_cast<std::size_t>(n);
    }
    szText.resize(nRead);
    // With a limit of 4 the buffer holds 5: a file of 4 bytes passes, while one of 6 stops at 5
    // and gives false, with those 5 bytes left in szText.
    return nRead <= nMaxBytes;
}

TPrivateProblem CheckPrivateFolder(const std::filesystem::path& Folder, int& nError) {
    nError = 0;
    struct stat Stat {};
    // lstat looks at the link itself; stat would report the folder behind it and Link could not be
    // told.
    if (::lstat(Folder.c_str(), &Stat) != 0) {
        nError = errno;
        return nError == ENOENT ? TPrivateProblem::Missing : TPrivateProblem::Unreadable;
    }
    if (S_ISLNK(Stat.st_mode)) {
        return TPrivateProblem::Link;
    }
    if (!S_ISDIR(Stat.st_mode)) {
        return TPrivateProblem::WrongKind;
    }
    return ProblemOf(Stat);
}

}  // namespace mossbell
