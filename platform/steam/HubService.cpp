/*
 * Carries the hub's messages over UDP with ENet, for both ends of a connection. On the server,
 * Poll turns ENet's connect, receive and disconnect events into sessions of a LocalHub, and the
 * hub answers through a callback bound to the peer. Connections without a completed hello are
 * bounded twice: by age on each poll, and by eviction when a connection request finds the slots
 * full. The client first connects, then wraps host and peer in a link whose Handshake must succeed
 * before packets are exchanged as a user. No thread is started here, so traffic moves only while
 * one of these calls runs.
 */
#include "platform/steam/HubService.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace kw {

using hub::Delivery;

namespace {

// Each kind except Unreliable is sent reliably. The fragment flag matters for unreliable packets
// larger than the MTU: without it ENet would split them into reliable fragments, and they would be
// sent again after a loss.
uint32_t FlagsFor(Delivery d) {
    if (d == Delivery::Unreliable) return ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    return ENET_PACKET_FLAG_RELIABLE;
}

bool SendOn(ENetPeer* peer, Delivery d, const std::vector<uint8_t>& bytes) {
    // ENet copies the bytes here, as no flag tells it otherwise, so the caller's vector may go as
    // soon as this returns.
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), FlagsFor(d));
    if (!p) return false;
    // The delivery kind doubles as the channel number, which is why hosts and connections are
    // opened with DeliveryKinds channels. ENet owns the packet once it is queued; after a failed
    // send it is still ours to destroy.
    if (enet_peer_send(peer, static_cast<enet_uint8>(d), p) != 0) {
        enet_packet_destroy(p);
        return false;
    }
    return true;
}

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point t) {
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// The connection id of a datagram that ENet would take as a new connection request, or false. Such a
// datagram names no peer yet and carries a connect command of full size with a channel count ENet accepts.
bool ConnectRequestIn(const uint8_t* data, size_t size, enet_uint32& connectId) {
    if (size < 2) return false;
    enet_uint16 peerId;
    // Copied rather than cast, since the buffer promises no alignment for wider types.
    std::memcpy(&peerId, data, 2);
    peerId = ENET_NET_TO_HOST_16(peerId);
    enet_uint16 flags = peerId & ENET_PROTOCOL_HEADER_FLAG_MASK;
    // Flags and session bits share these 16 bits with the peer id. For example 0x8FFF has the
    // sent-time flag set and leaves 0x0FFF, the id that means "no peer assigned yet".
    peerId &= static_cast<enet_uint16>(~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK));
    // Compressed datagrams are dropped by a host without a compressor.
    if (peerId != ENET_PROTOCOL_MAXIMUM_PEER_ID || (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)) return false;
    // The sent time is an optional part of the header, so the first command starts after 4 bytes
    // with the flag and after 2 without it.
    size_t header = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : 2;
    ENetProtocolConnect connect;
    if (size < header + sizeof connect) return false;
    std::memcpy(&connect, data + header, sizeof connect);
    if ((connect.header.command & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return false;
    enet_uint32 channels = ENET_NET_TO_HOST_32(connect.channelCount);
    if (channels < ENET_PROTOCOL_MINIMUM_CHANNEL_COUNT || channels > ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT) return false;
    // Left in network byte order, unlike the channel count, because ENet stores the id in its peer
    // the same way and the two are compared directly.
    connectId = connect.connectID;
    return true;
}

}  // namespace

struct HubServer::Impl {
    // When a slot's connection was first seen, to time its handshake.
    struct Slot {
        bool tracked = false;
        // Tells a new connection in a reused slot from the one timed before, when the slot was
        // never seen free in between.
        enet_uint32 connectId = 0;
        // In ENet's millisecond clock, which wraps at 32 bits, so only differences between two
        // times have a meaning.
        enet_uint32 since = 0;
    };
    // What the hub passes to ENet as its event: the datagram hook finds the server through it, since
    // ENet's hook carries no context of its own.
    struct ServiceEvent {
        // Must stay the first member: Intercept gets a pointer to this event and casts it back to
        // the whole ServiceEvent.
        ENetEvent event;
        Impl* impl;
    };

    LocalHub hub;
    // Null while the server is stopped; running(), Poll and Stop go by it.
    ENetHost* host = nullptr;
    Options options;
    uint16_t port = 0;
    // Both counters run over the life of the server: neither Start nor Stop resets them.
    uint64_t dropped = 0;
    uint64_t abandoned = 0;
    // An entry lasts from the connect event until the disconnect event, Abandon or Stop. The keys
    // point into the host's own peer array, so they must not outlive the host.
    std::unordered_map<ENetPeer*, hub::SessionId> peers;
    std::vector<Slot> slots;  // by index in the host's peers

    static bool InTransportHandshake(const ENetPeer& p) {
        return p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || p.state == ENET_PEER_STATE_CONNECTION_PENDING ||
               p.state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
    }

    // Not yet through the hub's hello: still in ENet's handshake, or connected without a registered user.
    bool HalfOpen(ENetPeer& p) {
        if (InTransportHandshake(p)) return true;
        // A peer that is already disconnecting is not half-open; it leaves by itself and must not
        // be abandoned a second time.
        if (p.state != ENET_PEER_STATE_CONNECTED) return false;
        auto it = peers.find(&p);
        return it == peers.end() || !hub.core().UserOf(it->second).IsValid();
    }

    // Keeps `slots` in step with ENet's peers. A connection already tracked keeps its first time,
    // so calling this often does not make it look younger. If a slot was seen at 1000 with one
    // connection id and holds another at 1500, its time starts again at 1500.
    void Track(enet_uint32 now) {
        for (size_t i = 0; i < host->peerCount; ++i) {
            ENetPeer& p = host->peers[i];
            Slot& slot = slots[i];
            if (p.state == ENET_PEER_STATE_DISCONNECTED || p.state == ENET_PEER_STATE_ZOMBIE) {
                slot.tracked = false;
            } else if (!slot.tracked || slot.connectId != p.connectID) {
                slot = Slot{true, p.connectID, now};
            }
        }
    }

    // Drops a connection that has not completed its handshake. Inside ENet's receive pass the peer is only
    // reset; otherwise a connected one is told.
    void Abandon(ENetPeer& p, const char* why, bool tell) {
        // Neither way of dropping the peer below raises a disconnect event, so the map entry and
        // the hub's session have to be removed here.
        auto it = peers.find(&p);
        if (it != peers.end()) {
            hub::SessionId s = it->second;
            peers.erase(it);
            hub.CloseExternal(s);
        }
        if (tell && p.state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect_now(&p, 0);
        else enet_peer_reset(&p);
        // The peer's offset in the host's array is its slot index. Clearing the mark makes the
        // slot's next connection start with a fresh time.
        slots[static_cast<size_t>(&p - host->peers)].tracked = false;
        ++abandoned;
        if (ShouldLogDrop(abandoned))
            hub.log().Warning(std::string("hub: dropped a half-open connection (") + why + ", " +
                              std::to_string(abandoned) + ")");
    }

    // Before ENet reads a connection request: when no slot is free, the oldest handshake that never
    // answered ENet's reply gives way (forged requests never do), else the oldest connection without a
    // hello. A repeated request of a connection already in a slot changes nothing.
    void BeforeDatagram() {
        enet_uint32 connectId = 0;
        if (!ConnectRequestIn(host->receivedData, host->receivedDataLength, connectId)) return;
        // Gives a time to peers that arrived since the last poll, as Older compares these times.
        // The service time is used because Older measures against it too.
        Track(host->serviceTime);
        ENetPeer* silent = nullptr;
        ENetPeer* quiet = nullptr;
        for (size_t i = 0; i < host->peerCount; ++i) {
            ENetPeer& p = host->peers[i];
            // With a free slot ENet can accept the request unaided. Nothing is dropped before the
            // loop has seen every slot, so returning here leaves all connections as they were.
            if (p.state == ENET_PEER_STATE_DISCONNECTED) return;
            if (p.address.host == host->receivedAddress.host && p.address.port == host->receivedAddress.port &&
                p.connectID == connectId)
                return;
            if (!HalfOpen(p)) continue;
            // A reference to one of the two pointers, so that a single comparison keeps the oldest
            // of each group.
            ENetPeer*& oldest = InTransportHandshake(p) ? silent : quiet;
            if (!oldest || Older(p, *oldest)) oldest = &p;
        }
        // With a registered user in slot 0, an ENet handshake from time 400 in slot 1 and a
        // connection without a hello from time 100 in slot 2, slot 1 goes although slot 2 is
        // older. If only registered users are left there is no victim, and the request finds no
        // slot.
        if (ENetPeer* victim = silent ? silent : quiet) Abandon(*victim, "slots full", false);
    }

    // Compares ages, not start times, so the order holds when the 32-bit clock wraps. At now = 100
    // a start of 4294967196 is an age of 200 and a start of 50 an age of 50, so the first is
    // older.
    bool Older(const ENetPeer& a, const ENetPeer& b) const {
        enet_uint32 now = host->serviceTime;
        return now - slots[static_cast<size_t>(&a - host->peers)].since >
               now - slots[static_cast<size_t>(&b - host->peers)].since;
    }

    // ENet calls this for each datagram before parsing it, and 0 lets it go on as usual. The cast
    // requires that a service call on the server's host passes either null or the event inside a
    // ServiceEvent, as Poll does.
    static int ENET_CALLBACK Intercept(ENetHost*, ENetEvent* event) {
        if (event) reinterpret_cast<ServiceEvent*>(event)->impl->BeforeDatagram();
        return 0;
    }

    // Drops the connections whose handshake has taken longer than the deadline.
    void ExpireHandshakes() {
        enet_uint32 now = enet_time_get();
        Track(now);
        for (size_t i = 0; i < host->peerCount; ++i) {
            ENetPeer& p = host->peers[i];
            // The deadline itself still passes: with a limit of 2000 ms a connection first seen at
            // 10000 survives at 12000 and is dropped at 12001.
            if (slots[i].tracked && HalfOpen(p) && now - slots[i].since > options.handshakeTimeoutMs)
                Abandon(p, "no hello in time", true);
        }
    }

    size_t CountHalfOpen() {
        size_t n = 0;
        if (host)
            for (size_t i = 0; i < host->peerCount; ++i) n += HalfOpen(host->peers[i]) ? 1 : 0;
        return n;
    }

    void Handle(ENetEvent& ev) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                ENetPeer* peer = ev.peer;
                // The callback keeps the bare peer pointer, and ENet reuses peers for later
                // connections. The session must therefore be closed whenever the peer is given up,
                // or its messages would reach a stranger.
                hub::SessionId s =
                    hub.OpenExternal([peer](Delivery d, std::vector<uint8_t> bytes) { SendOn(peer, d, bytes); });
                peers[peer] = s;
                // Notice a vanished client within seconds rather than half a minute.
                enet_peer_timeout(peer, 0, options.timeoutMinimumMs, options.timeoutMaximumMs);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                auto it = peers.find(ev.peer);
                // Refuses messages of a peer without a session, on a channel that is no delivery
                // kind, or over the size limit, before the hub sees them.
                if (it == peers.end() || ev.channelID >= hub::DeliveryKinds ||
                    ev.packet->dataLength > OnlineLimits::MaxHubMessage) {
                    ++dropped;
                    if (ShouldLogDrop(dropped))
                        hub.log().Warning("hub: dropped a datagram (" + std::to_string(dropped) + ")");
                } else {
                    hub.ReceiveExternal(it->second, ev.packet->data, ev.packet->dataLength);
                    // After a goodbye the hub closes the connection, once the client has everything it
                    // was sent: the client waits for this, so nothing it sent before is cut off.
                    if (ev.packet->dataLength == 1 && ev.packet->data[0] == static_cast<uint8_t>(hub::Msg::Goodbye))
                        enet_peer_disconnect_later(ev.peer, 0);
                }
                // A received packet belongs to the receiver, so it is freed on both paths, after
                // the hub has read from it.
                enet_packet_destroy(ev.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                // ENet reports a timed-out client with this event too, so sessions of vanished
                // clients also end here.
                auto it = peers.find(ev.peer);
                if (it != peers.end()) {
                    hub::SessionId s = it->second;
                    peers.erase(it);
                    hub.CloseExternal(s);
                }
                break;
            }
            default: break;
        }
    }
};

