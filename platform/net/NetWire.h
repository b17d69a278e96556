// Byte formats of the networking layer: packed integers, strings, floats, vectors, the message frame
// (u16 little-endian body length, u16 little-endian type, body; several frames per packet) and the 32-bit
// ids of commands and remote calls. Readers never read past their end: a short read marks the reader failed
// and yields zeros, so a caller checks failed() once after decoding a whole message.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/Math.h"

namespace kw {

// Message types the layer itself uses (docs/platform/net.md lists them). Commands and remote calls keep
// the numbers every peer of the game expects; the rest is our own numbering, below the game's custom ids.
namespace NetMsg {
inline constexpr uint16_t Rpc = 2;
inline constexpr uint16_t Command = 5;
inline constexpr uint16_t Spawn = 20;          // object made from a template (asset id)
inline constexpr uint16_t SpawnScene = 21;     // object placed in the scene (scene id)
inline constexpr uint16_t SpawnStarted = 22;   // start of the full world state for a ready connection
inline constexpr uint16_t SpawnFinished = 23;  // its end
inline constexpr uint16_t Destroy = 24;
inline constexpr uint16_t Owner = 25;      // this object is the receiver's player
inline constexpr uint16_t Authority = 26;  // the receiver gains or loses authority over an object
inline constexpr uint16_t SyncUpdate = 27;
inline constexpr uint16_t Ready = 30;     // client to server
inline constexpr uint16_t NotReady = 31;  // server to client
inline constexpr uint16_t Ping = 40;      // client to server
inline constexpr uint16_t Pong = 41;      // server to client
inline constexpr uint16_t SpawnRequest = 1001;  // the game's custom message: a client asks for its player
}  // namespace NetMsg

inline constexpr size_t kFrameHeaderSize = 4;
inline constexpr size_t kMaxFrameBody = 0xFFFF;
inline constexpr size_t kMaxStringBytes = 32767;

// 32-bit id of a command or remote call: h = h * 31 + c over the UTF-16 code units of the text, from 0,
// wrapping. The text is "Class:Cmd:Method" or "Class:Rpc:Method"; `text` is UTF-8.
uint32_t NetHash(std::string_view text);
uint32_t CommandId(std::string_view className, std::string_view method);
uint32_t RpcId(std::string_view className, std::string_view method);

// Little-endian stores and loads of fixed-size fields.
inline void StoreU16(uint8_t* p, uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 2);
    } else {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
}
inline void StoreU32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
    } else {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
inline uint16_t LoadU16(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
}
inline uint32_t LoadU32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
    }
}

// Two overlapping words of W bytes cover any length from sizeof(W) to twice that.
template <class W>
inline void CopyOverlapping(uint8_t* dst, const uint8_t* src, size_t n) {
    W a, b;
    std::memcpy(&a, src, sizeof(W));
    std::memcpy(&b, src + n - sizeof(W), sizeof(W));
    std::memcpy(dst, &a, sizeof(W));
    std::memcpy(dst + n - sizeof(W), &b, sizeof(W));
}

// Copies a short run (most strings of a message) without a call into the library.
inline void CopyBytes(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n > 16) {
        std::memcpy(dst, src, n);
    } else if (n >= 8) {
        CopyOverlapping<uint64_t>(dst, src, n);
    } else if (n >= 4) {
        CopyOverlapping<uint32_t>(dst, src, n);
    } else if (n != 0) {
        // The first, middle and last bytes cover any length from 1 to 3.
        const uint8_t a = src[0], b = src[n / 2], c = src[n - 1];
        dst[0] = a;
        dst[n / 2] = b;
        dst[n - 1] = c;
    }
}

// Packed integers: one byte up to 240, then forms of two to five bytes.
inline size_t PackedSize(uint32_t v) {
    return v <= 240 ? 1 : v <= 2287 ? 2 : v <= 67823 ? 3 : v <= 16777215 ? 4 : 5;
}
uint8_t* PutPackedLong(uint8_t* p, uint32_t v);  // the forms of two bytes and more
// Stores v at p (PackedSize(v) bytes) and returns the end.
inline uint8_t* PutPacked(uint8_t* p, uint32_t v) {
    if (v > 240) return PutPackedLong(p, v);
    *p = static_cast<uint8_t>(v);
    return p + 1;
}

