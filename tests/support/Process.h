#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mossbell::test {

struct RProcessResult {
    int nExitStatus = -1;  // -1: did not exit normally
    std::string szOut;
    std::string szErr;
};

// Runs a program to its end in the given working folder, with its standard streams captured.
RProcessResult RunProcess(const std::string& szProgram, const std::vector<std::string>& Args,
                          const std::filesystem::path& WorkDir);

}  // namespace mossbell::test
