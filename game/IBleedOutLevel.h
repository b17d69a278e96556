// A level script that runs the torn toddler's bleed-out countdown. The elder's limb tears find it on the level
// manager's object through this: the first call starts the countdown, each later call shortens it.
#pragma once

namespace kw {

class IBleedOutLevel {
public:
    virtual ~IBleedOutLevel() = default;
    virtual void StartBleedOutTimer() = 0;
};

}  // namespace kw
