// The order button's run end to end on loopback: 10,000 rows with one sender in the order table,
// placed through RunBatch (on a worker thread, as the order tab starts it) against a
// kelvari-service with the demo world and its database on disk. Every row is checked (sender
// once per request, receiver always), grouped, sent in requests of 100, and gets its waybill,
// price and time back. A run reports its wall time, the rows per second, and the client's own
// CPU time (this process: the service runs in another) per row and as a share of the wall time.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/api/service_records.h"
#include "core/app/task_guard.h"
#include "core/client/api_client.h"
#include "core/parcel/api_parcel_service.h"
#include "core/parcel/batch_worker.h"
#include "core/parcel/order_table.h"
#include "service_launcher.h"
#include "support/person_names.h"

namespace {

using namespace kelvari;

constexpr int kRows = 10000;
constexpr const char* kSender = "王发货,13912345678,浙江杭州市余杭区文一西路1号,311100";

std::unique_ptr<bench::ServiceLauncher> service;

bool Prepare() {
    service = std::make_unique<bench::ServiceLauncher>(std::vector<std::string>{"--demo"});
    if (!service->Started()) {
        std::fprintf(stderr, "%s\n", service->Error().c_str());
        return false;
    }
    if (!service->Admin({"credit", "--name", "demo1", "--amount", "5000000"})) {
        std::fprintf(stderr, "cannot credit the demo account\n");
        return false;
    }
    return true;
}

// Rows as the user's import leaves them: the sender and a receiver line in the forms people
// type (fields in either order, with or without blanks, some postcodes), nothing else yet.
void FillTable(parcel::OrderTable& table) {
    const char* places[] = {
        "广东省 深圳市 福田区 深南大道", "浙江杭州市西湖区文三路", "北京市朝阳区建国路",
        "四川省 成都市 武侯区 人民南路", "江苏南京市鼓楼区中山路", "广西南宁市青秀区民族大道"};
    std::vector<parcel::TableRow> rows(kRows);
    for (int n = 0; n < kRows; ++n) {
        const std::string name = kelvari::testing::PersonName(n);
        const std::string phone = std::to_string(13800000000LL + n);
        const std::string address = std::string(places[n % 6]) + std::to_string(n) + "号";
        std::vector<std::string>& cells = rows[n].cells;
        cells.resize(parcel::kOrderColumnCount);
        cells[parcel::kColumnNumber] = std::to_string(n + 1);
        cells[parcel::kColumnSender] = kSender;
        cells[parcel::kColumnReceiver] =
            n % 2 ? name + "," + phone + "," + address : address + "," + phone + "," + name;
        if (n % 3 == 0)
            cells[parcel::kColumnReceiver] += ",518000";
    }
    table.AppendRows(std::move(rows));
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void SubmitTenThousandRows(benchmark::State& state) {
    api::ApiClient client(nullptr, service->BaseUrl());
    if (auto login = client.Login("demo1", "demo1234", api::kProductWord); !login.Ok()) {
        state.SkipWithError(("login failed: " + login.Message()).c_str());
        return;
    }
    parcel::ApiParcelService orders(client);
    parcel::SubmitCheck check;  // a press with nothing typed: the table's rows are placed
    check.action = parcel::SubmitCheck::Action::kStart;
    check.context = {"yto", kSender, "衣服", 1};
    double wall = 0;
    double cpu = 0;
    long long notifications = 0;
    for (auto _ : state) {
        state.PauseTiming();
        parcel::OrderTable table;
        FillTable(table);
        // A view follows the table as the desktop's model does.
        table.Subscribe([&](const parcel::TableChange&) { ++notifications; });
        app::TaskGuard guard;
        guard.Begin(parcel::kSubmitStopCaption, true, false);
        const std::stop_token stop = guard.StopToken();
        state.ResumeTiming();

        const double cpuBefore = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        parcel::BatchOutcome outcome;
        std::thread worker([&] { outcome = parcel::RunBatch(table, orders, check, stop); });
        worker.join();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += ProcessCpuSeconds() - cpuBefore;

        state.PauseTiming();
        guard.End(true);
        if (outcome.successes != kRows) {
            state.SkipWithError(("only " + std::to_string(outcome.successes) + " rows ordered, " +
                                 table.CellText(0, parcel::kColumnStatus))
                                    .c_str());
            return;
        }
        state.ResumeTiming();
    }
    const double rows = static_cast<double>(state.iterations()) * kRows;
    state.counters["rows_per_s"] = rows / wall;
    state.counters["client_cpu_us_per_row"] = cpu / rows * 1e6;
    state.counters["client_cpu_share_pct"] = cpu / wall * 100;
    state.counters["notifications_per_row"] = static_cast<double>(notifications) / rows;
    std::printf(
        "run: %.3f s for %d rows, %.0f rows/s, client CPU %.1f us per row (%.2f%% of the "
        "wall time)\n",
        wall / static_cast<double>(state.iterations()), kRows, rows / wall, cpu / rows * 1e6,
        cpu / wall * 100);
}
BENCHMARK(SubmitTenThousandRows)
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
