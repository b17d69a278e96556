// The per-player command relay on every online player object. Only the dead flag is here so far: the
// nearest-player searches skip dead players.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class PlayerTaskController : public Behaviour {
    KW_COMPONENT(PlayerTaskController, Behaviour)
public:
    // The player has died in this match.
    bool isDead = false;
};

}  // namespace kw
