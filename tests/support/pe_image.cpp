/*
 * Builds small PE images in memory, byte by byte, with little-endian field writers. BuildPeImage
 * writes the headers and one .rsrc section, where a three-level resource tree leads to a version
 * block that VersionInfo nests out of Block calls, with UTF-8 text converted to UTF-16.
 * BuildLibraryImage first lays out .text and records each function's RVA. ReadOnlyData then writes
 * the export table from those RVAs, writes the import tables, and reports each import's address
 * slot. The jump stubs are patched from those slots, .data and .reloc are added, and the headers
 * come last because they need every section's size.
 */
#include "support/pe_image.h"

#include <algorithm>
#include <cstdint>

namespace kelvari::testing {
namespace {

// Overwrites two bytes in place, low byte first; s must already reach at + 2.
void Put16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
// The low half goes first, so 0x12345678 becomes the bytes 78 56 34 12.
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    Put16(s, at, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(s, at + 2, static_cast<std::uint16_t>(v >> 16));
}
// Grows s by two bytes and fills them, unlike Put16, which overwrites bytes that already exist.
void Add16(std::string& s, std::uint16_t v) {
    s.append(2, '\0');
    Put16(s, s.size() - 2, v);
}
void Add32(std::string& s, std::uint32_t v) {
    s.append(4, '\0');
    Put32(s, s.size() - 4, v);
}
// Zero-pads to the next multiple of 4: size 10 becomes 12, and a size of 12 is left alone.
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
        // The lead byte sets how many continuation bytes follow and which of its low bits carry
        // data.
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
        // Each continuation byte adds its low six bits below those gathered so far.
        for (int k = 1; k <= extra; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        // Code points above the 16-bit range become a surrogate pair. For example, 0x1F600 minus
        // 0x10000 is 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            Add16(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            Add16(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            Add16(out, static_cast<std::uint16_t>(cp));
        }
    }
    // The terminator is part of the output, so it also counts in the value lengths that callers
    // derive from the size.
    Add16(out, 0);
    return out;
}

// One block: length, value length, type, key, value, children (each on a 4-byte boundary).
std::string Block(const std::string& key, const std::string& value, std::uint16_t valueLength,
                  std::uint16_t type, const std::vector<std::string>& children) {
    std::string b;
    // A placeholder length, overwritten at the end once the children are appended.
    Add16(b, 0);
    Add16(b, valueLength);
    Add16(b, type);
    b += Utf16z(key);
    // The key follows the 6-byte header; padding here makes the value start on a 4-byte boundary.
    Pad4(b);
    b += value;
    for (const std::string& child : children) {
        Pad4(b);
        b += child;
    }
    // The length covers the whole block, children included, but not any padding that a parent adds
    // after it.
    Put16(b, 0, static_cast<std::uint16_t>(b.size()));
    return b;
}

std::string VersionInfo(const std::vector<std::pair<std::string, std::string>>& strings) {
    std::vector<std::string> entries;
    for (const auto& [key, value] : strings) {
        std::string text = Utf16z(value);
        // The value length counts UTF-16 units, terminator included, so "1.3.0" gives 12 bytes and
        // a length of 6; type 1 is passed for text.
        entries.push_back(Block(key, text, static_cast<std::uint16_t>(text.size() / 2), 1, {}));
    }
    // The table key is the Translation pair below written in hex, 0804 then 04b0, so a reader that
    // looks up the translation finds this table.
    std::string table = Block("080404b0", "", 0, 1, entries);
    std::string stringInfo = Block("StringFileInfo", "", 0, 1, {table});
    std::string translation;
    Add16(translation, 0x0804);
    Add16(translation, 0x04B0);
    std::string var = Block("Translation", translation, 4, 0, {});
    std::string varInfo = Block("VarFileInfo", "", 0, 1, {var});
    // The fixed part is a signature word and a structure-version word followed by 44 zero bytes,
    // 52 bytes in all, which is the value length passed below.
    std::string fixed;
    Add32(fixed, 0xFEEF04BD);
    Add32(fixed, 0x00010000);
    fixed.append(44, '\0');
    return Block("VS_VERSION_INFO", fixed, 52, 0, {stringInfo, varInfo});
}

