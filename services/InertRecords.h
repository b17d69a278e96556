// Small classes that scenes may carry but that nothing in the game calls: two data-only components, a
// serialisable pair of limits and a binary reader whose 16-bit unsigned reads are big-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Core.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

class TimerText : public Behaviour {
    KW_COMPONENT(TimerText, Behaviour)
};

class BossHealth : public Behaviour {
    KW_COMPONENT(BossHealth, Behaviour)
    float bossHealth = 0.0f;
};

struct Boundary {
    Vector2 min{0, 0};
    Vector2 max{0, 0};
};

template <>
struct FieldCodec<Boundary> {
    static bool Read(Boundary& v, const Json& j, FieldContext& ctx, std::string& err) {
        if (!j.is_object()) { err = "expected {\"min\": [x, y], \"max\": [x, y]}, got " + JsonTypeName(j); return false; }
        if (j.contains("min") && !FieldCodec<Vector2>::Read(v.min, j["min"], ctx, err)) return false;
        if (j.contains("max") && !FieldCodec<Vector2>::Read(v.max, j["max"], ctx, err)) return false;
        return true;
    }
};

// Little-endian reads over a byte buffer. Reading past the end yields zeros and sets `failed`, so a
// short or damaged stream never reads outside its buffer.
class BinaryReader {
public:
    explicit BinaryReader(std::vector<uint8_t> stream) : data_(std::move(stream)) {}
    virtual ~BinaryReader() = default;

    uint8_t ReadByte();
    bool ReadBoolean() { return ReadByte() != 0; }
    int16_t ReadInt16() { return static_cast<int16_t>(ReadLittle(2)); }
    virtual uint16_t ReadUInt16() { return static_cast<uint16_t>(ReadLittle(2)); }
    int32_t ReadInt32() { return static_cast<int32_t>(ReadLittle(4)); }
    uint32_t ReadUInt32() { return static_cast<uint32_t>(ReadLittle(4)); }
    int64_t ReadInt64() { return static_cast<int64_t>(ReadLittle(8)); }
    uint64_t ReadUInt64() { return ReadLittle(8); }
    float ReadSingle();
    double ReadDouble();
    std::vector<uint8_t> ReadBytes(size_t count);

    size_t position() const { return pos_; }
    size_t length() const { return data_.size(); }
    bool failed() const { return failed_; }

protected:
    bool Take(size_t n);  // true when n more bytes are there; else marks the reader failed
    uint64_t ReadLittle(size_t n);
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
    bool failed_ = false;
};

class BinaryReaderMac : public BinaryReader {
public:
    using BinaryReader::BinaryReader;
    // b0 * 256 + b1.
    uint16_t ReadUInt16() override;
};

}  // namespace kw
