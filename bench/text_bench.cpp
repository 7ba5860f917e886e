// Costs of the text conversions that every imported line and every log line goes through.
#include <benchmark/benchmark.h>

#include "core/text/encoding.h"
#include "core/text/width.h"

namespace {

// Full-width digits and a full-width comma sit among CJK text and plain ASCII, so each conversion
// meets multi-byte input; kLine.size() counts UTF-8 bytes, so the byte rates below are per input
// byte.
const std::string kLine = "张三，１３８００１３８０００，浙江省杭州市西湖区文三路１２３号 310000";

void Utf8ToLocal(benchmark::State& state) {
    // DoNotOptimize keeps the result alive so that the conversion is not removed as unused.
    for (auto _ : state) benchmark::DoNotOptimize(kelvari::text::Utf8ToLocal(kLine));
    state.SetBytesProcessed(state.iterations() * kLine.size());
}
BENCHMARK(Utf8ToLocal);

void LocalByteLength(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kelvari::text::LocalByteLength(kLine));
    state.SetBytesProcessed(state.iterations() * kLine.size());
}
BENCHMARK(LocalByteLength);

void ToHalfWidth(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kelvari::text::ToHalfWidth(kLine));
    state.SetBytesProcessed(state.iterations() * kLine.size());
}
BENCHMARK(ToHalfWidth);

}  // namespace

BENCHMARK_MAIN();
