// The game executable's command line: every word is either one of its options, a word the game itself
// reads (the online service's --online-* settings, "+connect_lobby <id>"), or an error. Relative paths
// are taken from the folder the game was started in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kw {

struct LaunchOptions {
    enum class Mode { Plain, Host, Join, Local };

    std::string scene;  // empty: build index 0
    double seconds = 10.0;
    double frameTime = 1.0 / 60.0;
    uint64_t seed = 1;
    std::string store;   // absolute
    std::string assets;  // absolute; empty: the built-in asset folder
    Mode mode = Mode::Plain;
    uint16_t hubPort = 31400;
    std::string name;
    double playSeconds = 3.0;
    // --fast: frames follow each other without waiting for real time (see MatchPilot::waiting).
    bool fast = false;
    // --elder-wins / --toddlers-win: that side's automatic player works through its tasks and wins.
    enum class Ending { PlaySeconds, ElderWins, ToddlersWin };
    Ending ending = Ending::PlaySeconds;
    // --elder-dies: the automatic toddler throws until the elder dies; the host plays on until then.
    bool elderDies = false;
    // --punch: the house fire knocks the elder down and the automatic toddler punches her.
    bool punch = false;
    // --kick: the elder kicks the toddler through the breakable door and the toddler throws a grenade at her.
    bool kick = false;
    // --rip: the elder takes the steroids and rips the automatic toddler in half.
    bool rip = false;
    // --level N: the match is played on online level N (1 to 5) instead of the match test level.
    int level = 0;
    // --players N (Mode::Local): the host and N-1 joiners play the match in this one process, on an
    // in-process hub, every peer stepping on a thread of its own.
    int players = 0;
    std::string onlineHub;        // --online-hub HOST:PORT as given
    bool hostsHub = false;        // --online-host-hub PORT
    std::optional<uint64_t> connectLobby;
    bool help = false;
    // What the game reads as its command line: the words given, plus the online settings of --host/--join.
    std::vector<std::string> commandLine;

    int64_t frames() const;
};

// Reads `args` (args[0] is the program). False with a message naming the word at fault.
bool ParseLaunchOptions(const std::vector<std::string>& args, const std::string& workDir, LaunchOptions& out,
                        std::string& error);

const char* LaunchUsage();

}  // namespace kw
