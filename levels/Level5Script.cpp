/*
 * Puts the fifth level's rules on the common level script: start texts for both sides, two endings
 * and the finished medication task. The endings only pick their texts and pass to
 * LevelFlow::Ending, which freezes the player and shows the panel. The medication task goes out
 * through the local player's task controller.
 */
#include "levels/Level5Script.h"

#include "levels/LevelContent.h"
#include "levels/LevelFlow.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

namespace {
constexpr LevelFlow::EndTexts kElderWins{"Vorla killed you...", "Yay! You put all of the kids to sleep!"};
constexpr LevelFlow::EndTexts kToddlersWin{"Yay! Your grandmother is dead!", "You died..."};
}  // namespace

// Registered under this string so that a scene binding can find the handler; renaming it breaks
// bindings that hold the old name.
void Level5Script::Reflect(TypeBuilder<Level5Script>& t) {
    t.Method("VorlaHasTakenSteroids", &Level5Script::VorlaHasTakenSteroids);
}

void Level5Script::Start() {
    LevelContent::CheckNamedObjects(*this, {"VorlaTaskManager/VorlaTaskObjects/TaskTakeTheRoids"});
    LevelManager::Start();
}

void Level5Script::LoadToddlerTaskText() {
    // An unknown stored language gives an empty sentence, and the mission text then stays as it
    // was.
    std::string ghost = LevelFlow::GhostSentence();
    if (ghost.empty()) return;
    if (Text* text = missionText.get()) text->text = ghost;
}

void Level5Script::LoadVorlaTaskText() {
    if (Text* text = missionText.get()) text->text = "Take your roid medication.";
}

void Level5Script::VorlaWon() { LevelFlow::Ending(*this, "the elder wins", kElderWins, true, endScreenSeconds); }

void Level5Script::ToddlerWon() { LevelFlow::Ending(*this, "the toddlers win", kToddlersWin, true, endScreenSeconds); }

void Level5Script::VorlaHasTakenSteroids() {
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    PlayerTaskController* ptc = local ? local->PTC() : nullptr;
    if (!ptc) {
        Debug::LogWarning("Level5Script: no local player to carry the steroids to the server");
        return;
    }
    Debug::Log("Level5Script: the elder has taken her steroids");
    ptc->ActivateRoidsOnVorlies();
}

}  // namespace kw