HubServer::HubServer() : impl_(std::make_unique<Impl>()) {}
HubServer::~HubServer() { Stop(); }

bool HubServer::Start(const Options& options, std::string& error) {
    // Makes Start usable as a restart: the old socket is released before the new one is bound,
    // which may want the same port.
    Stop();
    if (enet_initialize() != 0) {
        error = "the UDP library did not start";
        return false;
    }
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = options.port;
    if (options.bindAddress != "0.0.0.0" && enet_address_set_host(&address, options.bindAddress.c_str()) != 0) {
        error = "cannot resolve " + options.bindAddress;
        return false;
    }
    impl_->options = options;
    // With the default options this is 64 + 64 = 128 slots, capped at the number of peers ENet can
    // address. The hub's user limit below stays at maxClients, so the extra slots serve handshakes
    // and not more users.
    size_t slots = std::min<size_t>(options.maxClients + options.handshakeSlots, ENET_PROTOCOL_MAXIMUM_PEER_ID);
    impl_->host = enet_host_create(&address, slots, hub::DeliveryKinds, 0, 0);
    if (!impl_->host) {
        error = "cannot listen on " + options.bindAddress + ":" + std::to_string(options.port);
        return false;
    }
    impl_->host->intercept = &Impl::Intercept;
    // One entry for each peer of the host; Track indexes both arrays with the same number.
    impl_->slots.assign(slots, Impl::Slot{});
    impl_->hub.core().SetUserLimit(options.maxClients);
    ENetAddress bound;
    // Port 0 lets the system choose, so the real port is read back from the socket.
    if (enet_socket_get_address(impl_->host->socket, &bound) == 0) impl_->port = bound.port;
    else impl_->port = options.port;
    impl_->hub.log().Info("hub: listening on " + options.bindAddress + ":" + std::to_string(impl_->port));
    return true;
}

