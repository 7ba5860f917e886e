/*
 * Serves HTTP/1.1 with Boost.Beast: the acceptor hands each connection to a Session on its own
 * strand, and the Session reads a head, checks it, finds the route, reads any body, has the worker
 * pool run the route and writes the answer, repeating while the connection is kept. State holds
 * what all sessions share: the limits, the router, the open-connection counts and wait queues per
 * address group under one mutex, and the WorkerShares that decide when a group's route jobs reach
 * the pool. Bind must come before Run. Run blocks, running the I/O context on two threads, until
 * Stop; the destructor stops and then tears down in a fixed order.
 */
#include "service/http_front.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "service/request_check.h"
#include "service/router.h"
#include "service/worker_shares.h"

namespace kelvari::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Longest request line or header line, judged in OnHead from the parsed parts (431 when exceeded);
// the whole head is held to kHeadLimit by the parser.
constexpr std::size_t kLineLimit = 16 * 1024;
constexpr std::uint32_t kHeadLimit = 64 * 1024;
// Longer targets get 414, checked after the line limits so an overlong line still gets 431.
constexpr std::size_t kTargetLimit = 8192;
// How long a connection over its address's limit waits for a place.
constexpr auto kSlotWait = std::chrono::seconds(2);
// A body's first bytes may take this long before its rate counts.
constexpr auto kBodyGrace = std::chrono::seconds(5);
// After a refusal the client's unread bytes are taken and dropped for a moment before the
// close, so that the refusal reaches it instead of a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);
// At most 1 MiB is drained during the linger; past that the connection is closed at once.
constexpr std::size_t kLingerBytes = 1u << 20;
// A failed accept (out of descriptors) is retried after a pause rather than in a tight loop.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// True when the text parses as an IPv4 or IPv6 address; the buffer is sized for the larger IPv6
// form, so either parse fits.
bool IsAddressText(const std::string& text) {
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
           inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// A fault of the request's bytes (as opposed to a time-out or a connection gone).
bool IsHttpError(const beast::error_code& ec) {
    // Compares error categories: any code from Beast's HTTP error category counts, not only
    // end_of_stream.
    return &ec.category() == &beast::error_code(http::error::end_of_stream).category();
}

// An empty text is not all digits, so an empty Content-Length is refused as malformed.
bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// What every session and the acceptor share. Its members are reached from the I/O threads and the
// worker threads, so `counts` stays under `mutex` and the flags are atomic.
struct HttpFront::State {
    State(FrontLimits l, const Router& r)
        : limits(std::move(l)), router(r), shares(limits.workerShare) {}

    // Taken: the connection holds a place; Waiting: it is queued for one; Refused: the queue of
    // its group is also full.
    enum class Slot { Taken, Waiting, Refused };

    void Accept();
    Slot TakeSlot(const std::string& group, const std::shared_ptr<Session>& session);
    bool LeaveQueue(const std::string& group, const Session* session);
    void ReleaseSlot(const std::string& group);
    void Schedule(const std::string& group, std::function<void()> job);
    void Post(const std::string& group, std::function<void()> job);
    void Finished(const std::string& group);
    void Teardown();

    FrontLimits limits;
    const Router& router;
    std::function<void(const HttpRequest&, int)> logger;
    // Held by pointer so Teardown can destroy it last, after the workers, timer and acceptor that
    // use it.
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> acceptPause;
    std::unique_ptr<asio::thread_pool> workers;
    int port = 0;
    std::atomic<bool> running{false};
    std::atomic<bool> stopped{false};

    std::mutex mutex;  // guards `counts`
    struct Count {
        int open = 0;
        // Weak, so a waiting session that closes on its own is not kept alive by the queue;
        // expired entries are skipped or purged later.
        std::deque<std::weak_ptr<Session>> waiting;  // for a place, oldest first
    };
    std::map<std::string, Count> counts;  // open connections by address group
    WorkerShares shares;                  // requests on the workers by address group
};

// One connection: reads a request, decides, has a worker run its route, writes the answer, and
// so on while the client keeps the connection. Its handlers run on the connection's strand.
class HttpFront::Session : public std::enable_shared_from_this<Session> {
public:
    // The wait timer shares the stream's executor, which is the strand the acceptor made for this
    // socket, so its handler never runs alongside the session's other handlers.
    Session(State& front, tcp::socket socket)
        : front_(front), stream_(std::move(socket)), waitTimer_(stream_.get_executor()) {}

    // A held place is given back only when the last handler holding the session has ended, so
    // Abort alone does not free it.
    ~Session() {
        if (holdsSlot_)
            front_.ReleaseSlot(group_);
    }

    void Start();
    // A place of the address came free for this waiting connection.
    void Granted();
    auto Executor() { return stream_.get_executor(); }

private:
    void NextRequest();
    void ReadHead();
    void OnHead(beast::error_code ec);
    void ReadBody();
    void Dispatch();
    void Refuse(int status);
    void Answer(Reply reply);
    void SendContinue();
    template <class Message>
    void Fill(Message& message, const Reply& reply) const;
    template <class Body>
    void Write(std::shared_ptr<http::response<Body>> message);
    template <class Body>
    void WriteSome(std::shared_ptr<http::response<Body>> message,
                   std::shared_ptr<http::response_serializer<Body>> serializer);
    void AfterAnswer();
    void Linger();
    void Abort();
    void Log(int status) const {
        if (front_.logger)
            front_.logger(request_, status);
    }

    State& front_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    asio::steady_timer waitTimer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string peer_;
    std::string group_;  // "" when the connection is not counted
    bool fromProxy_ = false;
    bool holdsSlot_ = false;

    // The current request.
    HttpRequest request_;
    int route_ = -1;
    bool head_ = false;   // HEAD: the answer goes without its body
    bool close_ = false;  // close after the answer
    Clock::time_point readyAt_;
    Clock::time_point bodyStart_;
    std::size_t lingered_ = 0;
    std::array<char, 4096> drain_{};
};

// Proxy connections and connections when the per-address limit is 0 get an empty group and are
// never counted; an address that AddressGroup cannot read also gets an empty group and is not
// counted either.
void HttpFront::Session::Start() {
    beast::error_code ec;
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    if (ec)
        return Abort();
    peer_ = peer.address().to_string();
    fromProxy_ = !front_.limits.trustedProxy.empty() && peer_ == front_.limits.trustedProxy;
    const bool counted = !fromProxy_ && front_.limits.perAddress > 0;
    group_ = counted ? AddressGroup(peer_) : std::string();
    if (group_.empty())
        return NextRequest();
    switch (front_.TakeSlot(group_, shared_from_this())) {
        case State::Slot::Taken:
            holdsSlot_ = true;
            return NextRequest();
        case State::Slot::Refused:
            return Abort();
        case State::Slot::Waiting:
            // The wait is bounded: after kSlotWait the session gives up its place in the queue and
            // closes. The handler also runs when Granted cancels the timer, hence the holdsSlot_
            // check.
            waitTimer_.expires_after(kSlotWait);
            waitTimer_.async_wait([self = shared_from_this()](beast::error_code) {
                // LeaveQueue is false when ReleaseSlot already took this session off the queue;
                // then a Granted is on its way and the session must not close.
                if (!self->holdsSlot_ && self->front_.LeaveQueue(self->group_, self.get()))
                    self->Abort();
            });
            return;
    }
}

// Runs on the session's strand, posted by ReleaseSlot; the place it receives is already counted as
// open, so nothing is incremented here.
void HttpFront::Session::Granted() {
    holdsSlot_ = true;
    waitTimer_.cancel();
    NextRequest();
}

// Every per-request field is reset here, since a kept-alive connection reuses the session.
void HttpFront::Session::NextRequest() {
    request_ = HttpRequest();
    request_.remoteAddress = peer_;
    route_ = -1;
    head_ = false;
    close_ = false;
    readyAt_ = Clock::now();
    parser_.emplace();
    parser_->header_limit(kHeadLimit);
    // The body's length is judged once the route is known (404 before 413).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // Bytes left over from the previous request (pipelined) mean the first byte is already in, so
    // the idle limit no longer applies.
    if (buffer_.size() > 0)
        return ReadHead();
    // The first byte within the idle time, then the whole head within the head time.
    stream_.expires_at(std::min(readyAt_ + std::chrono::seconds(front_.limits.idleSeconds),
                                readyAt_ + std::chrono::seconds(front_.limits.headSeconds)));
    // Reads once on its own so that the first byte is held to the idle limit; ReadHead then
    // narrows nothing but resets the deadline to the head limit, both counted from readyAt_.
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                if (ec)
                                    return self->Abort();
                                self->buffer_.commit(n);
                                self->ReadHead();
                            });
}

