#pragma once
// A reusable HTTP request object: the session (settings and cookies) lives as long as the
// object, the connection stays open across Open calls to the same origin, and each Open starts
// a new request whose response is read into memory or straight into a file while a progress
// thread reports to the caller.
//
//   HttpRequest request;
//   if (request.Open(url) && request.SetHeader("X-TOKEN", token) && request.Send()) {
//       std::string name;
//       std::string path = request.DownloadToFile(folder, name, OnProgress, row);
//   }
//
// One object belongs to one thread at a time; only the progress callback runs elsewhere.

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/http/header_list.h"

namespace kelvari::http {

// Called on the progress thread with the user value, the total length, the bytes done and the
// milliseconds spent reading so far.
using DownloadProgress =
    std::function<void(std::int32_t userValue, const std::int64_t& total, const std::int64_t& done,
                       const std::int64_t& elapsedMs)>;

// Bounds of one download: a response announcing more than maxBytes (when above 0) is refused
// before a byte is written, and a stop request ends the download between two reads (as a
// failure).
struct DownloadLimits {
    std::int64_t maxBytes = 0;
    std::stop_token stop;
};

// How often the progress thread looks at the counters.
inline constexpr int kProgressIntervalMs = 50;
// The most one read of DownloadToFile takes from the response.
inline constexpr std::size_t kDownloadReadSize = 5120;

class HttpRequest {
public:
    HttpRequest();  // opens the session
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Session and connection.
    bool OpenSession();  // default settings: timeouts 10/30/30/30 s, no proxy, redirects
                         // followed except from https to http, cookies kept
    void CloseAll();
    void Reset();
    // Resolve, connect, send, receive, in seconds: resolve plus connect bound reaching the
    // server (both 0: libcurl's own default), the larger of send and receive bounds every wait
    // for bytes to move (both 0: no bound). Negative values are refused.
    bool SetTimeouts(int resolve = 10, int connect = 30, int send = 30, int receive = 30);
    // Starts a request (closing the previous one). A connection to the same scheme, host and
    // port is kept; another origin closes it. From the second Open on, the previous URL goes
    // along as Referer (unless one is set already).
    bool Open(std::string_view url, std::string_view verb = "GET");
    void CloseConnection();
    void CloseRequest();
    void FreeBody(bool keepHeaders = false);

    // Settings kept by the object for every later request.
    bool SetProxy(std::string_view proxyUrl);  // "http://user:password@host:port"
    bool ClearProxy();
    // Not following: 0; following except from https to http: 1; always following: 2.
    bool SetRedirectPolicy(bool follow, bool evenHttpsToHttp);
    bool DisableRedirects();
    bool DisableCookies();

    // Request headers. With a request open (and without kHeaderRecordOnly) a header goes to that
    // request; otherwise it is recorded and joins every later request at Send.
    bool AddHeaders(std::string_view block, std::uint32_t flags = kHeaderAddOrReplace);
    bool SetHeader(std::string_view name, std::string_view value,
                   std::uint32_t flags = kHeaderAddOrReplace);
    bool SetAccept(std::string_view value, std::uint32_t flags = kHeaderAddOrReplace);
    bool SetAcceptLanguage(std::string_view value, std::uint32_t flags = kHeaderAddOrReplace);
    bool SetReferer(std::string_view value, std::uint32_t flags = kHeaderAddOrReplace);
    bool SetContentType(std::string_view value, std::uint32_t flags = kHeaderAddOrReplace);
    bool SetUserAgent(std::string_view value, std::uint32_t flags = kHeaderAddOrReplace);
    bool SetAjax(std::uint32_t flags = kHeaderAddOrReplace);
    bool SetCookie(std::string_view cookie, std::uint32_t flags = kHeaderAddOrReplace);
    bool SetClientAddress(std::string_view address, std::uint32_t flags = kHeaderAddOrReplace);
    // Accept, Accept-Language, User-Agent (and Content-Type with a body) with their defaults
    // when the request has none, then the recorded headers.
    bool ApplyDefaultHeaders(bool hasBody);
    std::string Cookies();
    std::string CookieValue(std::string_view name);

    // Sending. Send returns once the response header block has arrived.
    bool Send(std::string_view body = {});
    // The text goes as UTF-8 (`utf8`) or as local text.
    bool SendText(std::string_view text, bool utf8);
    bool ApplyProxyCredentials();
    // The rest of the body; "" when reading fails (the connection breaks, memory runs out).
    std::string ReadBody();
    // The body as text: read as UTF-8 (`utf8`) or as local text.
    std::string ResponseText(bool utf8);

    // The response.
    std::string ResponseHeaders();
    std::string ResponseHeader(std::string_view name);
    int Status();
    std::string StatusText();
    std::string ContentType();
    std::int64_t ContentLength();
    std::string FileName(int part);
    std::string RedirectUrl(bool absolute = true);
    static std::string ExtensionFor(std::string_view contentType);

    // Whole exchanges.
    std::string Get(std::string_view url);
    std::string Post(std::string_view url, std::string_view body, bool utf8);
    std::string Put(std::string_view url, std::string_view body, bool utf8);
    std::string Patch(std::string_view url, std::string_view body, bool utf8);
    int Delete(std::string_view url, std::string_view body, bool utf8);
    int Head(std::string_view url);
    std::string Xhr(std::string_view url, std::string_view verb, std::string_view body, bool utf8);

    // Saves the body of a sent request into the folder (created when missing) and returns the
    // file's path; "" when the status is not 2xx, the length is unknown or 0, or anything fails
    // (a file already begun keeps what was written). The name is the given one, else the
    // server's (Content-Disposition filename, without any folder part), else the local time
    // "yyyyMMddHHmmss" plus the extension of the content type; the chosen name is written back.
    // With a callback, a progress thread reports growth every 50 ms and, when the whole body
    // arrived, once more with the total as both sizes. `limits` bounds the size and can stop it.
    std::string DownloadToFile(std::string_view folder, std::string& fileName,
                               DownloadProgress progress = {}, std::int32_t userValue = 0,
                               const DownloadLimits& limits = {});

    // The libcurl code of the last failure (0: none).
    int LastError() const { return lastError_; }

private:
    struct Session;
    struct Connection;
    struct Transfer;

    bool SendBytes(std::string_view body);
    bool Drive(const std::function<bool()>& enough);
    std::size_t ReadData(char* buffer, std::size_t limit);
    bool ReadFailed() const;
    std::string Exchange(std::string_view url, std::string_view verb, std::string_view body,
                         bool utf8);

    std::unique_ptr<Session> session_;
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Transfer> transfer_;  // the open request
    bool requestOpen_ = false;
    std::string url_;
    std::string verb_;
    std::string requestHeaders_;  // headers of the open request
    std::string lastUrl_;
    std::string headerList_;  // recorded headers
    std::string responseHeaders_;
    std::string body_;
    bool sendProxyCredentials_ = false;
    int lastError_ = 0;
};

}  // namespace kelvari::http
