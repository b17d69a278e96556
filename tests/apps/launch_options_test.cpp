/*
 * Checks ParseLaunchOptions, which turns command-line words into a LaunchOptions value or an error
 * message. The tests go through one helper that supplies the program name and a working folder.
 * One table lists command lines that must be refused, one test checks the values of accepted
 * lines, and a last table covers what host and join runs fill in by themselves.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "LaunchOptions.h"

using namespace kw;
namespace fs = std::filesystem;

namespace {

// Everything one parse yields, so a failed check can print the parser's message along with the
// options.
struct Parsed {
    bool ok;
    LaunchOptions opt;
    std::string error;
};

// Relative paths are resolved against workDir, which is why expected paths in the tables start
// with /tmp.
Parsed Parse(std::vector<std::string> words, const std::string& workDir = "/tmp") {
    // The parser expects the program name as the first word, as in argv; the tests list only what
    // follows it.
    words.insert(words.begin(), "kettlewisp");
    Parsed p;
    p.ok = ParseLaunchOptions(words, workDir, p.opt, p.error);
    return p;
}

}  // namespace

// Each row pairs a command line with a piece of the message it must produce. For an option's
// value, "needs" is the wording when the word is missing and "wants" when the word is there but
// unacceptable. Several rows sit just past a limit: 18446744073709551616 is 2^64, one more than a
// 64-bit seed can hold, and 65536 is one above the highest port. An option's value is whatever
// word comes next, so "+connect_lobby --seconds 5" complains about "--seconds" as a lobby id.
TEST(LaunchOptions, EveryWrongWordIsRefusedWithAMessageNamingIt) {
    struct Case {
        std::vector<std::string> words;
        // Rows that repeat an error already spelled out by a neighbour give only its beginning, so
        // rewording a message's tail breaks few rows.
        const char* error;  // a fragment of the message
    } cases[] = {
        {{"--secnds", "1"}, "unknown option \"--secnds\""},
        {{"stray"}, "unknown option \"stray\""},
        {{"-seconds", "1"}, "unknown option"},
        {{"--seconds"}, "--seconds needs a number of seconds"},
        {{"--seconds", "inf"}, "--seconds wants a number of seconds above 0"},
        {{"--seconds", "nan"}, "--seconds wants"},
        {{"--seconds", "1e30"}, "--seconds wants"},
        {{"--seconds", "0"}, "--seconds wants"},
        {{"--seconds", "-1"}, "--seconds wants"},
        {{"--seconds", "5s"}, "--seconds wants"},
        {{"--seconds", ""}, "--seconds wants"},
        {{"--seconds", "0.001"}, "shorter than one frame"},
        {{"--frame-time", "1e-30"}, "--frame-time wants a frame time from 0.0001"},
        {{"--frame-time", "0"}, "--frame-time wants"},
        {{"--frame-time", "2"}, "--frame-time wants"},
        {{"--seed", "abc"}, "--seed wants a whole number"},
        {{"--seed", "-1"}, "--seed wants"},
        {{"--seed", "18446744073709551616"}, "--seed wants"},
        {{"--scene", ""}, "--scene wants a scene name"},
        {{"--assets", "no-such-folder-kw"}, "/tmp/no-such-folder-kw is not a folder"},
        {{"--store", "/"}, "--store: / is not a settings file"},
        {{"--store", "/nonexistent-dir-kw/s.json"}, "does not exist"},
        {{"--host", "--join"}, "--host and --join exclude each other"},
        {{"--hub-port", "1"}, "--hub-port needs --host, --join or --players"},
        {{"--name", "A"}, "--name needs --host, --join or --players"},
        {{"--play-seconds", "1"}, "--play-seconds needs --host, --join or --players"},
        {{"--fast"}, "--fast needs --host, --join or --players"},
        {{"--elder-wins"}, "--elder-wins needs --host, --join or --players"},
        {{"--host", "--elder-wins", "--toddlers-win"}, "--elder-wins and --toddlers-win exclude each other"},
        {{"--elder-dies"}, "--elder-dies needs --host, --join or --players"},
        {{"--kick"}, "--kick needs --host, --join or --players"},
        {{"--level", "1"}, "--level needs --host, --join or --players"},
        {{"--host", "--level"}, "--level needs a level number"},
        {{"--host", "--level", "0"}, "--level wants a level number from 1 to 5, not \"0\""},
        {{"--host", "--level", "6"}, "--level wants a level number from 1 to 5"},
        {{"--host", "--level", "two"}, "--level wants a level number from 1 to 5"},
        {{"--host", "--level", "2", "--punch"}, "--punch is played on the test level, not with --level"},
        {{"--join", "--elder-dies", "--level", "3"}, "--elder-dies is played on the test level"},
        {{"--host", "--hub-port", "65536"}, "--hub-port wants a port from 0 to 65535, not \"65536\""},
        {{"--host", "--hub-port", "x"}, "--hub-port wants a port"},
        {{"--join", "--hub-port", "0"}, "--join needs the port of the host's hub"},
        {{"--host", "--play-seconds", "-1"}, "--play-seconds wants"},
        {{"--host", "--online-hub", "127.0.0.1:1"}, "--online-hub cannot be combined with --host, --join or --players"},
        {{"+connect_lobby"}, "+connect_lobby needs a lobby id"},
        {{"+connect_lobby", "--seconds", "5"}, "+connect_lobby wants a lobby id (a decimal number above 0), not \"--seconds\""},
        {{"+connect_lobby", "abc"}, "+connect_lobby wants a lobby id"},
        {{"+connect_lobby", "0"}, "+connect_lobby wants a lobby id"},
        {{"+connect_lobby", "42"}, "+connect_lobby needs the hub that holds the lobby: --online-hub HOST:PORT"},
        {{"--join", "+connect_lobby", "42"}, "+connect_lobby cannot be combined"},
        {{"--online-hub", "localhost"}, "--online-hub wants HOST:PORT"},
        {{"--online-hub", ":31400"}, "--online-hub wants HOST:PORT"},
        {{"--online-hub", "h:0"}, "--online-hub wants HOST:PORT"},
        {{"--online-host-hub", "-3"}, "--online-host-hub wants a port"},
        {{"--online-id", "x"}, "--online-id wants a user id"},
        {{"--players"}, "--players needs a number of players"},
        {{"--players", "1"}, "--players wants a number of players from 2 to 8, not \"1\""},
        {{"--players", "9"}, "--players wants a number of players from 2 to 8"},
        {{"--players", "eight"}, "--players wants a number of players from 2 to 8"},
        {{"--host", "--players", "8"}, "--players cannot be combined with --host or --join"},
        {{"--players", "8", "--join"}, "--players cannot be combined with --host or --join"},
        {{"--players", "8", "--store", "s.json"}, "--store cannot be combined with --players"},
        {{"--players", "8", "--online-hub", "127.0.0.1:1"}, "--online-hub cannot be combined with --host, --join or --players"},
    };
    // The loop uses EXPECT checks, so one failing row does not hide the rows after it.
    for (const Case& c : cases) {
        Parsed p = Parse(c.words);
        // The row's words are joined for the failure output, since the loop alone would not show
        // which row failed.
        std::string words;
        for (const auto& w : c.words) words += w + " ";
        EXPECT_FALSE(p.ok) << words;
        // A substring search: the message may say more than the fragment, but the fragment must
        // appear in it unchanged.
        EXPECT_NE(p.error.find(c.error), std::string::npos) << words << "-> " << p.error;
    }
}

TEST(LaunchOptions, GoodCommandLinesGiveTheirValues) {
    // No words at all is a valid command line and shows the defaults.
    Parsed p = Parse({});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.opt.mode, LaunchOptions::Mode::Plain);
    EXPECT_EQ(p.opt.frames(), 600);
    EXPECT_EQ(p.opt.store, "/tmp/kettlewisp-settings.json");
    EXPECT_EQ(p.opt.assets, "");
    // With no options given, the command line holds the program name and nothing else.
    EXPECT_EQ(p.opt.commandLine, std::vector<std::string>{"kettlewisp"});

    p = Parse({"--seconds", "2.5", "--frame-time", "0.05", "--seed", "18446744073709551615", "--scene", "Menu"});
    ASSERT_TRUE(p.ok) << p.error;
    // 2.5 seconds at 0.05 seconds a frame is 50 frames, and it must be exactly 50 although 0.05
    // has no exact binary form.
    EXPECT_EQ(p.opt.frames(), 50);
    // The largest seed accepted; the refusal table has the next number up.
    EXPECT_EQ(p.opt.seed, UINT64_MAX);
    EXPECT_EQ(p.opt.scene, "Menu");

    // The largest run and the smallest frame time still count their frames exactly.
    p = Parse({"--seconds", "1e6", "--frame-time", "1e-4"});
    ASSERT_TRUE(p.ok) << p.error;
    // 1e6 seconds divided by 1e-4 is 10,000,000,000 frames, more than a 32-bit integer can hold,
    // so the count has to be 64 bits wide.
    EXPECT_EQ(p.opt.frames(), 10'000'000'000LL);

    // Relative paths are the caller's, not the program's.
    std::string here = fs::temp_directory_path().string();
    p = Parse({"--store", "sub/../mine.json", "--assets", "."}, here);
    ASSERT_TRUE(p.ok) << p.error;
    // The "sub/.." pair cancels out, leaving the file directly in the caller's folder.
    EXPECT_EQ(p.opt.store, (fs::path(here) / "mine.json").string());
    // Joining an empty name gives the expected folder a trailing separator, which path comparison
    // takes into account; "." resolves to that same form.
    EXPECT_EQ(fs::path(p.opt.assets), (fs::path(here) / "").lexically_normal());

    // The words the game reads itself stay on its command line.
    p = Parse({"--online-hub", "127.0.0.1:31400", "+connect_lobby", "1234", "--online-name", "Ann"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.opt.connectLobby, 1234u);
    // The program name plus the six words given: nothing is removed, not even the words the parser
    // has used itself.
    EXPECT_EQ(p.opt.commandLine.size(), 7u);

    // The task endings; the default keeps the host's end after --play-seconds.
    EXPECT_EQ(Parse({"--host"}).opt.ending, LaunchOptions::Ending::PlaySeconds);
    // Repeating one ending is accepted; only two different endings exclude each other.
    EXPECT_EQ(Parse({"--host", "--elder-wins", "--elder-wins"}).opt.ending, LaunchOptions::Ending::ElderWins);
    EXPECT_EQ(Parse({"--join", "--toddlers-win"}).opt.ending, LaunchOptions::Ending::ToddlersWin);

    // One process plays the whole match: frames back to back, settings in memory, no hub words added.
    p = Parse({"--players", "8", "--level", "2", "--elder-wins"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.opt.mode, LaunchOptions::Mode::Local);
    EXPECT_EQ(p.opt.players, 8);
    EXPECT_EQ(p.opt.level, 2);
    // Nothing on this command line asks for fast; --players turns it on.
    EXPECT_TRUE(p.opt.fast);
    EXPECT_EQ(p.opt.store, "");
    // No --seconds was given, so this is the default length of a run with a level.
    EXPECT_DOUBLE_EQ(p.opt.seconds, 120);
    // The program name and the five words given, which shows that no hub words were appended.
    EXPECT_EQ(p.opt.commandLine.size(), 6u);

    // Asking for help does not excuse an unknown word that follows it.
    EXPECT_TRUE(Parse({"--help", "--secnds"}).ok == false);
    EXPECT_TRUE(Parse({"--help"}).opt.help);
}

// Each row gives a command line and what the parser must fill in for it. Host and join have
// separate settings files, so two runs in one folder do not share a store. Host is given a port to
// open its hub on, join the local address with that port, and both a default name unless --name is
// present. The time is 60 seconds, or 120 with a level, and an explicit --seconds overrides
// either: "--join --level 4 --seconds 30" gives 30.
TEST(LaunchOptions, HostAndJoinGetTheirOwnStoreHubAndTime) {
    struct Case {
        std::vector<std::string> words;
        const char* store;
        // The words the parser must append after the ones given, in this order.
        std::vector<std::string> added;
        double seconds;
        // The defaults from here on let a row leave out what its options do not change.
        bool fast = false;
        bool elderDies = false;
        int level = 0;
    } cases[] = {
        {{"--host"}, "/tmp/kettlewisp-host-settings.json", {"--online-host-hub", "31400", "--online-name", "Host"}, 60},
        {{"--join"}, "/tmp/kettlewisp-join-settings.json", {"--online-hub", "127.0.0.1:31400", "--online-name", "Guest"}, 60},
        {{"--host", "--hub-port", "0", "--name", "Vi"}, "/tmp/kettlewisp-host-settings.json", {"--online-host-hub", "0", "--online-name", "Vi"}, 60},
        {{"--join", "--hub-port", "31499", "--seconds", "5", "--store", "j.json"}, "/tmp/j.json",
         {"--online-hub", "127.0.0.1:31499", "--online-name", "Guest"}, 5},
        {{"--fast", "--host"}, "/tmp/kettlewisp-host-settings.json", {"--online-host-hub", "31400", "--online-name", "Host"}, 60, true},
        {{"--join", "--elder-dies"}, "/tmp/kettlewisp-join-settings.json", {"--online-hub", "127.0.0.1:31400", "--online-name", "Guest"}, 60,
         false, true},
        {{"--host", "--level", "5"}, "/tmp/kettlewisp-host-settings.json", {"--online-host-hub", "31400", "--online-name", "Host"}, 120,
         false, false, 5},
        {{"--join", "--level", "4", "--seconds", "30"}, "/tmp/kettlewisp-join-settings.json",
         {"--online-hub", "127.0.0.1:31400", "--online-name", "Guest"}, 30, false, false, 4},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.words);
        // ASSERT ends the test here on a refused row, because the slice below relies on a command
        // line that was completely built.
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.opt.store, c.store);
        EXPECT_DOUBLE_EQ(p.opt.seconds, c.seconds);
        EXPECT_EQ(p.opt.fast, c.fast);
        EXPECT_EQ(p.opt.elderDies, c.elderDies);
        EXPECT_EQ(p.opt.level, c.level);
        // Skips the program name and the row's own words, leaving what was appended. For "--host
        // --level 5" that means skipping 1 + 3 words, so the slice starts at "--online-host-hub".
        std::vector<std::string> added(p.opt.commandLine.begin() + 1 + c.words.size(), p.opt.commandLine.end());
        EXPECT_EQ(added, c.added);
    }
}
