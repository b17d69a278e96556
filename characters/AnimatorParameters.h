// Parameter checks for the character scripts that drive an animator every frame: a controller without
// the parameter would log on each set, so the scripts ask first.
#pragma once

#include <string_view>

#include "platform/anim/Animator.h"

namespace kw {

inline bool HasAnimatorParameter(const Animator* animator, std::string_view name) {
    if (!animator) return false;
    const AnimatorControllerRef& controller = animator->runtimeAnimatorController();
    return controller && controller->FindParameter(name) >= 0;
}

// The animator's current state on layer 0 is `state`.
inline bool InAnimatorState(const Animator* animator, std::string_view state) {
    return animator && animator->runtimeAnimatorController() && animator->GetCurrentAnimatorStateInfo(0).IsName(state);
}

}  // namespace kw