bool HubServer::running() const { return impl_->host != nullptr; }
uint16_t HubServer::port() const { return impl_->port; }

void HubServer::Poll(int timeoutMs) {
    if (!impl_->host) return;
    Impl::ServiceEvent ev{{}, impl_.get()};
    // Only this first call may wait, and a negative time-out counts as 0. The loop then drains
    // what is ready without waiting.
    int r = enet_host_service(impl_->host, &ev.event, static_cast<enet_uint32>(timeoutMs < 0 ? 0 : timeoutMs));
    while (r > 0) {
        impl_->Handle(ev.event);
        r = enet_host_service(impl_->host, &ev.event, 0);
    }
    // Runs after the events, so a hello that has just arrived counts before its connection is
    // judged by age.
    impl_->ExpireHandshakes();
    // Sends what the handlers queued now; otherwise the answers would wait for the next Poll.
    enet_host_flush(impl_->host);
}

void HubServer::Stop() {
    if (!impl_->host) return;
    for (auto& [peer, s] : impl_->peers) {
        // The session closes before its peer, so the hub sends nothing more to a peer that is
        // gone.
        impl_->hub.CloseExternal(s);
        enet_peer_disconnect_now(peer, 0);
    }
    impl_->peers.clear();
    impl_->slots.clear();
    enet_host_destroy(impl_->host);
    impl_->host = nullptr;
}

