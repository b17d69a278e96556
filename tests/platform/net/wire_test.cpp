// Byte formats against vectors worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/NetWire.h"

using namespace kw;
using Bytes = std::vector<uint8_t>;

namespace {
Bytes Packed(uint32_t v) {
    NetWriter w;
    w.WritePacked(v);
    return w.bytes();
}
}  // namespace

// Takes the last value of each length and the first of the next, since a slip in an offset shows
// there. Each value is written, read back with nothing left over, and then read again with its
// last byte missing.
TEST(NetWire, PackedValuesAtEveryBoundary) {
    struct Case {
        uint32_t value;
        Bytes bytes;
    };
    // Up to 240 the value is its own byte. Up to 2287 it is 240 less, split over a lead from 241
    // to 248 and one byte. Up to 67823 the lead is 249 and the value less 2288 follows, high byte
    // first. Above that, 250 and 251 announce three or four bytes of the plain value, low byte
    // first: 67824 is 0x0108F0, so F0 08 01.
    const Case cases[] = {
        {0, {0}},
        {240, {240}},
        {241, {241, 1}},
        {1000, {243, 248}},  // 241 + 760 / 256, 760 % 256
        {2287, {248, 255}},
        {2288, {249, 0, 0}},
        {67823, {249, 255, 255}},
        {67824, {250, 0xF0, 0x08, 0x01}},
        {16777215, {250, 0xFF, 0xFF, 0xFF}},
        {16777216, {251, 0x00, 0x00, 0x00, 0x01}},
        {0xFFFFFFFFu, {251, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Packed(c.value), c.bytes);
        NetReader r(c.bytes);
        EXPECT_EQ(r.ReadPacked(), c.value);
        EXPECT_FALSE(r.failed());
        EXPECT_EQ(r.remaining(), 0u);
        // Every value cut short fails instead of reading on.
        if (c.bytes.size() > 1) {
            Bytes cut(c.bytes.begin(), c.bytes.end() - 1);
            NetReader t(cut);
            // A failed read gives 0 and not the part it had seen, so callers must look at failed()
            // to tell it from a real 0.
            EXPECT_EQ(t.ReadPacked(), 0u);
            EXPECT_TRUE(t.failed());
        }
    }
    // These leads stand for no length. Five bytes follow each, so the failure comes from the lead
    // and not from a lack of data.
    for (uint8_t lead : {252, 253, 255}) {
        Bytes b{lead, 0, 0, 0, 0, 0};
        NetReader r(b);
        r.ReadPacked();
        EXPECT_TRUE(r.failed()) << int(lead);
    }
}

TEST(NetWire, ScalarsStringsAndVectors) {
    NetWriter w;
    w.WriteInt(5);
    w.WriteInt(-1);
    w.WriteFloat(1.0f);
    w.WriteFloat(-2.5f);
    w.WriteBool(true);
    w.WriteBool(false);
    EXPECT_TRUE(w.WriteString("abc"));
    EXPECT_TRUE(w.WriteString("\xC3\xA9"));  // one character, two UTF-8 bytes
    w.WriteMissingString();
    w.WriteVector3({1, 0, -2});
    // Ints use the packed form of their unsigned bits, so 5 takes one byte while -1 becomes
    // 0xFFFFFFFF and takes five. Floats are their four IEEE bytes, low byte first: 1.0 is
    // 0x3F800000. A string's count is in bytes, so the one accented character counts as 2.
    const Bytes expected{5,    251,  0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20,
                         0xC0, 1,    0,    3,    0,    'a',  'b',  'c',  2,    0,    0xC3, 0xA9, 0,
                         0,    0x00, 0x00, 0x80, 0x3F, 0,    0,    0,    0,    0x00, 0x00, 0x00, 0xC0};
    EXPECT_EQ(w.bytes(), expected);

    NetReader r(w.data(), w.size());
    EXPECT_EQ(r.ReadInt(), 5);
    EXPECT_EQ(r.ReadInt(), -1);
    EXPECT_EQ(r.ReadFloat(), 1.0f);
    EXPECT_EQ(r.ReadFloat(), -2.5f);
    EXPECT_TRUE(r.ReadBool());
    EXPECT_FALSE(r.ReadBool());
    EXPECT_EQ(r.ReadString(), "abc");
    EXPECT_EQ(r.ReadString(), "\xC3\xA9");
    // The missing string was written as a count of 0, so it reads back as an empty one without
    // failing.
    EXPECT_EQ(r.ReadString(), "");
    Vector3 v = r.ReadVector3();
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.z, -2.0f);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.remaining(), 0u);
}

