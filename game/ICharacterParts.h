// What the player hub's relays reach on a player's character components: the limbs' repair call, the
// elder's health bar, the status-effect falls, knock-outs, the mover's throw charge and the kick's power. The character classes
// implement them; the hub finds them on the player object with GetComponent.
#pragma once

#include <string>

namespace kw {

class ILimbFunctions {
public:
    virtual ~ILimbFunctions() = default;
    virtual void CallSpecificFunction(const std::string& playerID, const std::string& parameter,
                                      const std::string& muscleID) = 0;
    // Holds the watchdog's next check off for that many seconds (a hit is about to throw the ragdoll).
    virtual void PauseLimbCheck(float seconds) = 0;
};

class IHealth {
public:
    virtual ~IHealth() = default;
    virtual float GetMaxHealth() const = 0;
    virtual float GetHealth() const = 0;
    // Every peer: the new value from the relay's damage and heal routes.
    virtual void UpdateHealth(float health) = 0;
    // Server: damage dealt by the server's own code.
    virtual void TakeDamage(float damage, const std::string& playerID) = 0;
    // Sends the health bar's command from this player's health component.
    virtual void CallCmdUpdateHealthUI(float health, float dropDownHPAmount, bool addHP, const std::string& playerID) = 0;
};

class IFallAnimation {
public:
    virtual ~IFallAnimation() = default;
    virtual void SetFallAnimation(const std::string& effectName, float effectDuration) = 0;
};

class IConscious {
public:
    virtual ~IConscious() = default;
    // Asks for a knock-out of that length; the server decides.
    virtual void OnConcussed(float knockOutDuration) = 0;
};

class IThrowingMover {
public:
    virtual ~IThrowingMover() = default;
    // Called every frame with whether a throw is being charged.
    virtual void SetPlayerThrowing(bool throwing) = 0;
};

class IKickingPower {
public:
    virtual ~IKickingPower() = default;
    // The force of the elder's kick; the steel-toe buff raises it.
    virtual void SetKickingPower(float power) = 0;
    virtual float KickingPower() const = 0;
};

}  // namespace kw
