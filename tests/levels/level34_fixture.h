// A match on one of the level scenes of tests/levels/scenes, or on a shipped level of the build list,
// brought up as the lobby does it (the menu, a lobby, the host's server, the scene on every peer, the host's
// spawn and each client's link) and stepped until every peer has released its players.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/NetworkController.h"
#include "online/PlayerTaskController.h"
#include "platform/ui/Widgets.h"
#include "tests/online/OnlineMatch.h"

namespace kw::test {

// Holds the interact key from peer i on the first lit item of its role, for one frame.
void HoldFirstLitTask(OnlineMatch& m, int i, bool elder);

class LevelMatch {
public:
    // `shipped`: a level of the build list ("Level3"), loaded as the lobby loads it.
    LevelMatch(std::string scene, std::vector<std::string> characters, bool shipped = false);

    OnlineMatch m;
    std::string scene;
    // Changes the scene file's data before every peer loads it.
    std::function<void(nlohmann::json&)> edit;

    bool Start(int maxFrames = 900);
    int peers() { return m.peers(); }
    template <class F>
    auto On(int i, F&& fn) {
        return m.On(i, std::forward<F>(fn));
    }
    template <class T>
    T* Level(int i) {
        return On(i, [] { return dynamic_cast<T*>(LevelManager::instance()); });
    }
    ItemManagerScript* Local(int i) {
        return On(i, [] { return GameManager::FindLocalPlayer(); });
    }
    std::string LocalName(int i) { return Local(i)->gameObject()->name(); }
    // The level event as the server's own hook raises it.
    void ServerEvent(const std::string& event) {
        On(0, [&] { LevelManager::instance()->FindServerToCallLevelSpecificFunction(event); });
    }
    std::string EndText(int i);
    bool EscapeMenuShown(int i);
    int Logged(int i, const std::string& text) { return m.log(i).Count(text); }
    // Steps until every peer has logged `text` at least `times` times.
    bool StepUntilLogged(const std::string& text, int maxFrames, int times = 1);
    // Holds the interact key from peer i on the lit items of its role, one frame at a time, until `done`
    // (asked on the server's World) or the frames run out.
    bool PlayTasks(int i, bool elder, const std::function<bool()>& done, int maxFrames);
    // Every error line of a peer's log.
    std::string Errors(int i);

private:
    bool shipped_ = false;
};

}  // namespace kw::test
