// What the player's interaction reaches on the level's doors, mystery-box dolls and fragile props. The
// item classes implement them; the item manager finds them with GetComponent.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Core.h"

namespace kw {

class IDoor {
public:
    virtual ~IDoor() = default;
    // Seconds since the door last opened or closed.
    virtual float DoorCD() const = 0;
    // Opens, closes or unlocks the door for that player with the keys it holds; true when it opened or
    // closed.
    virtual bool CheckDoor(int32_t keyAmount, const std::string& playerID) = 0;
    // Whether a player standing at `position` can reach the door.
    virtual bool InReach(Vector3 position) const = 0;
};

// A door that a flying body smashes into its pieces.
class IBreakableDoor {
public:
    virtual ~IBreakableDoor() = default;
    // True once the door has been smashed on this peer.
    virtual bool IsSmashed() const = 0;
    virtual void BreakDoor(Vector3 dir) = 0;
};

class IDoll {
public:
    virtual ~IDoll() = default;
    virtual void OnInteract(const std::string& playerID) = 0;
};

// The door keys a single-player character carries, which a doll spends.
class IKeyHolder {
public:
    virtual ~IKeyHolder() = default;
    virtual int32_t KeyAmount() const = 0;
    virtual void SetKeyAmount(int32_t value) = 0;
};

// Things that shatter.
class IBreakable {
public:
    virtual ~IBreakable() = default;
    virtual bool IsBreakAble() const = 0;
    virtual bool IsBroken() const = 0;
    // Breaks now, with the object that was hit.
    virtual void ForceBreakObject(GameObject* hitObject) = 0;
};

}  // namespace kw
