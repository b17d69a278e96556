/*
 * Checks the byte order and end-of-data behaviour of the binary readers, then that a scene file
 * can name the record components and fill their fields.
 */
#include <gtest/gtest.h>

#include "services/InertRecords.h"
#include "tests/harness/TestWorld.h"

using namespace kw;

// Each reader keeps its own position over the same bytes. The mac reader uses up all ten in steps
// of 2, 2, 4 and 2, and ending exactly at the last byte does not count as a failure.
TEST(BinaryReaderMac, UnsignedSixteenBitReadsAreBigEndianAndTheRestLittle) {
    std::vector<uint8_t> bytes = {0x12, 0x34, 0x12, 0x34, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFE};
    BinaryReaderMac mac(bytes);
    BinaryReader plain(bytes);
    EXPECT_EQ(mac.ReadUInt16(), 0x1234);
    EXPECT_EQ(plain.ReadUInt16(), 0x3412);
    EXPECT_EQ(mac.ReadInt16(), 0x3412);  // signed reads keep the little-endian order
    EXPECT_EQ(mac.ReadUInt32(), 0x12345678u);
    EXPECT_EQ(mac.ReadUInt16(), 0xFFFE);
    EXPECT_FALSE(mac.failed());
}

// A single byte 0xAB is too short for a 16-bit read and gives 0, not a partial value. Later reads
// stay at 0, and the position never passes the length.
TEST(BinaryReaderMac, ReadingPastTheEndGivesZerosAndMarksTheReader) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t first;
    } cases[] = {{{}, 0}, {{0xAB}, 0}, {{0x01, 0x02}, 0x0102}};
    for (const Case& c : cases) {
        BinaryReaderMac r(c.bytes);
        EXPECT_EQ(r.ReadUInt16(), c.first);
        EXPECT_EQ(r.ReadUInt16(), 0);
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.ReadInt32(), 0);
        EXPECT_LE(r.position(), r.length());
    }
}

TEST(InertRecords, ScenesCanCarryThemAndBoundaryStartsAtZero) {
    test::TestWorld w;
    ASSERT_TRUE(w.LoadSceneJson("Inert", R"({"name": "Inert", "objects": [
        {"name": "Boss", "components": [{"type": "BossHealth", "fields": {"bossHealth": 250}}]},
        {"name": "Timer", "components": [{"type": "TimerText"}]}]})"));
    w.Step(2);
    EXPECT_FLOAT_EQ(w->Find("Boss")->GetComponent<BossHealth>()->bossHealth, 250.0f);
    EXPECT_NE(w->Find("Timer")->GetComponent<TimerText>(), nullptr);
    Boundary b;
    EXPECT_EQ(b.min, Vector2(0, 0));
    EXPECT_EQ(b.max, Vector2(0, 0));
}
