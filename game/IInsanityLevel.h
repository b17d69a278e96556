// A level script that runs the insanity event. The player relay's command starts the event and finds the
// script on the level manager's object through this.
#pragma once

#include <cstdint>

namespace kw {

class IInsanityLevel {
public:
    virtual ~IInsanityLevel() = default;
    virtual void CallRpcStartInsanity(int32_t value) = 0;
};

}  // namespace kw
