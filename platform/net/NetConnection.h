// A connection of the networking layer: one peer at the other end, reached through a replaceable byte
// transport. The layer hands whole packets (several frames) to TransportSend on a numbered channel and the
// transport pushes what arrives into TransportReceive. Subclasses carry the bytes (the loopback pair below
// for tests, the game's peer-to-peer packets for play). Everything a peer sends is untrusted: a malformed
// message is dropped and counted; a connection that keeps sending garbage is closed.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/net/NetWire.h"

namespace kw {

class NetSystem;
class NetIdentity;
class NetworkBehaviour;
struct NetCallInfo;

// Delivery kinds of a channel. The first three are unreliable; every other kind is delivered reliably.
enum class NetQos : uint8_t {
    Unreliable,
    UnreliableFragmented,
    UnreliableSequenced,
    Reliable,
    ReliableFragmented,
    ReliableSequenced,
    StateUpdate,
    ReliableStateUpdate,
    AllCostDelivery,
    UnreliableFragmentedSequenced,
    ReliableFragmentedSequenced,
};
inline bool IsUnreliable(NetQos q) { return static_cast<uint8_t>(q) <= static_cast<uint8_t>(NetQos::UnreliableSequenced); }

// The channels of a connection, in order, and the connection limit of a server.
struct NetTopology {
    std::vector<NetQos> channels{NetQos::ReliableSequenced, NetQos::Unreliable};
    int maxConnections = 8;
    // Frames are gathered per channel into packets of at most this size (a bigger frame goes alone).
    size_t maxPacketSize = 1200;
    int channelCount() const { return static_cast<int>(channels.size()); }
};

// Why received bytes were dropped; every drop also leaves a log line.
struct NetDropCounts {
    uint64_t total = 0;
    uint64_t badFrame = 0;       // header cut short or body length past the packet
    uint64_t unknownType = 0;    // no handler for the message type
    uint64_t malformed = 0;      // a value or string past the body, a string count of 32768 or more
    uint64_t unknownObject = 0;  // no object with that network id (or scene or asset id)
    uint64_t unknownCall = 0;    // no command or remote call with that id on the object
    uint64_t refused = 0;        // a command on an object the sender does not own, a refused wrapper
    uint64_t oversized = 0;      // a packet larger than any the layer sends
};

class NetConnection {
public:
    NetConnection() = default;
    virtual ~NetConnection();
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    // Sets the address, host id, connection id and channels (what a transport does before handing the
    // connection to a server or client).
    void Initialize(std::string address, int hostId, int connectionId, const NetTopology& topology);

    // Sends the given bytes on a channel; false with `error` set when the transport cannot.
    virtual bool TransportSend(const uint8_t* bytes, size_t size, int channel, int& error);
    // Bytes that arrived for this connection: split into frames and handled at once.
    void TransportReceive(const uint8_t* bytes, size_t size, int channel);
    // Called once a frame before messages are handled; transports that queue deliver here.
    virtual void Poll() {}

    // Queues one message; it leaves with the other messages of its channel at the end of the frame.
    bool Send(uint16_t type, const NetWriter& body, int channel = 0);
    bool Send(uint16_t type, const uint8_t* body, size_t size, int channel);
    bool SendString(uint16_t type, const std::string& text, int channel = 0);
    // Room for a message of `size` body bytes at the end of its channel's packet, its header already
    // written, so that the caller stores the body in place without a copy. Null when the connection cannot
    // queue it (a bad channel and an over-long body are logged); the host's local pair always answers null.
    uint8_t* AppendMessage(uint16_t type, size_t size, int channel) {
        if (!isConnected || local_ || !ChannelOk(channel) || !BodyFits(type, size)) return nullptr;
        NetWriter* buf = &pending_[static_cast<size_t>(channel)];
        if (buf->size() != 0 && buf->size() + kFrameHeaderSize + size > topology.maxPacketSize) {
            SendPending(static_cast<size_t>(channel));
            buf = &pending_[static_cast<size_t>(channel)];
        }
        ++messagesSent;
        uint8_t* p = buf->Grow(kFrameHeaderSize + size);
        StoreU16(p, static_cast<uint16_t>(size));
        StoreU16(p + 2, type);
        return p + kFrameHeaderSize;
    }
    // Hands the queued packets to the transport now.
    void Flush();
    void Disconnect();

    int connectionId = -1;
    int hostId = -1;
    std::string address;
    bool isReady = false;
    bool isConnected = false;
    int lastError = 0;
    NetTopology topology;
    NetDropCounts drops;
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t messagesSent = 0;
    uint64_t messagesReceived = 0;
    // Dropped messages in a row after which the connection is closed.
    uint32_t dropLimit = 64;

    // True for the host's in-process pair between its server and its own client (no bytes travel).
    bool isLocal() const { return local_ != nullptr; }
    NetSystem* system() const { return system_; }
    bool serverSide() const { return serverSide_; }

    // Records a dropped message with its reason; closes the connection once too many come in a row.
    void Drop(uint64_t NetDropCounts::*reason, const std::string& why);

private:
    friend class NetSystem;
    friend class NetServer;
    friend class NetClient;
    void HandleFrame(uint16_t type, const uint8_t* body, size_t size, int channel);
    void SendPending(size_t channel);
    bool ChannelOk(int channel) {
        return (channel >= 0 && channel < static_cast<int>(pending_.size())) || BadChannel(channel);
    }
    bool BadChannel(int channel);  // logs; false
    bool BodyFits(uint16_t type, size_t size) { return size <= kMaxFrameBody || BodyTooLong(type, size); }
    bool BodyTooLong(uint16_t type, size_t size);  // logs; false

    NetSystem* system_ = nullptr;
    bool serverSide_ = false;
    NetConnection* local_ = nullptr;  // the other end of a local pair
    uint32_t dropsInRow_ = 0;
    std::vector<NetWriter> pending_;  // per channel
    NetWriter outgoing_;              // the packet being handed to the transport
    bool sending_ = false;
    // The object and receiver of the last command that came in on this connection, by its call id and
    // network id; trusted only while the layer's table of objects is unchanged and both are alive.
    struct LastCommand {
        uint32_t callId = 0;
        uint32_t netId = 0;
        uint64_t tableVersion = 0;
        const NetCallInfo* call = nullptr;
        Handle<NetIdentity> identity;
        Handle<NetworkBehaviour> target;
    };
    LastCommand lastCommand_;
};

// Two connections joined in memory. A packet sent on one end arrives on the other when that end polls
// (its World's next frame), in order. Tests read `sent` to see the bytes each end put on the wire.
struct LoopbackPacket {
    std::vector<uint8_t> bytes;
    int channel = 0;
};

class LoopbackConnection : public NetConnection {
public:
    bool TransportSend(const uint8_t* bytes, size_t size, int channel, int& error) override;
    void Poll() override;

    // Packets delivered to this end, not yet polled.
    std::deque<LoopbackPacket> inbox;
    // Every packet this end sent, when `record` is set.
    std::vector<LoopbackPacket> sent;
    bool record = true;
    // The peer end; null once the link is cut.
    LoopbackConnection* peer = nullptr;
    ~LoopbackConnection() override;

private:
    static constexpr size_t kMaxSpare = 64;
    std::vector<std::vector<uint8_t>> spare_;  // polled packets' buffers, for the next ones to arrive
};

struct LoopbackPair {
    std::shared_ptr<LoopbackConnection> a;  // usually the client's end
    std::shared_ptr<LoopbackConnection> b;  // the server's end
};
LoopbackPair MakeLoopbackPair(const NetTopology& topology = {}, int serverSideConnectionId = 1);

}  // namespace kw
