#pragma once

#include <string_view>
#include <vector>

namespace mossbell {

// One file of the status page, built into the program from src/remote/page/.
struct RRemotePageFile {
    std::string_view szName;  // "index.html", "app.js", …
    std::string_view Bytes;
};

// Every file of the page, in the order the build lists them.
const std::vector<RRemotePageFile>& RemotePageFiles();

// The Content-Type a file is served with, by its name's ending.
std::string_view RemotePageContentType(std::string_view szName);

}  // namespace mossbell
