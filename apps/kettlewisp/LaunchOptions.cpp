/*
 * Turns the words given to the executable into a LaunchOptions, or stops with a message at the
 * first word or combination it cannot accept. One pass checks each word and stores its value.
 * Options that exclude each other are caught on the way, while the rules that depend on the final
 * mode wait until all words are read, so the order on the command line does not matter. Last come
 * the defaults that follow from the mode: run length, settings file and, for a host or joiner, the
 * online words appended to the command line the game reads.
 */
#include "LaunchOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/prefs/PlayerPrefs.h"

namespace kw {

namespace {

// Past this a run would not end in any sensible time, and the frame count stays far inside 64 bits.
constexpr double kMaxSeconds = 1e6;
// Both ends are allowed. Together with kMaxSeconds the lower one caps a run at 1e6 / 1e-4 = 1e10
// frames.
constexpr double kMinFrameTime = 1e-4;
constexpr double kMaxFrameTime = 1.0;
// The online levels, at build indices 1 to 5.
constexpr uint64_t kLevels = 5;

// The whole text must be a number: strtod stops at the first character it cannot use, so "10s"
// leaves end on the "s" and fails. An overflow such as 1e999 becomes infinity, which isfinite
// refuses along with "inf" and "nan". The result is written to out even on failure.
bool ParseNumber(const std::string& text, double& out) {
    // Without this an empty text would pass as 0, because strtod then leaves end on the
    // terminator.
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
}

// from_chars takes no sign, leading blank or 0x prefix, and it reports a value past 64 bits
// instead of wrapping it. The pointer check refuses trailing text such as "80a". The maximum is
// inclusive, and a value above it is still left in out.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& out) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size() && out <= max;
}

// Cuts the word at 80 bytes so that a very long argument cannot swamp the message.
std::string Quote(const std::string& word) { return "\"" + word.substr(0, 80) + "\""; }

// Works on the text of the path alone, so the file need not exist and symbolic links are not
// resolved: "../a.json" with workDir "/home/g" gives "/home/a.json".
std::string Absolute(const std::string& path, const std::string& workDir) {
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(workDir) / p;
    return p.lexically_normal().string();
}

}  // namespace

// Rounds to the nearest frame, since the division is rarely exact in binary: 10 s at 1/60 s gives
// 600. A run of 0.01 s is 0.6 of a frame and becomes 1, while 0.005 s is 0.3 and becomes 0, which
// ParseLaunchOptions refuses.
int64_t LaunchOptions::frames() const { return static_cast<int64_t>(std::llround(seconds / frameTime)); }

// The ranges and defaults in this text are typed by hand. A change to the constants above, to the
// initial values in LaunchOptions or to the mode defaults below has to be repeated here.
const char* LaunchUsage() {
    return "usage: kettlewisp [--scene NAME] [--seconds S] [--frame-time F] [--seed N] [--store FILE]\n"
           "                  [--assets DIR] [--online-hub HOST:PORT [+connect_lobby ID]]\n"
           "                  [--host | --join | --players N] [--hub-port P] [--name NAME] [--play-seconds S] [--fast]\n"
           "                  [--elder-wins | --toddlers-win | --elder-dies | --punch | --kick | --rip] [--level N]\n"
           "  --seconds      game time to run, above 0 (default 10; 60 with --host or --join, 120 with --level)\n"
           "  --frame-time   fixed frame time from 0.0001 to 1 s (default 1/60)\n"
           "  --store        the settings file (default kettlewisp-settings.json here, or\n"
           "                 kettlewisp-host-settings.json / kettlewisp-join-settings.json)\n"
           "  --host  opens a lobby through a hub service it runs on 127.0.0.1:P (default 31400; 0 picks a\n"
           "          free port and prints it) and plays one match as the elder, ending it after\n"
           "          --play-seconds (default 3)\n"
           "  --join  finds and joins that lobby through the hub on 127.0.0.1:P, trying again until the\n"
           "          hub answers, and plays the match as a toddler\n"
           "  Both run in real time, stop when the match is over (exit 0) or after --seconds (exit 3).\n"
           "  --players N  plays the whole match in this one process: the host (the elder) and N-1 toddlers\n"
           "          (N from 2 to 8) on an in-process hub, every peer on a thread of its own, frames back to\n"
           "          back; the peers' logs are printed frame by frame in their order, and the host's last\n"
           "          lines say how much faster than real time the match ran; settings stay in memory\n"
           "  --fast  with --host or --join: frames run back to back instead of in real time; while the\n"
           "          match waits on the other process, each frame waits a moment for its packets first\n"
           "  --elder-wins, --toddlers-win  with --host or --join (give both sides the same): that side's\n"
           "          automatic player works through its task list and the match ends with its win\n"
           "  --elder-dies  with --host or --join: the toddler throws until the elder dies, and the host\n"
           "          ends the match only after that\n"
           "  --punch  with --host or --join: the house fire knocks the elder down and the toddler punches her\n"
           "  --kick  with --host or --join: the elder kicks the toddler through the breakable door, and the\n"
           "          toddler throws a grenade at her\n"
           "  --rip  with --host or --join: the elder takes the steroids and rips the toddler in half\n"
           "  --level N  with --host or --join (give both sides the same): the match is played on online level N\n"
           "          (1 to 5) instead of the test level; the players work through the elder's tasks unless\n"
           "          --toddlers-win is given, and the match ends with that side's win\n"
           "  +connect_lobby ID joins that lobby through the hub named by --online-hub.\n";
}

