#include "PilotLevels.h"

#include <algorithm>
#include <cstdlib>

#include "online/LobbyManager.h"
#include "platform/core/Application.h"
#include "platform/core/World.h"
#include "platform/scene/SceneManager.h"

namespace kw {

namespace {

struct State {
    bool read = false;
    int level = -1;
    bool real = false;
};

State& Read(World& world) {
    State& s = world.Static<State>();
    if (s.read) return s;
    s.read = true;
    // The launch options checked the number at start-up.
    const std::vector<std::string>& words = world.app().commandLine;
    auto at = std::find(words.begin(), words.end(), "--level");
    if (at != words.end() && at + 1 != words.end()) {
        s.level = std::atoi((at + 1)->c_str());
        s.real = true;
    } else {
        s.level = world.System<SceneSystem>().buildList().IndexOf("MatchTestLevel");
    }
    if (s.level < 0) world.log().Error("[pilot] the build list has no match test level");
    world.log().Info("[pilot] the match is played on level " + std::to_string(s.level) + " (" +
                     (s.level >= 0 && s.level < static_cast<int>(world.System<SceneSystem>().buildList().scenes.size())
                          ? world.System<SceneSystem>().buildList().scenes[static_cast<size_t>(s.level)]
                          : std::string("none")) +
                     ")");
    return s;
}

}  // namespace

int PilotLevels::Level(World& world) {
    State& s = Read(world);
    LobbyManager* lobby = LobbyManager::instance();
    if (lobby && s.level > 0 && !lobby->IsOnlineLevel(s.level)) lobby->onlineLevels.push_back(s.level);
    return s.level;
}

bool PilotLevels::RealLevel(World& world) { return Read(world).real; }

}  // namespace kw
