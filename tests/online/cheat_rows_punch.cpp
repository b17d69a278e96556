// The cheat table's rows for the attacks between the roles: the toddler's punch, the elder's kick and bat
// attack and her sprint, with the state a forgery may not change (the players' balance, resistance and ragdoll
// mode, the toddler an attack holds, the toddlers' cameras).
#include <string>
#include <vector>

#include "characters/VorlaKickingScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "tests/online/CheatTable.h"

namespace kw::cheat {
namespace {

// Pairs each attack command with argument lists that a toddler's client might forge, and records
// the state those attacks act on. The row lambdas fill in player ids from `Names`, so one table
// serves whatever ids the match gave out. The snapshot walks the current World's player registry
// and writes a line for each player present, adding the parts that player's components provide.
// Both functions reach the table through the constants at the end.
std::vector<Row> PunchRows() {
    return {
        // The punch: a toddler asks for the elder's knock-out; the server checks its own toddler's reach.
        {"ToddlerPunchScript.CmdSyncKnockOutTimer", [](const Names&) { return Args(4.0f); },
         [](const Names&) -> std::vector<Forgery> {
             // The first two keep the ordinary 4 s, so only the elder's state is wrong; the others
             // vary the number alone. NaN needs its own case because every ordered comparison with
             // it is false: a check like `t > max` does not stop it.
             return {{"a punch of a standing elder", Args(4.0f)},
                     {"a punch of a standing elder twice in one packet", Args(4.0f), Target::Own, 2},
                     {"a knock-out of 1000 s", Args(1000.0f)},
                     {"a knock-out of NaN", Args(kNaN)},
                     {"an infinite knock-out", Args(kInf)},
                     {"a negative knock-out", Args(-4.0f)}};
         }},
        {"ToddlerPunchScript.CmdSetRagDollResistance", [](const Names&) { return Args(false); },
         [](const Names&) -> std::vector<Forgery> {
             // Both values are sent because one of them may match the resistance already set, and
             // would then leave no trace in the snapshot.
             return {{"the punch's resistance without a punch", Args(true)},
                     {"the resistance lowered without a punch", Args(false)}};
         }},
        {"ToddlerPunchScript.CmdSetToddlersGrabScript", [](const Names&) { return Args(false); }, None},

        // The elder's attacks: only her own client sends them, and a toddler owns no elder.
        {"VorlaKickingScript.CmdGrabToddlerWithBat", [](const Names& n) { return Args(n.elder, n.cheat); },
         [](const Names& n) -> std::vector<Forgery> {
             // Here the elder comes first and the toddler second; the swing and the camera command
             // take the toddler first. Both are player ids, so a swapped pair is easy to miss.
             return {{"the elder grabbing the cheat", Args(n.elder, n.cheat)},
                     {"a grab of the host's toddler", Args(n.elder, n.host)}};
         }},
        {"VorlaKickingScript.CmdAddSwingForce", [](const Names& n) { return Args(Vector3(0, 0, 1), n.host, n.elder); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"a swing of the host's toddler", Args(Vector3(0, 0, 1), n.host, n.elder)},
                     {"a swing of NaN", Args(Vector3(kNaN, 0, 0), n.host, n.elder)}};
         }},
        {"VorlaKickingScript.CmdAddKickingForce", [](const Names& n) { return Args(Vector3(0, 0, 1), n.host); },
         [](const Names& n) -> std::vector<Forgery> {
             // 3e38 is still finite, just under the float limit of about 3.4e38, so a finiteness
             // check accepts it, yet squaring it for a length overflows to infinity.
             return {{"a kick of the host's toddler", Args(Vector3(0, 0, 1), n.host)},
                     {"a kick of 3e38", Args(Vector3(kHuge, 0, 0), n.host)},
                     {"a kick of the host's toddler twice in one packet", Args(Vector3(0, 0, 1), n.host), Target::Own, 2}};
         }},
        {"VorlaKickingScript.CmdRotateToddlerToVorla", [](const Names& n) { return Args(n.host, n.elder); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"the host's camera taken", Args(n.host, n.elder)},
                     {"a newline in the toddler id", Args(n.newline, n.elder)}};
         }},
        {"VorlaKickingScript.CmdResetToddlersCameraControl", NoArgs,
         [](const Names&) -> std::vector<Forgery> { return {{"a release without a kick", {}}}; }},
        {"VorlaKickingScript.CmdSyncTriggerCall", [](const Names&) { return Args(std::string("KickToddler")); },
         [](const Names& n) -> std::vector<Forgery> {
             return {{"the kick's animation without a kick", Args(std::string("KickToddler"))},
                     {"an oversized trigger", Args(n.big)}};
         }},
        {"VorlaKickingScript.CmdSyncRagdollMode", [](const Names&) { return Args(true); },
         [](const Names&) -> std::vector<Forgery> {
             // As with the resistance, both values are sent so that one of them differs from the
             // current mode.
             return {{"her ragdoll held kinematic", Args(true)}, {"her ragdoll released", Args(false)}};
         }},
        {"VorlaSprintScript.CmdSetAnimatorspeed", [](const Names&) { return Args(1.0f); },
         [](const Names&) -> std::vector<Forgery> { return {{"a sprint speed from a toddler", Args(3.0f)}}; }},
    };
}

// Relies on the caller for the peer's World, since neither argument is used. Enum states are
// written as their numbers.
std::string AttackState(test::OnlineMatch&, int) {
    std::string s;
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* p = e.value.get();
        if (!p) continue;
        s += "attacks " + e.key;
        if (PuppetBalanceBehaviour* balance = p->Puppet())
            s += " balance " + std::to_string(static_cast<int>(balance->state())) + " resistance " +
                 std::to_string(balance->collisionResistance);
        if (RagdollPuppet* pm = p->PM.get()) s += " mode " + std::to_string(static_cast<int>(pm->mode()));
        // The quotes keep an empty id visible: no held toddler reads as holds ''.
        if (auto* kick = p->GetComponent<VorlaKickingScript>())
            s += " holds '" + kick->toddlerToResetID + "' grabbing " + std::to_string(kick->IsHoldingToddler());
        // The two flags are written without a space, `enabled` first: " orbit 10" is an enabled
        // camera with `rotateAlways` off.
        if (Camera* cam = p->cam.get())
            if (auto* orbit = cam->gameObject()->GetComponent<OrbitCameraController>())
                s += " orbit " + std::to_string(orbit->enabled()) + std::to_string(orbit->rotateAlways);
        // Ends the line even when the optional parts were skipped, so players' states never run
        // together.
        s += "\n";
    }
    return s;
}

// Nothing else here uses these constants: constructing them is what hands the functions over. The
// unnamed namespace lets other row files use the same names.
const CheatRows rows(&PunchRows);
const CheatSnapshot snapshot(&AttackState);

}  // namespace
}  // namespace kw::cheat