bool ParseLaunchOptions(const std::vector<std::string>& args, const std::string& workDir, LaunchOptions& out,
                        std::string& error) {
    // Starts from the defaults so that nothing survives from an earlier use of the struct. When
    // the parse fails, out stays partly filled and only the error counts.
    out = LaunchOptions();
    out.commandLine = args;
    // The default run length and settings file depend on the mode, which may come later on the
    // line. These flags tell a value the user gave from an untouched default, even when both are
    // equal.
    bool secondsGiven = false, storeGiven = false;
    std::vector<std::string> pilotOnly;  // options that mean something only with --host or --join
    std::vector<std::string> onlineWords;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        // Steps i onto the next word, so the loop does not read it as an option. Whatever follows
        // is taken as the value, even if it starts with dashes: "--name --fast" sets the name to
        // "--fast".
        auto take = [&](const char* wants) {
            if (i + 1 >= args.size()) {
                error = a + " needs " + wants;
                return false;
            }
            value = args[++i];
            return true;
        };
        // Returns false in every case, so a branch can set the message and leave in one statement.
        // It quotes the value, so take has to run first.
        auto bad = [&](const std::string& wants) {
            error = a + " wants " + wants + ", not " + Quote(value);
            return false;
        };
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--scene") {
            if (!take("a scene name")) return false;
            if (value.empty()) return bad("a scene name");
            out.scene = value;
        } else if (a == "--seconds" || a == "--play-seconds") {
            if (!take("a number of seconds")) return false;
            double s = 0;
            bool play = a == "--play-seconds";
            // A play time of 0 is allowed and lets the host end the match as soon as nothing else
            // holds it open; a run time of 0 would have no frames.
            if (!ParseNumber(value, s) || s > kMaxSeconds || (play ? s < 0 : s <= 0))
                return bad(std::string("a number of seconds ") + (play ? "from 0" : "above 0") + " to 1000000");
            (play ? out.playSeconds : out.seconds) = s;
            // Only the play time belongs to the match modes; --seconds is valid in a plain run
            // too.
            if (play) pilotOnly.push_back(a);
            else secondsGiven = true;
        } else if (a == "--frame-time") {
            if (!take("a frame time in seconds")) return false;
            if (!ParseNumber(value, out.frameTime) || out.frameTime < kMinFrameTime || out.frameTime > kMaxFrameTime)
                return bad("a frame time from 0.0001 to 1 s");
        } else if (a == "--seed") {
            if (!take("a number")) return false;
            if (!ParseUnsigned(value, UINT64_MAX, out.seed)) return bad("a whole number from 0 to 18446744073709551615");
        } else if (a == "--store") {
            if (!take("a file name")) return false;
            // An empty value has to stop here, because Absolute would turn it into the working
            // folder itself.
            if (value.empty()) return bad("a file name");
            out.store = Absolute(value, workDir);
            storeGiven = true;
        } else if (a == "--assets") {
            if (!take("a folder")) return false;
            if (value.empty()) return bad("a folder");
            out.assets = Absolute(value, workDir);
            // With an error code the check returns false for a path it cannot examine instead of
            // throwing.
            std::error_code ec;
            if (!std::filesystem::is_directory(out.assets, ec)) {
                error = "--assets: " + out.assets + " is not a folder";
                return false;
            }
        } else if (a == "--host" || a == "--join") {
            LaunchOptions::Mode m = a == "--host" ? LaunchOptions::Mode::Host : LaunchOptions::Mode::Join;
            // The --players branch makes the same test from its side, so either order of the two
            // words gives this message. Repeating --host or --join alone is accepted.
            if (out.mode == LaunchOptions::Mode::Local) {
                error = "--players cannot be combined with --host or --join";
                return false;
            }
            if (out.mode != LaunchOptions::Mode::Plain && out.mode != m) {
                error = "--host and --join exclude each other";
                return false;
            }
            out.mode = m;
        } else if (a == "--players") {
            if (!take("a number of players")) return false;
            uint64_t players = 0;
            if (!ParseUnsigned(value, 8, players) || players < 2) return bad("a number of players from 2 to 8");
            if (out.mode != LaunchOptions::Mode::Plain && out.mode != LaunchOptions::Mode::Local) {
                error = "--players cannot be combined with --host or --join";
                return false;
            }
            out.mode = LaunchOptions::Mode::Local;
            out.players = static_cast<int>(players);
        } else if (a == "--fast") {
            out.fast = true;
            pilotOnly.push_back(a);
        } else if (a == "--elder-wins" || a == "--toddlers-win") {
            LaunchOptions::Ending e =
                a == "--elder-wins" ? LaunchOptions::Ending::ElderWins : LaunchOptions::Ending::ToddlersWin;
            // PlaySeconds doubles as "no ending chosen yet", so giving the same ending twice
            // passes and only the opposite one is refused.
            if (out.ending != LaunchOptions::Ending::PlaySeconds && out.ending != e) {
                error = "--elder-wins and --toddlers-win exclude each other";
                return false;
            }
            out.ending = e;
            pilotOnly.push_back(a);
        } else if (a == "--elder-dies") {
            out.elderDies = true;
            pilotOnly.push_back(a);
        } else if (a == "--punch") {
            out.punch = true;
            pilotOnly.push_back(a);
        } else if (a == "--kick") {
            out.kick = true;
            pilotOnly.push_back(a);
        } else if (a == "--rip") {
            out.rip = true;
            pilotOnly.push_back(a);
        } else if (a == "--level") {
            if (!take("a level number")) return false;
            uint64_t level = 0;
            // Zero is refused because a level of 0 in LaunchOptions stands for the test level.
            if (!ParseUnsigned(value, kLevels, level) || level == 0) return bad("a level number from 1 to 5");
            out.level = static_cast<int>(level);
            pilotOnly.push_back(a);
        } else if (a == "--hub-port") {
            if (!take("a port")) return false;
            uint64_t port = 0;
            if (!ParseUnsigned(value, 65535, port)) return bad("a port from 0 to 65535");
            out.hubPort = static_cast<uint16_t>(port);
            pilotOnly.push_back(a);
        } else if (a == "--name") {
            if (!take("a player name")) return false;
            if (value.empty()) return bad("a player name");
            out.name = value;
            pilotOnly.push_back(a);
        } else if (a == "+connect_lobby") {
            if (!take("a lobby id")) return false;
            uint64_t id = 0;
            if (!ParseUnsigned(value, UINT64_MAX, id) || id == 0) return bad("a lobby id (a decimal number above 0)");
            out.connectLobby = id;
        } else if (a == "--online-hub") {
            if (!take("HOST:PORT")) return false;
            // Splits at the last colon, so a host that contains colons itself keeps them. A colon
            // in first place would mean an empty host. Port 0 is refused here because this names a
            // hub to connect to, not one to open.
            size_t colon = value.rfind(':');
            uint64_t port = 0;
            if (colon == std::string::npos || colon == 0 || !ParseUnsigned(value.substr(colon + 1), 65535, port) ||
                port == 0)
                return bad("HOST:PORT");
            out.onlineHub = value;
            onlineWords.push_back(a);
        } else if (a == "--online-host-hub") {
            if (!take("a port")) return false;
            // The port is only checked here. The game reads it from commandLine, which holds the
            // words as given; LaunchOptions records just that a hub is hosted. The id and name
            // words below are treated the same way.
            uint64_t port = 0;
            if (!ParseUnsigned(value, 65535, port)) return bad("a port from 0 to 65535");
            out.hostsHub = true;
            onlineWords.push_back(a);
        } else if (a == "--online-id") {
            if (!take("a user id")) return false;
            uint64_t id = 0;
            if (!ParseUnsigned(value, UINT64_MAX, id)) return bad("a user id (a decimal number)");
            onlineWords.push_back(a);
        } else if (a == "--online-name") {
            if (!take("a player name")) return false;
            if (value.empty()) return bad("a player name");
            onlineWords.push_back(a);
        } else {
            error = "unknown option " + Quote(a) + " (--help lists the options)";
            return false;
        }
    }
    // Help skips the rules on combinations and the derived defaults, but a bad word anywhere on
    // the line has already been refused by the loop.
    if (out.help) return true;

    // True for Host, Join and Local, the modes in which automatic players play the match.
    bool pilot = out.mode != LaunchOptions::Mode::Plain;
    // Tested after the loop so that "--fast --host" works as well as "--host --fast". The message
    // names the first such option given.
    if (!pilot && !pilotOnly.empty()) {
        error = pilotOnly.front() + " needs --host, --join or --players";
        return false;
    }
    // For --host and --join the online words are appended further down, so words from the user
    // would give the game two sets of them.
    if (pilot && !onlineWords.empty()) {
        error = onlineWords.front() + " cannot be combined with --host, --join or --players, which set up the hub themselves";
        return false;
    }
    if (pilot && out.connectLobby) {
        error = "+connect_lobby cannot be combined with --host, --join or --players";
        return false;
    }
    // A lobby id means something only on a hub, either the one named by --online-hub or one this
    // process hosts.
    if (out.connectLobby && out.onlineHub.empty() && !out.hostsHub) {
        error = "+connect_lobby needs the hub that holds the lobby: --online-hub HOST:PORT";
        return false;
    }
    // With port 0 the host picks a free port, which a joiner cannot know in advance.
    if (out.mode == LaunchOptions::Mode::Join && out.hubPort == 0) {
        error = "--join needs the port of the host's hub: --hub-port 0 only suits --host";
        return false;
    }
    // The throws, the punch, the kick and the rip are played among the test level's own items.
    if (out.level > 0 && (out.elderDies || out.punch || out.kick || out.rip)) {
        // Names the first option set in this fixed order, not the first one on the command line.
        const char* option = out.elderDies ? "--elder-dies" : out.punch ? "--punch" : out.kick ? "--kick" : "--rip";
        error = std::string(option) + " is played on the test level, not with --level";
        return false;
    }
    // A real level's match takes longer: the fourth ends only when its demon has hunted the toddlers down.
    if (pilot && !secondsGiven) out.seconds = out.level > 0 ? 120.0 : 60.0;
    // Has to follow the mode's default for the run length, since frames() is computed from the
    // final seconds and frame time.
    if (out.frames() < 1) {
        error = "--seconds " + std::to_string(out.seconds) + " is shorter than one frame";
        return false;
    }
    // Host and joiner get different default files, so both can run from one folder without sharing
    // settings.
    if (!storeGiven && out.mode != LaunchOptions::Mode::Local) {
        const char* file = out.mode == LaunchOptions::Mode::Host   ? "kettlewisp-host-settings.json"
                           : out.mode == LaunchOptions::Mode::Join ? "kettlewisp-join-settings.json"
                                                                   : "kettlewisp-settings.json";
        out.store = Absolute(file, workDir);
    }
    // An empty store passes untested; at this point that is a --players run without --store.
    if (std::string why; !out.store.empty() && !PrefsStore::CheckPath(out.store, why)) {
        error = (storeGiven ? "--store: " : "the default settings file: ") + why;
        return false;
    }

    // The peers of one process share no settings file: each keeps its own in memory.
    if (out.mode == LaunchOptions::Mode::Local) {
        if (storeGiven) {
            error = "--store cannot be combined with --players: its peers keep their settings in memory";
            return false;
        }
        // The empty path marks settings kept in memory. Setting fast here means --players has the
        // same effect with or without --fast.
        out.store.clear();
        out.fast = true;
    }
    if (pilot && out.mode != LaunchOptions::Mode::Local) {
        bool host = out.mode == LaunchOptions::Mode::Host;
        std::string port = std::to_string(out.hubPort);
        if (host) out.commandLine.insert(out.commandLine.end(), {"--online-host-hub", port});
        else out.commandLine.insert(out.commandLine.end(), {"--online-hub", "127.0.0.1:" + port});
        out.commandLine.insert(out.commandLine.end(),
                               {"--online-name", out.name.empty() ? (host ? "Host" : "Guest") : out.name});
    }
    return true;
}

}  // namespace kw
