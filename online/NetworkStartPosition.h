// A start marker of a level: the object's tag names the role it serves ("Toddler" or "Vorla"), and its
// position and rotation are where a player of that role comes in.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class NetworkStartPosition : public Behaviour {
    KW_COMPONENT(NetworkStartPosition, Behaviour)
};

}  // namespace kw
