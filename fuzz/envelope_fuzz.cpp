// Envelopes that arrive from the network: any bytes under the session key must be refused
// cleanly or opened, never read out of bounds.
#include "core/api/cipher.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string kKey = "kelvari-fuzz-session-key-0123456789abcdef";
    kelvari::api::Encrypter encrypter;
    if (!encrypter.Init(kKey))
        return 0;
    const std::string_view text = kelvari::fuzz::AsText(data, size);
    encrypter.DecryptWith(text, kKey);
    kelvari::api::DecryptText(text, kKey);
    return 0;
}
