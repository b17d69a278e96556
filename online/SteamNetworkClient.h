// The networking layer's client of a peer that is not the host: its one connection leads to the lobby
// owner over the online service's packets.
#pragma once

#include <memory>

#include "online/SteamNetworkConnection.h"
#include "platform/net/NetSystem.h"

namespace kw {

class SteamNetworkClient : public NetClient {
public:
    explicit SteamNetworkClient(std::shared_ptr<SteamNetworkConnection> connection) : pending_(std::move(connection)) {}

    // The client's connection when it is a transport connection.
    SteamNetworkConnection* steamConnection() const;
    // Connects over the transport connection: the client counts as connected at once and its connect
    // event runs.
    void Connect();
    // Closes the session with the host and drops the connection; nothing tells the host.
    void Disconnect() override;

    bool connected = false;  // the client's own connection state

private:
    std::shared_ptr<SteamNetworkConnection> pending_;
};

}  // namespace kw
