/*
 * Reads the simulated world's address from its first output line, and logs a player in over HTTP:
 * the form POST yields a cookie, the cookie opens the framed page, and the game address is cut
 * from its HTML.
 */
#include "support/SimPortal.h"

#include <httplib.h>

namespace mossbell::test {

std::string ReadSimBase(ChildProcess& Sim) {
    const std::string szLine = Sim.ReadLine();
    const std::string szPrefix = "mossbell-sim listening on ";
    return szLine.rfind(szPrefix, 0) == 0 ? szLine.substr(szPrefix.size()) : std::string();
}

std::string LogInAtPortal(httplib::Client& World, const std::string& szName) {
    const auto Posted = World.Post("/", "username=" + szName + "&password=x", "application/x-www-form-urlencoded");
    if (!Posted) {
        return {};
    }
    std::string szCookie;
    // The last Set-Cookie wins, cut at the first ';': "sid=1; Path=/" goes back as "sid=1".
    for (const auto& [szHeader, szValue] : Posted->headers) {
        if (szHeader == "Set-Cookie") {
            szCookie = szValue.substr(0, szValue.find(';'));
        }
    }
    const auto Framed = World.Get("/framed", {{"Cookie", szCookie}});
    if (!Framed) {
        return {};
    }
    // The frame's address: src="http://…/game?ticket=…"
    const std::string& szBody = Framed->body;
    const std::size_t nTicket = szBody.find("/game?ticket=");
    // Searching backwards from the ticket finds the nearest src before it, not an earlier one in
    // the page.
    const std::size_t nStart = szBody.rfind("src=\"", nTicket);
    const std::size_t nEnd = szBody.find('"', nTicket);
    if (nTicket == std::string::npos || nStart == std::string::npos || nEnd == std::string::npos) {
        return {};
    }
    return szBody.substr(nStart + 5, nEnd - nStart - 5);
}

}  // namespace mossbell::test
