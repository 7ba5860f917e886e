// Config.ini contents of any shape: loading never fails badly, and what the store writes reads
// back to the same store.
#include <cstdlib>

#include "core/app/config_store.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvari::app::ConfigStore store;
    store.Load(kelvari::fuzz::AsText(data, size));
    const std::string written = store.ToBytes();

    kelvari::app::ConfigStore again;
    if (!written.empty())
        again.Load(written);
    if (again.ToBytes() != written)
        std::abort();
    return 0;
}
