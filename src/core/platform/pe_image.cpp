#include "core/platform/pe_image.h"

#include <algorithm>

namespace kelvari::platform {
namespace {

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kMaxDirectories = 16;

}  // namespace

std::optional<std::uint16_t> ByteView::U16(std::uint64_t offset) const {
    if (!Has(offset, 2))
        return std::nullopt;
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(data_[offset + i]); };
    return static_cast<std::uint16_t>(b(0) | b(1) << 8);
}

std::optional<std::uint32_t> ByteView::U32(std::uint64_t offset) const {
    auto lo = U16(offset), hi = U16(offset + 2);
    if (!lo || !hi)
        return std::nullopt;
    return static_cast<std::uint32_t>(*lo) | static_cast<std::uint32_t>(*hi) << 16;
}

std::optional<std::uint64_t> ByteView::U64(std::uint64_t offset) const {
    auto lo = U32(offset), hi = U32(offset + 4);
    if (!lo || !hi)
        return std::nullopt;
    return static_cast<std::uint64_t>(*lo) | static_cast<std::uint64_t>(*hi) << 32;
}

std::optional<std::string_view> ByteView::Text(std::uint64_t offset, std::size_t maxLength) const {
    if (offset >= data_.size())
        return std::nullopt;
    const std::string_view rest =
        data_.substr(offset, maxLength == SIZE_MAX ? std::string_view::npos : maxLength + 1);
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos)
        return std::nullopt;
    return rest.substr(0, end);
}

std::optional<std::size_t> PeHeaders::FileOffset(std::uint32_t rva) const {
    for (const PeSection& s : sections) {
        const std::uint64_t span = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.virtualAddress && rva < std::uint64_t{s.virtualAddress} + span) {
            const std::uint64_t delta = rva - s.virtualAddress;
            if (delta >= s.rawSize)
                return std::nullopt;  // uninitialised data has no bytes in the file
            return static_cast<std::size_t>(s.rawOffset + delta);
        }
    }
    return std::nullopt;
}

bool ByteView::HasText(std::uint64_t offset, std::string_view text) const {
    return Has(offset, text.size() + 1) && data_.substr(offset, text.size()) == text &&
           data_[offset + text.size()] == '\0';
}

std::optional<PeHeaders> ParsePeHeaders(std::string_view image) {
    const ByteView bytes(image);
    if (bytes.size() < kDosHeaderSize || *bytes.U16(0) != 0x5A4D)  // "MZ"
        return std::nullopt;
    PeHeaders h;
    h.ntOffset = *bytes.U32(0x3C);
    if (bytes.U32(h.ntOffset) != 0x00004550u)  // "PE\0\0"
        return std::nullopt;
    const std::uint64_t file = std::uint64_t{h.ntOffset} + 4;
    auto machine = bytes.U16(file);
    auto sectionCount = bytes.U16(file + 2);
    auto optionalSize = bytes.U16(file + 16);
    auto characteristics = bytes.U16(file + 18);
    if (!machine || !sectionCount || !optionalSize || !characteristics)
        return std::nullopt;
    h.machine = *machine;
    h.characteristics = *characteristics;

    const std::uint64_t optional = file + kFileHeaderSize;
    auto magic = bytes.U16(optional);
    if (magic == 0x10B) {
        h.pe32Plus = false;
    } else if (magic == 0x20B) {
        h.pe32Plus = true;
    } else {
        return std::nullopt;
    }
    const std::size_t directoriesAt = h.pe32Plus ? 112 : 96;
    if (*optionalSize < directoriesAt || !bytes.Has(optional, *optionalSize))
        return std::nullopt;
    h.entryPoint = *bytes.U32(optional + 16);
    h.imageBase = h.pe32Plus ? *bytes.U64(optional + 24) : *bytes.U32(optional + 28);
    h.sectionAlignment = *bytes.U32(optional + 32);
    h.sizeOfImage = *bytes.U32(optional + 56);
    const std::uint32_t declared = *bytes.U32(optional + directoriesAt - 4);
    const std::uint32_t room = static_cast<std::uint32_t>((*optionalSize - directoriesAt) / 8);
    h.directoryCount = std::min({declared, room, kMaxDirectories});
    h.directories.resize(kMaxDirectories);
    for (std::uint32_t i = 0; i < h.directoryCount; ++i) {
        h.directories[i].rva = *bytes.U32(optional + directoriesAt + i * 8);
        h.directories[i].size = *bytes.U32(optional + directoriesAt + i * 8 + 4);
    }

    const std::uint64_t table = optional + *optionalSize;
    if (!bytes.Has(table, std::uint64_t{*sectionCount} * kSectionHeaderSize))
        return std::nullopt;
    h.headersEnd = static_cast<std::size_t>(table + *sectionCount * kSectionHeaderSize);
    h.sections.reserve(*sectionCount);
    for (std::size_t i = 0; i < *sectionCount; ++i) {
        const std::uint64_t s = table + i * kSectionHeaderSize;
        h.sections.push_back({*bytes.U32(s + 8), *bytes.U32(s + 12), *bytes.U32(s + 16),
                              *bytes.U32(s + 20), *bytes.U32(s + 36)});
    }
    return h;
}

}  // namespace kelvari::platform
