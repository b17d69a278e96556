// The game executable. Headless for now: loads the build list, runs build index 0 (or --scene NAME) with a
// fixed frame time for --seconds S or until the game quits, and prints the log as it goes. --host and
// --join play one online match on this machine between two processes (see MatchPilot.h).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <chrono>
#include <optional>
#include <thread>

#include "MatchPilot.h"
#include "platform/core/World.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/scene/SceneManager.h"

namespace kw {
void RegisterAllTypes(TypeRegistry& registry);
}

namespace {

void Usage() {
    std::printf(
        "usage: kettlewisp [--scene NAME] [--seconds S] [--frame-time F] [--seed N] [--store FILE]\n"
        "                  [--assets DIR] [+connect_lobby ID]\n"
        "                  [--host | --join] [--hub-port P] [--name NAME] [--play-seconds S]\n"
        "  --host  opens a lobby through a hub service it runs on 127.0.0.1:P (default 31400) and plays\n"
        "          one match as the elder, ending it after --play-seconds (default 3)\n"
        "  --join  finds and joins that lobby through the hub and plays the match as a toddler\n"
        "  Both run in real time, stop when the match is over (exit 0) or after --seconds (exit 3).\n");
}

bool ParseFloat(const char* s, float& out) {
    char* end = nullptr;
    out = std::strtof(s, &end);
    return end && *end == '\0' && out == out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scene;
    float seconds = 10.0f;
    float frameTime = 1.0f / 60.0f;
    unsigned long long seed = 1;
    std::string store = "kettlewisp-settings.json";
    std::string assets;
    std::vector<std::string> commandLine;
    for (int i = 0; i < argc; ++i) commandLine.emplace_back(argv[i]);
    std::optional<kw::MatchPilot::Role> pilotRole;
    std::string hubPort = "31400";
    std::string name;
    float playSeconds = 3.0f;
    bool secondsGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--scene") scene = next("--scene");
        else if (a == "--host") pilotRole = kw::MatchPilot::Role::Host;
        else if (a == "--join") pilotRole = kw::MatchPilot::Role::Join;
        else if (a == "--hub-port") hubPort = next("--hub-port");
        else if (a == "--name") name = next("--name");
        else if (a == "--play-seconds") {
            if (!ParseFloat(next("--play-seconds"), playSeconds) || playSeconds < 0) { std::fprintf(stderr, "bad --play-seconds\n"); return 2; }
        } else if (a == "--seconds") {
            secondsGiven = true;
            if (!ParseFloat(next("--seconds"), seconds) || seconds < 0) { std::fprintf(stderr, "bad --seconds\n"); return 2; }
        } else if (a == "--frame-time") {
            if (!ParseFloat(next("--frame-time"), frameTime) || frameTime <= 0) { std::fprintf(stderr, "bad --frame-time\n"); return 2; }
        } else if (a == "--seed") seed = std::strtoull(next("--seed"), nullptr, 10);
        else if (a == "--store") store = next("--store");
        else if (a == "--assets") assets = next("--assets");
        else if (a == "--help" || a == "-h") { Usage(); return 0; }
        else if (a == "+connect_lobby") { if (i + 1 < argc) ++i; }
        // Other words are left on the command line for the game to read.
    }

    kw::TypeRegistry types;
    kw::RegisterAllTypes(types);
    for (const auto& e : types.errors()) std::fprintf(stderr, "type registry: %s\n", e.c_str());
    if (!types.errors().empty()) return 1;

    kw::WorldConfig cfg;
    cfg.types = &types;
    cfg.assetRoot = assets;
    cfg.seed = seed;
    cfg.name = "game";
    cfg.storePath = store;
    kw::World world(cfg);
    world.log().echo = true;
    if (pilotRole) {
        bool host = *pilotRole == kw::MatchPilot::Role::Host;
        if (host) commandLine.insert(commandLine.end(), {"--online-host-hub", hubPort});
        else commandLine.insert(commandLine.end(), {"--online-hub", "127.0.0.1:" + hubPort});
        commandLine.insert(commandLine.end(), {"--online-name", name.empty() ? (host ? "Host" : "Guest") : name});
        if (!secondsGiven) seconds = 60.0f;
        if (store == "kettlewisp-settings.json") store = host ? "kettlewisp-host-settings.json" : "kettlewisp-join-settings.json";
    }
    world.app().commandLine = commandLine;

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
    world.log().Info("Running scene " + scene + " for " + kw::FloatToText(seconds) + " s");
    int frames = static_cast<int>(seconds / frameTime + 0.5f);
    std::optional<kw::MatchPilot> pilot;
    if (pilotRole) pilot.emplace(*pilotRole, playSeconds);
    bool over = false;
    auto frameStart = std::chrono::steady_clock::now();
    for (int f = 0; f < frames && !world.app().quitRequested && !over; ++f) {
        world.Step(frameTime);
        if (!pilot) continue;
        {
            kw::World::Scope scope(&world);
            over = !pilot->Step(world);
        }
        // Two processes meet over the network: the match runs in real time.
        frameStart += std::chrono::microseconds(static_cast<int64_t>(frameTime * 1e6f));
        std::this_thread::sleep_until(frameStart);
    }
    world.Shutdown();
    if (pilot && !pilot->succeeded()) {
        world.log().Error("The match did not finish in " + kw::FloatToText(seconds) + " s");
        return 3;
    }
    world.log().Info("Stopped after " + std::to_string(world.clock().frameCount) + " frames");
    return 0;
}
