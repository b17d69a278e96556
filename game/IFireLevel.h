// The house fire as the level scripts and the task objects that wait for it see it. The fire registry
// raises the World's fire event ("FireStarted" at the first fire, "FireExtinguished" when the last one is
// out) and, when the house is lost, calls HouseBurnedDown on the level manager's object where a level
// script implements it. Both sides meet here without knowing each other's classes.
#pragma once

#include <string>

#include "platform/core/Core.h"

namespace kw {

struct FireEvents {
    Event<std::string> FireEvent;
};

// The fire event of the current World; its subscribers stay across scenes.
inline FireEvents& LevelFireEvents() { return World::Current()->Static<FireEvents>(); }

class IFireLevel {
public:
    virtual ~IFireLevel() = default;
    virtual void HouseBurnedDown() = 0;
};

}  // namespace kw
