/*
 * Gathers a log folder into one string for tests: its entries are sorted by path, then read in
 * binary and joined in that order.
 */
#include "support/FileText.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace mossbell::test {

std::string ReadFileText(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::filesystem::path> LogFiles(const std::filesystem::path& Folder) {
    std::vector<std::filesystem::path> Files;
    std::error_code ec;
    // With ec passed, a folder that cannot be opened gives an empty loop instead of an exception.
    for (const auto& Entry : std::filesystem::directory_iterator(Folder, ec)) {
        Files.push_back(Entry.path());
    }
    std::sort(Files.begin(), Files.end());
    return Files;
}

std::string LogFolderText(const std::filesystem::path& Folder) {
    std::string szText;
    for (const std::filesystem::path& File : LogFiles(Folder)) {
        szText += ReadFileText(File);
    }
    return szText;
}

}  // namespace mossbell::test
