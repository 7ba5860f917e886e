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

#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/answer.h"
#include "core/api/parcel_records.h"
#include "core/api/plugin_protocol.h"
#include "core/api/protocol.h"
#include "core/api/service_records.h"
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

// The failure of an exchange that did not end in its operation's success status: kLost when no
// response arrived, else kRefused with the service's text.
template <class T>
Answer<T> FailedAnswer(ApiResult& result) {
    return result.status == 0 ? Answer<T>::Lost(std::move(result.text))
                              : Answer<T>::Refused(std::move(result.text));
}

struct RequestOptions {
    std::optional<std::string> verb;  // not given: POST with params, else GET
    std::optional<Params> params;     // signed; the query of a GET, else the body
    std::string xsrfToken;            // sent as X-XSRF-TOKEN when not empty
    bool mix = false;                 // sent as X-MIXTRUE:1
};

// The service's base URL: KELVARI_API_URL, else the stand-in service at http://127.0.0.1:8640/v2.
std::string ConfiguredBaseUrl();

// A picture from a URL the service gave (a logo, an icon, a QR code): the body of a plain GET
// answered 200, else "", so that an error page never passes for a picture; "" for an empty URL.
std::string FetchPicture(const std::string& url);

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
    // announced, or anything fails. progress runs on a thread of its own; limits bound the
    // size and can stop the download.
    std::string DownloadFile(std::string_view path, std::string_view folder, std::string& fileName,
                             http::DownloadProgress progress = {}, std::int32_t userValue = 0,
                             const http::DownloadLimits& limits = {});

    // Account and session operations (account_operations.cpp). Each makes one exchange and
    // succeeds on exactly one status, whose answer is read by account_protocol.h; any other
    // status gives the service's message, no answer the network message (kLost).
    //
    // 200: the next period (ReadHeartbeatPeriod). Any other status ends the session; no answer
    // at all does not, so that a lost connection does not end it. Refused with an empty message,
    // without a request, when no one is logged in.
    Answer<std::optional<int>> Heartbeat(std::string_view product);
    // 200: the account is filled from the answer.
    Answer<Done> Login(std::string_view account, std::string_view password,
                       std::string_view product);
    // Sends the logout when someone is logged in; the session is cleared in every case.
    // True on 200, and when no one was logged in.
    bool Logout();
    // 201: the service's welcome text.
    Answer<std::string> Register(std::string_view userName, std::string_view password,
                                 std::string_view qq, std::string_view email,
                                 std::string_view product, std::string_view agent);
    Answer<Done> ChangePassword(std::string_view oldPassword, std::string_view newPassword);  // 201
    // 200: the account's security e-mail address as the service shows it.
    Answer<std::string> FindPassword(std::string_view account, std::string_view product);
    // 202: the seconds before another code may be asked for (ReadResendSeconds).
    Answer<std::optional<int>> SendEmail(std::string_view address);
    // 200: the reset token.
    Answer<std::string> VerifyPassword(std::string_view code);
    Answer<Done> ResetPassword(std::string_view password, std::string_view token);  // 201

    // Product and payment operations (product_operations.cpp). Each makes one exchange and
    // succeeds on exactly one status, whose answer is read by product_protocol.h; any other
    // status gives the service's message, no answer the network message (kLost).
    //
    // 200: the agent `name` with its web address, messenger text, and the logo and icon
    // pictures fetched from their URLs (the logo stands in for a missing icon).
    Answer<AgentInfo> GetAgent(std::string_view name);
    // 200: a page of the plugin catalogue (plugin_protocol.h).
    Answer<PluginPage> ListPlugins(std::string_view product, int page);
    // Downloads plugin `id` into folder (the executable's folder when empty); the saved path,
    // or "" on failure.
    std::string DownloadPlugin(std::int64_t id, std::string_view folder = {},
                               http::DownloadProgress progress = {}, std::int32_t userValue = 0);
    // 201: the payment order: its id, amount and the QR-code picture fetched from its URL.
    Answer<Payment> CreateOrder(std::string_view agent, std::string_view product, int type,
                                std::int64_t id, int period, std::string_view channel);
    // 201: the account's new balance, as the service wrote it. Account and password go along
    // when given (no session); the password under a session key.
    Answer<std::string> Recharge(std::string_view product, std::string_view code,
                                 std::string_view account, std::string_view password);
    // 200: the package description of a newer release; 204 (none newer) reads as "".
    Answer<std::string> CheckUpdate(std::string_view product, std::string_view version);

    // Parcel, address and records operations (parcel_operations.cpp). Each makes one exchange
    // and succeeds on exactly one status, whose answer is read by its reader in
    // parcel_protocol.h; any other status gives the service's message, no answer the network
    // message (kLost).
    //
    // GET "kelvari/company", 200.
    Answer<std::vector<CourierCompany>> ListCompanies();
    // GET "address", 200.
    Answer<std::vector<SenderAddress>> ListAddresses();
    // 201: the new address's id.
    Answer<std::int64_t> CreateAddress(std::string_view name, std::string_view phone,
                                       std::string_view address, std::string_view postcode);
    Answer<Done> UpdateAddress(std::int64_t id, std::string_view name, std::string_view phone,
                               std::string_view address, std::string_view postcode);  // 201
    Answer<Done> DeleteAddress(std::int64_t id);                                      // 204
    // 200: a records page. Asks for the order number alone when it is not empty, else for the
    // range, the type (0 all), the remark ("" any) and the page.
    Answer<RecordPage> ListConsume(std::string_view orderNo, const text::DateTime& from,
                                   const text::DateTime& to, int type, std::string_view remark,
                                   int page);
    // 200: an orders page. Asks for the waybill alone when it is not empty, else for the range,
    // the status (-1 all) and the page.
    Answer<OrderPage> ListParcels(std::string_view waybill, int status, const text::DateTime& from,
                                  const text::DateTime& to, int page);
    // 201: one result per receiver. Every group and receiver goes as signed fields of one
    // request, with the request id when one is given (parcel_protocol.h). An answer that echoes
    // the id marks the service as one that repeats answers (RepeatsOrderRequests).
    Answer<std::vector<OrderResult>> CreateParcels(const std::vector<ParcelGroup>& groups,
                                                   std::string_view requestId = {});
    // Whether this service said at login that it repeats answers (kOrderRequestIdsHeader), or an
    // order answer has echoed its request id: the same request sent again with that id then
    // orders nothing twice.
    bool RepeatsOrderRequests() const;
    // 204: the account's new balance from the answer's Balance header (nullopt when it names
    // none). The caller passes the order's waybill; the service takes the order id as well.
    Answer<std::optional<double>> DeleteParcel(std::string_view orderId);

    // The protocol pieces with this client's clock.
    std::string BuildParams(Params& params, std::string& signature) const;
    // Opens a response body as described above and takes over a new X-TOKEN.
    std::string DecodeResponse(std::string_view body, std::string_view headers);
    std::string NewSessionKey(std::string& token, bool mix) const;
    std::string MixKey(std::string_view key) const;

    // The clock for timestamps and hour-mixed keys (tests fix it).
    void SetClock(Clock clock);
    // How long an exchange may wait for the service, in seconds (see HttpFetch); 0, the
    // default, keeps HttpFetch's own.
    void SetTimeout(int seconds);

private:
    std::time_t Now() const;

    app::LogWriter* log_;
    mutable std::mutex mutex_;  // guards everything below
    std::string baseUrl_;
    std::string token_;
    AccountInfo account_;
    Clock clock_;
    int timeoutSeconds_ = 0;
    bool repeatsOrderRequests_ = false;
};

// The notices for an agent: "product/notification?product=Kelvari&agent=" + agent, the agent
// name inserted as it is. 200: the notices in the service's order.
Answer<std::vector<ServiceNotice>> RequestNotifications(ApiClient& client, std::string_view agent);

}  // namespace kelvari::api
