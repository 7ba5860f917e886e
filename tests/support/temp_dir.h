#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end
// of the test.

#include <string>
#include <string_view>

namespace kelvari::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(std::string_view name) const;

private:
    std::string path_;
};

// Reads a whole file; "" when it is missing.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace kelvari::testing
