#pragma once

#include <filesystem>
#include <string>

namespace mossbell::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return F_path; }
    // The folder as a log-folder text: ends with a separator.
    std::string folder() const { return F_path.string() + "/"; }

  private:
    std::filesystem::path F_path;
};

}  // namespace mossbell::test
