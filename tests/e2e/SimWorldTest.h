#pragma once

// The fixture of the runner's end-to-end tests: the local world as a process of its own, on loopback, and a
// client that logs players in at its portal.

#include "support/Process.h"
#include "support/SimPortal.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mossbell::test {

class SimWorldTest : public ::testing::Test {
  protected:
    // A world at the given speed on szPort (0: a port of the system's choosing), replacing any before it.
    void StartWorld(const std::string& szSpeed, const std::string& szPort = "0") {
        Sim.reset();
        Sim = std::make_unique<ChildProcess>(
            MOSSBELL_SIM, std::vector<std::string>{"--port", szPort, "--seed", "20261214", "--speed", szSpeed});
        Base = ReadSimBase(*Sim);  // "http://127.0.0.1:PORT/"
        ASSERT_FALSE(Base.empty());
        Http = std::make_unique<httplib::Client>(Base.substr(0, Base.size() - 1));
    }

    // Logs a named player in at the portal as a browser would, and returns the address of that player's game
    // page that any client can open (the framed page's frame address carries a ticket for it).
    std::string LogIn(const std::string& szName) {
        std::string szGame = LogInAtPortal(*Http, szName);
        EXPECT_FALSE(szGame.empty()) << szName;
        return szGame;
    }

    std::unique_ptr<ChildProcess> Sim;
    std::unique_ptr<httplib::Client> Http;
    std::string Base;
};

}  // namespace mossbell::test
