// Bytes as a Windows executable: the header parser, the version-information reader, and the
// in-memory library mapper (relocations, imports, exports). The mapper never runs the image's code.
#include "core/platform/in_memory_library.h"
#include "core/platform/pe_image.h"
#include "core/platform/pe_version.h"
#include "fuzz_support.h"

namespace {

// Resolves every import but one, reading each name through, so that the sanitizers see the
// mapper hand out only texts that lie inside the image.
std::uintptr_t Resolve(const kelvari::platform::ImportName& import) {
    std::size_t sum = 0;
    for (char c : import.library)
        sum += static_cast<unsigned char>(c);
    for (char c : import.name)
        sum += static_cast<unsigned char>(c);
    return import.name == "Unresolved" ? 0 : 0x1000 + (sum & 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvari::platform;
    const std::string_view bytes = kelvari::fuzz::AsText(data, size);
    if (auto headers = ParsePeHeaders(bytes)) {
        headers->FileOffset(headers->entryPoint);
        headers->FileOffset(headers->Directory(kPeExportDirectory).rva);
    }
    ParseVersionStrings(bytes);

    InMemoryLibrary library({.resolver = &Resolve, .runCode = false});
    if (library.LoadImage(bytes)) {
        for (const char* name : {"SkinH_AttachRes", "SkinH_SetBackColor", "", "1", "6", "06"})
            library.GetExport(name);
        library.EntryAddress();
        library.FreeImage();
    }
    return 0;
}
