// A health or buff pickup that the registry names "Consumable " plus its network id.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class Consumable : public Behaviour {
    KW_COMPONENT(Consumable, Behaviour)
};

}  // namespace kw
