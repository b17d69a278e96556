#include "PilotLevels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "levels/LevelMonster.h"
#include "online/LevelManager.h"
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
    // The end text as the level came up, the seconds waited for another, and whether it came.
    bool watching = false;
    std::string shownAtStart;
    float waited = 0.0f;
    bool ended = false;
    float afterEnd = 0.0f;
};

// The longest a real level's match waits for its ending after the release (the demon's hunt included).
constexpr float kEndingBound = 90.0f;
// How long the match stays open after the end text came, for the remote calls of the ending to reach the
// other side.
constexpr float kAfterEnd = 2.0f;
// Seconds between two reports of where the monsters are.
constexpr float kMonsterReport = 5.0f;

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

bool PilotLevels::AwaitEnding(World& world) {
    State& s = Read(world);
    LevelManager* level = LevelManager::instance();
    Text* end = level ? level->endScreenText.get() : nullptr;
    if (!s.real || !end) return false;
    if (s.ended) {
        s.afterEnd += world.clock().deltaTime;
        return s.afterEnd < kAfterEnd;
    }
    if (!s.watching) {
        s.watching = true;
        s.shownAtStart = end->text;
    }
    if (!end->text.empty() && end->text != s.shownAtStart) {
        s.ended = true;
        world.log().Info("[pilot] the level has ended here: '" + end->text + "'");
        return true;
    }
    float before = s.waited;
    s.waited += world.clock().deltaTime;
    // Where the released monsters are, now and then, on the side that runs them.
    if (static_cast<int>(s.waited / kMonsterReport) != static_cast<int>(before / kMonsterReport))
        for (LevelMonster* monster : world.FindObjectsOfType<LevelMonster>())
            if (monster->canMove && monster->isServer()) {
                Vector3 p = monster->transform()->position();
                char text[96];
                std::snprintf(text, sizeof text, " is at (%.1f, %.1f, %.1f)", p.x, p.y, p.z);
                world.log().Info("[pilot] " + monster->gameObject()->name() + text);
            }
    if (s.waited > kEndingBound) {
        world.log().Info("[pilot] the level did not end in time");
        s.ended = true;
        s.afterEnd = kAfterEnd;
        return false;
    }
    return true;
}

}  // namespace kw
