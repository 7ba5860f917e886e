// The service's connections on raw sockets: bodies refused before they are read, connections
// counted per client address, heads that must arrive in time, and a trusted proxy's client
// address. Every wait has a generous upper bound and nothing is timed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "raw_connection.h"
#include "service/router.h"
#include "service_fixture.h"

namespace kelvari::service {
namespace {

using namespace raw;

using ConnectionTest = ServiceTest;

TEST_F(ConnectionTest, BodiesAreRefusedBeforeTheyAreRead) {
    const int port = PortOf(service.BaseUrl());
    constexpr std::size_t kAnnounced = 64u << 20;  // far over the 4 MiB limit
    const std::string piece(64 * 1024, 'a');
    const struct {
        const char* path;
        bool chunked;
        const char* status;
    } cases[] = {
        {"/v2/nowhere", false, "HTTP/1.1 404"},
        {"/v2/nowhere", true, "HTTP/1.1 411"},
        {"/v2/register", true, "HTTP/1.1 411"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.chunked ? " chunked" : " with a length"));
        int fd = Connect(port);
        ASSERT_GE(fd, 0);
        std::string head = std::string("POST ") + c.path +
                           " HTTP/1.1\r\nHost: kelvari\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\n" +
                           (c.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                      : "Content-Length: " + std::to_string(kAnnounced) + "\r\n") +
                           "\r\n";
        ASSERT_TRUE(SendAll(fd, head));
        const std::string chunk =
            c.chunked ? "10000\r\n" + piece + "\r\n" : piece;  // 0x10000 bytes of body each
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        // The body goes out while the service takes it; the answer must come first. (A chunked
        // body never gets its end, so only an answer before it stops this loop early.)
        std::size_t sent = 0;
        std::size_t offset = 0;
        bool sending = true;
        std::string answer;
        auto deadline = Clock::now() + kPatience;
        while (!WholeAnswer(answer) && Clock::now() < deadline) {
            pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                answer.append(buffer, static_cast<std::size_t>(n));
            } else if (p.revents & POLLOUT) {
                ssize_t n = ::send(fd, chunk.data() + offset, chunk.size() - offset, MSG_NOSIGNAL);
                if (n < 0) {
                    sending = errno == EAGAIN || errno == EINTR;
                    continue;
                }
                offset += static_cast<std::size_t>(n);
                if (offset == chunk.size()) {
                    offset = 0;
                    sent += piece.size();
                    sending = sent < kAnnounced;
                }
            }
        }
        EXPECT_EQ(answer.substr(0, 12), c.status) << answer.substr(0, 200);
        EXPECT_LT(sent, kAnnounced);
        std::string more;
        EXPECT_TRUE(WaitClosed(fd, more));
        ::close(fd);
    }
}

// Whatever a request puts in its path reaches the log escaped, so one request is one line and
// no request can write a line of its own (or steer a terminal that shows the log).
TEST_F(ConnectionTest, RequestDataCannotForgeALogLine) {
    const int port = PortOf(service.BaseUrl());
    const std::string forged = "2020-01-01 00:00:00 203.0.113.66 GET /v2/admin 200";
    const struct {
        std::string target, logged;
        const char* status;
    } cases[] = {
        {"/v2/a%0D%0A2020-01-01%2000:00:00%20203.0.113.66%20GET%20/v2/admin%20200",
         " GET /v2/a\\r\\n" + forged + " 404\n", "HTTP/1.1 404"},
        {"/v2/b\rx", " 400\n", "HTTP/1.1 400"},  // a bare CR inside the request line
        {"/v2/c%1B%5B2K%5C%7F%09", " GET /v2/c\\x1b[2K\\\\\\x7f\\t 404\n", "HTTP/1.1 404"},
    };
    for (const auto& c : cases) {
        int fd = Connect(port);
        ASSERT_TRUE(SendAll(fd, "GET " + c.target + " HTTP/1.1\r\nHost: kelvari\r\n\r\n"));
        EXPECT_EQ(ReadAnswer(fd).substr(0, 12), c.status) << c.target;
        ::close(fd);
    }
    // A line break sent raw ends the request line: the rest is no part of what is logged.
    int fd = Connect(port);
    ASSERT_TRUE(SendAll(fd, "GET /v2/d\r\n" + forged + " HTTP/1.1\r\n\r\n"));
    ReadAnswer(fd);
    ::close(fd);
    ASSERT_TRUE(SendAll(fd = Connect(port), kRequest));
    ReadAnswer(fd);
    ::close(fd);

    const std::string log = LogWith(service, "GET /v2/product/notification 200", 1);
    for (const auto& c : cases)
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged << log;
    // No line starts with the forged time and none holds a raw control character (a malformed
    // request line is refused with 400 and the connection closed, so its rest is never read).
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        std::string line = log.substr(at, end - at);
        EXPECT_EQ(line.find_first_of("\r\x1b\x7f\t"), std::string::npos) << line;
        EXPECT_FALSE(line.starts_with("2020-")) << line;
        at = end == std::string::npos ? log.size() : end + 1;
    }
}

