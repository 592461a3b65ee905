/*
 * Keeps the newest log lines in a bounded queue while handing each text on, unsplit, to the next
 * box if there is one.
 */
#include "remote/LogRing.h"

namespace mossbell {

TLogRing::TLogRing(TLogMemo* pNext, std::size_t nLines) : F_pNext(pNext), F_nLines(nLines) {}

int TLogRing::AddLine(std::string_view szLine) {
    const int nIndex = F_pNext ? F_pNext->AddLine(szLine) : F_nAdded;
    for (;;) {
        const std::size_t nEnd = szLine.find('\n');
        std::string_view szPart = szLine.substr(0, nEnd);
        if (nEnd != std::string_view::npos && szPart.ends_with('\r')) {
            szPart.remove_suffix(1);
        }
        // "a\r\nb" is kept as "a" and "b"; "a\n" as "a" and an empty line. Each part counts
        // towards the limit.
        F_lines.emplace_back(szPart);
        ++F_nAdded;
        if (F_lines.size() > F_nLines) {
            F_lines.pop_front();
        }
        if (nEnd == std::string_view::npos) {
            break;
        }
        szLine.remove_prefix(nEnd + 1);
    }
    return nIndex;
}

void TLogRing::Clear() {
    if (F_pNext) {
        F_pNext->Clear();
    }
}

}  // namespace mossbell
