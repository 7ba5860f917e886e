#pragma once
// Small helpers shared by the fuzz targets.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvari::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A file of this process that holds the input, for readers that only take paths. The same
// file is rewritten for every input.
class InputFile {
public:
    explicit InputFile(const char* suffix) {
        path_ = std::string("/tmp/kelvari-fuzz-XXXXXX") + suffix;
        int fd = mkstemps(path_.data(), static_cast<int>(std::string_view(suffix).size()));
        if (fd >= 0)
            close(fd);
    }
    ~InputFile() { unlink(path_.c_str()); }

    const std::string& Write(std::string_view bytes) {
        FILE* f = fopen(path_.c_str(), "wb");
        if (f) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return path_;
    }

private:
    std::string path_;
};

}  // namespace kelvari::fuzz
