// What the player hub and its sound feedback reach on a held weapon: its particle object and its shot
// sound, and a spray's emission. The item classes implement them.
#pragma once

#include "platform/core/Core.h"

namespace kw {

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

}  // namespace kw
