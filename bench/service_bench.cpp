// The stand-in service under load on loopback: signed, enveloped heartbeats per second from
// several client threads through ApiClient, and the latency of a login (which includes the
// password hash at the service's production cost). With --hostile it instead holds 64 hostile
// connections against a service of its own and reports the service's resident memory.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/client/api_client.h"
#include "service_launcher.h"

namespace {

using kelvari::api::ApiClient;
using kelvari::api::kProductWord;

constexpr int kMaxThreads = 8;
const char* kUser = "bench01";
const char* kPassword = "bench1234";

std::unique_ptr<kelvari::bench::ServiceLauncher> service;
std::vector<std::unique_ptr<ApiClient>> clients;  // one logged-in client per thread

bool Prepare() {
    service = std::make_unique<kelvari::bench::ServiceLauncher>();
    if (!service->Started()) {
        std::fprintf(stderr, "%s\n", service->Error().c_str());
        return false;
    }
    ApiClient first(nullptr, service->BaseUrl());
    auto registered =
        first.Register(kUser, kPassword, "12345", "bench@example.com", kProductWord, "");
    if (!registered.Ok()) {
        std::fprintf(stderr, "register failed: %s\n", registered.Message().c_str());
        return false;
    }
    for (int i = 0; i < kMaxThreads; ++i) {
        auto client = std::make_unique<ApiClient>(nullptr, service->BaseUrl());
        if (auto login = client->Login(kUser, kPassword, kProductWord); !login.Ok()) {
            std::fprintf(stderr, "login failed: %s\n", login.Message().c_str());
            return false;
        }
        clients.push_back(std::move(client));
    }
    return true;
}

// Each iteration is one heartbeat: parameters signed, session token sent, the answer enveloped
// by the service and opened by the client; a fresh connection each time, as the client makes.
void Heartbeat(benchmark::State& state) {
    ApiClient& client = *clients[static_cast<std::size_t>(state.thread_index())];
    std::int64_t failed = 0;
    for (auto _ : state) {
        auto beat = client.Heartbeat(kProductWord);
        if (!beat.Ok() || !beat.Value())
            ++failed;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(Heartbeat)->ThreadRange(1, kMaxThreads)->UseRealTime()->MinTime(2.0);

// One login: the password under a session key, the service's PBKDF2 check, a new session.
void Login(benchmark::State& state) {
    ApiClient client(nullptr, service->BaseUrl());
    std::int64_t failed = 0;
    for (auto _ : state) {
        if (!client.Login(kUser, kPassword, kProductWord).Ok())
            ++failed;
    }
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(Login)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The resident memory of a process in KiB (VmRSS), 0 when it cannot be read.
long ResidentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

int ConnectFrom(const char* from, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, from, &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// 64 connections from four loopback addresses (16 each, the default limit): half flood endless
// header lines as fast as the service takes them (and reconnect when it closes them), half
// trickle a body a byte a second. The figures: the service's VmRSS before, after 5 and 10
// seconds of this, and how soon a client from a fifth address gets a plugin list meanwhile.
int Hostile() {
    kelvari::bench::ServiceLauncher target({"--min-body-rate", "0", "--request-seconds", "3600",
                                            "--head-seconds", "3600"});
    if (!target.Started()) {
        std::fprintf(stderr, "%s\n", target.Error().c_str());
        return 1;
    }
    const std::string base = target.BaseUrl();
    const int port = std::stoi(base.substr(base.rfind(':') + 1));
    std::printf("service: %s, VmRSS before: %ld KiB\n", base.c_str(), ResidentKib(target.Pid()));
    const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int a = 0; a < 4; ++a) {
        for (int i = 0; i < 16; ++i) {
            const bool flood = i % 2 == 0;
            threads.emplace_back([&, from = addresses[a], flood] {
                const std::string filler = "X-Filler: " + std::string(4000, 'x') + "\r\n";
                while (!done) {
                    int fd = ConnectFrom(from, port);
                    if (fd < 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        continue;
                    }
                    std::string head = "POST /v2/register HTTP/1.1\r\nHost: bench\r\n";
                    if (!flood)
                        head += "Content-Length: 1000000\r\n\r\n";
                    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                    while (!done) {
                        ssize_t n = flood ? ::send(fd, filler.data(), filler.size(), MSG_NOSIGNAL)
                                          : ::send(fd, "a", 1, MSG_NOSIGNAL);
                        if (n <= 0)
                            break;
                        if (!flood)
                            std::this_thread::sleep_for(std::chrono::seconds(1));
                    }
                    ::close(fd);
                }
            });
        }
    }
    for (int seconds : {5, 10}) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::printf("VmRSS after %d s of 64 hostile connections: %ld KiB\n", seconds,
                    ResidentKib(target.Pid()));
    }
    ApiClient other(nullptr, base);
    const auto start = std::chrono::steady_clock::now();
    auto answer = other.ListPlugins(kProductWord, 1);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::printf("a plugin list for a client from 127.0.0.1 meanwhile: %s in %lld ms\n",
                answer.Ok() ? "answered" : answer.Message().c_str(),
                static_cast<long long>(took.count()));
    done = true;
    for (auto& t : threads)
        t.join();
    std::printf("VmRSS after they left: %ld KiB\n", ResidentKib(target.Pid()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--hostile") == 0)
        return Hostile();
    benchmark::Initialize(&argc, argv);
    if (!Prepare())
        return 1;
    std::printf("service: %s (%s)\n", service->BaseUrl().c_str(),
                kelvari::bench::ServiceLauncher::Executable().c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    clients.clear();
    service.reset();
    return 0;
}
