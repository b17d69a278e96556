// The messages between an online client and the hub, with a writer and a bounds-checked reader. The same
// bytes travel in process (the local hub) and over UDP (the hub service), so both share one decoder.
//
// Every message starts with a one-byte type. Integers are little-endian; a key is a u8 byte count and the
// bytes, a value a u16 count, a name a u8 count, a packet payload a u32 count. Readers fail on any count
// past the message's end or past the bounds in OnlineLimits, and never read beyond the buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/steam/OnlineTypes.h"

namespace kw::hub {

inline constexpr uint16_t ProtocolVersion = 1;

// How a message travels: control and reliable packets in order without loss, unreliable packets maybe
// not at all and maybe out of order. The numbers are also the UDP channels of the hub service.
enum class Delivery : uint8_t { Control = 0, Reliable = 1, Unreliable = 2 };
inline constexpr int DeliveryKinds = 3;

enum class Msg : uint8_t {
    // Client to hub.
    Hello = 1,
    Goodbye = 2,
    CreateLobby = 3,
    JoinLobby = 4,
    LeaveLobby = 5,
    SetLobbyData = 6,
    SetMemberData = 7,
    SetJoinable = 8,
    RequestList = 9,
    SendPacket = 10,
    // Hub to client.
    Welcome = 64,
    Refused = 65,
    Entered = 66,
    MemberJoined = 67,
    MemberLeft = 68,
    LobbyData = 69,
    MemberData = 70,
    ListResult = 71,
    Packet = 72,
    JoinRequest = 73,
};

class Writer {
public:
    explicit Writer(Msg type) { out_.push_back(static_cast<uint8_t>(type)); }
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void U64(uint64_t v);
    void Id(OnlineId id) { U64(id.value); }
    void Key(std::string_view s);    // caller keeps it within MaxKeyBytes
    void Value(std::string_view s);  // within MaxValueBytes
    void Name(std::string_view s);   // within MaxNameBytes
    void Blob(const void* data, size_t size);
    std::vector<uint8_t> Take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    // True when everything was read and nothing is left over.
    bool Done() const { return ok_ && pos_ == size_; }
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    OnlineId Id() { return OnlineId(U64()); }
    std::string Key();
    std::string Value();
    std::string Name();
    // Points into the buffer; valid while it is.
    std::string_view Blob(size_t maxSize);

private:
    bool Need(size_t n);
    std::string Text(size_t count, size_t limit);
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// The message type of a buffer, or 0 for an empty one.
inline uint8_t TypeOf(const std::vector<uint8_t>& m) { return m.empty() ? 0 : m[0]; }

// Whether a key, value or name fits its bound.
inline bool KeyFits(std::string_view s) { return s.size() <= OnlineLimits::MaxKeyBytes; }
inline bool ValueFits(std::string_view s) { return s.size() <= OnlineLimits::MaxValueBytes; }
inline bool NameFits(std::string_view s) { return s.size() <= OnlineLimits::MaxNameBytes; }

}  // namespace kw::hub
