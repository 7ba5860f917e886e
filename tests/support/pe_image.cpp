#include "support/pe_image.h"

#include <cstdint>

namespace kelvari::testing {
namespace {

void Put16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    Put16(s, at, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(s, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void Add16(std::string& s, std::uint16_t v) {
    s.append(2, '\0');
    Put16(s, s.size() - 2, v);
}
void Add32(std::string& s, std::uint32_t v) {
    s.append(4, '\0');
    Put32(s, s.size() - 4, v);
}
void Pad4(std::string& s) {
    while (s.size() % 4)
        s += '\0';
}

// UTF-8 to zero-terminated UTF-16LE.
std::string Utf16z(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if (c < 0xE0) {
            cp = c & 0x1F;
            extra = 1;
        } else if (c < 0xF0) {
            cp = c & 0x0F;
            extra = 2;
        } else {
            cp = c & 0x07;
            extra = 3;
        }
        for (int k = 1; k <= extra; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            Add16(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            Add16(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            Add16(out, static_cast<std::uint16_t>(cp));
        }
    }
    Add16(out, 0);
    return out;
}

// One block: length, value length, type, key, value, children (each on a 4-byte boundary).
std::string Block(const std::string& key, const std::string& value, std::uint16_t valueLength,
                  std::uint16_t type, const std::vector<std::string>& children) {
    std::string b;
    Add16(b, 0);
    Add16(b, valueLength);
    Add16(b, type);
    b += Utf16z(key);
    Pad4(b);
    b += value;
    for (const std::string& child : children) {
        Pad4(b);
        b += child;
    }
    Put16(b, 0, static_cast<std::uint16_t>(b.size()));
    return b;
}

std::string VersionInfo(const std::vector<std::pair<std::string, std::string>>& strings) {
    std::vector<std::string> entries;
    for (const auto& [key, value] : strings) {
        std::string text = Utf16z(value);
        entries.push_back(Block(key, text, static_cast<std::uint16_t>(text.size() / 2), 1, {}));
    }
    std::string table = Block("080404b0", "", 0, 1, entries);
    std::string stringInfo = Block("StringFileInfo", "", 0, 1, {table});
    std::string translation;
    Add16(translation, 0x0804);
    Add16(translation, 0x04B0);
    std::string var = Block("Translation", translation, 4, 0, {});
    std::string varInfo = Block("VarFileInfo", "", 0, 1, {var});
    std::string fixed;
    Add32(fixed, 0xFEEF04BD);
    Add32(fixed, 0x00010000);
    fixed.append(44, '\0');
    return Block("VS_VERSION_INFO", fixed, 52, 0, {stringInfo, varInfo});
}

constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kSectionFileOffset = 0x200;

// The .rsrc section: type 16 -> name 1 -> language 0x0804 -> data entry -> version info.
std::string ResourceSection(const std::string& version) {
    std::string r;
    auto directory = [&](std::uint32_t id, std::uint32_t target) {
        r.append(12, '\0');
        Add16(r, 0);  // named entries
        Add16(r, 1);  // id entries
        Add32(r, id);
        Add32(r, target);
    };
    directory(16, 0x80000000u | 24);
    directory(1, 0x80000000u | 48);
    directory(0x0804, 72);
    const std::uint32_t versionOffset = 88;
    Add32(r, kSectionRva + versionOffset);
    Add32(r, static_cast<std::uint32_t>(version.size()));
    Add32(r, 0);
    Add32(r, 0);
    r += version;
    return r;
}

}  // namespace

std::string BuildPeImage(const PeImageOptions& options) {
    const std::string section =
        options.withVersionResource ? ResourceSection(VersionInfo(options.strings)) : "";
    const std::uint16_t optionalSize = options.pe32Plus ? 240 : 224;
    std::string image(kSectionFileOffset, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, 0x40);
    std::size_t pe = 0x40;
    image[pe] = 'P';
    image[pe + 1] = 'E';
    std::size_t file = pe + 4;
    Put16(image, file, options.pe32Plus ? 0x8664 : 0x014C);
    Put16(image, file + 2, 1);
    Put16(image, file + 16, optionalSize);
    Put16(image, file + 18, 0x0102);
    std::size_t opt = file + 20;
    Put16(image, opt, options.pe32Plus ? 0x20B : 0x10B);
    const std::size_t countAt = options.pe32Plus ? 108 : 92;
    const std::size_t dirsAt = options.pe32Plus ? 112 : 96;
    Put32(image, opt + countAt, 16);
    if (options.withVersionResource) {
        Put32(image, opt + dirsAt + 16, kSectionRva);
        Put32(image, opt + dirsAt + 20, static_cast<std::uint32_t>(section.size()));
    }
    std::size_t header = opt + optionalSize;
    image.replace(header, 6, ".rsrc\0", 6);
    const auto rawSize = static_cast<std::uint32_t>((section.size() + 0x1FF) / 0x200 * 0x200);
    Put32(image, header + 8, static_cast<std::uint32_t>(section.size()));
    Put32(image, header + 12, kSectionRva);
    Put32(image, header + 16, rawSize);
    Put32(image, header + 20, kSectionFileOffset);
    image += section;
    image.resize(kSectionFileOffset + rawSize, '\0');
    return image;
}

std::string PeWithProductName(const std::string& productName) {
    return BuildPeImage({.strings = {{"CompanyName", "Reseller Ltd"},
                                     {"ProductName", productName},
                                     {"ProductVersion", "1.3.0"}}});
}

}  // namespace kelvari::testing
