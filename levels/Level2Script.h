// The rule script of the second online level, the power cut: the toddlers strike in the dark while the
// elder works to get the power back on.
#pragma once

#include "levels/LevelScript.h"

namespace kw {

class Level2Script : public LevelScript {
    KW_COMPONENT(Level2Script, LevelScript)
public:
    void Start() override;
    std::string SetPlayersStartTaskText() override;
    void VorlaWon() override;
    void ToddlerWon() override;
};

}  // namespace kw
