// Character components that the item manager's relays reach, with only those members: the ragdoll
// watchdog's repair call and the status-effect falls.
#pragma once

#include <string>

#include "game/ICharacterParts.h"
#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class LimbDetection : public Behaviour, public ILimbFunctions {
    KW_COMPONENT(LimbDetection, Behaviour)
public:
    void CallSpecificFunction(const std::string& playerID, const std::string& parameter,
                              const std::string& muscleID) override;
};

class FallAnimationController : public Behaviour, public IFallAnimation {
    KW_COMPONENT(FallAnimationController, Behaviour)
public:
    std::string currentEffect;
    float effectDuration = 0.0f;
    void SetFallAnimation(const std::string& effectName, float effectDuration) override;
};

}  // namespace kw
