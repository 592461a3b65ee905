#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mossbell::test {

struct RProcessResult {
    int nExitStatus = -1;  // -1: did not exit normally
    std::string szOut;
    std::string szErr;
};

// Runs a program to its end in the given working folder, with its standard streams captured.
RProcessResult RunProcess(const std::string& szProgram, const std::vector<std::string>& Args,
                          const std::filesystem::path& WorkDir);

// Where a child process runs and where its output goes. Empty: the test's folder and standard error, and
// standard output to ReadLine (a program that writes much there and is never read should write to a file).
struct RChildSetup {
    std::filesystem::path WorkDir;
    std::filesystem::path ErrFile;
    std::filesystem::path OutFile;
};

// A program running beside the test (a server), stopped with SIGTERM and waited for when the object goes.
class ChildProcess {
  public:
    ChildProcess(const std::string& szProgram, const std::vector<std::string>& Args, const RChildSetup& Setup = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line the program writes on stdout; empty when it ends or the time is up first.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends SIGTERM and returns the exit status (-1: did not exit normally).
    int Stop();
    // The exit status once the program has ended by itself (-1: not normally); nothing when the time is up
    // first.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    int Pid() const { return F_pid; }

  private:
    int F_pid = -1;
    int F_out = -1;
    std::string F_buffer;
    int F_nExitStatus = -1;
};

}  // namespace mossbell::test
