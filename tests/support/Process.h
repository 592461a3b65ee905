#pragma once

#include <chrono>
#include <filesystem>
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

// A program running beside the test (a server), stopped with SIGTERM and waited for when the object goes.
class ChildProcess {
  public:
    ChildProcess(const std::string& szProgram, const std::vector<std::string>& Args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line the program writes on stdout; empty when it ends or the time is up first.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends SIGTERM and returns the exit status (-1: did not exit normally).
    int Stop();

  private:
    int F_pid = -1;
    int F_out = -1;
    std::string F_buffer;
    int F_nExitStatus = -1;
};

}  // namespace mossbell::test
