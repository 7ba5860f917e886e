#include "core/http/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <new>

#include "core/http/curl_support.h"
#include "core/http/header_block.h"
#include "core/http/http_fetch.h"
#include "core/http/mime_types.h"
#include "core/http/response_headers.h"
#include "core/text/encoding.h"

namespace kelvari::http {

// Settings that outlive requests and connections, and the cookies of the session.
struct HttpRequest::Session {
    CURLSH* share = nullptr;
    int resolveSeconds = 10, connectSeconds = 30, sendSeconds = 30, receiveSeconds = 30;
    std::string proxyName;  // empty: direct
    std::string proxyUser, proxyPassword;
    int redirectPolicy = 1;
    bool cookiesOff = false;

    Session() {
        share = curl_share_init();
        if (share) {
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
    }
    ~Session() {
        if (share)
            curl_share_cleanup(share);
    }
};

// A libcurl multi handle whose cache holds the one connection kept between requests.
struct HttpRequest::Connection {
    CURLM* multi = nullptr;
    std::string origin;

    explicit Connection(std::string o) : multi(curl_multi_init()), origin(std::move(o)) {
        if (multi)
            curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
    }
    ~Connection() {
        if (multi)
            curl_multi_cleanup(multi);
    }
};

struct HttpRequest::Transfer {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;  // set while the easy handle is added
    detail::CurlHeaderList headers;
    std::string requestUrl;
    std::string requestBody;
    std::string verb;
    std::string proxyUser, proxyPassword;
    detail::ResponseHeaderCollector collector;
    bool follow = false;
    std::string pending;  // body bytes received and not yet read
    std::size_t pendingPos = 0;
    bool outOfMemory = false;
    bool done = false;
    CURLcode result = CURLE_OK;

    static size_t OnData(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        try {
            if (t->pendingPos > 0 && t->pendingPos == t->pending.size()) {
                t->pending.clear();
                t->pendingPos = 0;
            }
            t->pending.append(data, size * count);
        } catch (const std::bad_alloc&) {
            t->outOfMemory = true;
            return 0;
        }
        return size * count;
    }

    std::size_t Available() const { return pending.size() - pendingPos; }

