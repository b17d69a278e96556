// The cheat table's rows for the third level's script on the match test level: its commands are the
// server's own (the client owns no level script), and the level events a client relays are refused by the
// level script however its role argument reads, since every level event is raised by the server's own
// hooks. The police countdown, the event counters and the officers may not change on any peer.
#include "levels/Level3Script.h"
#include "levels/PoliceAI.h"
#include "tests/online/CheatTable.h"

namespace kw::cheat {
namespace {

std::vector<Row> Level3Rows() {
    return {
        {"Level3Script.CmdStartPoliceTimer", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"the police countdown", {}}}; }},
        {"Level3Script.CmdSpawnPolice", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"the officers", {}}}; }},
        {"Level3Script.CmdEnablePolice", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"the officers' release", {}}}; }},
        {"PlayerTaskController.CmdCallLevelSpecificFunction", [](const Names&) { return Args(std::string("Toddler")); },
         [](const Names&) -> std::vector<Forgery> {
             return {{"the toddlers' own level event, which would call the police", Args(std::string("Toddler"))},
                     {"the toddlers' own level event twice in one packet", Args(std::string("Toddler")), Target::Own, 2},
                     {"the offering's judgement of the fourth level", Args(std::string("JudgeOffering"))}};
         }},
    };
}

std::string Level3Snapshot(test::OnlineMatch&, int) {
    auto* level = dynamic_cast<Level3Script*>(LevelManager::instance());
    if (!level) return "";
    Text* countdown = level->policeTimerText.get();
    return "level 3 toddler events " + std::to_string(level->toddlerLevelSpecificIndex) + " police coming " +
           std::to_string(level->isPoliceComing) + " countdown '" + (countdown ? countdown->text : "") + "' officers " +
           std::to_string(World::Current()->FindObjectsOfType<PoliceAI>().size()) + "\n";
}

const CheatRows rows(&Level3Rows);
const CheatSnapshot snapshot(&Level3Snapshot);

}  // namespace
}  // namespace kw::cheat