// The section is loaded at RVA 0x1000 and stored at file offset 0x200, directly after the headers.
constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kSectionFileOffset = 0x200;

// The .rsrc section: type 16 -> name 1 -> language 0x0804 -> data entry -> version info.
std::string ResourceSection(const std::string& version) {
    std::string r;
    // Each directory takes 24 bytes: 12 zero bytes, a named-entry count of 0, an id-entry count of
    // 1, then that one entry's id and target.
    auto directory = [&](std::uint32_t id, std::uint32_t target) {
        r.append(12, '\0');
        Add16(r, 0);  // named entries
        Add16(r, 1);  // id entries
        Add32(r, id);
        Add32(r, target);
    };
    // The high bit marks the target as another directory at that section offset; 24 and 48 are
    // where the second and third directories land.
    directory(16, 0x80000000u | 24);
    directory(1, 0x80000000u | 48);
    // The leaf entry has no high bit, so 72 (three 24-byte directories) is the offset of the
    // 16-byte data entry.
    directory(0x0804, 72);
    const std::uint32_t versionOffset = 88;
    // A data entry holds an RVA, not a section offset, so the version block at offset 88 is given
    // as 0x1058.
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
    // The optional header is 224 or 240 bytes, its 16 data directories included.
    const std::uint16_t optionalSize = options.pe32Plus ? 240 : 224;
    // All headers fit below 0x200: the section header ends at 0x58 + 224 + 40 = 352 bytes, or 368
    // for PE32+.
    std::string image(kSectionFileOffset, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    // The word at 0x3C gives the offset of the PE signature, placed here at 0x40.
    Put32(image, 0x3C, 0x40);
    std::size_t pe = 0x40;
    image[pe] = 'P';
    image[pe + 1] = 'E';
    std::size_t file = pe + 4;
    Put16(image, file, options.pe32Plus ? 0x8664 : 0x014C);
    // There is exactly one section.
    Put16(image, file + 2, 1);
    Put16(image, file + 16, optionalSize);
    Put16(image, file + 18, 0x0102);
    std::size_t opt = file + 20;
    Put16(image, opt, options.pe32Plus ? 0x20B : 0x10B);
    // The directory count sits at the end of the fixed optional fields, and the directory table
    // starts four bytes later.
    const std::size_t countAt = options.pe32Plus ? 108 : 92;
    const std::size_t dirsAt = options.pe32Plus ? 112 : 96;
    Put32(image, opt + countAt, 16);
    if (options.withVersionResource) {
        // The resource directory is entry 2 of the table, so its RVA and size sit 16 and 20 bytes
        // in.
        Put32(image, opt + dirsAt + 16, kSectionRva);
        Put32(image, opt + dirsAt + 20, static_cast<std::uint32_t>(section.size()));
    }
    std::size_t header = opt + optionalSize;
    // The .rsrc header is written even without a resource; its sizes are then zero and the image
    // is just 0x200 bytes.
    image.replace(header, 6, ".rsrc\0", 6);
    // The raw size is rounded up to 0x200, so a 700-byte section takes 1024 bytes in the file.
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

namespace kelvari::testing {
namespace {

// Section RVAs are 0x1000 apart, so each section's bytes must stay under 0x1000 or they run into
// the next section.
constexpr std::uint32_t kAlignment = 0x1000;
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kHeadersSize = 0x400;
constexpr std::uint32_t kTextRva = 0x1000, kRdataRva = 0x2000, kDataRva = 0x3000,
                        kRelocRva = 0x4000;

// One section's unpadded bytes; the padding to file alignment happens when its header is written.
struct SectionBytes {
    const char* name;
    std::uint32_t rva;
    std::string bytes;
    std::uint32_t characteristics;
};

// Exports, then imports: the directories and where each import's address slot lies.
std::string ReadOnlyData(const LibraryImageOptions& o, LibraryImage& out,
                         std::uint32_t directories[16][2]) {
    // Reads out.functionRvas, so the caller must fill that first; it also fills
    // out.importSlotRvas.
    std::string r;
    const std::size_t functionCount = o.functions.size();
    if (!o.exports.empty() || functionCount > 0) {
        // For example, two functions and one export give an address table at 0x2028, names at
        // 0x2030, ordinals at 0x2034 and strings at 0x2036.
        const std::uint32_t eat = kRdataRva + 40;
        const auto names = static_cast<std::uint32_t>(eat + 4 * functionCount);
        const auto ordinals = static_cast<std::uint32_t>(names + 4 * o.exports.size());
        std::uint32_t strings = static_cast<std::uint32_t>(ordinals + 2 * o.exports.size());
        r.append(40, '\0');
        Put32(r, 16, o.ordinalBase);
        Put32(r, 20, static_cast<std::uint32_t>(functionCount));
        Put32(r, 24, static_cast<std::uint32_t>(o.exports.size()));
        Put32(r, 28, eat);
        Put32(r, 32, names);
        Put32(r, 36, ordinals);
        for (std::uint32_t rva : out.functionRvas)
            Add32(r, rva);
        std::string texts;
        for (const auto& [name, function] : o.exports) {
            Add32(r, strings + static_cast<std::uint32_t>(texts.size()));
            texts += name;
            texts += '\0';
        }
        // The ordinal table holds each export's function index; the ordinal a caller names is
        // ordinalBase plus that index.
        for (const auto& [name, function] : o.exports)
            Add16(r, static_cast<std::uint16_t>(function));
        r += texts;
        directories[0][0] = kRdataRva;
        // The export directory's size spans the whole block, name strings included.
        directories[0][1] = static_cast<std::uint32_t>(r.size());
    }
    // Padding before the import descriptors keeps them on a 4-byte boundary.
    Pad4(r);
    if (o.imports.empty())
        return r;
    // One descriptor per library, in order of first use; its address slots end with a zero.
    std::vector<std::string> libraries;
    for (const LibraryImport& i : o.imports)
        if (std::find(libraries.begin(), libraries.end(), i.library) == libraries.end())
            libraries.push_back(i.library);
    const std::size_t slotSize = o.x64 ? 8 : 4;
    const auto descriptors = static_cast<std::uint32_t>(kRdataRva + r.size());
    // The slots start after all descriptors plus one zero descriptor that ends the list.
    std::uint32_t next = descriptors + static_cast<std::uint32_t>(20 * (libraries.size() + 1));
    std::string tail;  // slots, then hint/name entries and library names
    std::vector<std::uint32_t> firstSlots;
    out.importSlotRvas.resize(o.imports.size());
    // This first pass only assigns addresses. With imports a.dll f, b.dll g and a.dll h on x86,
    // a's slots are next and next+4, with a zero slot at next+8, and b's slot is next+12.
    for (const std::string& library : libraries) {
        firstSlots.push_back(next);
        for (std::size_t i = 0; i < o.imports.size(); ++i)
            if (o.imports[i].library == library) {
                out.importSlotRvas[i] = next;
                next += static_cast<std::uint32_t>(slotSize);
            }
        next += static_cast<std::uint32_t>(slotSize);
    }
    std::string slots, texts;
    // The name texts follow the last slot, so a hint/name entry's RVA is the end of the slots plus
    // the text written so far.
    auto textRva = [&] { return next + static_cast<std::uint32_t>(texts.size()); };
    std::vector<std::uint32_t> libraryNames;
    // This second pass walks libraries and imports in the same order as the first, so each slot's
    // contents land at the address already recorded.
    for (const std::string& library : libraries) {
        for (const LibraryImport& i : o.imports) {
            if (i.library != library)
                continue;
            std::uint64_t entry;
            // An import written as "#n" is by ordinal: the top bit of the slot (bit 63 on x64, bit
            // 31 otherwise) is set over the number.
            if (i.function.starts_with("#")) {
                entry = std::stoul(i.function.substr(1)) |
                        (o.x64 ? std::uint64_t{1} << 63 : std::uint64_t{1} << 31);
            } else {
                entry = textRva();
                texts.append(2, '\0');  // hint
                texts += i.function;
                texts += '\0';
            }
            Add32(slots, static_cast<std::uint32_t>(entry));
            if (o.x64)
                Add32(slots, static_cast<std::uint32_t>(entry >> 32));
        }
        slots.append(slotSize, '\0');
        libraryNames.push_back(textRva());
        texts += library;
        texts += '\0';
    }
    // Each descriptor is 12 zero bytes, then the name RVA and the first slot's RVA; with the first
    // field zero, the slots themselves serve as the lookup list.
    for (std::size_t l = 0; l < libraries.size(); ++l) {
        r.append(12, '\0');
        Add32(r, libraryNames[l]);
        Add32(r, firstSlots[l]);
    }
    r.append(20, '\0');
    r += slots;
    r += texts;
    directories[1][0] = descriptors;
    // The import directory covers only the descriptors, the terminator included.
    directories[1][1] = static_cast<std::uint32_t>(20 * (libraries.size() + 1));
    return r;
}

}  // namespace

LibraryImage BuildLibraryImage(const LibraryImageOptions& o) {
    LibraryImage out;
    std::uint32_t directories[16][2] = {};
    // .text: each function on a 16-byte boundary.
    std::string text;
    // Gaps are filled with 0xCC, and RVAs are recorded here before ReadOnlyData runs, because the
    // export table copies them.
    for (const LibraryFunction& f : o.functions) {
        while (text.size() % 16)
            text += '\xCC';
        out.functionRvas.push_back(kTextRva + static_cast<std::uint32_t>(text.size()));
        // A jump function reserves 6 bytes, which are filled in once ReadOnlyData has placed the
        // import slots.
        text += f.jumpToImport >= 0 ? std::string(6, '\0') : f.code;
    }
    const std::string rdata = ReadOnlyData(o, out, directories);
    for (std::size_t i = 0; i < o.functions.size(); ++i) {
        if (o.functions[i].jumpToImport < 0)
            continue;
        const std::size_t at = out.functionRvas[i] - kTextRva;
        const std::uint32_t slot = out.importSlotRvas[o.functions[i].jumpToImport];
        text[at] = '\xFF';  // jmp qword ptr [rip + disp32]
        text[at + 1] = '\x25';
        // The displacement counts from the end of the 6-byte instruction: a function at 0x1010
        // jumping through a slot at 0x2060 gets 0x2060 − 0x1016 = 0x104A.
        Put32(text, at + 2, slot - (out.functionRvas[i] + 6));
    }
    std::string data, reloc;
    for (std::uint32_t value : o.absolute) {
        out.absoluteRvas.push_back(kDataRva + static_cast<std::uint32_t>(data.size()));
        // Each word holds imageBase plus the value, so a loader that moves the image must apply
        // the relocation to keep it pointing at the same RVA.
        const std::uint64_t word = o.imageBase + value;
        Add32(data, static_cast<std::uint32_t>(word));
        if (o.x64)
            Add32(data, static_cast<std::uint32_t>(word >> 32));
    }
    if (!o.absolute.empty() && o.relocationTable) {
        // There is one block for the page at kDataRva, and its size is patched in once the entries
        // are written.
        Add32(reloc, kDataRva);
        Add32(reloc, 0);
        for (std::uint32_t rva : out.absoluteRvas)
            Add16(reloc, static_cast<std::uint16_t>((o.x64 ? 0xA000 : 0x3000) | (rva - kDataRva)));
        Pad4(reloc);
        // The size includes the 8-byte block header and the padding: two entries make 12, three
        // make 14 padded to 16.
        Put32(reloc, 4, static_cast<std::uint32_t>(reloc.size()));
        directories[5][0] = kRelocRva;
        directories[5][1] = static_cast<std::uint32_t>(reloc.size());
    }
    // .text, .rdata and .data are always listed, even when empty; .reloc is added only when it has
    // entries.
    std::vector<SectionBytes> sections = {{".text", kTextRva, text, 0x60000020},
                                          {".rdata", kRdataRva, rdata, 0x40000040},
                                          {".data", kDataRva, data, 0xC0000040}};
    if (!reloc.empty())
        sections.push_back({".reloc", kRelocRva, reloc, 0x42000040});

    const std::uint16_t optionalSize = o.x64 ? 240 : 224;
    std::string image(kHeadersSize, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, 0x40);
    image[0x40] = 'P';
    image[0x41] = 'E';
    const std::size_t file = 0x44;
    Put16(image, file, o.x64 ? 0x8664 : 0x014C);
    Put16(image, file + 2, static_cast<std::uint16_t>(sections.size()));
    Put16(image, file + 16, optionalSize);
    // The executable and DLL flags follow the options; the third flag is chosen by word size.
    Put16(image, file + 18,
          static_cast<std::uint16_t>((o.executable ? 0x0002 : 0) | (o.dll ? 0x2000 : 0) |
                                     (o.x64 ? 0x0020 : 0x0100)));
    const std::size_t opt = file + 20;
    Put16(image, opt, o.x64 ? 0x20B : 0x10B);
    // An entryFunction of −1 leaves AddressOfEntryPoint at zero.
    if (o.entryFunction >= 0)
        Put32(image, opt + 16, out.functionRvas[o.entryFunction]);
    // PE32+ holds a 64-bit ImageBase at offset 24; in PE32 the base is 32 bits at offset 28.
    if (o.x64) {
        Put32(image, opt + 24, static_cast<std::uint32_t>(o.imageBase));
        Put32(image, opt + 28, static_cast<std::uint32_t>(o.imageBase >> 32));
    } else {
        Put32(image, opt + 28, static_cast<std::uint32_t>(o.imageBase));
    }
    Put32(image, opt + 32, kAlignment);
    Put32(image, opt + 36, kFileAlignment);
    // SizeOfImage is 0x5000, which reaches past the .reloc page whether or not that section
    // exists.
    Put32(image, opt + 56, kRelocRva + kAlignment);
    Put32(image, opt + 60, kHeadersSize);
    Put16(image, opt + 68, 2);  // GUI subsystem
    const std::size_t dirs = opt + (o.x64 ? 112 : 96);
    // The directory count sits just before the table, whose position differs between PE32 and
    // PE32+.
    Put32(image, dirs - 4, 16);
    for (int d = 0; d < 16; ++d) {
        Put32(image, dirs + d * 8, directories[d][0]);
        Put32(image, dirs + d * 8 + 4, directories[d][1]);
    }
    std::size_t header = opt + optionalSize;
    // Section headers follow the optional header at 40 bytes each; even four of them end well
    // below kHeadersSize.
    for (const SectionBytes& s : sections) {
        const auto rawSize = static_cast<std::uint32_t>((s.bytes.size() + kFileAlignment - 1) /
                                                        kFileAlignment * kFileAlignment);
        // The name is copied without a terminator; the rest of the 8-byte field is already zero.
        image.replace(header, std::string_view(s.name).size(), s.name);
        Put32(image, header + 8, static_cast<std::uint32_t>(s.bytes.size()));
        Put32(image, header + 12, s.rva);
        Put32(image, header + 16, rawSize);
        // Raw data is appended in order, so its offset is the image's current size. An empty
        // section, such as .data with no absolute words, gets no raw data and an offset of zero.
        Put32(image, header + 20, rawSize ? static_cast<std::uint32_t>(image.size()) : 0);
        Put32(image, header + 36, s.characteristics);
        std::string raw = s.bytes;
        raw.resize(rawSize, '\0');
        image += raw;
        header += 40;
    }
    out.bytes = std::move(image);
    return out;
}

}  // namespace kelvari::testing