// A packed integer encoded once, appended later without encoding it again (the id of a call).
struct NetPackedBytes {
    uint8_t bytes[5] = {};
    uint8_t size = 0;
};
NetPackedBytes PackInteger(uint32_t v);

// Appends bytes. Fixed-size fields are stored with one copy each; the buffer keeps its capacity across
// Clear(), so a writer that is reused stops allocating once it has held its largest message.
class NetWriter {
public:
    void WriteByte(uint8_t v) { *Grow(1) = v; }
    void WriteBool(bool v) { *Grow(1) = v ? 1 : 0; }
    void WriteU16(uint16_t v) { StoreU16(Grow(2), v); }
    void WriteU32(uint32_t v) { StoreU32(Grow(4), v); }
    void WritePacked(uint32_t v) {
        if (v <= 240) *Grow(1) = static_cast<uint8_t>(v);
        else PutPackedLong(Grow(PackedSize(v)), v);
    }
    void WriteInt(int32_t v) { WritePacked(static_cast<uint32_t>(v)); }
    void WriteFloat(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        WriteU32(bits);
    }
    // A u16 byte count then the UTF-8 bytes; a text of 32768 bytes or more is refused (false, nothing written).
    bool WriteString(std::string_view s) {
        if (s.size() > kMaxStringBytes) return false;
        uint8_t* p = Grow(2 + s.size());
        StoreU16(p, static_cast<uint16_t>(s.size()));
        CopyBytes(p + 2, reinterpret_cast<const uint8_t*>(s.data()), s.size());
        return true;
    }
    // A missing string travels as count 0.
    void WriteMissingString() { WriteU16(0); }
    void WriteVector3(Vector3 v);
    void WriteQuaternion(Quaternion q);
    void WriteBytes(const uint8_t* p, size_t n) {
        if (n) CopyBytes(Grow(n), p, n);
    }
    // Room for n more bytes at the end, to be filled by the caller.
    uint8_t* Grow(size_t n) {
        if (n > buf_.size() - size_) Reserve(size_ + n);
        uint8_t* p = buf_.data() + size_;
        size_ += n;
        return p;
    }

    // A copy of the bytes written.
    std::vector<uint8_t> bytes() const { return {buf_.data(), buf_.data() + size_}; }
    const uint8_t* data() const { return buf_.data(); }
    uint8_t* data() { return buf_.data(); }
    size_t size() const { return size_; }
    void Clear() { size_ = 0; }
    // Forgets the bytes from `n` on (n at most size()).
    void Truncate(size_t n) { size_ = n; }
    void Swap(NetWriter& other) noexcept {
        buf_.swap(other.buf_);
        std::swap(size_, other.size_);
    }

private:
    void Reserve(size_t n);
    std::vector<uint8_t> buf_;  // its whole length is storage; the first size_ bytes are written
    size_t size_ = 0;
};

class NetReader {
public:
    NetReader() = default;
    NetReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    explicit NetReader(const std::vector<uint8_t>& v) : NetReader(v.data(), v.size()) {}
    // A reader only views its bytes: a temporary vector would be gone before the first read.
    explicit NetReader(std::vector<uint8_t>&&) = delete;

