/*
 * Tests InMemoryLibrary, which loads an executable image from a byte string into memory, against
 * images made by BuildLibraryImage. A load maps headers and sections, applies relocations when the
 * preferred base is taken, and fills import slots from an ImportTable resolver. For an x86-64
 * library whose code may run, it also calls the entry point with attach, and later with detach.
 * BaseAddress, EntryAddress and GetExport read a loaded image, while FreeImage or a second load
 * releases it. The mmap probes below check which addresses are taken, so several tests rely on the
 * address space staying unchanged between a probe and the load.
 */
#include "core/platform/in_memory_library.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>

#include "support/pe_image.h"

namespace kelvari::platform {
namespace {

using testing::BuildLibraryImage;
using testing::LibraryImageOptions;

// Size in bytes (64 KiB) of each probe mapping that the helpers make and free.
constexpr std::size_t kRegion = 0x10000;

// A page-aligned address below 4 GB that is free right now (a 32-bit image's base).
std::uint64_t FreeLowAddress() {
    // MAP_32BIT puts the mapping in the low 2 GB. Unmapping it right away leaves the address free
    // only until something else maps there.
    void* p = ::mmap(nullptr, kRegion, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    ::munmap(p, kRegion);
    return reinterpret_cast<std::uint64_t>(p);
}

// Whether nothing is mapped at the address: a mapping asked for there lands there.
bool IsFree(std::uint64_t address) {
    // Without MAP_FIXED the address is only a hint. The kernel honours it only if the range is
    // free; otherwise it maps elsewhere or fails, and both outcomes count as taken.
    void* p = ::mmap(reinterpret_cast<void*>(address), kRegion, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ::munmap(p, kRegion);
    return p == reinterpret_cast<void*>(address);
}

std::uint32_t WordAt(std::uintptr_t address) {
    std::uint32_t word;
    // memcpy reads the 4 bytes whatever their alignment.
    std::memcpy(&word, reinterpret_cast<const void*>(address), 4);
    return word;
}

// Overwrites the 32-bit word of the file that the image loads at rva.
void PatchRva(std::string& image, std::uint32_t rva, std::uint32_t value) {
    // FileOffset maps the rva to its place in the file through the parsed headers; the ASSERTs
    // stop the patch if either step fails.
    auto headers = ParsePeHeaders(image);
    ASSERT_TRUE(headers);
    auto offset = headers->FileOffset(rva);
    ASSERT_TRUE(offset);
    std::memcpy(image.data() + *offset, &value, 4);
}

// Three exported functions of ud2 only, with ordinal base 5 so the exports carry ordinals 5, 6 and
// 7. It also has two absolute words holding imageBase + 0x1000 and imageBase + 0x2010, which
// relocation must move.
LibraryImageOptions KitLike(std::uint64_t imageBase = 0x10000000) {
    LibraryImageOptions o;
    o.imageBase = imageBase;
    o.functions = {{"\x0F\x0B"}, {"\x0F\x0B"}, {"\x0F\x0B"}};  // ud2: never to be run
    o.entryFunction = 0;
    o.exports = {{"SkinH_AttachRes", 0}, {"SkinH_SetForeColor", 1}, {"SkinH_SetBackColor", 2}};
    o.ordinalBase = 5;
    o.absolute = {0x1000, 0x2010};
    return o;
}

TEST(InMemoryLibrary, RefusesWhatIsNoSoundExecutableImage) {
    const std::string good = BuildLibraryImage(KitLike()).bytes;
    // Copies the sound image and applies one change to the copy. In these images the relocation
    // table starts at rva 0x4000, with a block's page rva there and its size 4 bytes on.
    auto changed = [&](auto change) {
        std::string image = good;
        change(image);
        return image;
    };
    // In the standard layout the 64-byte DOS header starts with MZ and holds the header offset at
    // 0x3C. So 63 bytes falls short of it, and byte 0x3F is the offset's high byte, where 0x7F
    // puts the offset far past the end.
    const struct {
        const char* what;
        std::string image;
    } cases[] = {
        {"empty", ""},
        {"63 bytes", good.substr(0, 63)},
        {"no MZ", changed([](std::string& s) { s[0] = 'Z'; })},
        {"no PE signature", changed([](std::string& s) { s[0x41] = 'X'; })},
        {"header offset past the end", changed([](std::string& s) { s[0x3F] = '\x7F'; })},
        {"not an executable image", BuildLibraryImage({.executable = false}).bytes},
        {"section table cut off", good.substr(0, 0x180)},
        {"section data past the end", good.substr(0, good.size() - 1)},
        // A block that claims no size would otherwise be walked for ever.
        {"relocation block of size 0", changed([](std::string& s) { PatchRva(s, 0x4004, 0); })},
        {"relocation past the image",
         changed([](std::string& s) { PatchRva(s, 0x4000, 0x00FFF000); })},
        {"import name past the image",
         [] {
             auto o = KitLike();
             o.imports = {{"kernel32.dll", "Sleep"}};
             auto built = BuildLibraryImage(o);
             // The first import's slot is overwritten with 0x7FFFFFF0, which the loader would read
             // as the rva of that import's name.
             PatchRva(built.bytes, built.importSlotRvas[0], 0x7FFFFFF0);
             return built.bytes;
         }()},
    };
    // Sleep resolves, so the import case fails only because of its bad name rva.
    ImportTable table;
    table.Add("kernel32.dll", "Sleep", 0x1000);
    for (const auto& c : cases) {
        InMemoryLibrary library({.resolver = table.Resolver()});
        EXPECT_FALSE(library.LoadImage(c.image)) << c.what;
        EXPECT_EQ(library.BaseAddress(), 0u) << c.what;
        EXPECT_EQ(library.EntryAddress(), 0u) << c.what;
        EXPECT_EQ(library.GetExport("SkinH_AttachRes"), 0u) << c.what;
    }
    // Every cut and every single damaged byte is refused or mapped without reading past.
    for (std::size_t n = 0; n < good.size(); n += 61)
        InMemoryLibrary().LoadImage(good.substr(0, n));
    for (std::size_t i = 0; i < 0x400; ++i) {
        InMemoryLibrary library;
        // Flips every bit of one byte among the first 0x400, then looks exports up by name and by
        // ordinal text whether or not the load succeeded.
        library.LoadImage(changed([i](std::string& s) { s[i] = static_cast<char>(s[i] ^ 0xFF); }));
        library.GetExport("SkinH_SetBackColor");
        library.GetExport("6");
    }
}

TEST(InMemoryLibrary, MapsAtThePreferredBaseOrRelocatesElsewhere) {
    // Runs once with a relocation table and once without, taking a new free address for each
    // round.
    for (bool relocationTable : {true, false}) {
        const std::uint64_t preferred = FreeLowAddress();
        // KitLike sets no x64, so this is a 32-bit image whose relocations move 4-byte words.
        auto options = KitLike(preferred);
        options.relocationTable = relocationTable;
        const auto built = BuildLibraryImage(options);

        // first takes the preferred base, so the same image loaded into second can't map there.
        InMemoryLibrary first, second;
        ASSERT_TRUE(first.LoadImage(built.bytes));
        EXPECT_EQ(first.BaseAddress(), preferred);
        // The first 0x200 bytes at the base equal the file's, so the headers are mapped as they
        // were read.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(preferred), built.bytes.data(), 0x200),
                  0);
        // At the preferred base nothing needs moving: the word already holds preferred + 0x2010.
        EXPECT_EQ(WordAt(preferred + built.absoluteRvas[1]), preferred + 0x2010);
        EXPECT_EQ(first.EntryAddress(), preferred + built.functionRvas[0]);
        EXPECT_FALSE(first.CanRunCode());  // an i386 image: mapped, never run

        // The preferred base is taken now: the image goes elsewhere, and only a relocation
        // table moves its absolute addresses along.
        ASSERT_TRUE(second.LoadImage(built.bytes));
        const std::uintptr_t base = second.BaseAddress();
        EXPECT_NE(base, preferred);
        EXPECT_LT(base, std::uint64_t{1} << 32);
        // With preferred base P and new base B, the words read B + 0x1000 and B + 0x2010 when
        // there is a table. Without a table they stay as built, at P + 0x1000 and P + 0x2010.
        const std::uint64_t moved = relocationTable ? base : preferred;
        EXPECT_EQ(WordAt(base + built.absoluteRvas[0]), moved + 0x1000) << relocationTable;
        EXPECT_EQ(WordAt(base + built.absoluteRvas[1]), moved + 0x2010) << relocationTable;
        EXPECT_TRUE(first.FreeImage());
        EXPECT_TRUE(second.FreeImage());
    }
}

TEST(InMemoryLibrary, RelocatesSixtyFourBitAddresses) {
    // Takes an address and names it the image base, so the 64-bit load must go elsewhere and move
    // the 8-byte word; the munmap after the load gives the address back.
    void* taken = ::mmap(nullptr, kRegion, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(taken, MAP_FAILED);
    LibraryImageOptions options{
        .x64 = true, .dll = false, .imageBase = reinterpret_cast<std::uint64_t>(taken)};
    options.absolute = {0x3000};
    const auto built = BuildLibraryImage(options);
    InMemoryLibrary library;
    ASSERT_TRUE(library.LoadImage(built.bytes));
    ::munmap(taken, kRegion);
    ASSERT_NE(library.BaseAddress(), options.imageBase);
    std::uint64_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(library.BaseAddress() + built.absoluteRvas[0]),
                8);
    EXPECT_EQ(word, library.BaseAddress() + 0x3000);
}

TEST(InMemoryLibrary, ResolvesImportsOrFailsAndReleasesTheMemory) {
    auto options = KitLike(FreeLowAddress());
    // The module names differ in case from the table's (KERNEL32.dll against kernel32.DLL) and
    // still resolve, while #6 is matched as written.
    options.imports = {
        {"KERNEL32.dll", "GetTickCount"}, {"user32.dll", "#6"}, {"kernel32.dll", "Sleep"}};
    ImportTable table;
    table.Add("kernel32.DLL", "GetTickCount", 0x1111);
    table.Add("kernel32.dll", "Sleep", 0x3333);
    table.Add("user32.dll", "#6", 0x2222);
    const auto built = BuildLibraryImage(options);
    {
        InMemoryLibrary library({.resolver = table.Resolver()});
        ASSERT_TRUE(library.LoadImage(built.bytes));
        const std::uintptr_t base = library.BaseAddress();
        // Each slot ends up holding the address the resolver gave for it, in import order.
        EXPECT_EQ(WordAt(base + built.importSlotRvas[0]), 0x1111u);
        EXPECT_EQ(WordAt(base + built.importSlotRvas[1]), 0x2222u);
        EXPECT_EQ(WordAt(base + built.importSlotRvas[2]), 0x3333u);
    }
    // Leaving the scope destroyed the library, which released its mapping.
    ASSERT_TRUE(IsFree(options.imageBase));

    ImportTable missingOne;
    missingOne.Add("kernel32.dll", "GetTickCount", 0x1111);
    missingOne.Add("user32.dll", "#6", 0x2222);
    // An address a 32-bit image cannot hold is as unresolved as none.
    ImportTable tooHigh = table;
    tooHigh.Add("kernel32.dll", "Sleep", std::uintptr_t{1} << 32);
    // Each of these resolvers leaves at least one import unresolved, so the load must fail with no
    // base and with the preferred address free again.
    for (const ImportTable& t : {missingOne, tooHigh, ImportTable()}) {
        InMemoryLibrary library({.resolver = t.Resolver()});
        EXPECT_FALSE(library.LoadImage(built.bytes));
        EXPECT_EQ(library.BaseAddress(), 0u);
        EXPECT_TRUE(IsFree(options.imageBase));
    }
}

TEST(InMemoryLibrary, FindsExportsByNameAndByOrdinalText) {
    const auto built = BuildLibraryImage(KitLike());
    InMemoryLibrary library;
    EXPECT_EQ(library.GetExport("SkinH_AttachRes"), 0u);  // nothing mapped
    ASSERT_TRUE(library.LoadImage(built.bytes));
    const std::uintptr_t base = library.BaseAddress();
    // Names match exactly, including case. Ordinal text counts from base 5, so 5, 6 and 7 name
    // functions 0, 1 and 2, while 4, 8, a leading zero, a sign or a number beyond any integer are
    // not found.
    const struct {
        const char* name;
        int function;  // -1: not found
    } cases[] = {
        {"SkinH_AttachRes", 0},
        {"SkinH_SetForeColor", 1},
        {"SkinH_SetBackColor", 2},
        {"skinh_attachres", -1},
        {"SkinH_Attach", -1},
        {"SkinH_AttachResX", -1},
        {"", -1},
        {"5", 0},
        {"6", 1},
        {"7", 2},
        {"4", -1},
        {"8", -1},
        {"06", -1},
        {"-1", -1},
        {"99999999999999999999", -1},
    };
    for (const auto& c : cases) {
        const std::uintptr_t expected = c.function < 0 ? 0 : base + built.functionRvas[c.function];
        EXPECT_EQ(library.GetExport(c.name), expected) << c.name;
    }
}

TEST(InMemoryLibrary, ASecondLoadFreesTheFirst) {
    const std::uint64_t firstBase = FreeLowAddress();
    InMemoryLibrary library;
    // firstBase is free and low, whereas KitLike's default base is 0x10000000; the check after the
    // second load needs the first mapping gone.
    ASSERT_TRUE(library.LoadImage(BuildLibraryImage(KitLike(firstBase)).bytes));
    ASSERT_FALSE(IsFree(firstBase));
    ASSERT_TRUE(library.LoadImage(BuildLibraryImage(KitLike()).bytes));
    EXPECT_TRUE(IsFree(firstBase));
    EXPECT_NE(library.BaseAddress(), firstBase);
    // A failed load also leaves nothing behind.
    EXPECT_FALSE(library.LoadImage("MZ"));
    EXPECT_EQ(library.BaseAddress(), 0u);
    // Freeing an empty library still reports success.
    EXPECT_TRUE(library.FreeImage());
}

TEST(InMemoryLibrary, KeepsAnImageWhoseHeadersWereDamaged) {
    InMemoryLibrary library;
    ASSERT_TRUE(library.LoadImage(BuildLibraryImage(KitLike()).bytes));
    auto* headers = reinterpret_cast<char*>(library.BaseAddress());
    // The header page is made writable so the test can overwrite its MZ.
    ASSERT_EQ(::mprotect(headers, 0x1000, PROT_READ | PROT_WRITE), 0);
    headers[0] = 'Z';
    // With MZ gone FreeImage refuses and keeps the image; restoring it lets the free go through.
    EXPECT_FALSE(library.FreeImage());
    EXPECT_NE(library.BaseAddress(), 0u);
    headers[0] = 'M';
    EXPECT_TRUE(library.FreeImage());
    EXPECT_EQ(library.BaseAddress(), 0u);
}

#if defined(__x86_64__)

// The arguments of one entry-point call, in the order the entry point takes them.
struct EntryCall {
    std::uintptr_t module;
    std::uint32_t reason;
    std::uintptr_t reserved;
};
std::vector<EntryCall> entryCalls;
// What RecordEntry returns to the loader; a test sets 0 to refuse an attach and restores 1
// afterwards.
int entryAnswer = 1;

// ms_abi gives it the Windows x64 calling convention, the one the image's jump arrives with.
__attribute__((ms_abi)) int RecordEntry(std::uintptr_t module, std::uint32_t reason,
                                        std::uintptr_t reserved) {
    entryCalls.push_back({module, reason, reserved});
    return entryAnswer;
}

// An x86-64 library whose entry point jumps into RecordEntry.
std::string RecordingLibrary(bool dll) {
    // dll decides whether the image is a library, which in turn decides whether its entry point
    // runs.
    LibraryImageOptions o{.x64 = true, .dll = dll, .imageBase = 0x7F0000000000};
    o.imports = {{"host.dll", "RecordEntry"}};
    o.functions = {{.jumpToImport = 0}};
    o.entryFunction = 0;
    return BuildLibraryImage(o).bytes;
}

ImportResolver RecordingResolver() {
    ImportTable table;
    // The one import resolves to RecordEntry's own address in this process.
    table.Add("host.dll", "RecordEntry", reinterpret_cast<std::uintptr_t>(&RecordEntry));
    return table.Resolver();
}

TEST(InMemoryLibrary, RunsTheEntryPointOfALibraryForThisMachineOnly) {
    entryCalls.clear();
    entryAnswer = 1;
    {
        InMemoryLibrary library({.resolver = RecordingResolver()});
        ASSERT_TRUE(library.LoadImage(RecordingLibrary(true)));
        EXPECT_TRUE(library.CanRunCode());
        // Loading a library whose code may run calls the entry point once during LoadImage.
        ASSERT_EQ(entryCalls.size(), 1u);
        EXPECT_EQ(entryCalls[0].reason, 1u);  // attach, with module handle 0
        EXPECT_EQ(entryCalls[0].module, 0u);
        EXPECT_EQ(entryCalls[0].reserved, 0u);
        EXPECT_TRUE(library.FreeImage());
        ASSERT_EQ(entryCalls.size(), 2u);
        EXPECT_EQ(entryCalls[1].reason, 0u);  // detach
    }

    // No entry call: an image that is no library, and one whose code must not run.
    entryCalls.clear();
    InMemoryLibrary notLibrary({.resolver = RecordingResolver()});
    EXPECT_TRUE(notLibrary.LoadImage(RecordingLibrary(false)));
    InMemoryLibrary inspectOnly({.resolver = RecordingResolver(), .runCode = false});
    // With runCode false the loader calls no code, even though the image is a library.
    EXPECT_TRUE(inspectOnly.LoadImage(RecordingLibrary(true)));
    EXPECT_FALSE(inspectOnly.CanRunCode());
    EXPECT_TRUE(inspectOnly.FreeImage());
    EXPECT_TRUE(entryCalls.empty());

    // A refused attach is followed by a detach, and the image is not kept.
    entryAnswer = 0;
    InMemoryLibrary refusing({.resolver = RecordingResolver()});
    // The entry answers 0 to the attach, so the loader calls detach, fails the load and frees the
    // image.
    EXPECT_FALSE(refusing.LoadImage(RecordingLibrary(true)));
    EXPECT_EQ(refusing.BaseAddress(), 0u);
    ASSERT_EQ(entryCalls.size(), 2u);
    EXPECT_EQ(entryCalls[0].reason, 1u);
    EXPECT_EQ(entryCalls[1].reason, 0u);
    entryAnswer = 1;
}

TEST(InMemoryLibrary, TheEntryPointsAnswerDecidesTheLoad) {
    const struct {
        const char* code;
        bool loads;
    } cases[] = {{"\xB8\x01\x00\x00\x00\xC3", true},  // mov eax, 1; ret
                 {"\x31\xC0\xC3", false}};            // xor eax, eax; ret
    for (const auto& c : cases) {
        LibraryImageOptions o{.x64 = true};
        // The lengths are given because mov eax, 1 contains NUL bytes that would end a C string
        // early: 6 bytes for it and 3 for xor eax, eax; ret.
        o.functions = {{std::string(c.code, c.loads ? 6 : 3)}};
        o.entryFunction = 0;
        InMemoryLibrary library;
        // The library has no resolver, and the load succeeds exactly when the entry returns 1
        // rather than 0.
        EXPECT_EQ(library.LoadImage(BuildLibraryImage(o).bytes), c.loads);
        EXPECT_EQ(library.CanRunCode(), c.loads);
    }
}

#endif

}  // namespace
}  // namespace kelvari::platform
