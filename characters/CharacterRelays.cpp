#include "characters/CharacterRelays.h"

#include <cmath>

#include "characters/GrabToddlerScript.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void LimbDetection::Reflect(TypeBuilder<LimbDetection>&) {}
void LimbDetection::CallSpecificFunction(const std::string& playerID, const std::string& parameter, const std::string&) {
    Debug::Log("LimbDetection: " + parameter + " for " + playerID);
}

void FallAnimationController::Reflect(TypeBuilder<FallAnimationController>&) {}
void FallAnimationController::SetFallAnimation(const std::string& effectName, float duration) {
    currentEffect = effectName;
    effectDuration = duration;
}

void GrabToddlerScript::Reflect(TypeBuilder<GrabToddlerScript>& t) { t.Field("isEnabled", &GrabToddlerScript::isEnabled); }
void GrabToddlerScript::BeginInsanity() { insanityStarted = true; }
void VorlaKickingScript::Reflect(TypeBuilder<VorlaKickingScript>&) {}

}  // namespace kw
