/*
 * Starts the match for a level script and hides its end panel by passing the script and its
 * settings to LevelFlow; Reflect registers DisableEndScreen so that the delayed call can find it
 * by name.
 */
#include "levels/LevelScript.h"

#include "levels/LevelFlow.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

void LevelScript::Reflect(TypeBuilder<LevelScript>& t) {
    t.Field("audioClip", &LevelScript::audioClip);
    t.Field("fadeDelay", &LevelScript::fadeDelay);
    t.Field("endScreenSeconds", &LevelScript::endScreenSeconds);
    t.Method("DisableEndScreen", &LevelScript::DisableEndScreen);
}

void LevelScript::AfterStart() { LevelFlow::Begin(*this, audioClip, fadeDelay); }

void LevelScript::DisableEndScreen() { LevelFlow::HideEndScreen(*this); }

}  // namespace kw
