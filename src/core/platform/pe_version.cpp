/*
 * Reads the string table of a Windows version resource from the raw bytes of a PE file, on any
 * system. ReadVersionStrings loads a file of at most kMaxImageSize bytes and hands it to
 * ParseVersionStrings. That builds a PeImage, whose ReadHeaders finds the resource directory and
 * must succeed before VersionInfo runs. VersionInfo walks the resource tree (version type, then
 * the first name, then the first language) down to a data entry. ParseVersionInfo then reads the
 * VS_VERSION_INFO blocks and returns the pairs of the first string table under StringFileInfo,
 * converted from UTF-16LE to UTF-8.
 */
#include "core/platform/pe_version.h"

#include <cstdint>
#include <fstream>

#include "core/platform/pe_image.h"

namespace kelvari::platform {
namespace {

constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
// 256 << 20 is 268435456 bytes (256 MiB); larger files are refused before any byte is read.
constexpr std::size_t kMaxImageSize = 256u << 20;
// Bounds the descent below the type level, so a resource tree whose directory entries point back
// at each other cannot loop forever.
constexpr int kMaxNesting = 8;

using Bytes = ByteView;

// Encodes one code point as 1 to 4 UTF-8 bytes; e.g. 0xE9 gives 0xC3 0xA9. Utf16Text passes at
// most 0x10FFFF, the largest value a surrogate pair can form.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A zero-terminated UTF-16LE text starting at offset and ending before `end`. `next` receives
// the offset after the terminator (or `end` when none was found).
std::string Utf16Text(const Bytes& bytes, std::size_t offset, std::size_t end, std::size_t& next) {
    std::string out;
    std::size_t p = offset;
    // Needs two whole bytes before `end`; an odd last byte is ignored and the text counts as
    // unterminated.
    while (p + 2 <= end) {
        std::uint16_t unit = *bytes.U16(p);
        p += 2;
        if (unit == 0) {
            next = p;
            return out;
        }
        std::uint32_t cp = unit;
        // A high surrogate followed by a low one forms one code point; e.g. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && p + 2 <= end) {
            std::uint16_t low = *bytes.U16(p);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((unit - 0xD800u) << 10) + (low - 0xDC00u);
                p += 2;
            } else {
                // An unpaired high surrogate becomes U+FFFD and the unit after it is not consumed,
                // so it is read again on its own.
                cp = 0xFFFD;
            }
        } else if (unit >= 0xD800 && unit < 0xE000) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    next = end;
    return out;
}

// Rounds up to a multiple of 4 counted from `base` (the start of the resource), not from the file
// start; e.g. base 0x1002, offset 0x1009 gives 0x100A. The offset must not lie before base.
std::size_t Align4(std::size_t base, std::size_t offset) {
    return base + ((offset - base + 3) & ~std::size_t{3});
}

// One block of the version resource: length, value length, type, key, value, children.
struct Block {
    // All offsets are file offsets, and valueStart and childrenStart always lie within [start,
    // end].
    std::size_t start = 0, end = 0;
    std::uint16_t valueLength = 0, type = 0;
    std::string key;
    std::size_t valueStart = 0, childrenStart = 0;
};

std::optional<Block> ReadBlock(const Bytes& bytes, std::size_t base, std::size_t offset,
                               std::size_t limit) {
    auto length = bytes.U16(offset);
    auto valueLength = bytes.U16(offset + 2);
    auto type = bytes.U16(offset + 4);
    // A block needs at least its three 16-bit header fields (6 bytes) and must end within its
    // parent, so a child can never reach past the block that holds it.
    if (!length || !valueLength || !type || *length < 6 || offset + *length > limit)
        return std::nullopt;
    Block b;
    b.start = offset;
    b.end = offset + *length;
    b.valueLength = *valueLength;
    b.type = *type;
    std::size_t afterKey = 0;
    b.key = Utf16Text(bytes, offset + 6, b.end, afterKey);
    // The value starts after the key's terminator padded to 4 bytes; the clamp keeps it inside the
    // block when the key runs to the end.
    b.valueStart = std::min(Align4(base, afterKey), b.end);
    // Text values count their length in UTF-16 units, binary values in bytes.
    std::size_t valueBytes = b.type == 1 ? std::size_t{b.valueLength} * 2 : b.valueLength;
    // E.g. a text value of valueLength 5 spans 10 bytes; the children start after it, padded to 4,
    // and never past the block's end.
    b.childrenStart = std::min(Align4(base, std::min(b.valueStart + valueBytes, b.end)), b.end);
    return b;
}

std::vector<Block> Children(const Bytes& bytes, std::size_t base, const Block& parent) {
    std::vector<Block> out;
    std::size_t p = parent.childrenStart;
    // Stops when fewer than 6 bytes remain or at the first child that cannot be read; the children
    // read so far are kept.
    while (p + 6 <= parent.end) {
        auto child = ReadBlock(bytes, base, p, parent.end);
        if (!child)
            break;
        out.push_back(*child);
        // Each child is at least 6 bytes long, so p always grows and the loop ends.
        p = Align4(base, child->end);
    }
    return out;
}

std::optional<VersionStrings> ParseVersionInfo(const Bytes& bytes, std::size_t offset,
                                               std::size_t size) {
    if (!bytes.Has(offset, size))
        return std::nullopt;
    // The resource's own start is the base for all 4-byte alignment of its blocks.
    auto root = ReadBlock(bytes, offset, offset, offset + size);
    if (!root || root->key != "VS_VERSION_INFO")
        return std::nullopt;
    // Only the first StringFileInfo that has a table counts, and of it only the first table; an
    // empty list is returned when the root is valid but holds none.
    for (const Block& info : Children(bytes, offset, *root)) {
        if (info.key != "StringFileInfo")
            continue;
        for (const Block& table : Children(bytes, offset, info)) {
            VersionStrings strings;
            for (const Block& entry : Children(bytes, offset, table)) {
                std::size_t next = 0;
                // Some tools count the value length in bytes; the terminator ends it either way.
                std::string value = Utf16Text(bytes, entry.valueStart, entry.end, next);
                // A zero value length means no value, even when text bytes follow the key.
                if (entry.valueLength == 0)
                    value.clear();
                strings.emplace_back(entry.key, value);
            }
            return strings;
        }
    }
    return VersionStrings{};
}

class PeImage {
public:
    explicit PeImage(std::string_view data) : bytes_(data) {}

