#include "platform/steam/HubService.h"

#include <enet/enet.h>

#include <chrono>
#include <unordered_map>

namespace kw {

using hub::Delivery;

namespace {

uint32_t FlagsFor(Delivery d) {
    if (d == Delivery::Unreliable) return ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    return ENET_PACKET_FLAG_RELIABLE;
}

bool SendOn(ENetPeer* peer, Delivery d, const std::vector<uint8_t>& bytes) {
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), FlagsFor(d));
    if (!p) return false;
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

}  // namespace

struct HubServer::Impl {
    LocalHub hub;
    ENetHost* host = nullptr;
    Options options;
    uint16_t port = 0;
    uint64_t dropped = 0;
    std::unordered_map<ENetPeer*, hub::SessionId> peers;

    void Handle(ENetEvent& ev) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                ENetPeer* peer = ev.peer;
                hub::SessionId s =
                    hub.OpenExternal([peer](Delivery d, std::vector<uint8_t> bytes) { SendOn(peer, d, bytes); });
                peers[peer] = s;
                // Notice a vanished client within seconds rather than half a minute.
                enet_peer_timeout(peer, 0, options.timeoutMinimumMs, options.timeoutMaximumMs);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                auto it = peers.find(ev.peer);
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
                enet_packet_destroy(ev.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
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
    impl_->host = enet_host_create(&address, options.maxClients, hub::DeliveryKinds, 0, 0);
    if (!impl_->host) {
        error = "cannot listen on " + options.bindAddress + ":" + std::to_string(options.port);
        return false;
    }
    ENetAddress bound;
    if (enet_socket_get_address(impl_->host->socket, &bound) == 0) impl_->port = bound.port;
    else impl_->port = options.port;
    impl_->hub.log().Info("hub: listening on " + options.bindAddress + ":" + std::to_string(impl_->port));
    return true;
}

bool HubServer::running() const { return impl_->host != nullptr; }
uint16_t HubServer::port() const { return impl_->port; }

void HubServer::Poll(int timeoutMs) {
    if (!impl_->host) return;
    ENetEvent ev;
    int r = enet_host_service(impl_->host, &ev, static_cast<enet_uint32>(timeoutMs < 0 ? 0 : timeoutMs));
    while (r > 0) {
        impl_->Handle(ev);
        r = enet_host_service(impl_->host, &ev, 0);
    }
    enet_host_flush(impl_->host);
}

void HubServer::Stop() {
    if (!impl_->host) return;
    for (auto& [peer, s] : impl_->peers) {
        impl_->hub.CloseExternal(s);
        enet_peer_disconnect_now(peer, 0);
    }
    impl_->peers.clear();
    enet_host_destroy(impl_->host);
    impl_->host = nullptr;
}

LocalHub& HubServer::hub() { return impl_->hub; }
Log& HubServer::log() { return impl_->hub.log(); }
uint64_t HubServer::droppedDatagrams() const { return impl_->dropped; }

namespace {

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
            early_.push_back(std::move(m));
        }
        error = lost_ ? "the hub closed the connection" : "the hub did not answer";
        return false;
    }

    void Send(Delivery d, std::vector<uint8_t> message, double) override {
        if (lost_ || !peer_) return;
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
                    if (r > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
                    if (r > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT) closed = true;
                }
            }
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
            return std::make_unique<ServiceLink>(client, peer, timeoutSeconds);
        }
        if (r > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        if (r < 0 || (r > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT)) break;
    }
    enet_peer_reset(peer);
    enet_host_destroy(client);
    error = "no hub answers at " + host + ":" + std::to_string(port);
    return nullptr;
}

}  // namespace kw
