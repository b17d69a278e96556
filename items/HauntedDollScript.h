// A mystery-box doll of an online level, registered as "Doll " plus its network id.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class HauntedDollScript : public Behaviour {
    KW_COMPONENT(HauntedDollScript, Behaviour)
};

}  // namespace kw
