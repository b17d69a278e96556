// The elder's grab-and-dismember, with what the level scripts call so far.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class GrabToddlerScript : public Behaviour {
    KW_COMPONENT(GrabToddlerScript, Behaviour)
public:
    bool isEnabled = false;
    bool insanityStarted = false;
    void BeginInsanity();
};

}  // namespace kw
