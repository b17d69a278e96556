// The golden match: a host toddler, a client elder and a client toddler play a fixed, scripted match in
// the match test level (keys on the chat box and the escape menu, task items collected by both roles, a
// level event, the elder's steroids, a fall, the elder's task completed). Every peer's state hash at fixed
// frames is kept in golden_match.txt beside this file, so any change of simulated behaviour shows here.
//
// A deliberate change updates the file: run the test with KW_UPDATE_GOLDEN=1 and commit the new file with
// the reason in the commit message. The hashes hold for one machine (Debug with sanitizers and Release agree).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "items/Consumable.h"
#include "items/DoorScript.h"
#include "items/Window.h"
#include "items/HauntedDollScript.h"
#include "online/PickUpItemsTask.h"
#include "online/TaskManagers.h"
#include "online/ChatManager.h"
#include "online/PlayerTaskController.h"
#include "platform/core/StateHash.h"
#include "platform/input/Input.h"
#include "platform/ui/Widgets.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

constexpr int kPeers = 3;
constexpr int kFrames = 900;
constexpr int kCheckpointEvery = 75;
const char* kGoldenFile = KW_TEST_SOURCE_DIR "/online/golden_match.txt";

using PeerHashes = std::array<uint64_t, kPeers>;

struct Checkpoint {
    int frame = 0;
    PeerHashes hashes{};
};

