// The automatic player's tasks in the headless match. With --elder-wins the elder's side works through
// her task list (each lit pill and task item, held until collected), with --toddlers-win the toddlers'
// side works through theirs; the match then ends with that side's win on every peer. Without either the
// players leave the tasks alone.
#pragma once

namespace kw {

class World;

class PilotTasks {
public:
    // Called once a frame while the match is played. True while the chosen ending is still being played
    // out (the host does not end the match then).
    static bool Step(World& world);
    // Whether the command line chose a task ending.
    static bool EndingChosen(World& world);
};

}  // namespace kw
