// The stand-in service under load on loopback: signed, enveloped heartbeats per second from
// several client threads through ApiClient, and the latency of a login (which includes the
// password hash at the service's production cost).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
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
