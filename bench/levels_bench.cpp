// Level benchmarks, eight players in one process (the host and seven clients on the in-process hub, every
// peer stepped each frame, as the multi-peer harness plays a match). From the release on the peers step
// side by side, a thread each, as the machines of a real match do; levels/match_frame_in_turn/8/<level>
// steps them one after the other on one thread, for comparison.
// levels/match_frame/8/<level> is one frame of an online level (Level1 to Level5 and the match test level)
// after the release, the elder working through her tasks; its baseline is levels/match_frame/2/<level>, the
// same level and play with two players, so the difference is what six more players (their bodies, ragdolls,
// position sync and peers) cost. Four times the baseline is the floor: four times the peers, each as busy
// as one of a two-player match, which is what eight players cost if a player weighed only on its own peer
// and the server. On level 4 her offering looses the demon on the toddlers, so its frames grow dearer as
// they fall, each a dead ragdoll on every peer.
// levels/match_speed/N plays level N with eight players for 20 s of game time from the release and reports
// how many times faster than real time that ran ("speedup"); below 100 the bench reports an error.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/NetworkStartPosition.h"
#include "online/PlayerTaskController.h"
#include "online/SteamNetworkManager.h"
#include "online/TaskItem.h"
#include "tests/online/OnlineMatch.h"

using namespace kw;

namespace {

constexpr float kGameSeconds = 20.0f;
constexpr double kRequiredSpeedup = 100.0;
// The harness steps every peer by its default frame time.
const float kFrameTime = test::MultiPeerOptions{}.frameTime;

std::vector<std::string> Sides(int players) {
    std::vector<std::string> sides(static_cast<size_t>(players), "0");
    sides[0] = "1";  // the host plays the elder
    return sides;
}

// The match test level has markers for two toddlers: the server gets more beside its last one, so that
// every toddler of the lobby comes in.
void AddToddlerStarts(test::OnlineMatch& m, int toddlers) {
    m.On(0, [&] {
        GameObject* last = nullptr;
        int markers = 0;
        for (NetworkStartPosition* marker : World::Current()->FindObjectsOfType<NetworkStartPosition>(true))
            if (marker->CompareTag("Toddler")) {
                last = marker->gameObject();
                ++markers;
            }
        for (int i = 1; last && markers < toddlers; ++i, ++markers) {
            Transform* t = last->transform();
            World::Current()->Instantiate(last, t->position() + Vector3(1.5f * static_cast<float>(i), 0, 0), t->rotation(),
                                          t->parent());
        }
    });
}

// Brings every player into the level and to the release; the error otherwise.
std::string Release(test::OnlineMatch& m, const std::string& level) {
    m.level = level;
    m.LoadMenu();
    // An eight-player lobby, as the lobby's player-amount choice makes it.
    for (int i = 0; i < m.peers(); ++i) m.On(i, [] { SteamNetworkManager::MAX_USERS() = 8; });
    m.MakeLobby();
    m.StartServer();
    m.LoadLevel();
    AddToddlerStarts(m, m.peers() - 1);
    m.StartHost();
    for (int i = 1; i < m.peers(); ++i) m.StartClient(i);
    if (!m.StepUntilAll(static_cast<size_t>(m.peers()), 900)) {
        std::string counts;
        for (int i = 0; i < m.peers(); ++i) counts += " " + std::to_string(m.Registered(i));
        std::string last = m.log(0).lines().empty() ? "" : m.log(0).lines().back().text;
        return "the players did not all come into " + level + " (players per peer:" + counts + "; " + last + ")";
    }
    if (!m.StepUntilReleased(900)) return "the players were not released in " + level;
    return "";
}

// The elder holds the interact key on her first lit task item, as the headless match's player does.
void ElderWorks(test::OnlineMatch& m) {
    m.On(0, [] {
        ItemManagerScript* local = GameManager::FindLocalPlayer();
        if (!local) return;
        for (const auto& e : GameManager::taskObjects()) {
            TaskItem* item = e.value ? e.value->GetComponent<TaskItem>() : nullptr;
            if (item && item->IsVorlaTaskObject() && item->LightBeam() && item->LightBeam()->activeSelf()) {
                local->PTC()->HandleTaskObject(e.key);
                return;
            }
        }
    });
}

void Frames(benchmark::State& state, int players, const std::string& level, bool sideBySide) {
    test::OnlineMatch m(Sides(players));
    if (std::string error = Release(m, level); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (sideBySide) m.mp.SetThreads(players);
    for (auto _ : state) {
        ElderWorks(m);
        m.mp.Step(1);
    }
}

const char* const kFrameLevels[] = {"Level1", "Level2", "Level3", "Level4", "Level5", "MatchTestLevel"};

void BM_MatchSpeed(benchmark::State& state) {
    std::string level = "Level" + std::to_string(state.range(0));
    double gameSeconds = 0, wallSeconds = 0;
    for (auto _ : state) {
        test::OnlineMatch m(Sides(8));
        if (std::string error = Release(m, level); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        m.mp.SetThreads(8);
        int frames = static_cast<int>(kGameSeconds / kFrameTime + 0.5f);
        auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            ElderWorks(m);
            m.mp.Step(1);
        }
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        gameSeconds += frames * kFrameTime;
    }
    double speedup = wallSeconds > 0 ? gameSeconds / wallSeconds : 0;
    state.counters["speedup"] = speedup;
    if (speedup < kRequiredSpeedup)
        state.SkipWithError((level + " ran only " + std::to_string(speedup) + " times faster than real time").c_str());
}

const bool kFramesRegistered = [] {
    for (int players : {2, 8})
        for (const char* level : kFrameLevels)
            benchmark::RegisterBenchmark(("levels/match_frame/" + std::to_string(players) + "/" + level).c_str(),
                                         [players, level](benchmark::State& state) { Frames(state, players, level, true); })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
    for (const char* level : kFrameLevels)
        benchmark::RegisterBenchmark((std::string("levels/match_frame_in_turn/8/") + level).c_str(),
                                     [level](benchmark::State& state) { Frames(state, 8, level, false); })
            ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace

BENCHMARK(BM_MatchSpeed)->Name("levels/match_speed")->DenseRange(1, 5)->Iterations(1)->Unit(benchmark::kMillisecond);
