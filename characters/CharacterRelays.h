// Character components that the item manager's relays reach, with only those members: the elder's health
// (its health-bar command), the ragdoll watchdog's repair call and the status-effect falls.
#pragma once

#include <string>

#include "game/ICharacterParts.h"
#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class HealthScript : public NetworkBehaviour, public IHealth {
    KW_COMPONENT(HealthScript, NetworkBehaviour)
public:
    float GetMaxHealth() const override { return MaxHealth; }
    void CallCmdUpdateHealthUI(float health, float dropDownHPAmount, bool addHP, const std::string& playerID) override;
    float health = 100.0f;
    float MaxHealth = 100.0f;
    void CmdUpdateHealthUI(float health, float dropDownHPAmount, bool addHP, const std::string& playerID);
    void RpcUpdateHealthUI(float health, float dropDownHPAmount, bool addHP, const std::string& playerID);
};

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
