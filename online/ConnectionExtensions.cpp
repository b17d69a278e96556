/*
 * Takes ids from a counter in the world's static state and hands each to the connection's own
 * Initialize together with the transport's topology.
 */
#include "online/ConnectionExtensions.h"

#include "online/SteamNetworkManager.h"
#include "platform/core/World.h"
#include "platform/net/NetConnection.h"

namespace kw::ConnectionExtensions {

void ForceInitialize(NetConnection* connection) {
    State& s = World::Current()->Static<State>();
    // Raised before use, so the starting -1 gives the first connection id 0.
    ++s.nextConnectionId;
    connection->Initialize("localhost", 0, s.nextConnectionId, SteamNetworkManager::hostTopology());
}

int32_t nextConnectionId() { return World::Current()->Static<State>().nextConnectionId; }

}  // namespace kw::ConnectionExtensions