void HttpFront::Session::ReadHead() {
    stream_.expires_at(readyAt_ + std::chrono::seconds(front_.limits.headSeconds));
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHead(ec); });
}

void HttpFront::Session::OnHead(beast::error_code ec) {
    // An over-long head is answered (431) rather than dropped, as are other malformed heads (400).
    if (ec == http::error::header_limit)
        return Refuse(431);
    // end_of_stream and partial_message come from a client that closed or stalled mid-head; they
    // are treated like a lost connection, with no answer.
    if (ec && IsHttpError(ec) && ec != http::error::end_of_stream &&
        ec != http::error::partial_message)
        return Refuse(400);
    if (ec)  // time-out, or the client went away
        return Abort();

    const auto& message = parser_->get();
    request_.method = std::string(message.method_string());
    request_.target = std::string(message.target());
    request_.path = DecodeTargetPath(request_.target);
    int lengths = 0;
    std::string length;
    // The request line is estimated as method plus target plus 10 for the two spaces and the
    // version; each header line as name plus value plus 2 for the ": ".
    bool longLine = request_.method.size() + request_.target.size() + 10 > kLineLimit;
    for (const auto& field : message) {
        std::string name(field.name_string());
        std::string value(field.value());
        longLine = longLine || name.size() + value.size() + 2 > kLineLimit;
        if (beast::iequals(name, "Content-Length")) {
            ++lengths;
            length = value;
        }
        request_.headers.emplace_back(std::move(name), std::move(value));
    }
    // X-Real-IP replaces the address only when the peer is the trusted proxy and the value parses
    // as an address; otherwise remoteAddress stays the peer's.
    const std::string realIp = request_.Header("X-Real-IP");
    if (fromProxy_ && IsAddressText(realIp))
        request_.remoteAddress = realIp;
    // Set before any refusal; Refuse forces it to true anyway.
    close_ = !message.keep_alive();

    if (longLine)
        return Refuse(431);
    if (request_.target.size() > kTargetLimit)
        return Refuse(414);
    // More than one Content-Length, or one with anything but digits, is ambiguous framing and
    // refused.
    if (lengths > 1 || (lengths == 1 && !AllDigits(length)))
        return Refuse(400);
    // Chunked or other encoded bodies are not accepted; only a Content-Length body is read.
    if (request_.HasHeader("Transfer-Encoding"))
        return Refuse(411);
    // The route is found before the length is judged, so an unknown path gets 404 even with an
    // oversized body.
    route_ = front_.router.Find(request_.method, request_.path);
    if (route_ < 0)
        return Refuse(404);
    // Leading zeros are dropped: "007" gives "7", and "000" or no header gives an empty view,
    // meaning a zero-length body.
    const std::size_t digits = length.find_first_not_of('0');
    const std::string_view significant =
        digits == std::string::npos ? std::string_view() : std::string_view(length).substr(digits);
    // A route that takes no body refuses any non-zero length, so the body is never read; only such
    // routes treat HEAD as body-less.
    if (!front_.router.ReadsBody(route_)) {
        if (!significant.empty())
            return Refuse(400);
        head_ = request_.method == "HEAD";
        return Dispatch();
    }
    // More than 18 significant digits is over any limit and would risk overflowing stoull; the "0"
    // prefix makes an empty view parse as 0. E.g. with maxBodyBytes 1000, "1001" is refused with
    // 413.
    if (significant.size() > 18 ||
        std::stoull(std::string("0") + std::string(significant)) > front_.limits.maxBodyBytes)
        return Refuse(413);
    // The real limit is set only now; until this line the parser had no body limit.
    parser_->body_limit(front_.limits.maxBodyBytes);
    bodyStart_ = Clock::now();
    // 100 Continue is sent only when a non-empty body is announced and asked for, so the client
    // starts sending once the head has been accepted.
    if (!significant.empty() && beast::iequals(request_.Header("Expect"), "100-continue"))
        return SendContinue();
    ReadBody();
}

