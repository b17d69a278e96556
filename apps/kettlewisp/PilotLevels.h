// The level the headless match plays: the real level chosen by --level N, or else the match test level,
// which the automatic players' lobbies offer beside the real levels for that run.
#pragma once

#include <string>

namespace kw {

class World;

class PilotLevels {
public:
    // The build index of the level to play; without --level the match test level is offered to this
    // peer's lobby the first time. Returns -1 when the build list lacks the level (logged).
    static int Level(World& world);
    // Whether --level chose a real level (the test level's own plays then stay out).
    static bool RealLevel(World& world);
    // On a real level, once released: true while this peer's end text has not come yet, so that the host
    // keeps the match open for a level that ends by its own event after the tasks (the fourth level's
    // demon); logs the end text when it comes. Gives up after a bound (logged).
    static bool AwaitEnding(World& world);
};

}  // namespace kw