    ~Transfer() {
        if (multi)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
    }
};

HttpRequest::HttpRequest() {
    OpenSession();
}

HttpRequest::~HttpRequest() {
    CloseAll();
}

bool HttpRequest::OpenSession() {
    detail::EnsureCurlReady();
    if (!session_)
        session_ = std::make_unique<Session>();
    return session_->share != nullptr;
}

void HttpRequest::CloseAll() {
    CloseRequest();
    CloseConnection();
    session_.reset();
}

void HttpRequest::Reset() {
    CloseAll();
    OpenSession();
}

bool HttpRequest::SetTimeouts(int resolve, int connect, int send, int receive) {
    if (!session_ || resolve < 0 || connect < 0 || send < 0 || receive < 0)
        return false;
    session_->resolveSeconds = resolve;
    session_->connectSeconds = connect;
    session_->sendSeconds = send;
    session_->receiveSeconds = receive;
    return true;
}

bool HttpRequest::Open(std::string_view url, std::string_view verb) {
    CloseRequest();
    if (!session_)
        return false;
    const std::string upper = detail::NormalizeVerb(verb);
    UrlParts parts;
    if (!detail::IsValidVerb(upper) || !SplitUrl(url, parts))
        return false;
    const std::string origin = (parts.scheme.empty() ? "http" : parts.scheme) + "://" + parts.host +
                               ":" + std::to_string(parts.port);
    if (!connection_ || connection_->origin != origin) {
        CloseConnection();
        connection_ = std::make_unique<Connection>(origin);
        if (!connection_->multi) {
            connection_.reset();
            return false;
        }
    }
    requestOpen_ = true;
    url_ = std::string(url);
    verb_ = upper;
    if (!lastUrl_.empty())
        SetHeader("Referer", lastUrl_, kHeaderAddIfNew);
    lastUrl_ = url_;
    return true;
}

void HttpRequest::CloseConnection() {
    transfer_.reset();  // a transfer cannot outlive the handle it was added to
    connection_.reset();
}

void HttpRequest::CloseRequest() {
    transfer_.reset();
    requestOpen_ = false;
    requestHeaders_.clear();
    sendProxyCredentials_ = false;
    FreeBody();
}

void HttpRequest::FreeBody(bool keepHeaders) {
    body_.clear();
    body_.shrink_to_fit();
    if (!keepHeaders)
        responseHeaders_.clear();
}

bool HttpRequest::SetProxy(std::string_view proxyUrl) {
    UrlParts parts;
    if (!session_ || !SplitUrl(proxyUrl, parts))
        return false;
    session_->proxyName = detail::ProxyName(parts);
    session_->proxyUser = parts.user;
    session_->proxyPassword = parts.password;
    return true;
}

bool HttpRequest::ClearProxy() {
    if (!session_)
        return false;
    session_->proxyName.clear();
    session_->proxyUser.clear();
    session_->proxyPassword.clear();
    return true;
}

bool HttpRequest::SetRedirectPolicy(bool follow, bool evenHttpsToHttp) {
    if (!session_)
        return false;
    session_->redirectPolicy = !follow ? 0 : evenHttpsToHttp ? 2 : 1;
    return true;
}

bool HttpRequest::DisableRedirects() {
    return SetRedirectPolicy(false, false);
}

bool HttpRequest::DisableCookies() {
    if (!session_)
        return false;
    session_->cookiesOff = true;
    return true;
}

// ---- headers --------------------------------------------------------------------------------

bool HttpRequest::AddHeaders(std::string_view block, std::uint32_t flags) {
    if (!requestOpen_)
        return false;
    bool ok = true;
    const bool wellFormed = detail::ForEachHeaderLine(block, [&](std::string_view line) {
        const std::size_t colon = line.find(':');
        ok = ApplyHeaderLine(requestHeaders_, line.substr(0, colon), line.substr(colon + 1), flags,
                             true) != HeaderChange::kUnchanged &&
             ok;
    });
    return wellFormed && ok;
}

bool HttpRequest::SetHeader(std::string_view name, std::string_view value, std::uint32_t flags) {
    if (requestOpen_ && (flags & kHeaderRecordOnly) == 0)
        return ApplyHeaderLine(requestHeaders_, name, value, flags, true) !=
               HeaderChange::kUnchanged;
    if (name.find_first_of("\r\n") != std::string_view::npos ||
        value.find_first_of("\r\n") != std::string_view::npos)
        return false;
    ApplyHeaderLine(headerList_, name, value, flags);
    return true;
}

bool HttpRequest::SetAccept(std::string_view value, std::uint32_t flags) {
    return SetHeader("Accept", value, flags);
}

bool HttpRequest::SetAcceptLanguage(std::string_view value, std::uint32_t flags) {
    return SetHeader("Accept-Language", value, flags);
}

bool HttpRequest::SetReferer(std::string_view value, std::uint32_t flags) {
    return SetHeader("Referer", value, flags);
}

bool HttpRequest::SetContentType(std::string_view value, std::uint32_t flags) {
    return SetHeader("Content-Type", value, flags);
}

bool HttpRequest::SetUserAgent(std::string_view value, std::uint32_t flags) {
    return SetHeader("User-Agent", value, flags);
}

bool HttpRequest::SetAjax(std::uint32_t flags) {
    return SetHeader("X-Requested-With", "XMLHttpRequest", flags);
}

bool HttpRequest::SetCookie(std::string_view cookie, std::uint32_t flags) {
    return SetHeader("Cookie", cookie, flags);
}

bool HttpRequest::SetClientAddress(std::string_view address, std::uint32_t flags) {
    return AddHeaders(ClientAddressLines(address), flags);
}

bool HttpRequest::ApplyDefaultHeaders(bool hasBody) {
    SetHeader("Accept", kDefaultAccept, kHeaderAddIfNew);
    SetHeader("Accept-Language", kDefaultAcceptLanguage, kHeaderAddIfNew);
    SetHeader("User-Agent", kDefaultUserAgent, kHeaderAddIfNew);
    if (hasBody)
        SetHeader("Content-Type", kDefaultContentType, kHeaderAddIfNew);
    return headerList_.empty() || AddHeaders(headerList_);
}

std::string HttpRequest::Cookies() {
    return CookiesOf(ResponseHeaders());
}

std::string HttpRequest::CookieValue(std::string_view name) {
    return CookieValueOf(ResponseHeaders(), name);
}

// ---- sending and reading --------------------------------------------------------------------

bool HttpRequest::ApplyProxyCredentials() {
    if (!session_ || !requestOpen_)
        return false;
    sendProxyCredentials_ = !session_->proxyUser.empty() || !session_->proxyPassword.empty();
    return true;
}

bool HttpRequest::Send(std::string_view body) {
    if (!requestOpen_ || !session_ || !connection_)
        return false;
    ApplyProxyCredentials();
    ApplyDefaultHeaders(!body.empty());
    return SendBytes(body);
}

bool HttpRequest::SendText(std::string_view text, bool utf8) {
    return Send(utf8 ? std::string(text) : text::Utf8ToLocal(text));
}

bool HttpRequest::SendBytes(std::string_view body) {
    transfer_.reset();
    FreeBody();
    auto t = std::make_unique<Transfer>();
    t->easy = curl_easy_init();
    UrlParts parts;
    if (!t->easy || !SplitUrl(url_, parts) ||
        !detail::BuildCurlHeaders(requestHeaders_, false, t->headers))
        return false;
    CURL* easy = t->easy;
    const Session& s = *session_;

    t->requestUrl = detail::CurlUrl(parts);
    t->requestBody = std::string(body);
    t->verb = verb_;
    curl_easy_setopt(easy, CURLOPT_URL, t->requestUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     (static_cast<long>(s.resolveSeconds) + s.connectSeconds) * 1000);
    if (const long idle = std::max(s.sendSeconds, s.receiveSeconds); idle > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idle);
    }

