// Raw response header blocks as servers send them.
#include "core/http/http_fetch.h"
#include "core/http/response_headers.h"
#include "fuzz_support.h"

// Every reader gets the same bytes and every result is thrown away, so only a crash or a sanitizer
// report shows up as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvari::http;
    const std::string_view block = kelvari::fuzz::AsText(data, size);
    HeaderValue(block, "Content-Length:");
    HeaderValue(block, "X-TOKEN:");
    StatusCode(block);
    StatusTextOf(block);
    ContentLengthOf(block);
    CookiesOf(block);
    CookieValueOf(block, "session");
    const std::string disposition = HeaderValue(block, "Content-Disposition:");
    // The disposition value is read once, then split for parts 0 to 3 in turn, so every index is
    // tried on the same text.
    for (int part = 0; part <= 3; ++part)
        DispositionPart(disposition, part);
    // The Location value is resolved against a fixed absolute base that has a path and a query.
    ResolveRedirect("http://127.0.0.1:8640/v2/a/b?x=1", HeaderValue(block, "Location:"));
    UrlParts parts;
    // The whole block, not one header value, is also split as a URL.
    SplitUrl(block, parts);
    return 0;
}
