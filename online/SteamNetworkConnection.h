// A connection of the networking layer whose bytes travel as the online service's peer-to-peer packets:
// each transport send becomes one packet to `steamId` on the service channel of the same number, sent
// unreliably for the unreliable delivery kinds and reliably for every other kind.
#pragma once

#include <cstdint>

#include "platform/net/NetConnection.h"
#include "platform/steam/OnlineTypes.h"

namespace kw {

class World;

class SteamNetworkConnection : public NetConnection {
public:
    // The error the layer is given for a send the service refused.
    static constexpr int kWrongHost = 1;

    SteamNetworkConnection(World* world, OnlineId steamId) : steamId(steamId), world_(world) {}

    bool TransportSend(const uint8_t* bytes, size_t numBytes, int channelId, int& error) override;
    // Closes the service session with the peer and forgets its id.
    void CloseP2PSession();

    // The peer at the other end: a member for the host's connections, the lobby owner for a client's.
    OnlineId steamId;

private:
    World* world_;
};

}  // namespace kw
