// What every item a player can carry offers to the player and to the registry. The holdable base class
// implements it; the registry resolves item ids to it.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class IHoldable {
public:
    virtual ~IHoldable() = default;
    // The item's transform; its object name is the item id once the item is registered.
    virtual Transform* Tr() = 0;
};

}  // namespace kw
