// What every item a player can carry offers to the player and to the registry. The holdable base class
// implements it; the registry resolves item ids to it, and the player's item manager drives held items
// only through it; an item overrides what it does (the holdable base all of it). IThrowable is what the item manager's throw relays call on a throwable.
#pragma once

#include <string>

#include "platform/core/Core.h"

namespace kw {

class ItemManagerScript;

class IHoldable {
public:
    virtual ~IHoldable() = default;
    // The item manager of the player who last drove the item's input.
    virtual ItemManagerScript* IMS() { return nullptr; }
    // The item's transform; its object name is the item id once the item is registered.
    virtual Transform* Tr() = 0;
    // The item's transform-sync component, or null.
    virtual Behaviour* NetTr() { return nullptr; }
    // The name of the player object whose ragdoll holds the item, or the empty text.
    virtual std::string PlayerHoldingThisObject() { return std::string(); }
    virtual bool CanPlayerPickUpThisObject(const std::string&) { return true; }
    // Abandons the item's current action (throw charge, aiming).
    virtual void ResetObject() {}
    // Puts the item into the hand pose of that role.
    virtual void SetPositionAndRotation(const std::string&) {}
    // The held item's own input, every frame.
    virtual void DetectMouseInput(ItemManagerScript*) {}
    virtual void PickUpObject(const std::string&, const std::string&) {}
    virtual void DropObject() {}
    // Hides the highlight after the first pick-up.
    virtual void DisableLightBeam() {}
    virtual void DisableLightBeamForCertainPlayer(const std::string&) {}
};

class IThrowable {
public:
    virtual ~IThrowable() = default;
    virtual void ThrowItem(Vector3 throwDir, float power, float throwPower, float maxThrowPower) = 0;
    // The thrower's own launch of its copy.
    virtual void Launch(Vector3 v) = 0;
    // The launch of the other peers' copies: sets the body's velocity unless this copy was launched.
    virtual void SyncVelocity(Vector3 v) = 0;
};

}  // namespace kw
