/*
 * Gives the power-cut level its task sentences and endings; the rest comes from the base script,
 * and no state is used here beyond the inherited taskIndex.
 */
#include "levels/Level2Script.h"

#include "levels/LevelContent.h"
#include "levels/LevelFlow.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void Level2Script::Reflect(TypeBuilder<Level2Script>&) {}

void Level2Script::Start() {
    // The elder's way back to the light goes through the fuse box in the basement.
    LevelContent::CheckNamedObjects(*this, {"House/Basement", "SpawnManager/FireExtinguisherSpawnLocations"});
    LevelManager::Start();
}

std::string Level2Script::SetPlayersStartTaskText() {
    // The first call returns the call to strike; the second and later ones return the sentence
    // about the power, since taskIndex only rises here.
    bool first = taskIndex == 0;
    ++taskIndex;
    return first ? "I cut the power, Now's the time to strike. Kill your grandmother."
                 : "She is trying to get the power back on. I need to stop her.";
}

void Level2Script::VorlaWon() {
    LevelFlow::Ending(*this, "the elder wins", LevelFlow::kElderWinsAtHome, false, endScreenSeconds);
}

void Level2Script::ToddlerWon() {
    LevelFlow::Ending(*this, "the toddlers win", LevelFlow::kToddlersWinAtHome, false, endScreenSeconds);
}

}  // namespace kw
