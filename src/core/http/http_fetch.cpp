#include "core/http/http_fetch.h"

#include "core/text/ascii_case.h"
#include "core/text/trim.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <new>

#include "core/http/curl_support.h"
#include "core/http/header_block.h"

namespace kelvari::http {
namespace {

constexpr int kDefaultTimeoutSeconds = 30;
constexpr long kMaxRedirects = 10;

struct BodySink {
    std::string bytes;
    std::size_t limit = kDefaultMaxBodyBytes;
    bool outOfMemory = false;
    bool tooLarge = false;

    static size_t OnData(char* data, size_t size, size_t count, void* self) {
        auto* sink = static_cast<BodySink*>(self);
        if (size * count > sink->limit - sink->bytes.size()) {
            sink->tooLarge = true;
            return 0;  // ends the transfer as a failure
        }
        try {
            sink->bytes.append(data, size * count);
        } catch (const std::bad_alloc&) {
            sink->outOfMemory = true;
            return 0;  // ends the transfer as a failure
        }
        return size * count;
    }
};

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

std::string StatusBytes(int status) {
    const auto u = static_cast<std::uint32_t>(status);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return out;
}

}  // namespace

std::string HttpFetch(const std::string& url, const FetchOptions& options) {
    if (options.responseHeaders)
        options.responseHeaders->clear();
    if (url.empty())
        return {};
    const std::string verb = detail::NormalizeVerb(options.verb.value_or(""));
    if (!detail::IsValidVerb(verb))
        return {};

    UrlParts target;
    if (!SplitUrl(url, target))
        return {};
    UrlParts proxy;
    const bool useProxy = !options.proxy.empty() && SplitUrl(options.proxy, proxy);

    const std::string block = options.headerBlock ? *options.headerBlock : BuildHeaderBlock();
    detail::CurlHeaderList headers;
    const bool keepAliveOff = (options.features & kFeatureNoKeepAlive) != 0;
    if (!detail::BuildCurlHeaders(block, keepAliveOff, headers))
        return {};

    detail::EnsureCurlReady();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        return {};
    CURL* easy = handle.get();

    const std::string curlUrl = detail::CurlUrl(target);
    curl_easy_setopt(easy, CURLOPT_URL, curlUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);

    const long timeout =
        options.timeoutSeconds > 0 ? options.timeoutSeconds : kDefaultTimeoutSeconds;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout * 1000);
    // Sending and receiving time out when no byte moves for that long, not after a total.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeout);

    std::string proxyName;
    if (useProxy) {
        proxyName = detail::ProxyName(proxy);
        curl_easy_setopt(easy, CURLOPT_PROXY, proxyName.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if ((options.features & kFeatureNoAuthentication) == 0) {
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
            if (!proxy.user.empty())
                curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
            if (!proxy.password.empty())
                curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        }
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");  // and no proxy from the environment
    }

    if ((options.features & kFeatureNoCookies) == 0)
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookies live as long as the call
    const bool follow = (options.features & kFeatureNoRedirects) == 0;
    if (follow) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                         detail::RedirectProtocols(target.scheme, false));
    }

    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    const bool head = verb == "HEAD";
    if (head) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (!options.body.empty() || verb == "POST" || verb == "PUT" || verb == "PATCH") {
        // An empty POST, PUT or PATCH still says "Content-Length: 0".
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(options.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, options.body.data());
        if (verb != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else if (verb != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    detail::ResponseHeaderCollector collector;
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &detail::ResponseHeaderCollector::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &collector);
    BodySink sink;
    if (options.maxBodyBytes > 0)
        sink.limit = options.maxBodyBytes;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &BodySink::OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(easy);

    // A response whose header block arrived counts as an answer even when its body then failed;
    // callers tell "no answer" by an empty block.
    if (options.responseHeaders && collector.CompleteIsFinal(follow))
        *options.responseHeaders = collector.Complete();
    if (options.bodyTooLarge)
        *options.bodyTooLarge = sink.tooLarge;
    if (code != CURLE_OK || sink.outOfMemory)
        return {};
    if (head)
        return StatusBytes(StatusCode(collector.Complete()));
    return std::move(sink.bytes);
}

std::string HeaderValue(std::string_view headerBlock, std::string_view nameWithColon) {
    // Only a line that starts with the name is that header: "X-Request-Id:" is not "Request-Id:",
    // and a value that holds the name is not the header either.
    std::size_t pos = 0;
    while (pos < headerBlock.size()) {
        std::size_t end = headerBlock.find("\r\n", pos);
        if (end == std::string_view::npos)
            end = headerBlock.size();
        const std::string_view line = headerBlock.substr(pos, end - pos);
        if (text::StartsWithIgnoringCase(line, nameWithColon))
            return std::string(text::TrimCharsView(line.substr(nameWithColon.size()), " "));
        pos = end + 2;
    }
    return {};
}

int StatusCode(std::string_view headerBlock) {
    std::size_t pos = 0;
    while (pos < headerBlock.size()) {
        std::size_t end = headerBlock.find("\r\n", pos);
        if (end == std::string_view::npos)
            end = headerBlock.size();
        std::string_view line = headerBlock.substr(pos, end - pos);
        if (text::StartsWithIgnoringCase(line, "HTTP/")) {
            const std::size_t space = line.find(' ');
            if (space == std::string_view::npos)
                return 0;
            int code = 0;
            for (std::size_t i = space + 1;
                 i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) &&
                 code < 100000;
                 ++i)
                code = code * 10 + (line[i] - '0');
            return code;
        }
        pos = end + 2;
    }
    return 0;
}

bool SplitUrl(std::string_view url, UrlParts& out) {
    out = UrlParts{};
    if (text::StartsWithIgnoringCase(url, "https"))
        out.scheme = "https";
    else if (text::StartsWithIgnoringCase(url, "http"))
        out.scheme = "http";

    std::string_view rest = url;
    const std::size_t mark = url.find("://");
    if (mark != std::string_view::npos && mark < url.find_first_of("/?#"))
        rest = url.substr(mark + 3);

    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view tail = rest.substr(authorityEnd);

    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        out.user = std::string(userInfo.substr(0, colon));
        if (colon != std::string_view::npos)
            out.password = std::string(userInfo.substr(colon + 1));
        authority.remove_prefix(at + 1);
    }

    std::string_view host = authority;
    std::string_view portText;
    const std::size_t bracket = authority.starts_with('[') ? authority.find(']') : 0;
    if (bracket == std::string_view::npos)
        return false;
    if (const std::size_t colon = authority.find(':', bracket); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
    }
    if (host.empty())
        return false;
    out.host = std::string(host);

    if (!portText.empty()) {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            }))
            return false;
        out.port = std::stoi(std::string(portText));
        if (out.port < 1 || out.port > 65535)
            return false;
    } else {
        out.port = out.scheme == "https" ? 443 : out.scheme == "http" ? 80 : 0;
    }

    out.path = tail.starts_with('/') ? std::string(tail) : "/" + std::string(tail);
    return true;
}

bool SplitUrl(std::string_view url, UrlParts& out, std::string& query, std::string& fragment) {
    query.clear();
    fragment.clear();
    if (!SplitUrl(url, out))
        return false;
    if (const std::size_t hash = out.path.find('#'); hash != std::string::npos) {
        fragment = out.path.substr(hash + 1);
        out.path.erase(hash);
    }
    if (const std::size_t ask = out.path.find('?'); ask != std::string::npos) {
        query = out.path.substr(ask + 1);
        out.path.erase(ask);
    }
    return true;
}

}  // namespace kelvari::http
