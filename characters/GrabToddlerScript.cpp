#include "characters/GrabToddlerScript.h"

#include "platform/core/TypeBuilder.h"

namespace kw {

void GrabToddlerScript::Reflect(TypeBuilder<GrabToddlerScript>& t) { t.Field("isEnabled", &GrabToddlerScript::isEnabled); }
void GrabToddlerScript::BeginInsanity() { insanityStarted = true; }

}  // namespace kw