// The interim answer is a fixed text written directly, outside the response serializer.
void HttpFront::Session::SendContinue() {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(std::chrono::seconds(front_.limits.writeSeconds));
    asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (ec)
                              return self->Abort();
                          self->ReadBody();
                      });
}

// Re-entered after each piece of body until the parser is done, recomputing the deadline each
// time.
void HttpFront::Session::ReadBody() {
    if (parser_->is_done())
        return Dispatch();
    // Each wait ends when the body would have fallen below the rate, and at the latest when the
    // whole request's time is up.
    auto deadline = readyAt_ + std::chrono::seconds(front_.limits.requestSeconds);
    if (front_.limits.minBodyBytesPerSecond > 0) {
        const auto received = static_cast<std::int64_t>(parser_->get().body().size());
        // Each received byte earns time at the minimum rate. E.g. at 1000 bytes per second with
        // 3000 bytes in, earned is 3000 ms, so the next piece must arrive within 5 s + 3 s of
        // bodyStart_, unless readyAt_ plus requestSeconds comes sooner.
        const auto earned =
            std::chrono::milliseconds(received * 1000 / front_.limits.minBodyBytesPerSecond);
        deadline = std::min(deadline, bodyStart_ + kBodyGrace + earned);
    }
    stream_.expires_at(deadline);
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              // A body longer than its announced length but past maxBodyBytes is
                              // refused rather than dropped.
                              if (ec == http::error::body_limit)
                                  return self->Refuse(413);
                              if (ec)
                                  return self->Abort();
                              self->ReadBody();
                          });
}

