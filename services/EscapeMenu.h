// The options menu of the online levels: Escape opens and closes it; its controls store the audio and
// mouse settings at once; while it is open the local player's item use and chat keys are ignored.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class EscapeMenu : public Behaviour {
    KW_COMPONENT(EscapeMenu, Behaviour)
public:
    struct State {
        Handle<EscapeMenu> instance;
        bool isEscapeEnabled = false;
    };
    static EscapeMenu* instance() { return World::Current()->Static<State>().instance.get(); }
    static bool& isEscapeEnabled() { return World::Current()->Static<State>().isEscapeEnabled; }
};

}  // namespace kw
