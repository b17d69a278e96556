// The hub service over UDP (ENet): lobbies, names and relayed packets between processes on one machine
// or a LAN. The kettlewisp-hub program runs one; a game process can host one itself and use it through an
// in-process link while other processes connect over the network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Log.h"
#include "platform/steam/HubLink.h"
#include "platform/steam/LocalHub.h"

namespace kw {

class HubServer {
public:
    struct Options {
        std::string bindAddress = "127.0.0.1";  // loopback unless asked for more ("0.0.0.0": every interface)
        uint16_t port = 0;  // 0: any free port (read it back with port())
        size_t maxClients = 64;
        // A client that stops answering is dropped after this long (ENet's time-out bounds).
        uint32_t timeoutMinimumMs = 2000;
        uint32_t timeoutMaximumMs = 6000;
        // A connection that has not completed the hub's hello this long after its first datagram is
        // dropped: forged or stalled handshakes never hold a slot for long.
        uint32_t handshakeTimeoutMs = 2000;
        // Slots beyond maxClients for connections still in their handshake. When every slot is taken, a
        // new connection request takes the place of the oldest handshake (one that never answered the
        // transport's reply first).
        size_t handshakeSlots = 64;
    };

    HubServer();
    ~HubServer();
    HubServer(const HubServer&) = delete;
    HubServer& operator=(const HubServer&) = delete;

    bool Start(const Options& options, std::string& error);
    bool running() const;
    uint16_t port() const;
    // Serves the network: waits up to `timeoutMs` for the first event, then handles all that are waiting.
    void Poll(int timeoutMs = 0);
    void Stop();

    // The hub itself: in-process links for the hosting game, lobby state for inspection.
    LocalHub& hub();
    Log& log();
    uint64_t droppedDatagrams() const;
    // Connections that have not completed the hub's hello yet, and those dropped before they did.
    size_t halfOpenConnections() const;
    uint64_t abandonedHandshakes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A link to a hub service. Connecting waits up to `timeoutSeconds`; null with the reason on failure.
std::unique_ptr<HubLink> ConnectToHubService(const std::string& host, uint16_t port, double timeoutSeconds,
                                             std::string& error);

}  // namespace kw
