/*
 * Starts programs with fork and execv, in two ways. RunProcess waits for the end and collects the
 * output through files; ChildProcess keeps the child running and hands its standard output over a
 * pipe, line by line. While F_pid is above zero the child is still to be reaped; Stop or
 * WaitForExit reaps it once, keeps its status and sets F_pid to -1, so later calls return the kept
 * status. A child whose setup or execv fails exits with 127.
 */
#include "support/Process.h"

#include "support/FileText.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>
#include <utility>

namespace mossbell::test {

RProcessResult RunProcess(const std::string& szProgram, const std::vector<std::string>& Args,
                          const std::filesystem::path& WorkDir) {
    // Files, unlike a pipe, cannot fill up and block the child while the parent sits in waitpid.
    const std::filesystem::path outFile = WorkDir / ".stdout";
    const std::filesystem::path errFile = WorkDir / ".stderr";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(szProgram.c_str()));
    for (const std::string& arg : Args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(WorkDir.c_str()) != 0) {
            // _exit skips the exit handlers and stdio buffers copied from the parent, which exit
            // would run and flush a second time.
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(szProgram.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    RProcessResult result;
    // An exit with 3 gives 3; an end by a signal gives -1.
    result.nExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.szOut = ReadFileText(outFile);
    result.szErr = ReadFileText(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return result;
}

ChildProcess::ChildProcess(const std::string& szProgram, const std::vector<std::string>& Args,
                           const RChildSetup& Setup) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(szProgram.c_str()));
    for (const std::string& arg : Args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    F_pid = fork();
    if (F_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (F_pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // These come after the pipe, so a named OutFile replaces it on descriptor 1. They are
        // opened before chdir, so relative names count from the parent's directory, not from
        // WorkDir.
        for (const auto& [File, nFd] : {std::pair{&Setup.OutFile, 1}, std::pair{&Setup.ErrFile, 2}}) {
            if (!File->empty()) {
                const int fd = open(File->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0) {
                    _exit(127);
                }
                dup2(fd, nFd);
                close(fd);
            }
        }
        if (!Setup.WorkDir.empty() && chdir(Setup.WorkDir.c_str()) != 0) {
            _exit(127);
        }
        execv(szProgram.c_str(), argv.data());
        _exit(127);
    }
    // With this copy of the write end open, read would never report end of file after the child is
    // gone.
    close(fds[1]);
    F_out = fds[0];
}

ChildProcess::~ChildProcess() {
    Stop();
    if (F_out >= 0) {
        close(F_out);
    }
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One read may bring several lines: "a\nb" returns "a" and leaves "b" for the next call.
        // An empty result can mean an empty line, a timeout or end of output.
        if (const auto eol = F_buffer.find('\n'); eol != std::string::npos) {
            std::string line = F_buffer.substr(0, eol);
            F_buffer.erase(0, eol + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return {};
        }
        pollfd pfd{F_out, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = read(F_out, chunk, sizeof chunk);
        if (n <= 0) {
            return {};
        }
        F_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// The wait has no time limit, so the child has to end on SIGTERM. Death by that signal gives -1; a
// child that handles it and exits with 0 gives 0.
int ChildProcess::Stop() {
    if (F_pid > 0) {
        kill(F_pid, SIGTERM);
        int status = 0;
        while (waitpid(F_pid, &status, 0) < 0 && errno == EINTR) {
        }
        F_nExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        F_pid = -1;
    }
    return F_nExitStatus;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (F_pid > 0) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. This check precedes the deadline, so even a zero
        // timeout notices a child that has already ended.
        const pid_t ended = waitpid(F_pid, &status, WNOHANG);
        if (ended == F_pid) {
            F_nExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            F_pid = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // F_pid stays set, so the caller can wait again or call Stop.
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return F_nExitStatus;
}

}  // namespace mossbell::test
