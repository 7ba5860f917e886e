// Parcel orders end to end on loopback: a kelvari-service with the demo world and its database on
// disk, and the client's CreateParcels sending 10,000 receivers in requests of 100 (each signed,
// sent, checked, ordered in one transaction, answered and read back). A run counts the
// receivers that got a waybill per second, from the first request to the last result read.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/api/json_value.h"
#include "core/api/parcel_records.h"
#include "core/client/api_client.h"
#include "service_launcher.h"
#include "support/person_names.h"

namespace {

using namespace kelvari;

constexpr int kReceivers = 10000;
constexpr int kPerRequest = api::kMaxReceiversPerRequest;
// The demo stock is 100,000 waybills per company; spread over five, a run takes 2,000 of each.
constexpr const char* kCompanies[] = {"yto", "zto", "sto", "yunda", "jtexpress"};

std::unique_ptr<bench::ServiceLauncher> service;

// Runs the service's admin command on the benchmark's database; true when it exits with 0.
bool Prepare() {
    service = std::make_unique<bench::ServiceLauncher>(std::vector<std::string>{"--demo"});
    if (!service->Started()) {
        std::fprintf(stderr, "%s\n", service->Error().c_str());
        return false;
    }
    // Enough balance for many runs at the demo account's prices.
    if (!service->Admin({"credit", "--name", "demo1", "--amount", "5000000"})) {
        std::fprintf(stderr, "cannot credit the demo account\n");
        return false;
    }
    return true;
}

// 100 requests of one group of 100 receivers, each receiver with a name, phone and address of
// its own, a third of them with a postcode.
std::vector<std::vector<api::ParcelGroup>> Requests() {
    const char* places[] = {"广东省 深圳市 福田区 深南大道", "浙江省 杭州市 西湖区 文三路",
                            "北京市 朝阳区 建国路", "四川省 成都市 武侯区 人民南路",
                            "江苏省 南京市 鼓楼区 中山路"};
    std::vector<std::vector<api::ParcelGroup>> requests;
    for (int q = 0; q < kReceivers / kPerRequest; ++q) {
        api::ParcelGroup group{"王发货",
                               "13912345678",
                               "浙江省 杭州市 余杭区 文一西路 1 号",
                               "311100",
                               kCompanies[q % std::size(kCompanies)],
                               "衣服",
                               1,
                               {}};
        for (int i = 0; i < kPerRequest; ++i) {
            int n = q * kPerRequest + i;
            group.receivers.push_back({kelvari::testing::PersonName(n),
                                       std::to_string(13800000000LL + n),
                                       std::string(places[n % 5]) + " " + std::to_string(n) + " 号",
                                       n % 3 ? "" : "518000", i});
        }
        requests.push_back({std::move(group)});
    }
    return requests;
}

void OrderTenThousandReceivers(benchmark::State& state) {
    api::ApiClient client(nullptr, service->BaseUrl());
    if (auto login = client.Login("demo1", "demo1234", api::kProductWord); !login.Ok()) {
        state.SkipWithError(("login failed: " + login.Message()).c_str());
        return;
    }
    const auto requests = Requests();
    std::int64_t accepted = 0;
    for (auto _ : state) {
        for (const auto& groups : requests) {
            const auto answer = client.CreateParcels(groups);
            if (!answer.Ok()) {
                state.SkipWithError(("request refused: " + answer.Message()).c_str());
                return;
            }
            for (const api::OrderResult& result : answer.Value())
                accepted += result.waybill.empty() ? 0 : 1;
        }
    }
    if (accepted != static_cast<std::int64_t>(state.iterations()) * kReceivers) {
        state.SkipWithError("some receivers got no waybill");
        return;
    }
    state.SetItemsProcessed(accepted);
}
BENCHMARK(OrderTenThousandReceivers)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!Prepare())
        return 1;
    std::printf("service: %s, database %s/kelvari.db\n", service->BaseUrl().c_str(),
                service->Folder().c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    service.reset();
    return 0;
}
