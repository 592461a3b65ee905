#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mossbell::test {

// The whole file, byte for byte (line ends as written); "" when it cannot be read.
std::string ReadFileText(const std::filesystem::path& File);

// The files in a log folder, oldest first: a log file is named after the time it was begun. None when the
// folder does not exist.
std::vector<std::filesystem::path> LogFiles(const std::filesystem::path& Folder);

// What the log files of a folder hold, one after the other, oldest first.
std::string LogFolderText(const std::filesystem::path& Folder);

}  // namespace mossbell::test
