// A prop that breaks when a thrown item or a fallen character hits it hard enough.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class BreakableObject : public Behaviour {
    KW_COMPONENT(BreakableObject, Behaviour)
};

}  // namespace kw
