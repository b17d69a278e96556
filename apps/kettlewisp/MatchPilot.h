// The headless play mode of one online match: it presses the online menu's buttons the way a player
// would. The hosting side opens a two-player lobby through the hub service it runs itself, picks the
// elder and the test level and readies up; the joining side opens the lobby list, joins the listed lobby,
// picks the toddler and readies up. The lobby then starts the match on its own; once every player has
// come up the level script fades the level in; after the release both walk their players a little way and
// log where every player arrived, and the host plays on for a while, hurting
// the elder once halfway through (both sides log each health value they show), and ends the match; both
// return to the menu and stop (the host once the joiner has left its hub service).
#pragma once

#include <string>

#include "PilotMove.h"
#include "PilotWeapons.h"

namespace kw {

class World;

class MatchPilot {
public:
    enum class Role { Host, Join };
    MatchPilot(Role role, float playSeconds) : role_(role), playSeconds_(playSeconds) {}

    // Called once a frame with the World current. False once the match is over (the run can stop).
    bool Step(World& world);
    bool succeeded() const { return succeeded_; }
    // True while the next step depends on the other process (a lobby to find or fill, the other side's
    // players, the host ending the match, the joiner leaving): a run that does not keep real time waits a
    // moment for packets before such a frame instead of spinning through game time.
    bool waiting() const;

private:
    enum class Phase { Menu, Lobby, Starting, Level, Playing, Leaving, Done };
    void Say(World& world, const std::string& what);
    void WatchElderHealth(World& world);
    Role role_;
    float playSeconds_;
    Phase phase_ = Phase::Menu;
    float wait_ = 0.0f;
    float playing_ = 0.0f;
    float elapsed_ = 0.0f;
    bool faded_ = false;
    bool released_ = false;
    bool succeeded_ = false;
    bool hurt_ = false;
    float shownHealth_ = -1.0f;
    // The players' walk; the host ends the match only once every player was seen arriving.
    PilotMove move_;
    // After the walk the toddler shoots the crossbow; the match waits for the bolt to stick.
    PilotWeapons weapons_;
    bool walking_ = false;
};

}  // namespace kw