    if (!s.proxyName.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, s.proxyName.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        if (sendProxyCredentials_) {
            t->proxyUser = s.proxyUser;
            t->proxyPassword = s.proxyPassword;
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, t->proxyUser.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, t->proxyPassword.c_str());
        }
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }

    if (!s.cookiesOff) {
        curl_easy_setopt(easy, CURLOPT_SHARE, s.share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }
    t->follow = s.redirectPolicy != 0;
    if (t->follow) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                         detail::RedirectProtocols(parts.scheme, s.redirectPolicy == 2));
    }

    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers.get());
    const std::string& verb = t->verb;
    if (verb == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (!body.empty() || verb == "POST" || verb == "PUT" || verb == "PATCH") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(t->requestBody.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t->requestBody.data());
        if (verb != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else if (verb != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &detail::ResponseHeaderCollector::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t->collector);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());

    if (curl_multi_add_handle(connection_->multi, easy) != CURLM_OK)
        return false;
    t->multi = connection_->multi;
    transfer_ = std::move(t);

    // Send returns when the answer's header block is in: the body is read later, by the caller.
    Transfer& tr = *transfer_;
    Drive([&tr] { return tr.collector.CompleteIsFinal(tr.follow) || tr.Available() > 0; });
    // Body bytes, or a transfer that ended well, also mean the last header block is the answer.
    const bool answered =
        tr.collector.CompleteIsFinal(tr.follow) ||
        (tr.collector.HasComplete() && (tr.Available() > 0 || (tr.done && tr.result == CURLE_OK)));
    lastError_ = answered ? 0 : (tr.result != CURLE_OK ? tr.result : CURLE_GOT_NOTHING);
    return answered;
}

// Runs the transfer until `enough` holds or it has ended. Every wait is bounded by libcurl's
// own timers (connect time-out, idle time-out), so this always returns.
bool HttpRequest::Drive(const std::function<bool()>& enough) {
    if (!transfer_ || !transfer_->multi)
        return false;
    Transfer& t = *transfer_;
    while (!t.done && !enough()) {
        int running = 0;
        if (curl_multi_perform(t.multi, &running) != CURLM_OK) {
            t.done = true;
            t.result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(t.multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) {
                t.done = true;
                t.result = msg->data.result;
            }
        }
        if (t.done || enough())
            break;
        curl_multi_poll(t.multi, nullptr, 0, 100, nullptr);
    }
    return enough();
}

