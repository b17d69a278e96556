#include "PilotTasks.h"

#include <algorithm>
#include <string>

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "platform/core/Application.h"
#include "platform/core/World.h"

namespace kw {

namespace {

// The side that wins by tasks, read from the command line once.
enum class Ending { None, Elder, Toddlers };

struct State {
    bool read = false;
    Ending ending = Ending::None;
    std::string working;   // the item held now
    float pause = 0.0f;    // between two items, so each step shows in the log
    float played = 0.0f;
    float afterWin = -1.0f;  // seconds since this peer saw the win
    bool gaveUp = false;
};

// A collection at this pace reads well in the log and leaves the interlude time to light its bottles.
constexpr float kPause = 0.5f;
// How long the winner's side keeps the match open after the win (the lantern goes to the elder's hand).
constexpr float kAfterWin = 2.0f;
// The longest the tasks may take before the match ends the usual way.
constexpr float kGiveUp = 60.0f;

void Say(World& world, const std::string& what) { world.log().Info("[pilot] " + what); }

bool Won(Ending ending) {
    TaskSequencer* tasks = ending == Ending::Elder ? static_cast<TaskSequencer*>(VorlaTaskManager::instance())
                                                   : static_cast<TaskSequencer*>(ToddlerTaskManager::instance());
    return tasks && !tasks->TaskList().empty() && tasks->CurrentTaskIndex >= static_cast<int32_t>(tasks->TaskList().size());
}

bool Lit(GameObject* go, bool elder) {
    TaskItem* item = go ? go->GetComponent<TaskItem>() : nullptr;
    GameObject* beam = item ? item->LightBeam() : nullptr;
    return item && go->CompareTag("TaskObject") && item->IsVorlaTaskObject() == elder && beam && beam->activeSelf() &&
           !go->destroyPending();
}

State& Read(World& world) {
    State& s = world.Static<State>();
    if (!s.read) {
        s.read = true;
        const std::vector<std::string>& words = world.app().commandLine;
        if (std::find(words.begin(), words.end(), "--elder-wins") != words.end()) s.ending = Ending::Elder;
        if (std::find(words.begin(), words.end(), "--toddlers-win") != words.end()) s.ending = Ending::Toddlers;
        // A real level is played to the elder's win by her tasks unless the toddlers' win is asked for.
        if (s.ending == Ending::None && std::find(words.begin(), words.end(), "--level") != words.end())
            s.ending = Ending::Elder;
    }
    return s;
}

}  // namespace

bool PilotTasks::EndingChosen(World& world) { return Read(world).ending != Ending::None; }

bool PilotTasks::Step(World& world) {
    State& s = Read(world);
    if (s.ending == Ending::None || s.gaveUp) return false;
    float dt = world.clock().deltaTime;
    s.played += dt;
    bool elder = s.ending == Ending::Elder;
    // The server knows the end of the list; a client learns it from the match ending.
    if (s.afterWin < 0.0f && Won(s.ending)) {
        Say(world, elder ? "the elder has won by her tasks" : "the toddlers have won by their tasks");
        s.afterWin = 0.0f;
    }
    if (s.afterWin >= 0.0f) {
        s.afterWin += dt;
        return s.afterWin < kAfterWin;
    }
    if (s.played > kGiveUp) {
        Say(world, "the tasks were not done in time");
        s.gaveUp = true;
        return false;
    }
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    PlayerTaskController* ptc = local ? local->PTC() : nullptr;
    if (!ptc || local->CompareTag("Vorla") != elder) return true;
    if (s.pause > 0.0f) {
        s.pause -= dt;
        return true;
    }
    GameObject* held = GameManager::Lookup(GameManager::taskObjects(), s.working);
    if (!s.working.empty() && !Lit(held, elder)) {
        Say(world, "collected " + s.working);
        s.working.clear();
        s.pause = kPause;
        return true;
    }
    if (s.working.empty()) {
        for (const auto& e : GameManager::taskObjects())
            if (Lit(e.value.get(), elder)) {
                s.working = e.key;
                Say(world, std::string(elder ? "the elder" : "the toddler") + " works on " + e.key + " (" +
                               e.value->GetComponent<TaskItem>()->typeName() + ")");
                break;
            }
        if (s.working.empty()) return true;
    }
    // The interaction's own path: a hold on the item, one frame at a time.
    ptc->HandleTaskObject(s.working);
    return true;
}

}  // namespace kw
