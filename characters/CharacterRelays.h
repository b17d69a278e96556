// Character components that the item manager's relays reach, with only those members: the elder's health
// (its health-bar command).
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

}  // namespace kw
