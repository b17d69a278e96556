/*
 * Turns call names, integers, vectors and message frames into bytes and back, as the out-of-line
 * half of the wire format. A writer makes room with Grow and the store helpers fill it; a reader
 * asks Need before touching bytes, and after one failure it sits at its end, so later reads yield
 * zeros. The encoders and decoders here mirror each other and the header's inline codecs, so a
 * change to one form has to be made in all of them.
 */
#include "platform/net/NetWire.h"

#include <algorithm>
#include <cstring>

namespace kw {

namespace {
// Decodes one UTF-8 sequence; malformed bytes count as one code point each (U+FFFD).
uint32_t NextCodePoint(std::string_view s, size_t& i) {
    auto b = static_cast<uint8_t>(s[i]);
    // The bound is tested before the byte is read, so a sequence cut off by the end of the text
    // drops to the malformed path. As an example, C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<uint8_t>(s[i + k]) & 0xC0) == 0x80; };
    auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i + k]) & 0x3F); };
    if (b < 0x80) {
        i += 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0 && cont(1)) {
        uint32_t cp = ((b & 0x1Fu) << 6) | at(1);
        i += 2;
        return cp;
    }
    if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        uint32_t cp = ((b & 0x0Fu) << 12) | (at(1) << 6) | at(2);
        i += 3;
        return cp;
    }
    if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        uint32_t cp = ((b & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
        i += 4;
        return cp;
    }
    // Moving on by one byte even here is what guarantees that the loop in NetHash ends.
    i += 1;
    return 0xFFFD;
}
}  // namespace

uint32_t NetHash(std::string_view text) {
    uint32_t h = 0;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = NextCodePoint(text, i);
        if (cp >= 0x10000) {
            // Outside the basic plane a character is two UTF-16 code units (a surrogate pair).
            uint32_t v = cp - 0x10000;
            // U+1F600 gives v = 0xF600, hashed as 0xD83D and then 0xDE00.
            h = h * 31u + (0xD800u + (v >> 10));
            h = h * 31u + (0xDC00u + (v & 0x3FFu));
        } else {
            h = h * 31u + cp;
        }
    }
    return h;
}

uint32_t CommandId(std::string_view className, std::string_view method) {
    std::string t;
    // The 5 is the length of ":Cmd:".
    t.reserve(className.size() + method.size() + 5);
    t.append(className).append(":Cmd:").append(method);
    return NetHash(t);
}

uint32_t RpcId(std::string_view className, std::string_view method) {
    std::string t;
    t.reserve(className.size() + method.size() + 5);
    t.append(className).append(":Rpc:").append(method);
    return NetHash(t);
}

void NetWriter::Reserve(size_t n) {
    // Doubling keeps appends amortised constant; bytes past size_ are never read.
    buf_.resize(std::max(n, std::max<size_t>(64, buf_.size() * 2)));
}

// Needs v above 240, or v - 240 would wrap. For 1000 the rest is 760, stored as 241 + 2 = 243 and
// 248; ReadPackedLong gets back 240 + 512 + 248.
uint8_t* PutPackedLong(uint8_t* p, uint32_t v) {
    if (v <= 2287) {
        p[0] = static_cast<uint8_t>(241 + (v - 240) / 256);
        p[1] = static_cast<uint8_t>((v - 240) % 256);
        return p + 2;
    }
    if (v <= 67823) {
        p[0] = 249;
        p[1] = static_cast<uint8_t>((v - 2288) / 256);
        p[2] = static_cast<uint8_t>((v - 2288) % 256);
        return p + 3;
    }
    // The three-byte form above puts its high byte first, while this one is little-endian.
    if (v <= 16777215) {
        p[0] = 250;
        p[1] = static_cast<uint8_t>(v);
        p[2] = static_cast<uint8_t>(v >> 8);
        p[3] = static_cast<uint8_t>(v >> 16);
        return p + 4;
    }
    p[0] = 251;
    StoreU32(p + 1, v);
    return p + 5;
}