LocalHub& HubServer::hub() { return impl_->hub; }
Log& HubServer::log() { return impl_->hub.log(); }
uint64_t HubServer::droppedDatagrams() const { return impl_->dropped; }
size_t HubServer::halfOpenConnections() const { return impl_->CountHalfOpen(); }
uint64_t HubServer::abandonedHandshakes() const { return impl_->abandoned; }

namespace {

// Owns the host, and with it the peer. Close destroys both and leaves null pointers, so the
// destructor may call it again after an explicit Close.
class ServiceLink : public HubLink {
public:
    ServiceLink(ENetHost* host, ENetPeer* peer, double timeout) : host_(host), peer_(peer), timeout_(timeout) {}
    ~ServiceLink() override { Close(); }

    bool Handshake(const OnlineIdentity& wanted, OnlineIdentity& assigned, std::string& error) override {
        if (!NameFitsOrError(wanted.name, error)) return false;
        hub::Writer w(hub::Msg::Hello);
        w.U16(hub::ProtocolVersion);
        w.Id(wanted.id);
        w.Name(wanted.name);
        Send(Delivery::Control, w.Take(), 0);
        Flush();
        auto start = SteadyClock::now();
        while (!lost_ && SecondsSince(start) < timeout_) {
            ENetEvent ev;
            // Waits in steps of 20 ms so that the deadline is checked even when nothing arrives.
            if (enet_host_service(host_, &ev, 20) <= 0) continue;
            std::vector<uint8_t> m;
            if (!Take(ev, m)) continue;
            uint8_t type = hub::TypeOf(m);
            if (type == static_cast<uint8_t>(hub::Msg::Welcome)) {
                hub::Reader r(m.data(), m.size());
                r.U8();
                assigned.id = r.Id();
                assigned.name = r.Name();
                if (r.Done() && assigned.id.IsValid()) return true;
                error = "the hub's welcome does not parse";
                return false;
            }
            if (type == static_cast<uint8_t>(hub::Msg::Refused)) {
                hub::Reader r(m.data(), m.size());
                r.U8();
                std::string reason = r.Value();
                error = "the hub refused: " + (r.Done() ? reason : std::string("(unreadable reason)"));
                return false;
            }
            // Other messages can overtake the answer, as they may travel on another channel. They
            // are kept, and the next Poll hands them out first.
            early_.push_back(std::move(m));
        }
        error = lost_ ? "the hub closed the connection" : "the hub did not answer";
        return false;
    }

