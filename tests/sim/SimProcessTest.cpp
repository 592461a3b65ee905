// mossbell-sim as scripts and tests meet it: a process that names its address on its first line, serves the
// game, and stops cleanly on a signal; usage errors end it at once.

#include "capture/CaptureRules.h"
#include "sim/SimServer.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <httplib.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace mossbell::sim {
namespace {

using namespace std::chrono_literals;

// The simulator running as a child process, its standard output on a pipe.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& Args) {
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // The argument array is built before the fork, so the child has only system calls left to
        // make. The casts are needed because execv takes pointers to non-const char; the strings
        // still belong to Args.
        std::vector<char*> argv{const_cast<char*>(MOSSBELL_SIM)};
        for (const std::string& arg : Args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        F_pid = fork();
        if (F_pid == 0) {
            // The write end becomes descriptor 1. Both pipe descriptors are then closed, or the
            // new program would inherit them as well.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execv(MOSSBELL_SIM, argv.data());
            // Reached only when execv fails. _exit leaves without running the exit handlers and
            // stream flushes the child copied from the test process.
            _exit(127);
        }
        // With the parent's own write end open, read would never report the end of the pipe, and
        // FirstLine would sit out its whole timeout for a child that ended without a word.
        close(fds[1]);
        F_out = fds[0];
    }

    ~SimProcess() {
        // Stop leaves -1 here. The check matters because kill with pid -1 signals every process
        // the user may signal.
        if (F_pid > 0) {
            kill(F_pid, SIGKILL);
            Wait();
        }
        close(F_out);
    }

    // The first line the program writes, or "" when none comes in time.
    std::string FirstLine(std::chrono::milliseconds timeout = 10s) {
        std::string line;
        // One deadline covers the whole line, so output that trickles in does not extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (line.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd pfd{F_out, POLLIN, 0};
            // The remaining time is checked first because a negative timeout makes poll wait
            // without limit.
            if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                return {};
            }
            char buf[256];
            const ssize_t n = read(F_out, buf, sizeof buf);
            // Zero means the pipe was closed before a newline came; a partial line is dropped.
            if (n <= 0) {
                return {};
            }
            line.append(buf, static_cast<std::size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }

    // Sends the signal (none: 0) and waits for the exit; the exit status, or -1 when it did not exit
    // normally.
    int Stop(int nSignal = 0) {
        if (nSignal != 0) {
            kill(F_pid, nSignal);
        }
        const int status = Wait();
        // The pid is reaped and may be given to another process, so the destructor must not signal
        // it.
        F_pid = -1;
        // Death by the signal itself gives -1, so a 0 after SIGTERM or SIGINT shows that the
        // program handled the signal and exited by itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    int Wait() {
        int status = 0;
        // waitpid is repeated when a signal handler interrupts it, as status is not set then.
        while (waitpid(F_pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    pid_t F_pid = -1;
    int F_out = -1;
};

TEST(SimProcessTest, NamesItsAddressServesTheGameAndStopsOnASignal) {
    for (const int nSignal : {SIGTERM, SIGINT}) {
        SimProcess sim({"--host", "127.0.0.1", "--port", "0", "--seed", "3", "--speed", "60"});
        const std::string line = sim.FirstLine();
        const std::string prefix = "mossbell-sim listening on http://127.0.0.1:";
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        ASSERT_EQ(line.back(), '/') << line;
        // The port lies between the prefix and the closing slash: for "...127.0.0.1:40123/" the
        // length less the prefix and one more leaves "40123".
        const std::string port = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        ASSERT_TRUE(!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) << line;
        const int nPort = std::stoi(port);
        ASSERT_GT(nPort, 0);

        httplib::Client client("127.0.0.1", nPort);
        // The page carries the user id and session id that the command below must send.
        const auto page = client.Get("/game");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        const RSessionIds ids = ParseSessionIds(page->body);
        const auto reply =
            client.Post("/service/main.ashx", fmt::format("userid={}&sid={}&t=1001", ids.szUid, ids.szSid),
                        "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply);
        EXPECT_EQ(boost::json::parse(reply->body).at("ret").as_int64(), 0) << reply->body;

        EXPECT_EQ(sim.Stop(nSignal), 0) << "signal " << nSignal;
    }
}

TEST(SimProcessTest, UsageErrorsAndAnAddressInUseEndItAtOnce) {
    test::TempDir work;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--host", "192.168.0.1"},
             {"--host", "0.0.0.0"},
             {"--host", "example.test"},
             {"--speed", "0"},
             {"--speed", "-2"},
             {"--speed", "nan"},
             {"--port", "70000"},
             {"--seed", "abc"},
             {"--bogus"},
         }) {
        const test::RProcessResult result = test::RunProcess(MOSSBELL_SIM, args, work.path());
        EXPECT_EQ(result.nExitStatus, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(result.szOut, "");
        EXPECT_EQ(result.szErr.rfind("mossbell-sim: ", 0), 0u) << result.szErr;
        EXPECT_EQ(std::count(result.szErr.begin(), result.szErr.end(), '\n'), 1) << result.szErr;
    }

    // A port in use is not shared: a second world there would split the requests between two worlds.
    TSimServer taken(std::make_shared<TSimWorld>(std::make_shared<TManualSimClock>(), std::nullopt), "127.0.0.1", 0);
    // The port is held from the server's construction on; Start is not needed for the clash.
    SimProcess second({"--port", std::to_string(taken.Port())});
    EXPECT_EQ(second.FirstLine(), "");
    // Status 1 sets this failure apart from the 2 of a usage error.
    EXPECT_EQ(second.Stop(), 1);
}

}  // namespace
}  // namespace mossbell::sim
