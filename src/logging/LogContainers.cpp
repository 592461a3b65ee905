#include "logging/LogContainers.h"

namespace mossbell {

namespace {

// Calls fn for each line of szText, as a text box splits it: at LF, with the CR of a CR LF dropped.
template <typename Fn>
void ForEachLine(std::string_view szText, Fn fn) {
    for (;;) {
        const std::size_t nEnd = szText.find('\n');
        std::string_view szLine = szText.substr(0, nEnd);
        if (nEnd != std::string_view::npos && szLine.ends_with('\r')) {
            szLine.remove_suffix(1);
        }
        fn(szLine);
        if (nEnd == std::string_view::npos) {
            return;
        }
        szText.remove_prefix(nEnd + 1);
    }
}

}  // namespace

TLogContainer::~TLogContainer() = default;

int TStringsMemo::AddLine(std::string_view szLine) {
    const int nIndex = static_cast<int>(FLines.size());
    ForEachLine(szLine, [this](std::string_view szPart) { FLines.emplace_back(szPart); });
    return nIndex;
}

int TStringsListBox::AddItem(std::string_view szItem) {
    FItems.emplace_back(szItem);
    return static_cast<int>(FItems.size()) - 1;
}

int TStreamMemo::AddLine(std::string_view szLine) {
    const int nIndex = static_cast<int>(FnLineCount);
    ForEachLine(szLine, [this](std::string_view szPart) {
        FStream << szPart << '\n';
        ++FnLineCount;
    });
    // Flushed per message so that a watcher of the stream sees each line as it is logged.
    FStream.flush();
    return nIndex;
}

}  // namespace mossbell
