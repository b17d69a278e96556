// Held items that the shared services look at: the shootable base (its shot sound) and the throwing knife.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class ShootableObject : public Behaviour {
    KW_COMPONENT(ShootableObject, Behaviour)
public:
    virtual void CheckIfAudioIsPlaying() {}
};

class KnifeScript : public Behaviour {
    KW_COMPONENT(KnifeScript, Behaviour)
};

}  // namespace kw
