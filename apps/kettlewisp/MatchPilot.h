// The headless play mode of one online match: it presses the online menu's buttons the way a player
// would. The hosting side opens a two-player lobby through the hub service it runs itself, picks the
// elder and the test level and readies up; the joining side opens the lobby list, joins the listed lobby,
// picks the toddler and readies up. The lobby then starts the match on its own; once every player has
// come up the level script fades the level in; after the release both walk their players a little way and
// log where every player arrived, the toddler takes the door key and opens the locked door (both sides log
// each state of the door), and the host plays on for a while, hurting the elder once halfway through (both
// sides log each health value they show; PilotPickups then has her take the health pickup, die and
// spectate), and ends the match; both return to the menu and stop (the host once the joiner has left its
// hub service). With --elder-dies the toddler instead throws items at the elder (PilotThrow) until she dies,
// and the host ends the match only after that; with --punch the fire knocks her down and the toddler
// punches her (PilotPunch); with --kick she kicks the toddler through the breakable door and the toddler
// throws a grenade at her (PilotKick).
#pragma once

#include <string>

#include "PilotDoors.h"
#include "PilotKick.h"
#include "PilotMove.h"
#include "PilotPickups.h"
#include "PilotPunch.h"
#include "PilotThrow.h"
#include "PilotWeapons.h"

namespace kw {

class World;

class MatchPilot {
public:
    enum class Role { Host, Join };
    // With `elderDies` the toddler throws until the elder dies, and the host plays on until then.
    // With `punch` the fire knocks the elder down and the toddler punches her (PilotPunch).
    // With `kick` she kicks the toddler through the breakable door and it throws a grenade at her (PilotKick).
    // With `rip` the elder takes the steroids and rips the toddler in half (PilotRip).
    // `players` is the match's size: the host's lobby waits for that many members (a lobby for eight above two).
    MatchPilot(Role role, float playSeconds, bool elderDies = false, bool punch = false, bool kick = false,
               bool rip = false, int players = 2)
        : role_(role), playSeconds_(playSeconds), elderDies_(elderDies), punch_(punch), kick_(kick), rip_(rip),
          players_(players), throw_(elderDies) {}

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
    bool elderDies_;
    bool punch_;
    bool kick_;
    bool rip_;
    int players_;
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
    // The toddler's key and locked door; the host ends the match only once its copy of the door is open.
    PilotDoors doors_;
    // After the walk the toddler shoots the crossbow; the match waits for the bolt to stick.
    PilotWeapons weapons_;
    bool walking_ = false;
    PilotPickups pickups_;
    PilotThrow throw_;
    // The throws hold the match open past its play time: the host waits on the other side then.
    bool heldOpen_ = false;
    // The kick and the grenade hold the match open until the grenade has gone off (or the wait ran out).
    PilotKick kicking_;
    bool kickBusy_ = false;
};

}  // namespace kw
