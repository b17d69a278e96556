/*
 * Plays a whole match in one process by giving each player a world, a type registry and a pilot of
 * its own, joined only through one LocalHub. Setup runs on the calling thread in stages: all peers
 * go online, then all load the same scene, then the pilots are made. Each frame then steps the
 * peers in parallel between the hub's BeginRound and EndRound, and prints their collected log
 * lines in peer order. Setup failures return 1, an unfinished match 3.
 */
#include "LocalMatch.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MatchPilot.h"
#include "platform/core/ThreadTeam.h"
#include "platform/core/World.h"
#include "platform/scene/SceneManager.h"
#include "platform/steam/LocalHub.h"
#include "platform/steam/OnlineService.h"

namespace kw {
void RegisterAllTypes(TypeRegistry& registry);

namespace {

// Members are destroyed in reverse order, so the pilot goes first and the world goes before the
// registry its config points to.
struct Peer {
    std::unique_ptr<TypeRegistry> types;
    std::unique_ptr<World> world;
    std::unique_ptr<MatchPilot> pilot;
    std::vector<LogLine> pending;  // this frame's lines, printed after the frame
    // Once false it stays false, and the peer is not stepped again.
    bool playing = true;
};

// Reads every peer's lines without a lock, so it may run only while no peer is stepping.
void PrintPending(std::vector<Peer>& peers) {
    // Peers not made yet (a run that stops while it sets them up) have nothing to print.
    for (Peer& p : peers) {
        if (!p.world) continue;
        for (const LogLine& line : p.pending) std::printf("%s\n", p.world->log().Echoed(line).c_str());
        p.pending.clear();
    }
    std::fflush(stdout);
}

}  // namespace

int RunLocalMatch(const LaunchOptions& opt) {
    using Clock = std::chrono::steady_clock;
    // Declared before the peers so that it outlives the online services that use it.
    LocalHub hub(opt.seed);
    // Sized once and never grown: the log sinks below keep references to the elements.
    std::vector<Peer> peers(static_cast<size_t>(opt.players));
    for (size_t i = 0; i < peers.size(); ++i) {
        Peer& p = peers[i];
        p.types = std::make_unique<TypeRegistry>();
        RegisterAllTypes(*p.types);
        for (const auto& e : p.types->errors()) std::fprintf(stderr, "type registry: %s\n", e.c_str());
        if (!p.types->errors().empty()) return 1;
        WorldConfig cfg;
        cfg.types = p.types.get();
        cfg.assetRoot = opt.assets;
        // Gives each peer its own random seed: seed 1 with three players yields 1, 2 and 3.
        cfg.seed = opt.seed + i;
        cfg.name = i == 0 ? "host" : "client" + std::to_string(i);
        p.world = std::make_unique<World>(cfg);
        Log& log = p.world->log();
        log.prefix = "[" + cfg.name + "] ";
        // Peers log from different threads, so each collects into its own list instead of
        // printing, which keeps the output order fixed.
        log.sink = [&p](const LogLine& line) { p.pending.push_back(line); };
        p.world->app().commandLine = opt.commandLine;
        std::string name = i == 0 ? (opt.name.empty() ? "Host" : opt.name) : "Guest " + std::to_string(i);
        World::Scope scope(p.world.get());
        OnlineService& online = p.world->System<OnlineService>();
        online.UseLocalHub(hub, OnlineIdentity{OnlineId(), name});
        if (!online.Init()) {
            PrintPending(peers);
            return 1;
        }
    }
    std::string scene = opt.scene;
    for (Peer& p : peers) {
        World::Scope scope(p.world.get());
        SceneSystem& scenes = p.world->System<SceneSystem>();
        const BuildList& build = scenes.buildList();
        if (!build.error.empty() || build.scenes.empty()) {
            std::fprintf(stderr, "%s\n", build.error.empty() ? "the build list has no scenes" : build.error.c_str());
            return 1;
        }
        // The first peer settles an unnamed scene, and the later ones reuse that choice.
        if (scene.empty()) scene = build.scenes[0];
        if (!scenes.LoadSceneNow(scene)) {
            PrintPending(peers);
            return 1;
        }
    }
    for (size_t i = 0; i < peers.size(); ++i)
        peers[i].pilot = std::make_unique<MatchPilot>(i == 0 ? MatchPilot::Role::Host : MatchPilot::Role::Join,
                                                      static_cast<float>(opt.playSeconds), opt.elderDies, opt.punch,
                                                      opt.kick, opt.rip, opt.players);
    peers[0].world->log().Info("Playing a match of " + std::to_string(opt.players) + " players in this process on " +
                               scene + " for " + FloatToText(static_cast<float>(opt.seconds)) + " s at most");
    PrintPending(peers);

    ThreadTeam team(opt.players);
    float frameTime = static_cast<float>(opt.frameTime);
    int64_t frames = opt.frames();
    int64_t played = 0;
    auto start = Clock::now();
    bool anyPlaying = true;
    for (; played < frames && anyPlaying; ++played) {
        hub.BeginRound();
        // Each call touches only the peer of its own index; what peers share goes through the hub.
        team.Run(opt.players, [&](int i) {
            Peer& p = peers[static_cast<size_t>(i)];
            if (!p.playing) return;
            p.world->Step(frameTime);
            World::Scope scope(p.world.get());
            // The pilot is stepped first, so it still gets its turn in the frame in which the game
            // asks to quit.
            p.playing = p.pilot->Step(*p.world) && !p.world->app().quitRequested;
        });
        hub.EndRound();
        PrintPending(peers);
        anyPlaying = false;
        for (const Peer& p : peers) anyPlaying = anyPlaying || p.playing;
    }
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // For example, 600 frames of 1/60 s are 10 s of game time; played in 2 s of real time, that is
    // reported as 5 times faster.
    double game = static_cast<double>(played) * opt.frameTime;
    Log& hostLog = peers[0].world->log();
    if (wall > 0.0)
        hostLog.Info("The match took " + FloatToText(static_cast<float>(wall)) + " s for " +
                     FloatToText(static_cast<float>(game)) + " s of game time with " + std::to_string(opt.players) +
                     " players: " + FloatToText(static_cast<float>(game / wall)) + " times faster than real time");
    int code = 0;
    for (size_t i = 0; i < peers.size(); ++i) {
        Peer& p = peers[i];
        // One peer that has not come back to the menu is enough for exit code 3, and each such
        // peer logs its own error.
        if (!p.pilot->succeeded()) {
            p.world->log().Error("The match did not finish in " + FloatToText(static_cast<float>(opt.seconds)) + " s");
            code = 3;
        }
    }
    // Shuts down in reverse order, so the host goes last, after all the joiners.
    for (auto it = peers.rbegin(); it != peers.rend(); ++it) it->world->Shutdown();
    hostLog.Info("Stopped after " + std::to_string(played) + " frames");
    // Prints what was logged since the last frame, the shutdown included.
    PrintPending(peers);
    return code;
}

}  // namespace kw
