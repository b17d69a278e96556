// The rule script of the first online level, the parents' visit: the toddlers must kill the elder before
// their parents come at noon (the clock only shows it; noon starts nothing), and the toddlers' optional
// tasks are announced one after the other.
#pragma once

#include "levels/LevelScript.h"

namespace kw {

class Level1Script : public LevelScript {
    KW_COMPONENT(Level1Script, LevelScript)
public:
    void Start() override;
    std::string SetPlayersStartTaskText() override;
    void LoadToddlerTaskText() override;
    void LoadVorlaTaskText() override;
    void CheckTaskProgress(const std::string& playerTag) override;
    void CheckToddlerOptionalTaskProgress() override;
    void VorlaWon() override;
    void ToddlerWon() override;
};

}  // namespace kw
