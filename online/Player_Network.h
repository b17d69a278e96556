// The player object's registration and its list of behaviours that only the owning peer runs.
#pragma once

#include <vector>

#include "platform/core/Core.h"

namespace kw {

class Player_Network : public Behaviour {
    KW_COMPONENT(Player_Network, Behaviour)
public:
    std::vector<Handle<Behaviour>> componentsToDisable;
};

}  // namespace kw
