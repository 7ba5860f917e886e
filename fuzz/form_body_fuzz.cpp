// What the stand-in service reads from a request before it trusts anything: the form body, its
// signature, its timestamp, query values and password fields.
#include "core/api/service_protocol.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvari::api;
    const std::string_view text = kelvari::fuzz::AsText(data, size);
    FormDecode(text);
    Params params;
    std::string error;
    if (ParseFormText(text, params, &error)) {
        VerifySignature(params, "0123456789abcdef0123456789abcdef");
        ParamsTimestamp(params);
        auto password = params.find("password");
        if (password != params.end())
            OpenSessionField(password->second, "fuzz-xsrf-token-0123456789", 1767225600);
    }
    QueryValue(text, "name");
    QueryValue(text, "page", true);
    return 0;
}
