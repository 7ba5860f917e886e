// The two protocol costs of a big order: signing the fields of one 100-receiver order request,
// and opening a 64 KB enveloped answer.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/api/cipher.h"
#include "core/api/protocol.h"

namespace {

using kelvari::api::Params;

// 100 receivers, each with its own sender, so every receiver makes a group: 12 fields apiece.
Params OrderFields() {
    // Each of the 100 groups gets 12 fields, so the map holds 1,200 entries with keys such as
    // parcel[0][receivers][0][phone].
    Params params;
    for (int g = 0; g < 100; ++g) {
        const std::string group = "parcel[" + std::to_string(g) + "]";
        params[group + "[sender]"] = "王小二";
        // Each number is the fixed prefix plus 1000 + g, so it stays 11 digits (g = 0 gives
        // 13800131000, g = 99 gives 13800131099), and no two groups share a phone number.
        params[group + "[sender_phone]"] = "1380013" + std::to_string(1000 + g);
        params[group + "[sender_address]"] =
            "浙江省 杭州市 西湖区 文三路 " + std::to_string(g) + "号";
        params[group + "[sender_zipcode]"] = "310012";
        params[group + "[company]"] = "yuantong";
        params[group + "[goods]"] = "服装 T恤";
        params[group + "[weight]"] = "1";
        const std::string receiver = group + "[receivers][0]";
        params[receiver + "[linkman]"] = "张三" + std::to_string(g);
        params[receiver + "[phone]"] = "1391234" + std::to_string(5000 + g);
        // The group number goes into the street number and the building number, and g % 30 gives
        // the floor, so every receiver address differs.
        params[receiver + "[address]"] = "广东省 深圳市 南山区 科技园南路 " + std::to_string(g) +
                                         "栋 " + std::to_string(g % 30) + "楼";
        params[receiver + "[zipcode]"] = "518057";
        params[receiver + "[orderNo]"] = std::to_string(g);
    }
    return params;
}

void BuildAndSignOrderRequest(benchmark::State& state) {
    const Params fields = OrderFields();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The fields are copied on every pass so each pass signs the same 1,200 fields, and the
        // copy's cost is counted in the time.
        Params params = fields;
        std::string signature;
        // A fixed timestamp keeps the signed text the same on every pass; bytes keeps the size
        // from the last pass.
        std::string text = kelvari::api::BuildParams(params, signature, 1700000000);
        bytes = text.size();
        benchmark::DoNotOptimize(signature);
    }
    state.SetItemsProcessed(state.iterations());
    // The count adds one to the 1,200 fields, matching the total EncodeSortedOrderFields has after
    // adding its timestamp.
    state.counters["fields"] = static_cast<double>(fields.size() + 1);
    state.counters["signed_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BuildAndSignOrderRequest)->Unit(benchmark::kMicrosecond);

// The same without copying the map, to show the share of the sort and the encoding.
void EncodeSortedOrderFields(benchmark::State& state) {
    Params fields = OrderFields();
    fields["timestamp"] = "1700000000";
    for (auto _ : state)
        benchmark::DoNotOptimize(kelvari::api::EncodeSortedParams(fields));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EncodeSortedOrderFields)->Unit(benchmark::kMicrosecond);

constexpr std::string_view kSessionKey = "AbCdEfGhIjKlMnOpQrStUv2026013108WxYz0123456789+/AbCdEf";

void OpenEnvelope64K(benchmark::State& state) {
    kelvari::api::Encrypter encrypter;
    // If the key cannot be set up, the run is reported as skipped with an error and nothing is
    // timed.
    if (!encrypter.Init(kSessionKey)) {
        state.SkipWithError("cipher not available");
        return;
    }
    const std::string plain(64 * 1024, 'j');
    // The envelope is sealed once, outside the loop, so only Decrypt is timed; envelope_bytes
    // shows its size next to the 65,536 plain bytes.
    const std::string envelope = encrypter.Encrypt(plain);
    for (auto _ : state) {
        std::string opened = encrypter.Decrypt(envelope);
        // An envelope that opens to another size marks the run as failed.
        if (opened.size() != plain.size())
            state.SkipWithError("envelope did not open");
        benchmark::DoNotOptimize(opened);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plain.size()));
    state.counters["envelope_bytes"] = static_cast<double>(envelope.size());
}
BENCHMARK(OpenEnvelope64K)->Unit(benchmark::kMicrosecond);

void SealEnvelope64K(benchmark::State& state) {
    kelvari::api::Encrypter encrypter;
    if (!encrypter.Init(kSessionKey)) {
        state.SkipWithError("cipher not available");
        return;
    }
    const std::string plain(64 * 1024, 'j');
    for (auto _ : state)
        benchmark::DoNotOptimize(encrypter.Encrypt(plain));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plain.size()));
}
BENCHMARK(SealEnvelope64K)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
