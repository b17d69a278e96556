/*
 * Packs outgoing messages into per-channel packets and splits incoming packets back into messages.
 * Send appends a framed message to its channel's buffer, and Flush, or a buffer that would grow
 * too large, passes the bytes to TransportSend. Incoming bytes enter through TransportReceive and
 * go to the NetSystem as frames, with bad ones counted by Drop, which closes the connection after
 * too many in a row. LoopbackConnection is an in-memory transport whose packets wait in the peer's
 * inbox until Poll.
 */
#include "platform/net/NetConnection.h"

#include <cstring>

#include "platform/net/NetSystem.h"

namespace kw {

namespace {
// No packet of the layer is larger than one full frame; anything bigger is not ours.
constexpr size_t kMaxPacket = kFrameHeaderSize + kMaxFrameBody;
}  // namespace

NetConnection::~NetConnection() = default;

void NetConnection::Initialize(std::string addr, int host, int id, const NetTopology& topo) {
    address = std::move(addr);
    hostId = host;
    connectionId = id;
    topology = topo;
    // One buffer per channel, indexed by channel number; anything queued earlier is discarded.
    pending_.assign(topology.channels.size(), {});
}

// The base class has no transport, so it reports failure with error 1; derived connections
// override this.
bool NetConnection::TransportSend(const uint8_t*, size_t, int, int& error) {
    error = 1;
    return false;
}

void NetConnection::TransportReceive(const uint8_t* bytes, size_t size, int channel) {
    if (!isConnected) return;
    bytesReceived += size;
    // Checked before any parsing, so no frame of an oversized packet is handled.
    if (size > kMaxPacket) {
        Drop(&NetDropCounts::oversized, "packet of " + std::to_string(size) + " bytes is larger than any message");
        return;
    }
    FrameReader frames(bytes, size);
    if (system_) {
        system_->ReceiveFrames(this, frames, channel);
    } else {
        uint16_t type;
        const uint8_t* body;
        size_t len;
        while (frames.Next(type, body, len)) ++messagesReceived;
    }
    // A handler may have closed the connection; a malformed tail is then not worth counting.
    if (!isConnected) return;
    if (frames.error() == FrameReader::Error::TruncatedHeader)
        Drop(&NetDropCounts::badFrame, "packet ends inside a message header");
    else if (frames.error() == FrameReader::Error::LengthPastPacket)
        Drop(&NetDropCounts::badFrame, "message length runs past the end of the packet");
}

void NetConnection::HandleFrame(uint16_t type, const uint8_t* body, size_t size, int channel) {
    ++messagesReceived;
    if (!system_) return;
    // The system reports a bad message through Drop, so an unchanged total means this one was
    // accepted and ends the run of drops. Two drops, a good message and another drop leave the run
    // at 1.
    uint64_t before = drops.total;
    system_->HandleFrame(this, type, body, size, channel);
    if (drops.total == before) dropsInRow_ = 0;
}

// The member pointer picks which counter to raise, here and in the system's own totals.
void NetConnection::Drop(uint64_t NetDropCounts::*reason, const std::string& why) {
    ++drops.total;
    ++(drops.*reason);
    if (system_) {
        system_->CountDrop(reason);
        system_->world()->log().Warning("Network message from connection " + std::to_string(connectionId) +
                                        " dropped: " + why);
    }
    // Without the isConnected test, further drops on a closed connection would log and disconnect
    // again.
    if (++dropsInRow_ >= dropLimit && isConnected) {
        if (system_)
            system_->world()->log().Error("Connection " + std::to_string(connectionId) +
                                          " closed: too many bad messages in a row");
        Disconnect();
    }
}

bool NetConnection::Send(uint16_t type, const NetWriter& body, int channel) {
    return Send(type, body.data(), body.size(), channel);
}

// For a remote connection, true means the message was queued, not that it was sent. A local one
// skips framing and buffering and is delivered at once.
bool NetConnection::Send(uint16_t type, const uint8_t* body, size_t size, int channel) {
    if (!isConnected || !BodyFits(type, size)) return false;
    if (local_) {
        ++messagesSent;
        if (system_) system_->DeliverLocal(local_, type, body, size, channel);
        return true;
    }
    if (!ChannelOk(channel)) return false;
    auto& buf = pending_[static_cast<size_t>(channel)];
    // With a limit of 1000, 900 bytes waiting and 150 to add, the 900 leave first. An empty buffer
    // takes a message of any accepted size, so one over the limit travels in a packet of its own.
    if (buf.size() != 0 && buf.size() + kFrameHeaderSize + size > topology.maxPacketSize)
        SendPending(static_cast<size_t>(channel));
    NetWriter& out = pending_[static_cast<size_t>(channel)];
    uint8_t* p = out.Grow(kFrameHeaderSize + size);
    // The frame header holds the body size, without the header, and then the type.
    StoreU16(p, static_cast<uint16_t>(size));
    StoreU16(p + 2, type);
    // An empty body may come with a null pointer, which memcpy must not be given.
    if (size) std::memcpy(p + kFrameHeaderSize, body, size);
    ++messagesSent;
    return true;
}

// Only refuses the message; it is not counted as a drop and the connection stays open.
bool NetConnection::BadChannel(int channel) {
    if (system_)
        system_->world()->log().Error("Network message on channel " + std::to_string(channel) +
                                      ", which the connection does not have");
    return false;
}

bool NetConnection::BodyTooLong(uint16_t type, size_t size) {
    if (system_)
        system_->world()->log().Error("Network message of type " + std::to_string(type) + " is too long (" +
                                      std::to_string(size) + " bytes)");
    return false;
}

void NetConnection::SendPending(size_t channel) {
    // The packet leaves from a second buffer, so that the transport may send on this connection again
    // while it has the bytes (a send to oneself is handled at once). Both buffers keep their capacity.
    NetWriter spare;
    // A nested call must not touch outgoing_, whose bytes the outer transport call is still
    // reading.
    NetWriter& out = sending_ ? spare : outgoing_;
    // The channel's buffer is emptied before the transport runs, so messages sent meanwhile
    // collect for a later packet.
    out.Swap(pending_[channel]);
    if (isConnected) {
        const bool outer = !sending_;
        sending_ = true;
        int err = 0;
        bytesSent += out.size();
        // A failed packet is not queued again; only its error code is kept.
        if (!TransportSend(out.data(), out.size(), static_cast<int>(channel), err)) lastError = err;
        // Only the outermost call clears the flag, otherwise a second nested send would reuse the
        // buffer still in use.
        if (outer) sending_ = false;
    }
    out.Clear();
}

bool NetConnection::SendString(uint16_t type, const std::string& text, int channel) {
    NetWriter w;
    if (!w.WriteString(text)) return false;
    return Send(type, w, channel);
}

// Goes by channel number, so messages on different channels may leave in another order than they
// were sent.
void NetConnection::Flush() {
    for (size_t ch = 0; ch < pending_.size(); ++ch)
        if (pending_[ch].size() != 0) SendPending(ch);
}

void NetConnection::Disconnect() {
    isConnected = false;
    isReady = false;
    // Messages still queued are discarded; call Flush first if they matter.
    for (auto& p : pending_) p.Clear();
}

LoopbackConnection::~LoopbackConnection() {
    // Peers hold raw pointers to each other. Clearing the other side's makes its later sends fail
    // with error 2.
    if (peer) peer->peer = nullptr;
}

bool LoopbackConnection::TransportSend(const uint8_t* bytes, size_t size, int channel, int& error) {
    // Recorded even when there is no peer to receive the packet.
    if (record) sent.push_back({std::vector<uint8_t>(bytes, bytes + size), channel});
    if (!peer) {
        error = 2;
        return false;
    }
    // The peer's inbox takes a buffer it has polled before, when it has one.
    LoopbackPacket p;
    if (!peer->spare_.empty()) {
        p.bytes = std::move(peer->spare_.back());
        peer->spare_.pop_back();
    }
    // The bytes are copied because the sender clears and reuses its buffer after this returns.
    p.bytes.assign(bytes, bytes + size);
    p.channel = channel;
    peer->inbox.push_back(std::move(p));
    return true;
}

void LoopbackConnection::Poll() {
    while (!inbox.empty() && isConnected) {
        LoopbackPacket p = std::move(inbox.front());
        // The packet is taken off the queue before it is handled, since a handler may cause new
        // packets to arrive here. Those are handled in the same Poll, and a disconnect leaves the
        // rest in the inbox.
        inbox.pop_front();
        TransportReceive(p.bytes.data(), p.bytes.size(), p.channel);
        // The cap keeps a burst of packets from holding on to its buffers.
        if (spare_.size() < kMaxSpare) spare_.push_back(std::move(p.bytes));
    }
}

// Side a gets connection id 0 and side b the given id. The pair owns both ends, and either may be
// destroyed first.
LoopbackPair MakeLoopbackPair(const NetTopology& topology, int serverSideConnectionId) {
    LoopbackPair pair;
    pair.a = std::make_shared<LoopbackConnection>();
    pair.b = std::make_shared<LoopbackConnection>();
    pair.a->peer = pair.b.get();
    pair.b->peer = pair.a.get();
    pair.a->Initialize("loopback", 0, 0, topology);
    pair.b->Initialize("loopback", 0, serverSideConnectionId, topology);
    return pair;
}

}  // namespace kw
