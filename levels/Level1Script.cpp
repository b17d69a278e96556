/*
 * Supplies the first level's texts and endings and leaves the rest to the base. Two counters drive
 * the changing texts: taskIndex decides whether the start sentence is handed out, and
 * toddlerOptionalIndex moves the optional task on by one with each call. Both endings go through
 * LevelFlow::Ending with the same display time.
 */
#include "levels/Level1Script.h"

#include "levels/LevelContent.h"
#include "levels/LevelFlow.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void Level1Script::Reflect(TypeBuilder<Level1Script>&) {}

void Level1Script::Start() {
    // The optional-task text stands in the scene; the secret room's key is looked for in the garage.
    LevelContent::CheckNamedObjects(*this, {"SpawnManager/KeySpawnLocations", "House/Garage"});
    LevelManager::Start();
}

// Only the first call, with taskIndex at 0, gets the sentence; later calls get an empty string.
std::string Level1Script::SetPlayersStartTaskText() {
    bool first = taskIndex == 0;
    ++taskIndex;
    return first ? LevelFlow::GhostSentence() : std::string();
}

void Level1Script::LoadToddlerTaskText() {
    if (Text* text = missionText.get())
        text->text = "Your parents are coming to pick you up at 12:00PM. Try to kill vorla before they arrive.";
}

void Level1Script::LoadVorlaTaskText() {
    if (Text* text = missionText.get())
        text->text =
            "You were about to do something but you forgot what it was... Find your dementia medication to "
            "remember what you had to do.";
}

// Level 1 keeps the base's role dispatch.
void Level1Script::CheckTaskProgress(const std::string& playerTag) { LevelManager::CheckTaskProgress(playerTag); }

void Level1Script::CheckToddlerOptionalTaskProgress() {
    // The step is counted before the text is looked up, so a missing text does not hold back the
    // sequence. From the fourth call on, the last sentence stays.
    int32_t step = toddlerOptionalIndex++;
    Text* text = optionalTask.get();
    if (!text) return;
    switch (step) {
        case 0:
            text->text = "I should unlock my secret room. I think vorla hid the keys in the garage.";
            break;
        case 1:
            text->text = "Parkour";
            break;
        case 2:
            text->text = "Every optional task is completed";
            break;
        default:
            break;
    }
}

void Level1Script::VorlaWon() {
    LevelFlow::Ending(*this, "the elder wins", LevelFlow::kElderWinsAtHome, false, endScreenSeconds);
}

void Level1Script::ToddlerWon() {
    LevelFlow::Ending(*this, "the toddlers win", LevelFlow::kToddlersWinAtHome, false, endScreenSeconds);
}

}  // namespace kw
