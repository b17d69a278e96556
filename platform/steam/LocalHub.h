// The in-process hub: Worlds of one process meet here. Deliveries from the hub to a client take the set
// latency; unreliable packets can be lost or delayed past later ones, drawn from the hub's own seeded
// random source, so a run is the same for the same seed and the same order of calls. Control messages and
// reliable packets always arrive, in order; a lost one is sent again, so it and everything ordered behind
// it arrive later. The hub service reuses it for its UDP clients (external sessions) and for the client of
// a game process that hosts it.
// Worlds that step side by side on threads of their own meet here in rounds: between BeginRound and
// EndRound each link only keeps what its World sends (and polls what had arrived before the round), and
// EndRound hands the kept messages to the hub session by session, in the order the links were made, so a
// run stays the same whichever thread finished first. Every call of a link is safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Log.h"
#include "platform/steam/HubCore.h"
#include "platform/steam/HubLink.h"

namespace kw {

struct NetConditions {
    double latency = 0;       // seconds from the hub to a client
    // Share of sends lost on the way: an unreliable packet is gone; a control message or reliable packet
    // is sent again after a retransmission interval, as often as it is lost again.
    double lossRate = 0;
    double reorderRate = 0;   // share of unreliable packets held back
    double reorderDelay = 0.05;  // at most this much extra delay for a held-back packet
    // The wait before a lost ordered message is sent again; never less than a round trip (twice the
    // latency), since the sender learns of the loss only by the missing acknowledgement.
    double retransmitInterval = 0.1;
};

// A peer-to-peer packet as it reached the hub (recorded on request).
struct PacketRecord {
    double time = 0;
    OnlineId from;
    OnlineId to;
    int channel = 0;
    SendKind kind = SendKind::Reliable;
    std::vector<uint8_t> bytes;
};

class LocalHub {
public:
    explicit LocalHub(uint64_t seed = 1);
    ~LocalHub();
    LocalHub(const LocalHub&) = delete;
    LocalHub& operator=(const LocalHub&) = delete;

    // A link for one client; it may outlive the hub (it then reads as lost).
    std::unique_ptr<HubLink> Connect();

    // Opens a round (see above); EndRound passes on what the links sent in it. Called between the rounds'
    // steps, from one thread.
    void BeginRound();
    void EndRound();

    void SetConditions(const NetConditions& c);
    const NetConditions& conditions() const;

    // Cuts a user's link as if the process vanished: its lobbies see it disconnect.
    void Sever(OnlineId user);
    // The platform UI stand-in: `user` is asked to join `lobby` (an invitation accepted).
    void RequestJoin(OnlineId user, OnlineId lobby, OnlineId friendId);

    void SetRecording(bool on);
    const std::vector<PacketRecord>& recorded() const;
    uint64_t unreliableLost() const;
    // Control messages and reliable packets that were lost at least once and arrived late.
    uint64_t reliableDelayed() const;

    // Sessions whose messages leave through a transport of the caller (the hub service).
    hub::SessionId OpenExternal(std::function<void(hub::Delivery, std::vector<uint8_t>)> deliver);
    void ReceiveExternal(hub::SessionId session, const uint8_t* data, size_t size);
    void CloseExternal(hub::SessionId session);

    hub::HubCore& core();
    Log& log();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace kw