    bool ReadHeaders() {
        headers_ = ParsePeHeaders(bytes_.bytes());
        // The resource directory is entry 2, so an optional header with 2 or fewer directories
        // cannot have one.
        if (!headers_ || headers_->directoryCount <= 2)
            return false;
        const PeDataDirectory& resources = headers_->Directory(kPeResourceDirectory);
        if (resources.rva == 0 || resources.size == 0)
            return false;
        resourceRva_ = resources.rva;
        return true;
    }

    std::optional<VersionStrings> VersionInfo() const {
        // Relies on ReadHeaders having returned true, since headers_ is dereferenced without a
        // check.
        auto root = headers_->FileOffset(resourceRva_);
        if (!root)
            return std::nullopt;
        // Type, then name, then language: the first entry below the version type at each level.
        auto entry = FindEntry(*root, *root, kVersionResourceType);
        for (int level = 0; entry && level < kMaxNesting; ++level) {
            // With the high bit clear the entry points at a data entry (the RVA and size of the
            // data), with it set at a deeper directory; both offsets count from the resource root.
            if (!(*entry & 0x80000000u)) {
                const std::size_t dataEntry = *root + *entry;
                auto dataRva = bytes_.U32(dataEntry);
                auto dataSize = bytes_.U32(dataEntry + 4);
                if (!dataRva || !dataSize)
                    return std::nullopt;
                // The data entry holds an image address, so it needs a second translation to a
                // file offset.
                auto offset = headers_->FileOffset(*dataRva);
                if (!offset)
                    return std::nullopt;
                return ParseVersionInfo(bytes_, *offset, *dataSize);
            }
            entry = FindEntry(*root, *root + (*entry & 0x7FFFFFFFu), std::nullopt);
        }
        return std::nullopt;
    }

private:
    // The OffsetToData of the entry with the id (or of the first entry) of the directory.
    std::optional<std::uint32_t> FindEntry(std::size_t root, std::size_t directory,
                                           std::optional<std::uint32_t> id) const {
        // A resource directory keeps its counts of named and id entries at +12 and +14; its 8-byte
        // entries follow from +16, named ones first.
        auto named = bytes_.U16(directory + 12);
        auto ids = bytes_.U16(directory + 14);
        if (!named || !ids)
            return std::nullopt;
        const std::size_t total = std::size_t{*named} + *ids;
        for (std::size_t i = 0; i < total; ++i) {
            const std::size_t e = directory + 16 + i * 8;
            auto name = bytes_.U32(e);
            auto data = bytes_.U32(e + 4);
            if (!name || !data)
                return std::nullopt;
            // With an id only entries whose name field has the high bit clear (a numeric id) can
            // match; without one the first entry is taken.
            if (!id || (!(*name & 0x80000000u) && *name == *id)) {
                // A zero offset, or one that points at or past the end of the bytes, ends the
                // walk.
                if ((*data & 0x7FFFFFFFu) == 0 || root + (*data & 0x7FFFFFFFu) >= bytes_.size())
                    return std::nullopt;
                return *data;
            }
        }
        return std::nullopt;
    }

    Bytes bytes_;
    std::optional<PeHeaders> headers_;
    std::uint32_t resourceRva_ = 0;
};

}  // namespace

std::optional<VersionStrings> ParseVersionStrings(std::string_view image) {
    PeImage pe(image);
    if (!pe.ReadHeaders())
        return std::nullopt;
    return pe.VersionInfo();
}

std::optional<VersionStrings> ReadVersionStrings(const std::string& path) {
    // Opening at the end makes tellg report the file size; an empty file is refused like a missing
    // one.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<std::size_t>(size) > kMaxImageSize)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size))
        return std::nullopt;
    return ParseVersionStrings(bytes);
}

// The first pair with the key wins; an absent key and an empty value both give "".
std::string VersionString(const VersionStrings& strings, std::string_view key) {
    for (const auto& [k, v] : strings)
        if (k == key)
            return v;
    return {};
}

}  // namespace kelvari::platform
