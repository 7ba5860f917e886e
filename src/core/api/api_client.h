#pragma once
// The program's one client of the service. It holds the API base URL, the session token and the
// logged-in account, and turns every service operation into one signed HTTP exchange:
//
//   ApiClient api(&log);
//   ApiResult r = api.Request("address", {.verb = "GET"});
//   if (r.status == 200) { JsonValue list; list.Parse(r.text); ... } else { show(r.text); }
//
// A request signs its form fields (MD5 "SIGN" header over the sorted, encoded fields with a
// timestamp), carries the session token in "X-TOKEN", and, for password operations, a fresh
// session key in "X-XSRF-TOKEN" with "X-MIXTRUE:1". A response that carries "X-TOKEN" or
// "X-XSRF-TOKEN" has an enveloped body, opened with that header's value (mixed with the hour
// when "X-MIXTRUE" is 1); "X-TOKEN" also becomes the new session token.
//
// Every operation may be called from any thread; the token and account are guarded by one lock.

#include <ctime>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/protocol.h"
#include "core/http/http_request.h"

namespace kelvari::app {
class LogWriter;
}

namespace kelvari::api {

// The logged-in account.
struct AccountInfo {
    std::string userName;
    double balance = 0;  // yuan
    int priceTier = 0;
    std::string email;
};

// The outcome of one exchange.
struct ApiResult {
    int status = 0;       // HTTP status; 0 when no response arrived
    std::string text;     // the decoded body (UTF-8), or kNetworkMessage when nothing arrived
    std::string headers;  // the raw response header block; empty when nothing arrived
};

struct RequestOptions {
    std::optional<std::string> verb;  // not given: POST with params, else GET
    std::optional<Params> params;     // signed; the query of a GET, else the body
    std::string xsrfToken;            // sent as X-XSRF-TOKEN when not empty
    bool mix = false;                 // sent as X-MIXTRUE:1
};

// The service's base URL: KELVARI_API_URL, else the stand-in service at http://127.0.0.1:8640/v2.
std::string ConfiguredBaseUrl();

class ApiClient {
public:
    using Clock = std::function<std::time_t()>;

    // log receives "Cannot connect to server." when a request gets no answer; may be null.
    explicit ApiClient(app::LogWriter* log = nullptr, std::string_view baseUrl = {});
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // Stores the URL with a trailing "/"; an empty URL gives ConfiguredBaseUrl().
    void SetBaseUrl(std::string_view url);
    std::string BaseUrl() const;
    AccountInfo GetAccount() const;
    void SetAccount(const AccountInfo& account);
    double GetBalance() const;
    void SetBalance(double balance);
    std::string GetToken() const;
    // Back to logged out: token, user name and e-mail emptied, balance 0; the price tier stays.
    void ClearSession();

    // One exchange with base URL + path (which may carry a caller-built query). No retry.
    ApiResult Request(std::string_view path, const RequestOptions& options = {});
    // The password pattern: a fresh session key mixed with the hour; every named field of params
    // is replaced by its envelope under that key, and the request carries the token as
    // X-XSRF-TOKEN with X-MIXTRUE:1.
    ApiResult RequestWithPasswords(std::string_view path, std::optional<std::string> verb,
                                   Params params,
                                   std::initializer_list<std::string_view> passwordFields);

    // Saves the answer to a GET of base URL + path into folder (created when missing), with the
    // session token as X-TOKEN and the base URL as Referer. The name is fileName when given, else
    // the server's, else the local time and the extension of the content type; the chosen name is
    // written back. Returns the file's path, or "" when the status is not 2xx, the length is not
    // announced, or anything fails. progress runs on a thread of its own.
    std::string DownloadFile(std::string_view path, std::string_view folder, std::string& fileName,
                             http::DownloadProgress progress = {}, std::int32_t userValue = 0);

    // The protocol pieces with this client's clock.
    std::string BuildParams(Params& params, std::string& signature) const;
    // Opens a response body as described above and takes over a new X-TOKEN.
    std::string DecodeResponse(std::string_view body, std::string_view headers);
    std::string NewSessionKey(std::string& token, bool mix) const;
    std::string MixKey(std::string_view key) const;

    // The clock for timestamps and hour-mixed keys (tests fix it).
    void SetClock(Clock clock);

private:
    std::time_t Now() const;

    app::LogWriter* log_;
    mutable std::mutex mutex_;  // guards everything below
    std::string baseUrl_;
    std::string token_;
    AccountInfo account_;
    Clock clock_;
};

}  // namespace kelvari::api
