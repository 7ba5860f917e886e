// The cost of our HTTP layer over libcurl itself: HttpFetch of a 1 KB body from a loopback
// server, side by side with a bare libcurl loop that does the same exchange (a fresh handle and
// connection per request, the same four request headers, the body collected into a string).
// Both cases run a fixed number of requests per repetition, and their repetitions interleave so
// that both see the same machine load.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/http/http_fetch.h"

namespace {

constexpr std::size_t kBodySize = 1024;
constexpr int kRequestsPerRepetition = 1000;

std::string g_url;

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void HttpFetch1K(benchmark::State& state) {
    for (auto _ : state) {
        std::string body = kelvari::http::HttpFetch(g_url);
        if (body.size() != kBodySize) {
            state.SkipWithError("short or failed response");
            break;
        }
        benchmark::DoNotOptimize(body);
    }
    state.SetItemsProcessed(state.iterations());
}

void BareCurl1K(benchmark::State& state) {
    curl_slist* headers = nullptr;
    for (const char* line :
         {"Accept:*/*", "Accept-Language:zh-cn", "Content-Type:application/x-www-form-urlencoded",
          "User-Agent:Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)"})
        headers = curl_slist_append(headers, line);
    for (auto _ : state) {
        CURL* easy = curl_easy_init();
        std::string body;
        curl_easy_setopt(easy, CURLOPT_URL, g_url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        const CURLcode code = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        if (code != CURLE_OK || body.size() != kBodySize) {
            state.SkipWithError("short or failed response");
            break;
        }
        benchmark::DoNotOptimize(body);
    }
    curl_slist_free_all(headers);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(HttpFetch1K)
    ->Iterations(kRequestsPerRepetition)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BareCurl1K)
    ->Iterations(kRequestsPerRepetition)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);

    httplib::Server server;
    // The packaged build leaves Nagle's algorithm on, which would add delays to the answers.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    const std::string payload(kBodySize, 'k');
    server.Get("/kb", [&payload](const httplib::Request&, httplib::Response& res) {
        res.set_content(payload, "application/octet-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::thread serving([&server] { server.listen_after_bind(); });
    for (int i = 0; i < 200 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g_url = "http://127.0.0.1:" + std::to_string(port) + "/kb";

    // Ten interleaved repetitions of each case, reported as aggregates, unless the caller says
    // otherwise.
    std::vector<std::string> defaults = {"--benchmark_repetitions=10",
                                         "--benchmark_enable_random_interleaving=true",
                                         "--benchmark_report_aggregates_only=true"};
    std::vector<char*> args(argv, argv + argc);
    for (std::string& option : defaults) {
        const std::string name = option.substr(0, option.find('='));
        bool given = false;
        for (int i = 1; i < argc; ++i)
            given = given || std::string_view(argv[i]).starts_with(name);
        if (!given)
            args.push_back(option.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    server.stop();
    serving.join();
    curl_global_cleanup();
    return 0;
}