// A request whose framing is in doubt is refused and its connection closed: nothing after its
// head is ever read as a request, so a request hidden in a body is never answered (behind a
// proxy it could otherwise be taken for another client's).
TEST_F(ConnectionTest, NoRequestHidesInTheBodyOfAnother) {
    const int port = PortOf(service.BaseUrl());
    const std::string hidden =
        "GET /v2/product/notification?smuggled HTTP/1.1\r\nHost: kelvari\r\n\r\n";
    const std::string length = std::to_string(hidden.size());
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const struct {
        const char* what;
        std::string request;
        const char* status;
    } cases[] = {
        {"GET with a length",
         "GET /v2/agent HTTP/1.1\r\nHost: kelvari\r\nContent-Length: " + length + "\r\n\r\n" +
             hidden,
         "HTTP/1.1 400"},
        {"HEAD with a length",
         "HEAD /v2/agent HTTP/1.1\r\nHost: kelvari\r\nContent-Length: " + length + "\r\n\r\n" +
             hidden,
         "HTTP/1.1 400"},
        {"a length that is no number",
         "POST /v2/register HTTP/1.1\r\nHost: kelvari\r\n" + form + "Content-Length: abc\r\n\r\n" +
             hidden,
         "HTTP/1.1 400"},
        {"two lengths",
         "POST /v2/register HTTP/1.1\r\nHost: kelvari\r\n" + form +
             "Content-Length: 0\r\nContent-Length: " + length + "\r\n\r\n" + hidden,
         "HTTP/1.1 400"},
        {"a chunked body",
         "POST /v2/register HTTP/1.1\r\nHost: kelvari\r\n" + form +
             "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden,
         "HTTP/1.1 411"},
        {"a length and chunks",
         "POST /v2/register HTTP/1.1\r\nHost: kelvari\r\n" + form +
             "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden,
         "HTTP/1.1 4"},
        {"an unknown path with a body",
         "POST /v2/nowhere HTTP/1.1\r\nHost: kelvari\r\nContent-Length: " + length + "\r\n\r\n" +
             hidden,
         "HTTP/1.1 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = Connect(port);
        ASSERT_TRUE(SendAll(fd, c.request));
        std::string received;
        EXPECT_TRUE(WaitClosed(fd, received));
        ::close(fd);
        EXPECT_EQ(received.substr(0, std::string(c.status).size()), c.status) << received;
        EXPECT_EQ(Count(received, "HTTP/1.1 "), 1u) << received;
        EXPECT_NE(received.find("\r\nConnection: close\r\n"), std::string::npos) << received;
    }
    int fd = Connect(port);
    EXPECT_EQ(Exchange(fd), "HTTP/1.1 200 OK");
    ::close(fd);
    const std::string log = LogWith(service, "GET /v2/product/notification 200", 1);
    EXPECT_EQ(Count(log, "GET /v2/product/notification 200"), 1u) << log;
}

// Heads are bounded: a line over 16 KB, or over 64 KB in all, is refused with 431 and closed.
TEST_F(ConnectionTest, OversizedHeadsAreRefused) {
    const int port = PortOf(service.BaseUrl());
    std::string manyLines;
    for (int i = 0; i < 10; ++i)
        manyLines += "X-Filler-" + std::to_string(i) + ": " + std::string(7000, 'b') + "\r\n";
    const struct {
        const char* what;
        std::string fields;
    } cases[] = {
        {"a 17 KB line", "X-Big: " + std::string(17 * 1024, 'a') + "\r\n"},
        {"a 70 KB head of short lines", manyLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = Connect(port);
        SendAll(fd, "GET /v2/agent HTTP/1.1\r\nHost: kelvari\r\n" + c.fields + "\r\n");
        std::string received;
        EXPECT_TRUE(WaitClosed(fd, received));
        ::close(fd);
        EXPECT_EQ(received.substr(0, 12), "HTTP/1.1 431") << received.substr(0, 200);
        EXPECT_NE(received.find("\r\nConnection: close\r\n"), std::string::npos);
        EXPECT_NE(received.find(Router::StatusMessage(431)), std::string::npos);
    }
    // A head just under the limits is served.
    int fd = Connect(port);
    ASSERT_TRUE(SendAll(fd,
                        "GET /v2/product/notification?product=Kelvari HTTP/1.1\r\n"
                        "Host: kelvari\r\nX-Big: " +
                            std::string(15 * 1024, 'a') + "\r\n\r\n"));
    EXPECT_EQ(ReadAnswer(fd).substr(0, 15), "HTTP/1.1 200 OK");
    ::close(fd);
}

class DemoConnectionTest : public ServiceTest {
protected:
    DemoConnectionTest() : ServiceTest({.demo = true}) {}
};

// Range is not served: however many ranges a request names, a file goes out whole, once.
TEST_F(DemoConnectionTest, RangesGetTheWholeFileOnce) {
    auto page = client.ListPlugins(api::kProductWord, 1);
    ASSERT_TRUE(AnswerOk(page));
    ASSERT_FALSE(page.Value().data.empty());
    const api::PluginEntry& plugin = page.Value().data.front();
    std::string ranges = "bytes=0-";
    for (int i = 1; i < 740; ++i)
        ranges += ",0-" + std::to_string(i % 100);
    int fd = Connect(PortOf(service.BaseUrl()));
    ASSERT_TRUE(SendAll(fd, "GET /v2/plugin/download/" + std::to_string(plugin.id) +
                                " HTTP/1.1\r\nHost: kelvari\r\nRange: " + ranges + "\r\n\r\n"));
    const std::string answer = ReadAnswer(fd);
    ::close(fd);
    const std::size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    const std::string head = answer.substr(0, headEnd);
    EXPECT_EQ(head.substr(0, 15), "HTTP/1.1 200 OK") << head;
    EXPECT_NE(head.find("Content-Length: " + std::to_string(plugin.size)), std::string::npos)
        << head;
    EXPECT_EQ(head.find("multipart"), std::string::npos) << head;
    EXPECT_EQ(answer.size() - headEnd - 4, static_cast<std::size_t>(plugin.size));
}

class ConnectionLimitTest : public ServiceTest {
protected:
    ConnectionLimitTest()
        : ServiceTest(
              {.extraArguments = {"--connections-per-address", "3", "--head-seconds", "300"}}) {}
};

TEST_F(ConnectionLimitTest, EachAddressHoldsAtMostItsShare) {
    const int port = PortOf(service.BaseUrl());
    // Three connections, each served once (so the service holds them) and then in the middle of
    // their next head. An X-Real-IP header from a peer that is not a trusted proxy changes
    // nothing (see the log below).
    int held[3];
    for (int& fd : held) {
        fd = Connect(port);
        ASSERT_TRUE(SendAll(fd,
                            "GET /v2/product/notification?product=Kelvari HTTP/1.1\r\n"
                            "Host: kelvari\r\nX-Real-IP: 203.0.113.9\r\n\r\n"));
        EXPECT_EQ(ReadAnswer(fd).substr(0, 15), "HTTP/1.1 200 OK");
        ASSERT_TRUE(SendAll(fd, "GET /v2/agent HTTP/1.1\r\n"));
    }

    // A fourth connection from the same address is closed without an answer.
    int over = Connect(port);
    ASSERT_GE(over, 0);
    SendAll(over, kRequest);
    std::string received;
    EXPECT_TRUE(WaitClosed(over, received));
    EXPECT_EQ(received, "");
    ::close(over);

    // Another address has its own share.
    int other = Connect(port, "127.0.0.2");
    ASSERT_GE(other, 0) << "no second loopback address";
    EXPECT_EQ(Exchange(other), "HTTP/1.1 200 OK");
    ::close(other);

    // A connection that ends frees its place (once the service has seen it end).
    ::close(held[0]);
    bool served = false;
    for (auto deadline = Clock::now() + kPatience; !served && Clock::now() < deadline;) {
        int fd = Connect(port);
        served = Exchange(fd) == "HTTP/1.1 200 OK";
        ::close(fd);
        if (!served)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(served);
    for (int fd : {held[1], held[2]})
        ::close(fd);

    std::string log = LogWith(service, "GET /v2/product/notification 200", 5);
    EXPECT_EQ(log.find("203.0.113.9"), std::string::npos) << log;
}

class SlowHeadTest : public ServiceTest {
protected:
    SlowHeadTest() : ServiceTest({.extraArguments = {"--head-seconds", "2"}}) {}
};

TEST_F(SlowHeadTest, AHeadSentByteByByteRunsOutOfTime) {
    const int port = PortOf(service.BaseUrl());
    int slow = Connect(port);
    // The first request is whole; the second one, on the same connection, trickles in.
    ASSERT_EQ(Exchange(slow), "HTTP/1.1 200 OK");
    ASSERT_TRUE(SendAll(slow,
                        "GET /v2/product/notification?product=Kelvari HTTP/1.1\r\n"
                        "Host: kelvari\r\nX-Slow: "));
    bool closed = false;
    std::string received;
    for (int i = 0; i < 600 && !closed; ++i) {  // at most a minute
        if (::send(slow, "a", 1, MSG_NOSIGNAL) != 1) {
            closed = true;
            break;
        }
        if (i == 2) {  // meanwhile another client is served
            int other = Connect(port);
            EXPECT_EQ(Exchange(other), "HTTP/1.1 200 OK");
            ::close(other);
        }
        pollfd p{slow, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buffer[512];
            ssize_t n = ::recv(slow, buffer, sizeof buffer, 0);
            if (n > 0)
                received.append(buffer, static_cast<std::size_t>(n));
            else
                closed = true;
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(received, "");  // closed, not answered
    ::close(slow);
}

class ProxyTest : public ServiceTest {
protected:
    ProxyTest()
        : ServiceTest({.extraArguments = {"--connections-per-address", "1", "--trusted-proxy",
                                          "127.0.0.1"}}) {}
};

TEST_F(ProxyTest, TheProxysConnectionsAreNotCountedAndItNamesTheClient) {
    const int port = PortOf(service.BaseUrl());
    int first = Connect(port);
    int second = Connect(port);
    EXPECT_EQ(Exchange(first), "HTTP/1.1 200 OK");
    EXPECT_EQ(Exchange(second), "HTTP/1.1 200 OK");
    ASSERT_TRUE(SendAll(first,
                        "GET /v2/product/notification?product=Kelvari HTTP/1.1\r\n"
                        "Host: kelvari\r\nX-Real-IP: 203.0.113.7\r\n\r\n"));
    EXPECT_EQ(ReadAnswer(first).substr(0, 15), "HTTP/1.1 200 OK");
    ::close(first);
    ::close(second);
    std::string log = LogWith(service, "203.0.113.7 GET /v2/product/notification 200", 1);
    EXPECT_NE(log.find("203.0.113.7 GET /v2/product/notification 200"), std::string::npos) << log;
}

// A body that comes too slowly ends its connection without an answer: once the whole request's
// time is up, or as soon as it falls below the rate. (The client below sends a byte every 100 ms
// and never finishes; only the service can end this.)
TEST(SlowBodyTest, ABodyTooSlowIsCut) {
    const std::vector<std::string> limits[] = {
        {"--request-seconds", "3", "--min-body-rate", "0"},
        {"--request-seconds", "3600", "--min-body-rate", "1000"},
    };
    for (const auto& arguments : limits) {
        SCOPED_TRACE(arguments[1] + " s, " + arguments[3] + " B/s");
        testing::ServiceProcess service({.extraArguments = arguments});
        ASSERT_TRUE(service.Started()) << service.Error();
        int fd = Connect(PortOf(service.BaseUrl()));
        ASSERT_TRUE(SendAll(fd,
                            "POST /v2/register HTTP/1.1\r\nHost: kelvari\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: 100000\r\n\r\naccount=x"));
        bool closed = false;
        std::string received;
        for (auto deadline = Clock::now() + kPatience; !closed && Clock::now() < deadline;) {
            if (::send(fd, "a", 1, MSG_NOSIGNAL) != 1)
                closed = true;
            pollfd p{fd, POLLIN, 0};
            if (!closed && ::poll(&p, 1, 100) > 0) {
                char buffer[512];
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n > 0)
                    received.append(buffer, static_cast<std::size_t>(n));
                else
                    closed = true;
            }
        }
        ::close(fd);
        EXPECT_TRUE(closed);
        EXPECT_EQ(received, "");
    }
}

class SlowCrowdTest : public ServiceTest {
protected:
    SlowCrowdTest()
        : ServiceTest({.extraArguments = {"--request-seconds", "3600", "--min-body-rate", "0",
                                          "--head-seconds", "3600"}}) {}
};

// Four addresses with all the connections they may hold, each in the middle of a body that
// keeps trickling in: a fifth address is still answered while they all stay open.
TEST_F(SlowCrowdTest, SlowBodiesDoNotHoldTheWorkers) {
    const int port = PortOf(service.BaseUrl());
    std::vector<int> slow;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        for (int i = 0; i < 16; ++i) {
            int fd = Connect(port, from);
            ASSERT_GE(fd, 0) << from;
            slow.push_back(fd);
            ASSERT_TRUE(SendAll(fd,
                                "POST /v2/register HTTP/1.1\r\nHost: kelvari\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: 100000\r\n\r\naccount=x"));
        }
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done) {
            for (int fd : slow)
                ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    int other = Connect(port, "127.0.0.6");
    EXPECT_EQ(Exchange(other), "HTTP/1.1 200 OK");
    ::close(other);
    done = true;
    trickle.join();
    std::size_t open = 0;
    for (int fd : slow) {
        char byte;
        if (::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN)
            ++open;
        ::close(fd);
    }
    EXPECT_EQ(open, slow.size());
}

}  // namespace
}  // namespace kelvari::service
