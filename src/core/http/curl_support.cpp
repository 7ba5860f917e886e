#include "core/http/curl_support.h"

#include "core/text/ascii_case.h"
#include "core/text/trim.h"

#include <cctype>
#include <mutex>

namespace kelvari::http::detail {

void EnsureCurlReady() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHeaderList::~CurlHeaderList() {
    curl_slist_free_all(list_);
}

bool CurlHeaderList::Append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (!grown)
        return false;
    list_ = grown;
    return true;
}

bool BlockNamesHeader(std::string_view block, std::string_view name) {
    bool found = false;
    ForEachHeaderLine(block, [&](std::string_view line) {
        if (text::EqualsIgnoringCase(text::TrimCharsView(line.substr(0, line.find(':')), " \t"),
                                     name))
            found = true;
    });
    return found;
}

bool BuildCurlHeaders(std::string_view block, bool closeConnection, CurlHeaderList& list) {
    bool ok = true;
    if (!ForEachHeaderLine(
            block, [&](std::string_view line) { ok = list.Append(std::string(line)) && ok; }))
        return false;
    // An empty value after the colon tells libcurl to leave its own header out.
    for (std::string_view own : {"Accept", "Content-Type"})
        if (!BlockNamesHeader(block, own))
            ok = list.Append(std::string(own) + ":") && ok;
    ok = list.Append("Expect:") && ok;
    if (closeConnection && !BlockNamesHeader(block, "Connection"))
        ok = list.Append("Connection: close") && ok;
    return ok;
}

size_t ResponseHeaderCollector::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<ResponseHeaderCollector*>(self);
    const size_t n = size * count;
    std::string_view line(data, n);
    line = text::TrimTrailingCharsView(line, "\r\n");
    try {
        if (text::StartsWithIgnoringCase(line, "HTTP/")) {
            c->current_.assign(line).append("\r\n");
            c->inBlock_ = true;
            ++c->responses_;
        } else if (c->inBlock_) {
            c->current_.append(line).append("\r\n");
            if (line.empty()) {
                c->inBlock_ = false;
                c->complete_ = std::move(c->current_);
                c->current_.clear();
            }
        }
    } catch (const std::bad_alloc&) {
        return 0;  // ends the transfer as a failure
    }
    return n;
}

void ResponseHeaderCollector::Clear() {
    current_.clear();
    complete_.clear();
    inBlock_ = false;
    responses_ = 0;
}

bool ResponseHeaderCollector::CompleteIsFinal(bool followRedirects) const {
    if (complete_.empty() || inBlock_)
        return false;
    const int status = StatusCode(complete_);
    if (status >= 100 && status < 200)
        return false;
    if (followRedirects && status >= 300 && status < 400 &&
        !HeaderValue(complete_, "Location:").empty())
        return false;
    return true;
}

std::string CurlUrl(const UrlParts& parts) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = parts.scheme.empty() ? "http" : parts.scheme;
    url += "://";
    url += parts.host;
    if (parts.port != 0)
        url += ":" + std::to_string(parts.port);
    for (char ch : parts.path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        } else {
            url += ch;
        }
    }
    return url;
}

std::string ProxyName(const UrlParts& proxy) {
    const std::string scheme = proxy.scheme.empty() ? "http" : proxy.scheme;
    const int port = proxy.port != 0 ? proxy.port : 80;
    return scheme + "://" + proxy.host + ":" + std::to_string(port);
}

bool IsValidVerb(std::string_view verb) {
    static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    for (char c : verb)
        if (!std::isalnum(static_cast<unsigned char>(c)) && kMarks.find(c) == kMarks.npos)
            return false;
    return true;
}

std::string NormalizeVerb(std::string_view verb) {
    if (verb.empty())
        return "GET";
    std::string out(verb);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

const char* RedirectProtocols(std::string_view scheme, bool evenHttpsToHttp) {
    return scheme == "https" && !evenHttpsToHttp ? "https" : "http,https";
}

}  // namespace kelvari::http::detail
