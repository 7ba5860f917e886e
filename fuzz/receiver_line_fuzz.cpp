// Receiver lines and addresses as users type and paste them.
#include "core/address/address_recognition.h"
#include "core/address/contact_validation.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvari::parcel;
    const std::string_view text = kelvari::fuzz::AsText(data, size);
    // The line parser runs once with each value of its flag, so both paths see the same input.
    ParseReceiverLine(text, true);
    ParseReceiverLine(text, false);
    // The other readers take the whole text as their one field.
    ContactNameProblem(text);
    SplitAddress(text);
    IsMobile(text);
    IsLandline(text);
    IsZipCode(text);
    return 0;
}
