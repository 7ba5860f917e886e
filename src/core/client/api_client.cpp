/*
 * Implements the core of ApiClient: the base URL, token, account, clock and timeout sit behind one
 * mutex, and Request turns a RequestOptions into one signed HTTP exchange. Request copies the base
 * URL and token under the lock, signs any params with Now(), adds the extra headers and calls
 * HttpFetch with redirects off. It then passes the body to DecodeResponse, which may store a new
 * token and decrypt the body. RequestWithPasswords encrypts the named fields under a fresh session
 * key before it calls Request, while DownloadFile uses HttpRequest and sends only the token. The
 * lock is held only for short copies and assignments, never across a network call.
 */
#include "core/client/api_client.h"

#include <cctype>

#include "core/api/cipher.h"
#include "core/app/log_writer.h"
#include "core/http/header_block.h"
#include "core/http/http_fetch.h"
#include "core/platform/paths.h"

namespace kelvari::api {
namespace {

// It has no trailing slash; SetBaseUrl adds one, so paths are appended directly after "v2/".
constexpr std::string_view kDefaultBaseUrl = "http://127.0.0.1:8640/v2";
// Shown when a password cannot be encrypted (the random generator failed); nothing is sent.
constexpr std::string_view kEncryptionFailedMessage = "密码加密失败，请重试！";

// The cast to unsigned char keeps bytes above 0x7F, such as UTF-8 text, out of the negative range,
// where std::toupper's behaviour is undefined.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string ConfiguredBaseUrl() {
    // Passes kDefaultBaseUrl to EnvironmentSetting as the fallback for KELVARI_API_URL.
    return platform::EnvironmentSetting("KELVARI_API_URL", std::string(kDefaultBaseUrl));
}

// Goes through SetBaseUrl so the empty-URL fallback and the trailing-slash rule hold from
// construction on.
ApiClient::ApiClient(app::LogWriter* log, std::string_view baseUrl) : log_(log) {
    SetBaseUrl(baseUrl);
}

void ApiClient::SetBaseUrl(std::string_view url) {
    std::string base = url.empty() ? ConfiguredBaseUrl() : std::string(url);
    if (base.empty() || base.back() != '/')
        base.push_back('/');
    // The string is built before locking, so the lock covers only the assignment.
    std::lock_guard lock(mutex_);
    baseUrl_ = std::move(base);
}

std::string ApiClient::BaseUrl() const {
    std::lock_guard lock(mutex_);
    return baseUrl_;
}

AccountInfo ApiClient::GetAccount() const {
    std::lock_guard lock(mutex_);
    return account_;
}

void ApiClient::SetAccount(const AccountInfo& account) {
    std::lock_guard lock(mutex_);
    account_ = account;
}

double ApiClient::GetBalance() const {
    std::lock_guard lock(mutex_);
    return account_.balance;
}

void ApiClient::SetBalance(double balance) {
    std::lock_guard lock(mutex_);
    account_.balance = balance;
}

std::string ApiClient::GetToken() const {
    std::lock_guard lock(mutex_);
    return token_;
}

// The base URL, price tier, clock, timeout and repeatsOrderRequests_ are left as they are.
void ApiClient::ClearSession() {
    std::lock_guard lock(mutex_);
    account_.balance = 0;
    account_.userName.clear();
    account_.email.clear();
    token_.clear();
}

void ApiClient::SetClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void ApiClient::SetTimeout(int seconds) {
    std::lock_guard lock(mutex_);
    // A negative value is stored as 0, which leaves HttpFetch's own timeout in force.
    timeoutSeconds_ = seconds > 0 ? seconds : 0;
}

std::time_t ApiClient::Now() const {
    // The clock is copied under the lock and called after the lock is released. A clock that calls
    // back into this client would otherwise deadlock, because std::mutex is not recursive.
    Clock clock;
    {
        std::lock_guard lock(mutex_);
        clock = clock_;
    }
    return clock ? clock() : std::time(nullptr);
}

// Params is taken by non-const reference because the protocol function may rewrite it and fills in
// signature.
std::string ApiClient::BuildParams(Params& params, std::string& signature) const {
    return api::BuildParams(params, signature, Now());
}

std::string ApiClient::MixKey(std::string_view key) const {
    return api::MixKey(key, text::LocalDateTime(Now()));
}

std::string ApiClient::NewSessionKey(std::string& token, bool mix) const {
    return api::NewSessionKey(token, mix, text::LocalDateTime(Now()));
}

// Flow: URL and verb, then signed params and headers, then the fetch, then DecodeResponse and the
// status. A failure to connect shows up as status 0, not as an exception.
ApiResult ApiClient::Request(std::string_view path, const RequestOptions& options) {
    std::string url = BaseUrl();
    url.append(path);
    // HttpFetch upper-cases the verb anyway; doing it here keeps "get" from sending a body.
    std::string verb = options.verb ? Upper(*options.verb) : (options.params ? "POST" : "GET");

    std::string extra;
    std::string body;
    if (options.params) {
        // Copied because options is const and BuildParams may modify its argument.
        Params params = *options.params;
        std::string signature;
        std::string query = BuildParams(params, signature);
        // SIGN is sent for every verb, including GET, where the signed query goes into the URL
        // instead of the body.
        extra += "SIGN:" + signature + "\r\n";
        // Compares against the upper-cased verb, so a "get" with params also puts the query in the
        // URL.
        if (verb == "GET")
            url += "?" + query;
        else
            body = std::move(query);
    }
    if (!options.xsrfToken.empty())
        extra += "X-XSRF-TOKEN:" + options.xsrfToken + "\r\n";
    std::string token = GetToken();
    if (!token.empty())
        extra += "X-TOKEN:" + token + "\r\n";
    if (options.mix)
        extra += "X-MIXTRUE:1\r\n";

    ApiResult result;
    http::FetchOptions fetch;
    fetch.verb = verb;
    fetch.body = std::move(body);
    // Each entry in extra is a "Name:value\r\n" line for BuildHeaderBlock.
    fetch.headerBlock = http::BuildHeaderBlock(extra);
    fetch.responseHeaders = &result.headers;
    // The service answers where it is asked; a redirect would carry the token to another host.
    fetch.features |= http::kFeatureNoRedirects;
    {
        std::lock_guard lock(mutex_);
        fetch.timeoutSeconds = timeoutSeconds_;
    }
    bool tooLarge = false;
    fetch.bodyTooLarge = &tooLarge;
    std::string responseBody = http::HttpFetch(url, fetch);

    // Decoded before the status is read. When no headers arrived, DecodeResponse gives
    // kNetworkMessage and the status is 0.
    result.text = DecodeResponse(responseBody, result.headers);
    result.status = http::StatusCode(result.headers);
    // With status 0 the network message stays. Otherwise an oversized body is replaced by
    // kAnswerTooLargeMessage, whatever was decoded.
    if (tooLarge && result.status != 0)
        result.text = std::string(kAnswerTooLargeMessage);
    if (result.status == 0 && log_)
        log_->LogWarning("Cannot connect to server.");
    return result;
}

ApiResult ApiClient::RequestWithPasswords(std::string_view path, std::optional<std::string> verb,
                                          Params params,
                                          std::initializer_list<std::string_view> passwordFields) {
    RequestOptions options;
    // Fills options.xsrfToken with the token to send and returns the key for encryption. An empty
    // token counts as failure.
    std::string key = NewSessionKey(options.xsrfToken, true);
    bool ok = !options.xsrfToken.empty();
    // Fields missing from params are skipped. Once ok is false, the remaining fields are not
    // encrypted.
    for (std::string_view field : passwordFields) {
        auto it = params.find(std::string(field));
        // An empty password stays empty: the service answers it with its own message.
        if (!ok || it == params.end() || it->second.empty())
            continue;
        it->second = EncryptText(it->second, key);
        // An empty envelope means encryption failed, and no request is sent.
        ok = !it->second.empty();
    }
    if (!ok)
        return ApiResult{0, std::string(kEncryptionFailedMessage), {}};
    options.verb = std::move(verb);
    options.params = std::move(params);
    // Sends X-MIXTRUE:1, so a reply keyed by X-XSRF-TOKEN is opened with the hour-mixed key.
    options.mix = true;
    return Request(path, options);
}

std::string ApiClient::DownloadFile(std::string_view path, std::string_view folder,
                                    std::string& fileName, http::DownloadProgress progress,
                                    std::int32_t userValue, const http::DownloadLimits& limits) {
    const std::string base = BaseUrl();
    http::HttpRequest request;
    // Each setup step that fails ends the download with "" before anything is sent.
    if (!request.Open(base + std::string(path), "GET"))
        return {};
    request.SetReferer(base);
    // As for calls: the token never follows a redirect.
    if (!request.DisableRedirects())
        return {};
    const std::string token = GetToken();
    if (!token.empty() && !request.SetHeader("X-TOKEN", token))
        return {};
    if (!request.Send())
        return {};
    return request.DownloadToFile(folder, fileName, std::move(progress), userValue, limits);
}

// X-TOKEN wins over X-XSRF-TOKEN. Header names include the colon for HeaderValue. A body with
// neither header is returned unchanged.
std::string ApiClient::DecodeResponse(std::string_view body, std::string_view headers) {
    if (headers.empty())
        return std::string(kNetworkMessage);
    std::string key = http::HeaderValue(headers, "X-TOKEN:");
    if (!key.empty()) {
        std::lock_guard lock(mutex_);
        // The new token is stored before decryption, so it is kept even if DecryptText fails.
        token_ = key;
    } else {
        key = http::HeaderValue(headers, "X-XSRF-TOKEN:");
        if (key.empty())
            return std::string(body);
    }
    // The hour mix applies to whichever key was chosen, X-TOKEN or X-XSRF-TOKEN.
    if (http::HeaderValue(headers, "X-MIXTRUE:") == "1")
        key = MixKey(key);
    return DecryptText(body, key);
}

}  // namespace kelvari::api
