// Checks the attack scripts share: an animator's parameters and state (a controller without the
// parameter would log on each set, so the scripts ask first), and the template's timings and strengths.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"

namespace kw {

// True when every named setting is a finite number of 0 or more; otherwise logs the first that is not.
inline bool SettingsUsable(const Component* owner, std::initializer_list<std::pair<const char*, float>> settings) {
    for (const auto& [name, value] : settings) {
        if (std::isfinite(value) && value >= 0) continue;
        Debug::LogWarning(owner->typeName() + " on " + owner->gameObject()->name() + ": the setting " + name +
                          " is not a finite number of 0 or more; the component stays off");
        return false;
    }
    return true;
}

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
