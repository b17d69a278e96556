/*
 * Registers two components and implements a bounds-checked byte reader. The fixed-size reads go
 * through Take, which on a shortage sets failed_ and moves to the end, so later ones give zero
 * too. ReadBytes bypasses Take and leaves the flag alone.
 */
#include "services/InertRecords.h"

#include <cstring>

namespace kw {

void TimerText::Reflect(TypeBuilder<TimerText>&) {}

void BossHealth::Reflect(TypeBuilder<BossHealth>& t) { t.Field("bossHealth", &BossHealth::bossHealth); }

bool BinaryReader::Take(size_t n) {
    // Comparing n with the bytes left avoids an overflow in pos_ + n; pos_ stays within the size,
    // so the subtraction cannot wrap.
    if (failed_ || data_.size() - pos_ < n) {
        failed_ = true;
        pos_ = data_.size();
        return false;
    }
    return true;
}

uint8_t BinaryReader::ReadByte() {
    if (!Take(1)) return 0;
    return data_[pos_++];
}

uint64_t BinaryReader::ReadLittle(size_t n) {
    if (!Take(n)) return 0;
    uint64_t v = 0;
    // The bytes 0x34, 0x12 give 0x34 | 0x12 << 8 = 0x1234.
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
}

float BinaryReader::ReadSingle() {
    uint32_t bits = ReadUInt32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double BinaryReader::ReadDouble() {
    uint64_t bits = ReadUInt64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::vector<uint8_t> BinaryReader::ReadBytes(size_t count) {
    // Like the stream reader it stands for, a short stream gives the bytes that are left.
    size_t n = std::min(count, data_.size() - pos_);
    std::vector<uint8_t> out(data_.begin() + static_cast<long>(pos_), data_.begin() + static_cast<long>(pos_ + n));
    pos_ += n;
    return out;
}

uint16_t BinaryReaderMac::ReadUInt16() {
    if (!Take(2)) return 0;
    uint16_t v = static_cast<uint16_t>(data_[pos_] * 256 + data_[pos_ + 1]);
    pos_ += 2;
    return v;
}

}  // namespace kw