// Runs the route on the worker pool and posts the reply back to the session's strand; no read is
// pending meanwhile, so the worker is the only user of request_ until Answer.
void HttpFront::Session::Dispatch() {
    request_.body = std::move(parser_->get().body());
    parser_.reset();
    auto self = shared_from_this();
    // Proxy requests share one empty group in WorkerShares, as the proxy's clients cannot be told
    // apart here.
    front_.Schedule(fromProxy_ ? std::string() : AddressGroup(peer_), [self] {
        Reply reply;
        try {
            reply = self->front_.router.Answer(self->route_, self->request_);
        } catch (...) {
            std::fprintf(stderr, "internal error while serving %s %s\n",
                         LogText(self->request_.method).c_str(),
                         LogText(self->request_.path).c_str());
            reply = Reply::Text(500, Router::StatusMessage(500));
        }
        asio::post(self->stream_.get_executor(),
                   [self, reply = std::move(reply)]() mutable { self->Answer(std::move(reply)); });
    });
}

// A refusal always closes after it, so an unread body is never parsed; head_ is cleared so the
// refusal text is sent even to HEAD.
void HttpFront::Session::Refuse(int status) {
    close_ = true;
    head_ = false;
    Answer(Reply::Text(status, Router::StatusMessage(status)));
}

