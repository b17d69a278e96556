// A door of an online level, registered as "Door " plus its network id.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class DoorScript : public Behaviour {
    KW_COMPONENT(DoorScript, Behaviour)
};

}  // namespace kw