std::string Hex(uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

std::string NameOf(const GameObject* go) { return go ? go->name() : std::string(); }
std::string NameOf(const Component* c) { return c && c->gameObject() ? c->gameObject()->name() : std::string(); }

template <class T>
void HashTable(StateHasher& h, const RegistryTable<T>& table) {
    h.U64(table.size());
    for (const auto& e : table) {
        h.Text(e.key);
        h.Text(NameOf(e.value.get()));
    }
}

void HashSequencer(StateHasher& h, const TaskSequencer* tasks) {
    h.Bool(tasks != nullptr);
    if (!tasks) return;
    h.I64(tasks->CurrentTaskIndex);
    for (ITaskInterface* task : tasks->TaskList())
        if (auto* pickUp = dynamic_cast<PickUpItemsTask*>(task)) {
            h.I64(pickUp->amountOfItemsToCollect);
            h.I64(pickUp->currentCollectedTaskObjects);
        }
}

// The game's state that lives outside components: the match registries, and the task progress.
void HashGameState(StateHasher& h) {
    HashTable(h, GameManager::playersList());
    HashTable(h, GameManager::itemsList());
    HashTable(h, GameManager::consumablesList());
    HashTable(h, GameManager::doorList());
    HashTable(h, GameManager::windowList());
    HashTable(h, GameManager::optionalItemsList());
    HashTable(h, GameManager::taskObjects());
    HashTable(h, GameManager::hauntedDollList());
    h.I64(GameManager::totalNumberOfToddlers());
    h.I64(GameManager::totalNumberOfVorlies());
    HashSequencer(h, VorlaTaskManager::instance());
    HashSequencer(h, ToddlerTaskManager::instance());
}

// One scripted action: at `frame` (counted from the moment every player is up) on `peer`.
struct Action {
    int frame;
    int peer;
    const char* what;
    std::function<void(OnlineMatch&, int peer)> run;
};

ItemManagerScript* Local(OnlineMatch& m, int i) {
    return m.On(i, [] { return GameManager::FindLocalPlayer(); });
}

void Press(OnlineMatch& m, int i, KeyCode key) { m.world(i).System<InputSystem>().PressKey(key); }
void Release(OnlineMatch& m, int i, KeyCode key) { m.world(i).System<InputSystem>().ReleaseKey(key); }

void Collect(OnlineMatch& m, int i, const std::string& role) {
    std::string item = m.TaskObject(i, role);
    if (item.empty()) {
        ADD_FAILURE() << "peer " << i << " sees no " << role << " task object to collect";
        return;
    }
    m.On(i, [&] { Local(m, i)->PTC()->HandleTaskObject(item); });
}

// Host toddler (peer 0), client elder (1), client toddler (2). The players are released about 7 s in.
std::vector<Action> Script() {
    return {
        {380, 2, "the toddler opens the chat box", [](OnlineMatch& m, int i) { Press(m, i, KeyCode::Return); }},
        {381, 2, "", [](OnlineMatch& m, int i) { Release(m, i, KeyCode::Return); }},
        {400, 2, "the toddler types and sends a line",
         [](OnlineMatch& m, int i) {
             m.On(i, [] {
                 if (ChatManager* chat = ChatManager::instance()) chat->GetInputField()->SetText("where is it");
             });
             Press(m, i, KeyCode::Return);
         }},
        {401, 2, "", [](OnlineMatch& m, int i) { Release(m, i, KeyCode::Return); }},
        {420, 0, "the host opens the escape menu", [](OnlineMatch& m, int i) { Press(m, i, KeyCode::Escape); }},
        {421, 0, "", [](OnlineMatch& m, int i) { Release(m, i, KeyCode::Escape); }},
        {460, 0, "the host closes it", [](OnlineMatch& m, int i) { Press(m, i, KeyCode::Escape); }},
        {461, 0, "", [](OnlineMatch& m, int i) { Release(m, i, KeyCode::Escape); }},
        {480, 2, "the client toddler collects a toy", [](OnlineMatch& m, int i) { Collect(m, i, "Toddler"); }},
        {520, 1, "the elder's level event",
         [](OnlineMatch& m, int i) { m.On(i, [&] { Local(m, i)->PTC()->CallLevelSpecificFunction("Vorla"); }); }},
        {560, 0, "the host toddler collects the other toy", [](OnlineMatch& m, int i) { Collect(m, i, "Toddler"); }},
        {600, 1, "the elder takes the steroids",
         [](OnlineMatch& m, int i) { m.On(i, [&] { Local(m, i)->PTC()->ActivateRoidsOnVorlies(); }); }},
        {640, 2, "the toddler tases the elder",
         [](OnlineMatch& m, int i) {
             std::string elder = Local(m, 1)->gameObject()->name();
             m.On(i, [&] { Local(m, i)->PlayAnimationEffect("IsTased", 3.0f, elder); });
         }},
        {720, 1, "the elder collects her pills", [](OnlineMatch& m, int i) { Collect(m, i, "Vorla"); }},
        {780, 0, "the server completes the elder's task",
         [](OnlineMatch& m, int i) { m.On(i, [&] { Local(m, i)->PTC()->OnTaskCompleted("Vorla"); }); }},
    };
}

// Plays the scripted match and returns every peer's hash at each checkpoint; with `threads` the peers
// step side by side from the start of the script.
std::vector<Checkpoint> Play(uint64_t seed, const std::vector<Action>& script, int threads = 0) {
    OnlineMatch m({"0", "1", "0"}, -1, seed);
    m.level = "MatchTestLevel";
    std::vector<Checkpoint> out;
    if (!m.Run(3)) {
        ADD_FAILURE() << "the match did not bring every player up";
        return out;
    }
    m.mp.SetThreads(threads);
    size_t next = 0;
    for (int frame = 0; frame <= kFrames; ++frame) {
        for (; next < script.size() && script[next].frame == frame; ++next) script[next].run(m, script[next].peer);
        if (frame % kCheckpointEvery == 0) {
            Checkpoint c;
            c.frame = frame;
            for (int i = 0; i < kPeers; ++i) c.hashes[static_cast<size_t>(i)] = m.On(i, [&] { return StateHash(m.world(i), HashGameState); });
            out.push_back(c);
        }
        m.mp.Step();
    }
    EXPECT_EQ(next, script.size()) << "the script is not in frame order";
    return out;
}

std::string Format(const std::vector<Checkpoint>& run) {
    std::ostringstream s;
    s << "# Every peer's state hash of the scripted match of golden_test.cpp, at fixed frames.\n"
         "# Regenerate after a deliberate change of behaviour (and say why in the commit):\n"
         "#   KW_UPDATE_GOLDEN=1 <build>/tests/kw_test_online --gtest_filter=GoldenMatch.*\n"
         "# frame host client1 client2\n";
    for (const Checkpoint& c : run) {
        s << c.frame;
        for (uint64_t h : c.hashes) s << ' ' << Hex(h);
        s << '\n';
    }
    return s.str();
}

// False with `err` set when the file is missing or a line does not read.
bool ReadGolden(const std::string& path, std::vector<Checkpoint>& out, std::string& err) {
    std::ifstream in(path);
    if (!in) {
        err = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        Checkpoint c;
        s >> c.frame;
        for (uint64_t& h : c.hashes) {
            std::string hex;
            s >> hex;
            char* end = nullptr;
            h = std::strtoull(hex.c_str(), &end, 16);
            if (hex.size() != 16 || !end || *end != '\0') {
                err = path + ":" + std::to_string(number) + ": expected a frame and " + std::to_string(kPeers) +
                      " hashes of 16 hex digits";
                return false;
            }
        }
        out.push_back(c);
    }
    return true;
}

std::vector<Action> Without(std::vector<Action> script, const std::string& what) {
    // An action and the key release that follows it go together.
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i].what != what) continue;
        size_t end = i + 1;
        while (end < script.size() && std::string(script[end].what).empty()) ++end;
        script.erase(script.begin() + static_cast<std::ptrdiff_t>(i), script.begin() + static_cast<std::ptrdiff_t>(end));
        return script;
    }
    ADD_FAILURE() << "no action '" << what << "' in the script";
    return script;
}

