// What the player hub and its sound feedback reach on a held weapon: its particle object and its shot
// sound, and a spray's emission. What the server asks an aimed weapon before it relays the weapon's
// particle, status effect, destruction or bolt. The item classes implement them.
#pragma once

#include <string>

#include "platform/core/Core.h"

namespace kw {

class ItemManagerScript;

class IShootable {
public:
    virtual ~IShootable() = default;
    // The weapon's particle object, shown while it fires; may be null.
    virtual GameObject* Particle() const = 0;
    virtual void CheckIfAudioIsPlaying() = 0;
};

class IEmitter {
public:
    virtual ~IEmitter() = default;
    virtual void SetEmitting(bool emitting) = 0;
};

// The server's own account of an aimed weapon: who holds it, how much ammunition it has spent as far as
// the server has seen, and whether what a client claims of it could have happened. Each check that fails
// leaves `why` set and changes nothing.
class IAimedWeapon {
public:
    virtual ~IAimedWeapon() = default;
    // The firing particle switched by `senderID`; counted when allowed.
    virtual bool AllowsParticle(bool value, const std::string& senderID, std::string& why) = 0;
    // A status effect of `duration` s from the weapon `shooter` holds on `target`; counted when allowed.
    virtual bool AllowsEffect(const std::string& effectName, float duration, ItemManagerScript* shooter,
                              ItemManagerScript* target, std::string& why) = 0;
    // The spent weapon's removal asked by its last holder.
    virtual bool AllowsDestroy(const std::string& senderID, std::string& why) = 0;
};

class ICrossbow {
public:
    virtual ~ICrossbow() = default;
    // A bolt of `velocity` from the crossbow `playerID` holds; counted when allowed.
    virtual bool AllowsBolt(const std::string& playerID, Vector3 velocity, std::string& why) = 0;
    // Every peer's own bolt, shot by `playerID`.
    virtual void LooseArrow(const std::string& playerID, Vector3 velocity) = 0;
};

}  // namespace kw