    // The readers of single values are inline: a message is decoded field by field in the caller.
    uint8_t ReadByte() { return Need(1) ? *p_++ : 0; }
    bool ReadBool() { return ReadByte() != 0; }
    uint16_t ReadU16() {
        if (!Need(2)) return 0;
        uint16_t v = LoadU16(p_);
        p_ += 2;
        return v;
    }
    uint32_t ReadU32() {
        if (!Need(4)) return 0;
        uint32_t v = LoadU32(p_);
        p_ += 4;
        return v;
    }
    uint32_t ReadPacked() {
        // The one-byte form and the five-byte one (ids of calls are hashes, nearly all that large) inline.
        if (Need(1)) {
            if (*p_ <= 240) return *p_++;
            if (*p_ == 251 && remaining() >= 5) {
                uint32_t v = LoadU32(p_ + 1);
                p_ += 5;
                return v;
            }
        }
        return ReadPackedLong();
    }
    int32_t ReadInt() { return static_cast<int32_t>(ReadPacked()); }
    float ReadFloat() {
        uint32_t bits = ReadU32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // Fails on a count of 32768 or more and on a count past the end.
    std::string ReadString();
    // The same string viewed in the reader's bytes (valid as long as they are).
    std::string_view ReadStringView() {
        if (remaining() >= 2) {
            const size_t n = LoadU16(p_);
            if (n <= kMaxStringBytes && remaining() - 2 >= n) {
                std::string_view s(reinterpret_cast<const char*>(p_ + 2), n);
                p_ += 2 + n;
                return s;
            }
        }
        Fail();
        return {};
    }
    Vector3 ReadVector3();
    Quaternion ReadQuaternion();
    // A sub-reader over the next n bytes (failed when fewer remain).
    NetReader ReadSpan(size_t n);

    bool failed() const { return failed_; }
    void Fail() { failed_ = true; p_ = end_; }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    const uint8_t* position() const { return p_; }

private:
    uint32_t ReadPackedLong();
    bool Need(size_t n) {
        // A failed reader is at its end (Fail), so only a need of nothing has to ask.
        if (remaining() < n || (n == 0 && failed_)) {
            Fail();
            return false;
        }
        return true;
    }
    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool failed_ = false;
};

// Appends one frame; false (nothing appended) when the body is longer than a frame can say.
bool AppendFrame(std::vector<uint8_t>& packet, uint16_t type, const uint8_t* body, size_t size);

// Walks the frames of a packet. Next() yields each well-formed frame; a header cut short or a body length
// past the packet ends the walk with error() set (the rest of the packet cannot be framed).
class FrameReader {
public:
    FrameReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool Next(uint16_t& type, const uint8_t*& body, size_t& size) {
        if (error_ != Error::None || p_ == end_) return false;
        size_t left = static_cast<size_t>(end_ - p_);
        if (left < kFrameHeaderSize) {
            error_ = Error::TruncatedHeader;
            return false;
        }
        size_t len = LoadU16(p_);
        type = LoadU16(p_ + 2);
        if (len > left - kFrameHeaderSize) {
            error_ = Error::LengthPastPacket;
            return false;
        }
        body = p_ + kFrameHeaderSize;
        size = len;
        p_ += kFrameHeaderSize + len;
        return true;
    }
    enum class Error { None, TruncatedHeader, LengthPastPacket };
    Error error() const { return error_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
    Error error_ = Error::None;
};

// Argument codecs used by commands, remote calls and synchronised fields. Size and Put store a value in room
// made for a whole message at once (the same bytes as Write).
template <class T>
struct NetCodec;
template <>
struct NetCodec<bool> {
    static constexpr char sig = 'b';
    static void Write(NetWriter& w, bool v) { w.WriteBool(v); }
    static bool Read(NetReader& r) { return r.ReadBool(); }
    static size_t Size(bool) { return 1; }
    static uint8_t* Put(uint8_t* p, bool v) {
        *p = v ? 1 : 0;
        return p + 1;
    }
};
template <>
struct NetCodec<int> {
    static constexpr char sig = 'i';
    static void Write(NetWriter& w, int v) { w.WriteInt(v); }
    static int Read(NetReader& r) { return r.ReadInt(); }
    static size_t Size(int v) { return PackedSize(static_cast<uint32_t>(v)); }
    static uint8_t* Put(uint8_t* p, int v) { return PutPacked(p, static_cast<uint32_t>(v)); }
};
template <>
struct NetCodec<uint32_t> {
    static constexpr char sig = 'u';
    static void Write(NetWriter& w, uint32_t v) { w.WritePacked(v); }
    static uint32_t Read(NetReader& r) { return r.ReadPacked(); }
    static size_t Size(uint32_t v) { return PackedSize(v); }
    static uint8_t* Put(uint8_t* p, uint32_t v) { return PutPacked(p, v); }
};
template <>
struct NetCodec<int16_t> {
    static constexpr char sig = 'h';
    static void Write(NetWriter& w, int16_t v) { w.WriteInt(v); }
    static int16_t Read(NetReader& r) { return static_cast<int16_t>(r.ReadInt()); }
    static size_t Size(int16_t v) { return PackedSize(static_cast<uint32_t>(int32_t{v})); }
    static uint8_t* Put(uint8_t* p, int16_t v) { return PutPacked(p, static_cast<uint32_t>(int32_t{v})); }
};
template <>
struct NetCodec<float> {
    static constexpr char sig = 'f';
    static void Write(NetWriter& w, float v) { w.WriteFloat(v); }
    static float Read(NetReader& r) { return r.ReadFloat(); }
    static size_t Size(float) { return 4; }
    static uint8_t* Put(uint8_t* p, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        StoreU32(p, bits);
        return p + 4;
    }
};
template <>
struct NetCodec<std::string> {
    static constexpr char sig = 's';
    static void Write(NetWriter& w, std::string_view v) {
        // An over-long text cannot travel; it goes as a missing string (the caller checks lengths first).
        if (!w.WriteString(v)) w.WriteMissingString();
    }
    static std::string Read(NetReader& r) { return r.ReadString(); }
    static size_t Size(std::string_view v) { return 2 + (v.size() > kMaxStringBytes ? 0 : v.size()); }
    static uint8_t* Put(uint8_t* p, std::string_view v) {
        const size_t n = v.size() > kMaxStringBytes ? 0 : v.size();
        StoreU16(p, static_cast<uint16_t>(n));
        CopyBytes(p + 2, reinterpret_cast<const uint8_t*>(v.data()), n);
        return p + 2 + n;
    }
};
template <>
struct NetCodec<Vector3> {
    static constexpr char sig = 'v';
    static void Write(NetWriter& w, Vector3 v) { w.WriteVector3(v); }
    static Vector3 Read(NetReader& r) { return r.ReadVector3(); }
    static size_t Size(Vector3) { return 12; }
    static uint8_t* Put(uint8_t* p, Vector3 v) {
        p = NetCodec<float>::Put(p, v.x);
        p = NetCodec<float>::Put(p, v.y);
        return NetCodec<float>::Put(p, v.z);
    }
};
template <>
struct NetCodec<Quaternion> {
    static constexpr char sig = 'q';
    static void Write(NetWriter& w, Quaternion v) { w.WriteQuaternion(v); }
    static Quaternion Read(NetReader& r) { return r.ReadQuaternion(); }
    static size_t Size(Quaternion) { return 16; }
    static uint8_t* Put(uint8_t* p, Quaternion q) {
        p = NetCodec<float>::Put(p, q.x);
        p = NetCodec<float>::Put(p, q.y);
        p = NetCodec<float>::Put(p, q.z);
        return NetCodec<float>::Put(p, q.w);
    }
};

// The wire type of a parameter or argument (text literals and views travel as strings).
template <class T>
struct NetArgOf {
    using type = std::decay_t<T>;
};
template <class T>
    requires std::is_convertible_v<std::decay_t<T>, const char*>
struct NetArgOf<T> {
    using type = std::string;
};
template <class T>
    requires std::is_same_v<std::decay_t<T>, std::string_view>
struct NetArgOf<T> {
    using type = std::string;
};
template <class T>
using NetArg = typename NetArgOf<T>::type;

// Argument signature text of a parameter list ("ssf"), compared when a call is sent.
template <class... A>
struct NetSignatureText {
    static constexpr char value[] = {NetCodec<NetArg<A>>::sig..., '\0'};
};
// One text per list of wire types: equal signatures usually share the address, which is compared first.
template <class... A>
constexpr std::string_view NetSignature() {
    return {NetSignatureText<NetArg<A>...>::value, sizeof...(A)};
}

}  // namespace kw