TEST(GoldenMatch, EveryPeersStateHashAtTheCheckpointsMatchesTheGoldenFile) {
    std::vector<Checkpoint> run = Play(1, Script());
    ASSERT_FALSE(run.empty());
    const char* update = std::getenv("KW_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream out(kGoldenFile, std::ios::trunc);
        ASSERT_TRUE(out.good()) << "cannot write " << kGoldenFile;
        out << Format(run);
        ASSERT_TRUE(out.good()) << "cannot write " << kGoldenFile;
        std::printf("wrote %s\n", kGoldenFile);
        return;
    }
    std::vector<Checkpoint> golden;
    std::string err;
    ASSERT_TRUE(ReadGolden(kGoldenFile, golden, err)) << err;
    const char* howTo = "\nIf the change of behaviour is deliberate, regenerate the file with KW_UPDATE_GOLDEN=1 "
                        "kw_test_online --gtest_filter=GoldenMatch.* and commit it with the reason.";
    std::ostringstream diff;
    size_t n = std::max(run.size(), golden.size());
    for (size_t k = 0; k < n; ++k) {
        if (k >= run.size() || k >= golden.size() || run[k].frame != golden[k].frame) {
            diff << "  checkpoint " << k << ": frame " << (k < run.size() ? run[k].frame : -1) << " played, "
                 << (k < golden.size() ? golden[k].frame : -1) << " in the file\n";
            continue;
        }
        for (int i = 0; i < kPeers; ++i) {
            auto p = static_cast<size_t>(i);
            if (run[k].hashes[p] != golden[k].hashes[p])
                diff << "  frame " << run[k].frame << " peer " << i << (i == 0 ? " (host)" : " (client)") << ": "
                     << Hex(run[k].hashes[p]) << ", golden " << Hex(golden[k].hashes[p]) << "\n";
        }
    }
    EXPECT_TRUE(diff.str().empty()) << "the scripted match no longer plays as recorded in " << kGoldenFile << ":\n"
                                    << diff.str() << howTo;
}

TEST(GoldenMatch, OneSeedAndScriptGiveTheSameHashesAnotherSeedOrInputDoesNot) {
    std::vector<Checkpoint> first = Play(1, Script());
    std::vector<Checkpoint> second = Play(1, Script());
    ASSERT_EQ(first.size(), second.size());
    ASSERT_FALSE(first.empty());
    for (size_t k = 0; k < first.size(); ++k)
        EXPECT_EQ(first[k].hashes, second[k].hashes) << "frame " << first[k].frame;

    // The peers of one run differ from each other (their roles, their own players and their seeds).
    EXPECT_NE(first.back().hashes[0], first.back().hashes[1]);
    EXPECT_NE(first.back().hashes[1], first.back().hashes[2]);

    std::vector<Checkpoint> reseeded = Play(2, Script());
    ASSERT_EQ(reseeded.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k)
        for (size_t p = 0; p < kPeers; ++p)
            EXPECT_NE(first[k].hashes[p], reseeded[k].hashes[p]) << "frame " << first[k].frame << " peer " << p;

    // Without the chat line the match is the same until the keys would have been pressed, and differs on
    // every peer from then on (the line reached all of them).
    std::vector<Checkpoint> quiet = Play(1, Without(Script(), "the toddler types and sends a line"));
    ASSERT_EQ(quiet.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k)
        for (size_t p = 0; p < kPeers; ++p) {
            if (first[k].frame <= 400) EXPECT_EQ(first[k].hashes[p], quiet[k].hashes[p]) << "frame " << first[k].frame;
            else EXPECT_NE(first[k].hashes[p], quiet[k].hashes[p]) << "frame " << first[k].frame << " peer " << p;
        }
}

// Side by side on threads of their own the peers see each other's packets a frame later than in turn,
// so the match differs from the recorded one, but a run is the same every time: the hub passes each
// frame's packets on in the peers' order, whichever thread finished first.
TEST(GoldenMatch, PeersSteppedSideBySidePlayTheSameMatchEveryRun) {
    std::vector<Checkpoint> first = Play(1, Script(), kPeers);
    std::vector<Checkpoint> second = Play(1, Script(), kPeers);
    ASSERT_EQ(first.size(), second.size());
    ASSERT_FALSE(first.empty());
    for (size_t k = 0; k < first.size(); ++k)
        EXPECT_EQ(first[k].hashes, second[k].hashes) << "frame " << first[k].frame;
    std::vector<Checkpoint> inTurn = Play(1, Script());
    ASSERT_EQ(inTurn.size(), first.size());
    EXPECT_NE(inTurn.back().hashes, first.back().hashes);
    // The script still plays: the chat line reaches every peer.
    std::vector<Checkpoint> quiet = Play(1, Without(Script(), "the toddler types and sends a line"), kPeers);
    ASSERT_EQ(quiet.size(), first.size());
    for (size_t p = 0; p < kPeers; ++p) EXPECT_NE(first.back().hashes[p], quiet.back().hashes[p]) << "peer " << p;
}

}  // namespace
}  // namespace kw
