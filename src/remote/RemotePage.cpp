/*
 * Picks the Content-Type of a page file by comparing the end of its name with a fixed table.
 */
#include "remote/RemotePage.h"

#include <array>
#include <utility>

namespace mossbell {

std::string_view RemotePageContentType(std::string_view szName) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // Case counts: "logo.png" is image/png, while "LOGO.PNG" matches no row and gets the
    // octet-stream default.
    for (const auto& [szEnding, szType] : kTypes) {
        if (szName.ends_with(szEnding)) {
            return szType;
        }
    }
    return "application/octet-stream";
}

}  // namespace mossbell