NetPackedBytes PackInteger(uint32_t v) {
    NetPackedBytes out;
    out.size = static_cast<uint8_t>(PutPacked(out.bytes, v) - out.bytes);
    return out;
}

namespace {
void StoreFloat(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    StoreU32(p, bits);
}
float LoadFloat(const uint8_t* p) {
    uint32_t bits = LoadU32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
}  // namespace

void NetWriter::WriteVector3(Vector3 v) {
    uint8_t* p = Grow(12);
    StoreFloat(p, v.x);
    StoreFloat(p + 4, v.y);
    StoreFloat(p + 8, v.z);
}

void NetWriter::WriteQuaternion(Quaternion q) {
    uint8_t* p = Grow(16);
    StoreFloat(p, q.x);
    StoreFloat(p + 4, q.y);
    StoreFloat(p + 8, q.z);
    StoreFloat(p + 12, q.w);
}

uint32_t NetReader::ReadPackedLong() {
    // The one-byte form (and a reader already failed or at its end) is handled inline.
    if (!Need(1)) return 0;
    uint8_t a0 = *p_++;
    // ReadPacked has already taken lead bytes up to 240, so a0 is 241 to 248 here and the
    // subtraction cannot wrap.
    if (a0 <= 248) {
        if (!Need(1)) return 0;
        uint8_t a1 = *p_++;
        return 240u + 256u * (a0 - 241u) + a1;
    }
    if (a0 == 249) {
        if (!Need(2)) return 0;
        uint32_t v = 2288u + 256u * p_[0] + p_[1];
        p_ += 2;
        return v;
    }
    if (a0 == 250) {
        if (!Need(3)) return 0;
        uint32_t v = static_cast<uint32_t>(p_[0]) | (static_cast<uint32_t>(p_[1]) << 8) |
                     (static_cast<uint32_t>(p_[2]) << 16);
        p_ += 3;
        return v;
    }
    // ReadPacked decodes a complete five-byte form itself, so this is reached only when the value
    // is cut short, and ReadU32 then fails the reader.
    if (a0 == 251) return ReadU32();
    // 252..255 start no packed value.
    Fail();
    return 0;
}

std::string NetReader::ReadString() { return std::string(ReadStringView()); }

Vector3 NetReader::ReadVector3() {
    // All twelve bytes are checked at once, so a short read never gives a partly filled vector.
    if (!Need(12)) return Vector3{};
    Vector3 v{LoadFloat(p_), LoadFloat(p_ + 4), LoadFloat(p_ + 8)};
    p_ += 12;
    return v;
}

Quaternion NetReader::ReadQuaternion() {
    if (!Need(16)) return Quaternion{};
    Quaternion q;
    q.x = LoadFloat(p_);
    q.y = LoadFloat(p_ + 4);
    q.z = LoadFloat(p_ + 8);
    q.w = LoadFloat(p_ + 12);
    p_ += 16;
    return q;
}

NetReader NetReader::ReadSpan(size_t n) {
    // Both readers end up failed: Need marks this one, and the returned one is marked by hand.
    if (!Need(n)) {
        NetReader r;
        r.failed_ = true;
        return r;
    }
    NetReader r(p_, n);
    // The parent skips the whole span now, so its position does not depend on how much the
    // sub-reader consumes.
    p_ += n;
    return r;
}

// The body must not point into packet, because inserting the header may move its storage. A 3-byte
// body of type 5 is framed as 03 00 05 00 and then the body.
bool AppendFrame(std::vector<uint8_t>& packet, uint16_t type, const uint8_t* body, size_t size) {
    if (size > kMaxFrameBody) return false;
    uint8_t header[kFrameHeaderSize];
    StoreU16(header, static_cast<uint16_t>(size));
    StoreU16(header + 2, type);
    packet.insert(packet.end(), header, header + kFrameHeaderSize);
    if (size) packet.insert(packet.end(), body, body + size);
    return true;
}

}  // namespace kw
