#pragma once
// Small Windows executables (PE files) made in memory for tests: one with a VS_VERSIONINFO
// resource for the version-information reader, and libraries with code, exports, imports and
// relocations for the image mapper.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvari::testing {

struct PeImageOptions {
    std::vector<std::pair<std::string, std::string>> strings;  // UTF-8 key/value pairs
    bool pe32Plus = false;                                     // 64-bit optional header
    bool withVersionResource = true;
};

std::string BuildPeImage(const PeImageOptions& options);

// An image whose version information carries ProductName = productName.
std::string PeWithProductName(const std::string& productName);

// A function of a test library: machine code, or (jumpToImport >= 0) `jmp [slot]` through the
// address slot of that import, so that a test can route a call into a function of its own.
struct LibraryFunction {
    std::string code;
    int jumpToImport = -1;
};

struct LibraryImport {
    std::string library, function;  // function "#6" imports ordinal 6
};

struct LibraryImageOptions {
    bool x64 = false;        // an x86-64 PE32+ image, else an i386 PE32 one
    bool executable = true;  // IMAGE_FILE_EXECUTABLE_IMAGE
    bool dll = true;         // IMAGE_FILE_DLL
    std::uint64_t imageBase = 0x10000000;
    std::vector<LibraryFunction> functions;  // in .text, 16 bytes apart at least
    int entryFunction = -1;                  // -1: AddressOfEntryPoint 0
    // Named exports: name and function. Every function is exported by ordinal, the first as
    // ordinalBase.
    std::vector<std::pair<std::string, int>> exports;
    std::uint32_t ordinalBase = 1;
    std::vector<LibraryImport> imports;
    // Words of .data holding imageBase + value (32 bits, 64 on x64), each with a relocation.
    std::vector<std::uint32_t> absolute;
    bool relocationTable = true;  // false: the words stay, the relocation directory is empty
};

struct LibraryImage {
    std::string bytes;
    std::vector<std::uint32_t> functionRvas;
    std::vector<std::uint32_t> importSlotRvas;
    std::vector<std::uint32_t> absoluteRvas;
};

LibraryImage BuildLibraryImage(const LibraryImageOptions& options);

}  // namespace kelvari::testing
