// A client's connection to a hub: in process (LocalHub) or over UDP (the hub service). It carries the
// protocol messages of HubProtocol.h; the online service does the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/steam/HubProtocol.h"
#include "platform/steam/OnlineTypes.h"

namespace kw {

class HubLink {
public:
    virtual ~HubLink() = default;
    // Registers this client with the hub (waiting for the answer over the network, up to the link's time-out).
    virtual bool Handshake(const OnlineIdentity& wanted, OnlineIdentity& assigned, std::string& error) = 0;
    // `now` is the sender's clock in seconds (the local hub times its deliveries by it).
    virtual void Send(hub::Delivery delivery, std::vector<uint8_t> message, double now) = 0;
    // Appends the messages that have arrived by `now`.
    virtual void Poll(double now, std::vector<std::vector<uint8_t>>& out) = 0;
    // Pushes out what was sent this frame.
    virtual void Flush() {}
    // The hub went away; nothing more arrives.
    virtual bool lost() const = 0;
    virtual void Close() = 0;
};

}  // namespace kw
