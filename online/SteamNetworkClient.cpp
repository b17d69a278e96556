/*
 * Hands a prepared connection to the networking layer in Connect and closes its session in
 * Disconnect.
 */
#include "online/SteamNetworkClient.h"

#include "online/ConnectionExtensions.h"

namespace kw {

SteamNetworkConnection* SteamNetworkClient::steamConnection() const {
    return dynamic_cast<SteamNetworkConnection*>(connection());
}

void SteamNetworkClient::Connect() {
    connected = true;
    // Runs before the move, which leaves pending_ empty.
    ConnectionExtensions::ForceInitialize(pending_.get());
    std::shared_ptr<SteamNetworkConnection> conn = std::move(pending_);
    ConnectWith(conn);
}

void SteamNetworkClient::Disconnect() {
    connected = false;
    NetConnection* conn = connection();
    if (!conn || !conn->isConnected) return;
    // The callback comes first, while the session is still open.
    if (onDisconnect) onDisconnect(conn);
    if (SteamNetworkConnection* steam = steamConnection()) steam->CloseP2PSession();
    conn->hostId = -1;
    NetClient::Disconnect();
}

}  // namespace kw
