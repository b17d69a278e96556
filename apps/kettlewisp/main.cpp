// The game executable. Headless for now: loads the build list, runs build index 0 (or --scene NAME) with a
// fixed frame time for --seconds S or until the game quits, and prints the log as it goes. --host and
// --join play one online match on this machine between two processes (see MatchPilot.h); --players N
// plays it with N players in this one process (see LocalMatch.h).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LaunchOptions.h"
#include "LocalMatch.h"
#include "MatchPilot.h"
#include "PilotCrossbowSample.h"
#include "platform/core/World.h"
#include "platform/scene/SceneManager.h"
#include "platform/steam/OnlineService.h"

namespace kw {
void RegisterAllTypes(TypeRegistry& registry);
}

namespace {

using Clock = std::chrono::steady_clock;

// How long a --fast run waits before a frame that depends on the other process.
constexpr auto kFastWait = std::chrono::milliseconds(2);

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Brings the online service up before the menu needs it, so that a run that cannot host or reach its hub
// stops at once with the reason. The joining side tries again until its time is out: the host may start
// later. 0 when the run can go on, else the exit code; `waited` gets the seconds spent.
int ConnectOnline(kw::World& world, const kw::LaunchOptions& opt, double& waited) {
    using Mode = kw::LaunchOptions::Mode;
    waited = 0.0;
    if (opt.mode == Mode::Plain && opt.onlineHub.empty() && !opt.hostsHub) return 0;
    kw::World::Scope scope(&world);
    kw::OnlineService& online = world.System<kw::OnlineService>();
    std::string hub = opt.mode == Mode::Plain ? opt.onlineHub : "127.0.0.1:" + std::to_string(opt.hubPort);
    constexpr double kRetryPause = 1.0;
    Clock::time_point start = Clock::now();
    while (!online.Init()) {
        waited = SecondsSince(start);
        if (opt.mode == Mode::Host || opt.hostsHub) {
            world.log().Error("Cannot host the hub service (is another host using that port?)");
            return 1;
        }
        if (opt.mode == Mode::Plain) {
            world.log().Error("Cannot reach the hub service at " + hub);
            return 1;
        }
        if (waited + kRetryPause >= opt.seconds) {
            world.log().Error("No hub service answered at " + hub + " within " +
                              kw::FloatToText(static_cast<float>(opt.seconds)) + " s");
            return 3;
        }
        world.log().Warning("No hub service at " + hub + " yet (is the host running?); trying again");
        online.Shutdown();
        std::this_thread::sleep_for(std::chrono::duration<double>(kRetryPause));
    }
    if (uint16_t port = online.hostedHubPort())
        world.log().Info("Hosting the hub service on 127.0.0.1:" + std::to_string(port));
    waited = SecondsSince(start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::error_code ec;
    std::string workDir = std::filesystem::current_path(ec).string();
    kw::LaunchOptions opt;
    std::string error;
    if (!kw::ParseLaunchOptions(args, workDir, opt, error)) {
        std::fprintf(stderr, "kettlewisp: %s\n", error.c_str());
        return 2;
    }
    if (opt.help) {
        std::printf("%s", kw::LaunchUsage());
        return 0;
    }

    if (opt.mode == kw::LaunchOptions::Mode::Local) return kw::RunLocalMatch(opt);

    kw::TypeRegistry types;
    kw::RegisterAllTypes(types);
    for (const auto& e : types.errors()) std::fprintf(stderr, "type registry: %s\n", e.c_str());
    if (!types.errors().empty()) return 1;

    kw::WorldConfig cfg;
    cfg.types = &types;
    cfg.assetRoot = opt.assets;
    cfg.seed = opt.seed;
    cfg.name = "game";
    cfg.storePath = opt.store;
    kw::World world(cfg);
    world.log().echo = true;
    world.app().commandLine = opt.commandLine;
    bool pilotMode = opt.mode != kw::LaunchOptions::Mode::Plain;

    double waited = 0.0;
    if (int code = ConnectOnline(world, opt, waited)) {
        world.Shutdown();
        return code;
    }

    std::string scene = opt.scene;
    auto& scenes = world.System<kw::SceneSystem>();
    {
        kw::World::Scope scope(&world);
        const kw::BuildList& build = scenes.buildList();
        if (!build.error.empty()) {
            std::fprintf(stderr, "%s\n", build.error.c_str());
            return 1;
        }
        if (scene.empty()) {
            if (build.scenes.empty()) {
                std::fprintf(stderr, "the build list has no scenes\n");
                return 1;
            }
            scene = build.scenes[0];
        }
        if (!scenes.LoadSceneNow(scene)) return 1;
    }
    // In real time, the time spent waiting for the hub comes off the match's frames.
    bool realTime = pilotMode && !opt.fast;
    int64_t frames = opt.frames() - (realTime ? static_cast<int64_t>(waited / opt.frameTime) : 0);
    world.log().Info("Running scene " + scene + " for " + kw::FloatToText(static_cast<float>(opt.seconds)) + " s");
    std::optional<kw::MatchPilot> pilot;
    if (pilotMode)
        pilot.emplace(opt.mode == kw::LaunchOptions::Mode::Host ? kw::MatchPilot::Role::Host : kw::MatchPilot::Role::Join,
                      static_cast<float>(opt.playSeconds), opt.elderDies, opt.punch, opt.kick, opt.rip);
    // The stand-alone crossbow sample plays itself.
    const bool sample = !pilotMode && kw::PilotCrossbowSample::Wanted(world);
    bool over = false;
    float frameTime = static_cast<float>(opt.frameTime);
    auto frameStart = Clock::now();
    const auto matchStart = frameStart;
    for (int64_t f = 0; f < frames && !world.app().quitRequested && !over; ++f) {
        if (sample) kw::PilotCrossbowSample::Step(world, static_cast<float>(f) * frameTime);
        world.Step(frameTime);
        if (!pilot) continue;
        {
            kw::World::Scope scope(&world);
            over = !pilot->Step(world);
        }
        if (realTime) {
            // Two processes meet over the network: the match runs in real time.
            frameStart += std::chrono::microseconds(static_cast<int64_t>(opt.frameTime * 1e6));
            std::this_thread::sleep_until(frameStart);
        } else if (pilot->waiting()) {
            // The other process has to answer first: give its packets a moment to arrive (each frame
            // still advances the game by the fixed frame time, so the wait is short next to it).
            std::this_thread::sleep_for(kFastWait);
        }
    }
    double wall = SecondsSince(matchStart);
    if (pilot && wall > 0.0)
        world.log().Info("The match took " + kw::FloatToText(static_cast<float>(wall)) + " s for " +
                         kw::FloatToText(static_cast<float>(world.clock().frameCount * opt.frameTime)) +
                         " s of game time");
    world.Shutdown();
    if (pilot && !pilot->succeeded()) {
        world.log().Error("The match did not finish in " + kw::FloatToText(static_cast<float>(opt.seconds)) + " s");
        return 3;
    }
    world.log().Info("Stopped after " + std::to_string(world.clock().frameCount) + " frames");
    return 0;
}
