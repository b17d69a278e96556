// The steps every online level script shares: the match-start (music, mission panel, clock, fade image and
// the delayed fade), the end of the match on this peer (end texts, the lobby's end screen, the frozen local
// player, the end panel for a few seconds) and the ghost sentence of the toddlers' start texts.
#pragma once

#include <string>

#include "online/LevelManager.h"

namespace kw {

struct AudioClip;

namespace LevelFlow {

// Plays `music` from the network manager's audio source, shows the mission panel, the clock and the fade
// image, and schedules the level's "BeginFading" after `fadeDelay` seconds.
void Begin(LevelManager& level, AudioClip* music, float fadeDelay);

// Ends the match on this peer once the end text is written: the options menu goes, the lobby shows its
// end screen, the local player is frozen, the cursor freed and the end panel shown; "DisableEndScreen"
// is scheduled `endScreenSeconds` later. With `firstEndingOnly` a later ending stops before all that (the
// first one hid the options menu). Returns whether the sequence ran.
bool EndGame(LevelManager& level, bool firstEndingOnly, float endScreenSeconds);

// What each side's peer shows at an ending, the same in every display language.
struct EndTexts {
    const char* toddler;
    const char* vorla;
};
// Levels 1 and 2.
inline constexpr EndTexts kElderWinsAtHome{"Vorla won. You didn't kill her in time...", "Vorla wins! That kid sucks ass!"};
inline constexpr EndTexts kToddlersWinAtHome{"You killed your grandmother!", "Your grandson killed you!"};

// An ending on this peer: logs "<script>: <outcome>", writes the local player's end text and runs EndGame.
void Ending(LevelManager& level, const char* outcome, const EndTexts& texts, bool firstEndingOnly,
            float endScreenSeconds);

// Hides the end panel (the parent of the end-screen text).
void HideEndScreen(LevelManager& level);

// The toddlers' ghost sentence in the stored display language; empty for an unknown language.
std::string GhostSentence();

}  // namespace LevelFlow
}  // namespace kw
