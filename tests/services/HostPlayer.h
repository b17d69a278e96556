// Makes an object the host's own player on a test World: a server without sockets, its local client, and
// the object added as that client's player, so its networked components read as the local player's.
#pragma once

#include "platform/net/NetSystem.h"
#include "platform/net/NetworkBehaviour.h"
#include "tests/harness/TestWorld.h"

namespace kw::test {

inline bool MakeHostPlayer(TestWorld& w, GameObject* player) {
    NetSystem& net = w->System<NetSystem>();
    if (!net.server().active()) {
        net.server().Start();
        if (!net.StartLocalClient()) return false;
        w.Step();
        net.server().SetClientReady(net.server().localConnection());
        w.Step();
    }
    NetIdentity* id = player->GetComponent<NetIdentity>();
    if (!id) return false;
    if (id->assetId == 0) id->assetId = 0x5EED;  // made by the test, not from a template
    if (!net.server().AddPlayerForConnection(net.server().localConnection(), player, 0)) return false;
    w.Step(3);
    return true;
}

}  // namespace kw::test
