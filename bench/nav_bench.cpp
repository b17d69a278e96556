// Path queries on a house-sized navigation mesh (a 4 x 3 grid of 5 m rooms with doorways).
#include <benchmark/benchmark.h>

#include "platform/nav/HouseGeometry.h"

namespace {

void BM_Paths(benchmark::State& state) {
    kw::HouseLayout layout;
    layout.roomsX = 4;
    layout.roomsZ = 3;
    kw::NavMesh mesh;
    std::string err;
    if (!mesh.Build(kw::MakeHouseGeometry(layout), kw::NavMeshBuildSettings{}, err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    // Fixed pseudo-random start and end points spread over every room (same set every run).
    std::vector<std::pair<kw::Vector3, kw::Vector3>> queries;
    uint32_t s = 12345;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / static_cast<float>(1u << 24);
    };
    float w = layout.roomsX * layout.roomSize, d = layout.roomsZ * layout.roomSize;
    for (int i = 0; i < 1000; ++i)
        queries.push_back({{0.5f + next() * (w - 1), 0, 0.5f + next() * (d - 1)},
                           {0.5f + next() * (w - 1), 0, 0.5f + next() * (d - 1)}});
    kw::NavPath path;
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& q : queries) found += mesh.FindPath(q.first, q.second, path) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found;
    state.counters["polys"] = mesh.polygonCount();
}
BENCHMARK(BM_Paths)->Name("nav/paths/1000")->Unit(benchmark::kMillisecond);

}  // namespace