std::size_t HttpRequest::ReadData(char* buffer, std::size_t limit) {
    if (!transfer_)
        return 0;
    Transfer& t = *transfer_;
    if (t.Available() == 0)
        Drive([&t] { return t.Available() > 0; });
    const std::size_t n = std::min(limit, t.Available());
    std::copy_n(t.pending.data() + t.pendingPos, n, buffer);
    t.pendingPos += n;
    return n;
}

bool HttpRequest::ReadFailed() const {
    return !transfer_ || transfer_->outOfMemory ||
           (transfer_->done && transfer_->result != CURLE_OK);
}

std::string HttpRequest::ReadBody() {
    body_.clear();
    if (!transfer_)
        return {};
    try {
        char chunk[8192];
        while (std::size_t n = ReadData(chunk, sizeof chunk))
            body_.append(chunk, n);
    } catch (const std::bad_alloc&) {
        body_.clear();
        return {};
    }
    if (ReadFailed()) {
        lastError_ = transfer_->outOfMemory ? CURLE_OUT_OF_MEMORY : transfer_->result;
        body_.clear();
        return {};
    }
    return body_;
}

std::string HttpRequest::ResponseText(bool utf8) {
    std::string body = ReadBody();
    return utf8 ? body : text::LocalToUtf8(body);
}

// ---- the response ---------------------------------------------------------------------------

std::string HttpRequest::ResponseHeaders() {
    if (responseHeaders_.empty() && transfer_ && transfer_->collector.HasComplete())
        responseHeaders_ = transfer_->collector.Complete();
    return responseHeaders_;
}

std::string HttpRequest::ResponseHeader(std::string_view name) {
    return HeaderValue(ResponseHeaders(), std::string(name) + ":");
}

int HttpRequest::Status() {
    return StatusCode(ResponseHeaders());
}

std::string HttpRequest::StatusText() {
    return StatusTextOf(ResponseHeaders());
}

std::string HttpRequest::ContentType() {
    return HeaderValue(ResponseHeaders(), "Content-Type:");
}

std::int64_t HttpRequest::ContentLength() {
    return ContentLengthOf(ResponseHeaders());
}

std::string HttpRequest::FileName(int part) {
    return DispositionPart(HeaderValue(ResponseHeaders(), "Content-Disposition:"), part);
}

std::string HttpRequest::RedirectUrl(bool absolute) {
    return ResolveRedirect(url_, HeaderValue(ResponseHeaders(), "Location:"), absolute);
}

std::string HttpRequest::ExtensionFor(std::string_view contentType) {
    return http::ExtensionFor(contentType);
}

// ---- whole exchanges ------------------------------------------------------------------------

std::string HttpRequest::Exchange(std::string_view url, std::string_view verb,
                                  std::string_view body, bool utf8) {
    if (!Open(url, verb) || !SendText(body, utf8))
        return {};
    return ReadBody();
}

std::string HttpRequest::Get(std::string_view url) {
    return Open(url) && Send() ? ReadBody() : std::string();
}

std::string HttpRequest::Post(std::string_view url, std::string_view body, bool utf8) {
    return Exchange(url, "POST", body, utf8);
}

std::string HttpRequest::Put(std::string_view url, std::string_view body, bool utf8) {
    return Exchange(url, "PUT", body, utf8);
}

std::string HttpRequest::Patch(std::string_view url, std::string_view body, bool utf8) {
    return Exchange(url, "PATCH", body, utf8);
}

int HttpRequest::Delete(std::string_view url, std::string_view body, bool utf8) {
    return Open(url, "DELETE") && SendText(body, utf8) ? Status() : 0;
}

int HttpRequest::Head(std::string_view url) {
    return Open(url, "HEAD") && Send() ? Status() : 0;
}

std::string HttpRequest::Xhr(std::string_view url, std::string_view verb, std::string_view body,
                             bool utf8) {
    if (!Open(url, verb) || !SetAjax() || !SendText(body, utf8))
        return {};
    return ReadBody();
}

}  // namespace kelvari::http
