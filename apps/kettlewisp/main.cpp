// The game executable. Headless for now: loads the build list, runs build index 0 (or --scene NAME) with a
// fixed frame time for --seconds S or until the game quits, and prints the log as it goes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
        "                  [--assets DIR] [+connect_lobby ID]\n");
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
        else if (a == "--seconds") {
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
    for (int f = 0; f < frames && !world.app().quitRequested; ++f) world.Step(frameTime);
    world.Shutdown();
    world.log().Info("Stopped after " + std::to_string(world.clock().frameCount) + " frames");
    return 0;
}
