// The cheat table's rows for the position sync of player objects, and the players' poses in its snapshot: a
// client may move only its own player, and only to a pose that is one.
#include <cstdio>
#include <string>
#include <vector>

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "tests/online/CheatTable.h"

namespace kw::cheat {
namespace {

std::vector<Row> MoverRows() {
    return {
        {"NetworkTransform.CmdSyncTransform",
         [](const Names&) { return Args(Vector3(-4, 0, 2), Quaternion::identity()); },
         [](const Names&) -> std::vector<Forgery> {
             return {{"a position of NaN", Args(Vector3(kNaN, 0, 2), Quaternion::identity())},
                     {"an infinite position", Args(Vector3(0, kInf, 0), Quaternion::identity())},
                     {"a position at the float's edge", Args(Vector3(kHuge, 0, 0), Quaternion::identity())},
                     {"a rotation of NaN", Args(Vector3(-4, 0, 2), Quaternion(kNaN, 0, 0, 1))},
                     {"a rotation of length 0", Args(Vector3(-4, 0, 2), Quaternion(0, 0, 0, 0))},
                     {"a huge rotation", Args(Vector3(-4, 0, 2), Quaternion(0, kHuge, 0, 1))}};
         }},
    };
}

// Every player's position to the centimetre, on each peer.
std::string Poses(test::OnlineMatch&, int) {
    std::string s;
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* p = e.value.get();
        if (!p) continue;
        Vector3 at = p->transform()->position();
        char text[96];
        std::snprintf(text, sizeof text, "pose %s %.2f %.2f %.2f\n", e.key.c_str(), at.x, at.y, at.z);
        s += text;
    }
    return s;
}

const CheatRows rows(&MoverRows);
const CheatSnapshot snapshot(&Poses);

}  // namespace
}  // namespace kw::cheat