template <class Message>
void HttpFront::Session::Fill(Message& message, const Reply& reply) const {
    // Answers always go out as HTTP/1.1, whatever version the request used.
    message.version(11);
    message.result(static_cast<unsigned>(reply.status));
    message.set(http::field::content_type, reply.contentType);
    for (const auto& [name, value] : reply.headers)
        message.insert(name, value);
    if (close_) {
        message.set(http::field::connection, "close");
    } else {
        // The advertised keep-alive timeout equals idleSeconds, the same limit NextRequest puts on
        // the next request's first byte.
        message.set(http::field::connection, "Keep-Alive");
        message.set(http::field::keep_alive,
                    "timeout=" + std::to_string(front_.limits.idleSeconds));
    }
}

void HttpFront::Session::Answer(Reply reply) {
    // A reply that asks for the connection to be dropped is logged as 500 and closed with no
    // answer at all.
    if (reply.dropConnection) {
        Log(500);
        return Abort();
    }
    // These answers have no body in HTTP (Beast refuses to frame one).
    if (reply.status < 200 || reply.status == 204 || reply.status == 304)
        reply.body.clear();
    // A file that cannot be opened falls back to a 404 text answer.
    if (!reply.filePath.empty()) {
        http::file_body::value_type file;
        beast::error_code ec;
        file.open(reply.filePath.c_str(), beast::file_mode::scan, ec);
        if (!ec) {
            Log(reply.status);
            if (head_) {
                auto message = std::make_shared<http::response<http::empty_body>>();
                Fill(*message, reply);
                // For HEAD, the length of the file or text is announced but no body is written.
                message->content_length(file.size());
                return Write(std::move(message));
            }
            auto message = std::make_shared<http::response<http::file_body>>();
            Fill(*message, reply);
            message->body() = std::move(file);
            message->prepare_payload();
            return Write(std::move(message));
        }
        reply = Reply::Text(404, Router::StatusMessage(404));
    }
    Log(reply.status);
    if (head_) {
        auto message = std::make_shared<http::response<http::empty_body>>();
        Fill(*message, reply);
        message->content_length(reply.body.size());
        return Write(std::move(message));
    }
    auto message = std::make_shared<http::response<http::string_body>>();
    Fill(*message, reply);
    message->body() = std::move(reply.body);
    message->prepare_payload();
    Write(std::move(message));
}

template <class Body>
void HttpFront::Session::Write(std::shared_ptr<http::response<Body>> message) {
    // The serializer refers to *message, so both are kept alive together by WriteSome's handler.
    auto serializer = std::make_shared<http::response_serializer<Body>>(*message);
    WriteSome(std::move(message), std::move(serializer));
}

// An answer goes out piece by piece (a file a buffer at a time), each piece within the write
// time, so a slow reader holds its connection and nothing else.
template <class Body>
void HttpFront::Session::WriteSome(std::shared_ptr<http::response<Body>> message,
                                   std::shared_ptr<http::response_serializer<Body>> serializer) {
    stream_.expires_after(std::chrono::seconds(front_.limits.writeSeconds));
    http::async_write_some(
        stream_, *serializer,
        [self = shared_from_this(), message, serializer](beast::error_code ec, std::size_t) {
            if (ec)
                return self->Abort();
            if (!serializer->is_done())
                return self->WriteSome(message, serializer);
            self->AfterAnswer();
        });
}

// After a closing answer only the sending side is shut, so the client reads the whole answer
// before the socket closes.
void HttpFront::Session::AfterAnswer() {
    if (!close_)
        return NextRequest();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(kLingerTime);
    Linger();
}

// Reads and throws away what the client still sends, until an error (including the kLingerTime
// expiry or the client's close) or more than kLingerBytes.
void HttpFront::Session::Linger() {
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                self->lingered_ += n;
                                if (ec || self->lingered_ > kLingerBytes)
                                    return self->Abort();
                                self->Linger();
                            });
}

