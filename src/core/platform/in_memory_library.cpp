#include "core/platform/in_memory_library.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/text/ascii_case.h"

namespace kelvari::platform {
namespace {

// Larger images are refused: a damaged header must not ask for gigabytes.
constexpr std::uint64_t kMaxImageSize = 64u << 20;
constexpr std::uint32_t kDllProcessDetach = 0;
constexpr std::uint32_t kDllProcessAttach = 1;
constexpr std::uint32_t kSectionExecute = 0x20000000;
constexpr std::uint32_t kSectionWrite = 0x80000000;
constexpr std::uint16_t kRelocationHighLow = 3;  // a 32-bit absolute address
constexpr std::uint16_t kRelocationDir64 = 10;   // a 64-bit absolute address
constexpr std::uint64_t kFourGigabytes = std::uint64_t{1} << 32;
// Longer library or function names are taken for damage, so that a table of many entries
// cannot make every lookup scan the whole image.
constexpr std::size_t kMaxNameLength = 4096;
// Ordinals are 16 bits wide: a table of more names has nothing for the rest to name.
constexpr std::uint32_t kMaxExportNames = 0x10000;
// More imports than this are taken for damage too (a real library has a few hundred).
constexpr std::size_t kMaxImports = 0x10000;

std::uint64_t PageSize() {
    static const std::uint64_t size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The size the image takes in memory: SizeOfImage, the headers and every section's end.
std::uint64_t ImageSpan(const PeHeaders& h) {
    if (h.sectionAlignment == 0)
        return 0;
    std::uint64_t size = std::max<std::uint64_t>(h.sizeOfImage, h.headersEnd);
    for (const PeSection& s : h.sections) {
        const std::uint64_t end =
            std::uint64_t{s.virtualAddress} + std::max(s.rawSize, s.virtualSize);
        size = std::max(size, RoundUp(end, h.sectionAlignment));
    }
    return size;
}

void* MapAt(std::uint64_t hint, std::uint64_t size, int extraFlags) {
    void* p = ::mmap(reinterpret_cast<void*>(hint), size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | extraFlags, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Memory for the image: at its preferred base when that is free, else where the system puts
// it. A 32-bit image must lie below 4 GB, or its absolute addresses cannot be relocated.
std::uintptr_t Allocate(const PeHeaders& h, std::uint64_t size) {
    const std::uint64_t limit = h.pe32Plus ? UINT64_MAX : kFourGigabytes;
    const std::uint64_t hint = h.imageBase;
    if (hint != 0 && hint % PageSize() == 0 && hint < limit && size <= limit - hint) {
        void* p = MapAt(hint, size, 0);
        if (p == reinterpret_cast<void*>(hint))
            return reinterpret_cast<std::uintptr_t>(p);
        if (p)
            ::munmap(p, size);
    }
    int flags = 0;
#ifdef MAP_32BIT
    if (!h.pe32Plus)
        flags = MAP_32BIT;
#endif
    void* p = MapAt(0, size, flags);
    if (!p)
        return 0;
    const auto base = reinterpret_cast<std::uintptr_t>(p);
    if (base >= limit || size > limit - base) {
        ::munmap(p, size);
        return 0;
    }
    return base;
}

// The number a text stands for when writing the number gives the text back ("6", not "06").
std::optional<std::int64_t> OrdinalText(std::string_view name) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc() || end != name.data() + name.size() || name.empty())
        return std::nullopt;
    if (std::to_string(value) != name)
        return std::nullopt;
    return value;
}

}  // namespace

void ImportTable::Add(std::string_view library, std::string_view function, std::uintptr_t address) {
    functions_.push_back({std::string(library), std::string(function), address});
}

std::uintptr_t ImportTable::Resolve(const ImportName& import) const {
    const std::string function =
        import.byOrdinal ? "#" + std::to_string(import.ordinal) : std::string(import.name);
    // The last entry for a function wins, so a later Add replaces an earlier one.
    for (auto it = functions_.rbegin(); it != functions_.rend(); ++it)
        if (it->function == function && text::EqualsIgnoringCase(it->library, import.library))
            return it->address;
    return 0;
}

ImportResolver ImportTable::Resolver() const {
    return [table = *this](const ImportName& import) { return table.Resolve(import); };
}

bool MachineRunsHere(const PeHeaders& headers) {
#if defined(__x86_64__)
    return headers.machine == kPeMachineAmd64 && headers.pe32Plus;
#else
    (void)headers;
    return false;
#endif
}

InMemoryLibrary::InMemoryLibrary(LibraryOptions options) : options_(std::move(options)) {}

InMemoryLibrary::~InMemoryLibrary() {
    if (base_ != 0 && !codeRan_)
        Release();
}

bool InMemoryLibrary::LoadImage(std::string_view image) {
    if (base_ != 0)
        FreeImage();
    auto headers = ParsePeHeaders(image);
    if (!headers || !(headers->characteristics & kPeExecutableImage))
        return false;
    if (!Map(image, *headers))
        return false;
    if (!Relocate(*headers) || !ResolveImports(*headers)) {
        Release();
        return false;
    }
    Protect(*headers);
    if (dll_ && runnable_ && CallEntry(kDllProcessAttach) == 0) {
        CallEntry(kDllProcessDetach);
        Release();
        return false;
    }
    return true;
}

bool InMemoryLibrary::Map(std::string_view image, const PeHeaders& h) {
    const std::uint64_t span = ImageSpan(h);
    if (span == 0 || span > kMaxImageSize)
        return false;
    for (const PeSection& s : h.sections)
        if (s.rawSize > 0 && s.virtualAddress != 0 && !ByteView(image).Has(s.rawOffset, s.rawSize))
            return false;
    const std::uint64_t size = RoundUp(span, PageSize());
    const std::uintptr_t base = Allocate(h, size);
    if (base == 0)
        return false;
    auto* memory = reinterpret_cast<char*>(base);
    std::memcpy(memory, image.data(), h.headersEnd);
    for (const PeSection& s : h.sections)
        if (s.rawSize > 0 && s.virtualAddress != 0)
            std::memcpy(memory + s.virtualAddress, image.data() + s.rawOffset, s.rawSize);
    base_ = base;
    size_ = static_cast<std::size_t>(size);
    entryPoint_ = h.entryPoint;
    dll_ = (h.characteristics & kPeDll) != 0;
    runnable_ = options_.runCode && MachineRunsHere(h);
    codeRan_ = false;
    return true;
}

ByteView InMemoryLibrary::Mapped() const {
    return ByteView(std::string_view(reinterpret_cast<const char*>(base_), size_));
}

bool InMemoryLibrary::Relocate(const PeHeaders& h) {
    const PeDataDirectory& directory = h.Directory(kPeRelocationDirectory);
    if (directory.size == 0)
        return true;
    const ByteView memory = Mapped();
    const std::uint64_t end = std::uint64_t{directory.rva} + directory.size;
    if (end > size_)
        return false;
    const std::uint64_t delta = base_ - h.imageBase;
    auto* image = reinterpret_cast<char*>(base_);
    // The walk runs also when the image sits at its preferred base: a damaged table is refused
    // wherever the image lands.
    for (std::uint64_t block = directory.rva; block + 8 <= end;) {
        const std::uint32_t page = *memory.U32(block);
        const std::uint32_t blockSize = *memory.U32(block + 4);
        if (page == 0)
            break;
        if (blockSize < 8 || block + blockSize > end)
            return false;
        for (std::uint64_t e = block + 8; e + 2 <= block + blockSize; e += 2) {
            const std::uint16_t entry = *memory.U16(e);
            const std::uint64_t at = std::uint64_t{page} + (entry & 0x0FFF);
            if (entry >> 12 == kRelocationHighLow) {
                auto word = memory.U32(at);
                if (!word)
                    return false;
                const auto moved = static_cast<std::uint32_t>(*word + delta);
                std::memcpy(image + at, &moved, 4);
            } else if (entry >> 12 == kRelocationDir64 && h.pe32Plus) {
                auto word = memory.U64(at);
                if (!word)
                    return false;
                const std::uint64_t moved = *word + delta;
                std::memcpy(image + at, &moved, 8);
            }
        }
        block += blockSize;
    }
    return true;
}

bool InMemoryLibrary::ResolveImports(const PeHeaders& h) {
    const PeDataDirectory& directory = h.Directory(kPeImportDirectory);
    if (directory.rva == 0)
        return true;
    const ByteView memory = Mapped();
    auto* image = reinterpret_cast<char*>(base_);
    const std::uint64_t slotSize = h.pe32Plus ? 8 : 4;
    const std::uint64_t ordinalFlag = h.pe32Plus ? std::uint64_t{1} << 63 : std::uint64_t{1} << 31;
    std::size_t imports = 0;
    for (std::uint64_t descriptor = directory.rva;; descriptor += 20) {
        if (!memory.Has(descriptor, 20))
            return false;
        const std::uint32_t firstThunk = *memory.U32(descriptor + 16);
        if (firstThunk == 0)
            return true;
        auto library = memory.Text(*memory.U32(descriptor + 12), kMaxNameLength);
        if (!library)
            return false;
        for (std::uint64_t slot = firstThunk;; slot += slotSize) {
            std::optional<std::uint64_t> entry = memory.U64(slot);
            if (!h.pe32Plus)
                entry = memory.U32(slot);
            if (!entry)
                return false;
            if (*entry == 0)
                break;
            if (++imports > kMaxImports)
                return false;
            ImportName import{.library = *library};
            if (*entry & ordinalFlag) {
                import.byOrdinal = true;
                import.ordinal = static_cast<std::uint16_t>(*entry & 0xFFFF);
            } else {
                // The name follows a 16-bit hint.
                auto name = memory.Text((*entry & 0x7FFFFFFF) + 2, kMaxNameLength);
                if (!name)
                    return false;
                import.name = *name;
            }
            const std::uintptr_t address = options_.resolver ? options_.resolver(import) : 0;
            // A 32-bit image has no room for an address above 4 GB.
            if (address == 0 || (!h.pe32Plus && address >= kFourGigabytes))
                return false;
            if (h.pe32Plus) {
                const std::uint64_t value = address;
                std::memcpy(image + slot, &value, 8);
            } else {
                const auto value = static_cast<std::uint32_t>(address);
                std::memcpy(image + slot, &value, 4);
            }
        }
    }
}

// Headers and unmarked pages become read-only; sections get write and, only for an image that
// may run here, execute access as their characteristics ask.
void InMemoryLibrary::Protect(const PeHeaders& h) {
    const std::uint64_t page = PageSize();
    std::vector<int> access(size_ / page, PROT_READ);
    for (const PeSection& s : h.sections) {
        int extra = 0;
        if (s.characteristics & kSectionWrite)
            extra |= PROT_WRITE;
        if ((s.characteristics & kSectionExecute) && runnable_)
            extra |= PROT_EXEC;
        const std::uint64_t end =
            RoundUp(std::uint64_t{s.virtualAddress} + std::max(s.rawSize, s.virtualSize),
                    h.sectionAlignment);
        for (std::uint64_t p = s.virtualAddress / page; p < access.size() && p * page < end; ++p)
            access[p] |= extra;
    }
    for (std::size_t first = 0; first < access.size();) {
        std::size_t last = first;
        while (last < access.size() && access[last] == access[first])
            ++last;
        ::mprotect(reinterpret_cast<void*>(base_ + first * page), (last - first) * page,
                   access[first]);
        first = last;
    }
}

int InMemoryLibrary::CallEntry(std::uint32_t reason) {
#if defined(__x86_64__)
    using Entry = int(__attribute__((ms_abi))*)(void* module, std::uint32_t reason, void* reserved);
    codeRan_ = true;
    return reinterpret_cast<Entry>(base_ + entryPoint_)(nullptr, reason, nullptr);
#else
    (void)reason;
    return 0;
#endif
}

void InMemoryLibrary::Release() {
    ::munmap(reinterpret_cast<void*>(base_), size_);
    base_ = 0;
    size_ = 0;
    runnable_ = false;
    codeRan_ = false;
}

bool InMemoryLibrary::FreeImage() {
    if (base_ == 0)
        return true;
    const ByteView memory = Mapped();
    if (memory.U16(0) != 0x5A4D || memory.U32(*memory.U32(0x3C)) != 0x00004550u)
        return false;
    if (dll_ && runnable_)
        CallEntry(kDllProcessDetach);
    if (::munmap(reinterpret_cast<void*>(base_), size_) != 0)
        return false;
    base_ = 0;
    size_ = 0;
    runnable_ = false;
    codeRan_ = false;
    return true;
}

std::uintptr_t InMemoryLibrary::EntryAddress() const {
    return base_ == 0 ? 0 : base_ + entryPoint_;
}

std::uintptr_t InMemoryLibrary::GetExport(std::string_view name) const {
    if (base_ == 0)
        return 0;
    const ByteView memory = Mapped();
    auto headers = ParsePeHeaders(memory.bytes());
    if (!headers)
        return 0;
    const PeDataDirectory& directory = headers->Directory(kPeExportDirectory);
    if (directory.size == 0 || !memory.Has(directory.rva, 40))
        return 0;
    const std::uint64_t d = directory.rva;
    const std::uint32_t ordinalBase = *memory.U32(d + 16);
    const std::uint32_t functionCount = *memory.U32(d + 20);
    const std::uint32_t nameCount = *memory.U32(d + 24);
    const std::uint64_t functions = *memory.U32(d + 28);
    const std::uint64_t names = *memory.U32(d + 32);
    const std::uint64_t ordinals = *memory.U32(d + 36);

    auto function = [&](std::uint64_t index) -> std::uintptr_t {
        if (index >= functionCount)
            return 0;
        auto rva = memory.U32(functions + index * 4);
        // A forwarder names an export of another library: there is no code here to call.
        if (!rva || *rva == 0 || (*rva >= directory.rva && *rva - directory.rva < directory.size))
            return 0;
        return base_ + *rva;
    };
    if (auto ordinal = OrdinalText(name)) {
        const std::int64_t index = *ordinal - ordinalBase;
        return index < 0 ? 0 : function(static_cast<std::uint64_t>(index));
    }
    for (std::uint64_t i = 0; i < std::min(nameCount, kMaxExportNames); ++i) {
        auto nameRva = memory.U32(names + i * 4);
        auto index = memory.U16(ordinals + i * 2);
        if (!nameRva || !index)
            return 0;
        if (memory.HasText(*nameRva, name))
            if (std::uintptr_t address = function(*index))
                return address;
    }
    return 0;
}

std::uintptr_t CallExport(std::uintptr_t address, std::initializer_list<std::uintptr_t> arguments) {
#if defined(__x86_64__)
    if (address == 0 || arguments.size() > 10)
        return 0;
    std::uintptr_t a[10] = {};
    std::copy(arguments.begin(), arguments.end(), a);
    using Export = std::uintptr_t(__attribute__((ms_abi))*)(
        std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
        std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t);
    return reinterpret_cast<Export>(address)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                                             a[9]);
#else
    (void)address;
    (void)arguments;
    return 0;
#endif
}

}  // namespace kelvari::platform
