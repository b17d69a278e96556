/*
 * Turns a connection's sends into service packets, except those to the local user, and ends the
 * session with the peer.
 */
#include "online/SteamNetworkConnection.h"

#include "online/SteamStartup.h"
#include "platform/core/World.h"
#include "platform/steam/OnlineService.h"

namespace kw {

bool SteamNetworkConnection::TransportSend(const uint8_t* bytes, size_t numBytes, int channelId, int& error) {
    World::Scope scope(world_);
    OnlineService& steam = world_->System<OnlineService>();
    // A send to oneself never reaches the service: it arrives in this connection's receive path at once.
    if (SteamStartup::Initialized() && steamId == steam.GetUserId()) {
        TransportReceive(bytes, numBytes, channelId);
        error = 0;
        return true;
    }
    // The id indexes topology.channels below, so it is checked first: with two channels, 0 and 1
    // pass and 2 fails.
    if (channelId < 0 || channelId >= topology.channelCount()) {
        error = kWrongHost;
        return false;
    }
    SendKind kind = IsUnreliable(topology.channels[channelId]) ? SendKind::Unreliable : SendKind::Reliable;
    bool sent = SteamStartup::Initialized() &&
                steam.SendPacket(steamId, bytes, static_cast<uint32_t>(numBytes), kind, channelId);
    // An uninitialised service counts as a refused send.
    error = sent ? 0 : kWrongHost;
    return sent;
}

void SteamNetworkConnection::CloseP2PSession() {
    World::Scope scope(world_);
    if (SteamStartup::Initialized()) world_->System<OnlineService>().CloseSession(steamId);
    // Cleared last, because CloseSession needs the id.
    steamId = OnlineId();
}

}  // namespace kw
