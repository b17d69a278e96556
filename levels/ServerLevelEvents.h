// How the level scripts of levels 3 and 4 take their level events. Every event is raised by the server's
// own copy of what it follows (task completions, the demon, the fire registry), so a client has nothing to
// send: its copy of a hook leaves the event to the server, and a client's command carrying one is refused.
#pragma once

#include <string>

namespace kw {

class LevelManager;

namespace ServerLevelEvents {

// On the server: the event goes through the local player's relay (or straight to the level script when
// there is no local player). Elsewhere nothing is sent.
void Send(LevelManager& level, const std::string& event);

// True (logged) when the event must not run here: on a client, or arriving in a remote client's command.
bool Refused(LevelManager& level, const std::string& event);

}  // namespace ServerLevelEvents
}  // namespace kw