// Shutdown and close errors are ignored; cancelling the wait timer ends a pending slot wait. The
// session object lives on until its last handler returns.
void HttpFront::Session::Abort() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    waitTimer_.cancel();
}

// Each accepted socket gets its own strand; the next accept is started after each success, or
// after kAcceptPause on an error, so accepting keeps going until Stop or the acceptor is closed.
void HttpFront::State::Accept() {
    acceptor->async_accept(asio::make_strand(*io),
                           [this](beast::error_code ec, tcp::socket socket) {
                               if (stopped || !acceptor->is_open())
                                   return;
                               if (ec) {
                                   acceptPause->expires_after(kAcceptPause);
                                   acceptPause->async_wait([this](beast::error_code) {
                                       if (!stopped)
                                           Accept();
                                   });
                                   return;
                               }
                               beast::error_code ignored;
                               socket.set_option(tcp::no_delay(true), ignored);
                               std::make_shared<Session>(*this, std::move(socket))->Start();
                               Accept();
                           });
}

// counts[group] creates the group on first use. E.g. with perAddress 16, the 17th connection
// waits, up to 16 may wait at once, and the 33rd is refused.
HttpFront::State::Slot HttpFront::State::TakeSlot(const std::string& group,
                                                  const std::shared_ptr<Session>& session) {
    std::lock_guard lock(mutex);
    Count& count = counts[group];
    if (count.open < limits.perAddress) {
        ++count.open;
        return Slot::Taken;
    }
    // Expired entries are purged first so that closed waiters do not fill the queue.
    std::erase_if(count.waiting, [](const std::weak_ptr<Session>& w) { return w.expired(); });
    if (static_cast<int>(count.waiting.size()) >= limits.perAddress)
        return Slot::Refused;
    count.waiting.push_back(session);
    return Slot::Waiting;
}

// Returns true only when the session was still queued; an emptied group is erased so the map does
// not grow with old addresses.
bool HttpFront::State::LeaveQueue(const std::string& group, const Session* session) {
    std::lock_guard lock(mutex);
    auto it = counts.find(group);
    if (it == counts.end())
        return false;
    auto& waiting = it->second.waiting;
    auto at = std::find_if(waiting.begin(), waiting.end(), [&](const std::weak_ptr<Session>& w) {
        // Expired entries lock to null and never match a live session.
        return w.lock().get() == session;
    });
    if (at == waiting.end())
        return false;
    waiting.erase(at);
    if (it->second.open == 0 && waiting.empty())
        counts.erase(it);
    return true;
}

// Hands the place to the oldest live waiter, skipping expired ones; only when none is found does
// the open count drop, and the group is erased once it has neither open nor waiting connections.
// No place is handed on after Stop.
void HttpFront::State::ReleaseSlot(const std::string& group) {
    std::shared_ptr<Session> next;
    {
        std::lock_guard lock(mutex);
        auto it = counts.find(group);
        if (it == counts.end())
            return;
        auto& waiting = it->second.waiting;
        while (!stopped && !next && !waiting.empty()) {
            next = waiting.front().lock();
            waiting.pop_front();
        }
        if (!next && --it->second.open <= 0 && waiting.empty())
            counts.erase(it);
    }
    // The place passes to the waiting connection as it is.
    if (next)
        asio::post(next->Executor(), [next] { next->Granted(); });
}

// Groups that WorkerShares does not count go straight to the pool; for the others Admit decides,
// and an admitted job is posted wrapped so that its end is reported.
void HttpFront::State::Schedule(const std::string& group, std::function<void()> job) {
    if (!shares.Counts(group)) {
        asio::post(*workers, std::move(job));
        return;
    }
    if (shares.Admit(group, job))
        Post(group, std::move(job));
}

// After the job, Finished tells WorkerShares the group has one job fewer; any job it returns is
// posted the same way.
void HttpFront::State::Post(const std::string& group, std::function<void()> job) {
    asio::post(*workers, [this, group, job = std::move(job)] {
        job();
        Finished(group);
    });
}