    void Send(Delivery d, std::vector<uint8_t> message, double) override {
        if (lost_ || !peer_) return;
        // Remembered for Close, which then gives the hub time to hang up by itself.
        if (hub::TypeOf(message) == static_cast<uint8_t>(hub::Msg::Goodbye)) saidGoodbye_ = true;
        SendOn(peer_, d, message);
    }

    void Poll(double, std::vector<std::vector<uint8_t>>& out) override {
        for (auto& m : early_) out.push_back(std::move(m));
        early_.clear();
        if (lost_ || !host_) return;
        ENetEvent ev;
        while (host_ && enet_host_service(host_, &ev, 0) > 0) {
            std::vector<uint8_t> m;
            if (Take(ev, m)) out.push_back(std::move(m));
        }
    }

    void Flush() override {
        if (host_) enet_host_flush(host_);
    }

    bool lost() const override { return lost_; }

    void Close() override {
        if (!host_) return;
        if (!lost_ && peer_) {
            // Disconnecting at once would discard what is still on its way to the hub; after a goodbye
            // the hub hangs up itself once it has read everything.
            bool closed = false;
            if (saidGoodbye_) {
                auto start = SteadyClock::now();
                while (!closed && SecondsSince(start) < 1.0) {
                    ENetEvent ev;
                    int r = enet_host_service(host_, &ev, 10);
                    if (r < 0) break;
                    // Messages arriving during the wait have no reader any more, but their packets
                    // still have to be freed.
                    if (r > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
                    if (r > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT) closed = true;
                }
            }
            // Reached without a goodbye, or when the hub did not hang up within a second. The
            // notice is sent once and its acknowledgement is not awaited.
            if (!closed) {
                enet_peer_disconnect(peer_, 0);
                enet_host_flush(host_);
            }
        }
        enet_host_destroy(host_);
        host_ = nullptr;
        peer_ = nullptr;
        lost_ = true;
    }

private:
    static bool NameFitsOrError(const std::string& name, std::string& error) {
        if (hub::NameFits(name)) return true;
        error = "name too long";
        return false;
    }

    // A received message, or false for anything else (a lost connection marks the link lost).
    bool Take(ENetEvent& ev, std::vector<uint8_t>& out) {
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
            lost_ = true;
            return false;
        }
        if (ev.type != ENET_EVENT_TYPE_RECEIVE) return false;
        // The same bounds as on the server. An unfit message is freed and skipped, and the link
        // stays up.
        bool fits = ev.packet->dataLength <= OnlineLimits::MaxHubMessage && ev.channelID < hub::DeliveryKinds;
        if (fits) out.assign(ev.packet->data, ev.packet->data + ev.packet->dataLength);
        enet_packet_destroy(ev.packet);
        return fits;
    }

    ENetHost* host_;
    ENetPeer* peer_;
    double timeout_;
    bool lost_ = false;
    bool saidGoodbye_ = false;
    std::vector<std::vector<uint8_t>> early_;
};

}  // namespace

std::unique_ptr<HubLink> ConnectToHubService(const std::string& host, uint16_t port, double timeoutSeconds,
                                             std::string& error) {
    if (enet_initialize() != 0) {
        error = "the UDP library did not start";
        return nullptr;
    }
    ENetAddress address;
    if (enet_address_set_host(&address, host.c_str()) != 0) {
        error = "cannot resolve " + host;
        return nullptr;
    }
    address.port = port;
    // No address to listen on and a single peer: this host only dials out.
    ENetHost* client = enet_host_create(nullptr, 1, hub::DeliveryKinds, 0, 0);
    if (!client) {
        error = "cannot open a UDP socket";
        return nullptr;
    }
    ENetPeer* peer = enet_host_connect(client, &address, hub::DeliveryKinds, 0);
    if (!peer) {
        enet_host_destroy(client);
        error = "cannot start a connection";
        return nullptr;
    }
    auto start = SteadyClock::now();
    while (SecondsSince(start) < timeoutSeconds) {
        ENetEvent ev;
        int r = enet_host_service(client, &ev, 20);
        if (r > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) {
            enet_peer_timeout(peer, 0, 2000, 6000);
            // From here the link owns host and peer; on the paths that return null they are
            // destroyed in this function.
            return std::make_unique<ServiceLink>(client, peer, timeoutSeconds);
        }
        if (r > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        // A socket error or a disconnect ends the wait early, before the time-out has run down.
        if (r < 0 || (r > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT)) break;
    }
    enet_peer_reset(peer);
    enet_host_destroy(client);
    error = "no hub answers at " + host + ":" + std::to_string(port);
    return nullptr;
}

}  // namespace kw
