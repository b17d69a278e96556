#include <benchmark/benchmark.h>
static void core_placeholder(benchmark::State& s) { for (auto _ : s) {} }
BENCHMARK(core_placeholder);
