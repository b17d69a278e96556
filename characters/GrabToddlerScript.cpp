#include "characters/GrabToddlerScript.h"

#include "platform/core/TypeBuilder.h"

namespace kw {

void GrabToddlerScript::Reflect(TypeBuilder<GrabToddlerScript>& t) { t.Field("isEnabled", &GrabToddlerScript::isEnabled); }
void GrabToddlerScript::BeginInsanity() { insanityStarted = true; }
void VorlaKickingScript::Reflect(TypeBuilder<VorlaKickingScript>& t) {
    t.Field("kickingPower", &VorlaKickingScript::kickingPower);
}

}  // namespace kw
