// The rule script of the fifth online level: the elder's first task is her steroid medication, which gives
// every elder the steroid power-up.
#pragma once

#include "levels/LevelScript.h"

namespace kw {

class Level5Script : public LevelScript {
    KW_COMPONENT(Level5Script, LevelScript)
public:
    void Start() override;
    void LoadToddlerTaskText() override;
    void LoadVorlaTaskText() override;
    void VorlaWon() override;
    void ToddlerWon() override;
    // Bound in the scene to the end of the elder's medication task.
    void VorlaHasTakenSteroids();
};

}  // namespace kw