void HttpFront::State::Finished(const std::string& group) {
    if (auto next = shares.Finished(group))
        Post(group, std::move(next));
}

void HttpFront::State::Teardown() {
    // Queued work holds connections, whose ends take the lock: they end outside it, and before
    // the I/O context that their sockets belong to.
    shares.TakeQueued().clear();
    workers.reset();
    acceptPause.reset();
    acceptor.reset();
    io.reset();
}

HttpFront::HttpFront(FrontLimits limits, const Router& router)
    : state_(std::make_unique<State>(std::move(limits), router)) {}

HttpFront::~HttpFront() {
    Stop();
    state_->Teardown();
}

void HttpFront::SetLogger(std::function<void(const HttpRequest&, int)> logger) {
    state_->logger = std::move(logger);
}

// Each resolved endpoint is tried in turn and the first that opens, binds and listens is kept;
// with port 0 the port the system chose is read back. On failure the message carries the last
// error.
bool HttpFront::Bind(const std::string& host, int port, std::string& error) {
    State& s = *state_;
    beast::error_code ec;
    tcp::resolver resolver(*s.io);
    auto endpoints = resolver.resolve(host, std::to_string(port),
                                      tcp::resolver::numeric_service | tcp::resolver::passive, ec);
    for (const auto& entry : endpoints) {
        auto acceptor = std::make_unique<tcp::acceptor>(*s.io);
        acceptor->open(entry.endpoint().protocol(), ec);
        if (!ec)
            acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor->bind(entry.endpoint(), ec);
        if (!ec)
            acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) {
            s.port = acceptor->local_endpoint().port();
            s.acceptor = std::move(acceptor);
            s.acceptPause = std::make_unique<asio::steady_timer>(*s.io);
            return true;
        }
    }
    error = "cannot listen on " + host + ":" + std::to_string(port) +
            (ec ? " (" + ec.message() + ")" : std::string());
    return false;
}

int HttpFront::Port() const {
    return state_->port;
}

// Fails without a bound acceptor or after Stop. The work guard keeps io running while no
// connection is active, until Stop; io runs on this thread and one more, and the workers are
// stopped and joined only after both return.
bool HttpFront::Run() {
    State& s = *state_;
    if (!s.acceptor || s.stopped)
        return false;
    s.workers = std::make_unique<asio::thread_pool>(static_cast<std::size_t>(s.limits.workers));
    auto work = asio::make_work_guard(*s.io);
    s.Accept();
    s.running = true;
    std::thread second([&s] { s.io->run(); });
    s.io->run();
    second.join();
    s.running = false;
    s.workers->stop();
    s.workers->join();
    return true;
}

// Stopping io ends Run's two threads; the flag also ends the accept loop and place hand-offs.
void HttpFront::Stop() {
    state_->stopped = true;
    state_->io->stop();
}

bool HttpFront::IsRunning() const {
    return state_->running;
}

// Leading zeros are kept in the IPv6 form: the first eight bytes become four groups of four
// lower-case hex digits, each followed by a colon, then ":/64" is appended, so every address in
// one /64 gives the same text.
std::string HttpFront::AddressGroup(const std::string& address) {
    std::string text = address.substr(0, address.find('%'));  // no IPv6 zone
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return text;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return {};
    // An IPv4 address mapped into IPv6 is grouped as its plain IPv4 text, so it shares a count
    // with the same client reached over IPv4.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        char out[INET_ADDRSTRLEN] = {};
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : std::string();
    }
    static const char* const hex = "0123456789abcdef";
    std::string group;
    for (int i = 0; i < 8; ++i) {
        group.push_back(hex[v6.s6_addr[i] >> 4]);
        group.push_back(hex[v6.s6_addr[i] & 15]);
        if (i % 2 == 1)
            group.push_back(':');
    }
    return group + ":/64";
}

}  // namespace kelvari::service
