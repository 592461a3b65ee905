#pragma once

// The local world as end-to-end tests start it, and its portal as a browser uses it.

#include "support/Process.h"

#include <string>

namespace httplib {
class Client;
}

namespace mossbell::test {

// The world's address from its first line ("http://127.0.0.1:PORT/"); empty when the line is not that.
std::string ReadSimBase(ChildProcess& Sim);

// Logs a named player in at the portal and returns the address of that player's game page that any client
// can open (the framed page's frame carries a ticket for it); empty when the portal did not answer so.
std::string LogInAtPortal(httplib::Client& World, const std::string& szName);

}  // namespace mossbell::test
