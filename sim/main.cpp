// mossbell-sim: the local game world, served on a loopback address until SIGINT or SIGTERM.

#include "sim/SimClock.h"
#include "sim/SimServer.h"
#include "sim/World.h"

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

using namespace mossbell::sim;

// Reads the options, blocks the stop signals, starts the server and sleeps until SIGINT or SIGTERM
// arrives.
int main(int argc, char** argv) {
    std::string szHost = "127.0.0.1";
    int nPort = 8090;
    std::optional<std::uint64_t> nSeed;
    double fSpeed = 1.0;
    double fSessionTtl = 0;

    CLI::App app{"The local game world that Mossbell plays against: portal pages, game loader and command service.",
                 "mossbell-sim"};
    app.add_option("--host", szHost, "loopback address to serve on (default 127.0.0.1)");
    app.add_option("--port", nPort, "port, 0 lets the system choose (default 8090)")->check(CLI::Range(0, 65535));
    app.add_option("--seed", nSeed, "makes the world the same on every start");
    app.add_option("--speed", fSpeed, "game time runs this many times faster than real time (default 1)")
        ->check(CLI::PositiveNumber);
    // The upper bound keeps the later conversion in range: 1e9 seconds are 1e12 milliseconds,
    // which fits 64 bits.
    app.add_option("--session-ttl", fSessionTtl,
                   "a session ends this many real seconds after it was issued (default 0: never)")
        ->check(CLI::Range(0.0, 1e9));
    app.footer("Exit status: 0 stopped by SIGINT or SIGTERM, 1 cannot serve, 2 usage error.");
    try {
        app.parse(argc, argv);
        // Thrown inside this try, so that these checks end in the same message and status 2 as a
        // parse error.
        if (!std::isfinite(fSpeed)) {
            throw CLI::ValidationError("--speed", "must be a finite number");
        }
        // llround has no specified result for NaN or infinity.
        if (!std::isfinite(fSessionTtl)) {
            throw CLI::ValidationError("--session-ttl", "must be a finite number");
        }
        if (!IsLoopbackHost(szHost)) {
            throw CLI::ValidationError("--host", "'" + szHost + "' is not a loopback address");
        }
    } catch (const CLI::CallForHelp&) {
        // CallForHelp is itself a ParseError, so it has to be caught first; otherwise --help would
        // end with status 2.
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "mossbell-sim: " << e.what() << " (see --help)" << std::endl;
        return 2;
    }

    // The signals are taken by this thread alone, so the server's threads must not see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask of the thread that creates them, so this must come before the
    // server starts. A signal arriving during startup stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        auto pWorld = std::make_shared<TSimWorld>(std::make_shared<TScaledSteadyClock>(fSpeed), nSeed);
        // The lifetime runs on its own clock at speed 1: with --speed 60, a lifetime of 10 ends
        // after 10 real seconds, which are 600 of game time. It is set before the server can issue
        // any session.
        pWorld->SetSessionTtl(std::chrono::milliseconds(std::llround(fSessionTtl * 1000)),
                              std::make_shared<TScaledSteadyClock>(1.0));
        TSimServer server(pWorld, szHost, nPort);
        server.Start();
        // endl flushes, so a script reading through a pipe sees the address at once.
        std::cout << "mossbell-sim listening on " << server.Url("/") << std::endl;
        int nSignal = 0;
        sigwait(&stopSignals, &nSignal);
        server.Stop();
    } catch (const std::exception& e) {
        std::cerr << "mossbell-sim: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
