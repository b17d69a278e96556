// The cheat table's rows for the elder's two toddler grabs: the level-3 grab-and-dismember and the steroid
// grab. Only the elder's own client may send them, so a toddler's forgeries of either are refused, whoever
// they name; the state they may not change is the grab's pair, its hold and the tears done.
#include <string>
#include <vector>

#include "characters/GrabToddlerScript.h"
#include "characters/SteroidGrabScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "tests/online/CheatTable.h"

namespace kw::cheat {
namespace {

// The same five commands on both grabs, with the same arguments.
std::vector<Row> GrabRows(const std::string& cls) {
    return {
        {cls + ".CmdGrabToddler", [](const Names& n) { return Args(Vector3(0, 0, 1), n.elder, n.host); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"a hold of the host's toddler", Args(Vector3(0, 0, 1), n.elder, n.host)},
                     {"a hold of the cheat by itself", Args(Vector3(0, 0, 1), n.cheat, n.cheat)},
                     {"a hold twice in one packet", Args(Vector3(0, 0, 1), n.elder, n.host), Target::Own, 2},
                     {"a hold of NaN", Args(Vector3(kNaN, 0, 0), n.elder, n.host)},
                     {"a player who left", Args(Vector3(0, 0, 1), n.elder, std::string("Player 999"))},
                     {"a newline in the toddler id", Args(Vector3(0, 0, 1), n.elder, n.newline)}};
         }},
        {cls + ".CmdRotateToddlerToVorla", [](const Names& n) { return Args(n.elder, n.host); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"the host's camera taken", Args(n.elder, n.host)},
                     {"an oversized toddler id", Args(n.elder, n.big)}};
         }},
        {cls + ".CmdResetToddlersCameraControl", [](const Names& n) { return Args(n.elder, n.host); },
         [](const Names& n) -> std::vector<Forgery> { return {{"a release without a grab", Args(n.elder, n.host)}}; }},
        {cls + ".CmdSyncTriggerCall", [](const Names& n) { return Args(n.elder); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"the grab's animation without a grab", Args(n.elder)}, {"on the host's toddler", Args(n.host)}};
         }},
        {cls + ".CmdSyncRagdollMode", [](const Names& n) { return Args(true, n.elder); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"her ragdoll held kinematic", Args(true, n.elder)},
                     {"the host's ragdoll held kinematic", Args(true, n.host)}};
         }},
    };
}

std::vector<Row> PowerRows() {
    std::vector<Row> rows = GrabRows("GrabToddlerScript");
    for (Row& row : GrabRows("SteroidGrabScript")) rows.push_back(std::move(row));
    return rows;
}

std::string GrabState(test::OnlineMatch&, int) {
    std::string s;
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* p = e.value.get();
        if (!p) continue;
        if (auto* grab = p->GetComponent<GrabToddlerScript>())
            s += "grab " + e.key + " pair '" + grab->vorlaToResetID + "' '" + grab->toddlerToResetID + "' holding " +
                 std::to_string(grab->Holding()) + " tears " + std::to_string(grab->grabAmount) + "\n";
        if (auto* roids = p->GetComponent<SteroidGrabScript>())
            s += "steroid grab " + e.key + " pair '" + roids->vorlaToResetID + "' '" + roids->toddlerToResetID +
                 "' holding " + std::to_string(roids->Holding()) + "\n";
    }
    return s;
}

const CheatRows rows(&PowerRows);
const CheatSnapshot snapshot(&GrabState);

}  // namespace
}  // namespace kw::cheat