// The longest string is 32767 bytes, 0x7FFF, which is stored as FF 7F. Writer and reader both
// enforce the limit.
TEST(NetWire, StringLimitsAndShortStrings) {
    NetWriter w;
    EXPECT_TRUE(w.WriteString(std::string(32767, 'x')));
    EXPECT_EQ(w.size(), 2u + 32767u);
    EXPECT_EQ(w.bytes()[0], 0xFF);
    EXPECT_EQ(w.bytes()[1], 0x7F);
    NetWriter big;
    EXPECT_FALSE(big.WriteString(std::string(32768, 'x')));
    // A refused string leaves no count behind, so the writer can still be used.
    EXPECT_EQ(big.size(), 0u);

    // A count of 32768 or more is refused even when the bytes are there.
    Bytes b{0x00, 0x80};
    b.resize(2 + 32768, 'x');
    NetReader r(b);
    EXPECT_EQ(r.ReadString(), "");
    EXPECT_TRUE(r.failed());
    // A count past the end.
    Bytes shortText{10, 0, 'a', 'b', 'c'};
    NetReader s(shortText);
    EXPECT_EQ(s.ReadString(), "");
    EXPECT_TRUE(s.failed());
    // A count cut in half.
    Bytes half{3};
    NetReader h(half);
    h.ReadString();
    EXPECT_TRUE(h.failed());
}

// Each UTF-16 unit is added to 31 times the hash so far, in 32 bits. The text hashed for a call is
// the class, "Cmd" or "Rpc", and the method, joined by colons.
TEST(NetWire, CallIdsHashUtf16CodeUnits) {
    EXPECT_EQ(NetHash("LevelManager:Cmd:CmdEnablePlayers"), 0xFC6AB546u);
    EXPECT_EQ(CommandId("LevelManager", "CmdEnablePlayers"), 0xFC6AB546u);
    EXPECT_EQ(NetHash(""), 0u);
    EXPECT_EQ(NetHash("a"), 97u);
    EXPECT_EQ(NetHash("ab"), 97u * 31u + 98u);
    // A two-byte UTF-8 character is one code unit; one outside the basic plane is a surrogate pair.
    EXPECT_EQ(NetHash("\xC3\xA9"), 0xE9u);
    EXPECT_EQ(NetHash("\xF0\x9F\x98\x80"), 0xD83Du * 31u + 0xDE00u);
    EXPECT_EQ(RpcId("PlayerTaskController", "RpcdUpdateAmountOfToddlersLeftUI"),
              NetHash("PlayerTaskController:Rpc:RpcdUpdateAmountOfToddlersLeftUI"));
    // The kind is part of the text, so a command and a remote call of the same name get different
    // ids.
    EXPECT_NE(CommandId("A", "X"), RpcId("A", "X"));
}

TEST(NetWire, FramesBackToBack) {
    // The client's spawn request: body length n + 2, type 1001, u16 n, then the decimal text.
    NetWriter body;
    body.WriteString("76561198000000001");
    Bytes packet;
    ASSERT_TRUE(AppendFrame(packet, 1001, body.data(), body.size()));
    ASSERT_TRUE(AppendFrame(packet, 30, nullptr, 0));
    // The text has 17 characters, so the body is 17 + 2 = 19 bytes. Type 1001 is 0x03E9, sent low
    // byte first.
    Bytes expected{19, 0, 0xE9, 0x03, 17, 0};
    for (char ch : std::string("76561198000000001")) expected.push_back(static_cast<uint8_t>(ch));
    expected.insert(expected.end(), {0, 0, 30, 0});
    EXPECT_EQ(packet, expected);

    FrameReader f(packet.data(), packet.size());
    uint16_t type;
    const uint8_t* b;
    size_t n;
    ASSERT_TRUE(f.Next(type, b, n));
    EXPECT_EQ(type, 1001);
    // The length handed back covers the body alone, without the four header bytes.
    EXPECT_EQ(n, 19u);
    ASSERT_TRUE(f.Next(type, b, n));
    EXPECT_EQ(type, 30);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(f.Next(type, b, n));
    // Next also returns false for a broken packet, so only error() tells that from reaching the
    // end.
    EXPECT_EQ(f.error(), FrameReader::Error::None);

    // One byte above the limit: the frame is refused whole, and no header is left in the packet.
    Bytes tooLong(kMaxFrameBody + 1, 0);
    Bytes out;
    EXPECT_FALSE(AppendFrame(out, 1, tooLong.data(), tooLong.size()));
    EXPECT_TRUE(out.empty());
}

TEST(NetWire, BrokenFramesStopTheWalk) {
    struct Case {
        const char* name;
        Bytes packet;
        int framesBefore;
        FrameReader::Error error;
    };
    // A header is four bytes, two of length and two of type. The second case promises five body
    // bytes and has two. The third holds a whole frame of type 9 with one byte, then a single
    // stray byte that cannot be a header.
    const Case cases[] = {
        {"header cut short", {2, 0, 5}, 0, FrameReader::Error::TruncatedHeader},
        {"length past the packet", {5, 0, 2, 0, 1, 2}, 0, FrameReader::Error::LengthPastPacket},
        {"good frame then a cut header", {1, 0, 9, 0, 7, 1}, 1, FrameReader::Error::TruncatedHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy: the sanitizer build catches any read past it.
        auto* heap = new uint8_t[c.packet.size()];
        std::copy(c.packet.begin(), c.packet.end(), heap);
        FrameReader f(heap, c.packet.size());
        uint16_t type;
        const uint8_t* b;
        size_t n;
        // Frames ahead of the break are still handed out; the error is known only once the walk
        // reaches it.
        int frames = 0;
        while (f.Next(type, b, n)) ++frames;
        EXPECT_EQ(frames, c.framesBefore);
        EXPECT_EQ(f.error(), c.error);
        delete[] heap;
    }
}
