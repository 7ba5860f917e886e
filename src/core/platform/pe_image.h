#pragma once
// The headers of a Windows executable or library (a PE file, 32 or 64 bit), read from its bytes
// with every offset checked, plus the bounds-checked little-endian reads the readers of its
// parts share. Damaged or hostile files are refused, never read past.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvari::platform {

// Little-endian reads over a range of bytes; nullopt for any read that leaves the range.
class ByteView {
public:
    ByteView() = default;
    explicit ByteView(std::string_view data) : data_(data) {}

    bool Has(std::uint64_t offset, std::uint64_t size) const {
        return offset <= data_.size() && size <= data_.size() - offset;
    }
    std::optional<std::uint16_t> U16(std::uint64_t offset) const;
    std::optional<std::uint32_t> U32(std::uint64_t offset) const;
    std::optional<std::uint64_t> U64(std::uint64_t offset) const;
    // The zero-terminated text at offset; nullopt when no terminator lies within the range or
    // within maxLength bytes.
    std::optional<std::string_view> Text(std::uint64_t offset,
                                         std::size_t maxLength = SIZE_MAX) const;
    // Whether the bytes at offset are the text followed by a zero.
    bool HasText(std::uint64_t offset, std::string_view text) const;
    std::size_t size() const { return data_.size(); }
    std::string_view bytes() const { return data_; }

private:
    std::string_view data_;
};

inline constexpr std::uint16_t kPeMachineI386 = 0x014C;
inline constexpr std::uint16_t kPeMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kPeExecutableImage = 0x0002;  // FileHeader Characteristics
inline constexpr std::uint16_t kPeDll = 0x2000;

enum PeDirectory : std::size_t {
    kPeExportDirectory = 0,
    kPeImportDirectory = 1,
    kPeResourceDirectory = 2,
    kPeRelocationDirectory = 5,
};

struct PeDataDirectory {
    std::uint32_t rva = 0, size = 0;
};

struct PeSection {
    std::uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawOffset = 0;
    std::uint32_t characteristics = 0;
};

struct PeHeaders {
    std::uint32_t ntOffset = 0;  // e_lfanew: where "PE\0\0" stands
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
    bool pe32Plus = false;
    std::uint64_t imageBase = 0;
    std::uint32_t entryPoint = 0;  // AddressOfEntryPoint
    std::uint32_t sectionAlignment = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint32_t directoryCount = 0;          // directories the optional header holds (at most 16)
    std::vector<PeDataDirectory> directories;  // always 16; absent ones are zero
    std::vector<PeSection> sections;
    std::size_t headersEnd = 0;  // the end of the section table in the file

    const PeDataDirectory& Directory(PeDirectory which) const { return directories[which]; }
    // The file offset of an address of the loaded image; nullopt when no section holds bytes
    // of the file there.
    std::optional<std::size_t> FileOffset(std::uint32_t rva) const;
};

// nullopt unless the bytes hold "MZ", a header offset inside them, "PE\0\0", a 32 or 64-bit
// optional header with all its fixed fields, and the whole section table.
std::optional<PeHeaders> ParsePeHeaders(std::string_view image);

}  // namespace kelvari::platform
