// Window glass that breaks on every peer's own copy; the registry keeps a table for it that stays empty.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class Window : public Behaviour {
    KW_COMPONENT(Window, Behaviour)
};

}  // namespace kw
