/*
 * Turns integers, strings and byte blocks into message bytes and back, whatever the byte order of
 * the machine. The bytes carry no field tags, so both ends must write and read the same fields in
 * the same order. After one failed read a Reader returns only zeros and empty strings, which lets
 * a handler read all fields and check Done() once.
 */
#include "platform/steam/HubProtocol.h"

#include <cstring>

namespace kw::hub {

// Low byte first: 0x1234 becomes 34 12.
void Writer::U16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
}
void Writer::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Writer::U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Writer::Key(std::string_view s) {
    // The cast keeps the low eight bits: a key of 300 bytes would be announced as 44.
    U8(static_cast<uint8_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
}
void Writer::Value(std::string_view s) {
    U16(static_cast<uint16_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
}
void Writer::Name(std::string_view s) {
    U8(static_cast<uint8_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
}
void Writer::Blob(const void* data, size_t size) {
    U32(static_cast<uint32_t>(size));
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (size) out_.insert(out_.end(), p, p + size);
}

bool Reader::Need(size_t n) {
    // pos_ never passes size_, so the subtraction cannot wrap, while pos_ + n could. With size 10
    // and position 8, 2 bytes pass and 3 fail.
    if (!ok_ || n > size_ - pos_) {
        ok_ = false;
        return false;
    }
    return true;
}

uint8_t Reader::U8() {
    if (!Need(1)) return 0;
    return data_[pos_++];
}
uint16_t Reader::U16() {
    if (!Need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}
uint32_t Reader::U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
}
uint64_t Reader::U64() {
    if (!Need(8)) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 8;
    return v;
}

std::string Reader::Text(size_t count, size_t limit) {
    // Fails even when the bytes are there; Need then sees ok_ as false and nothing is copied.
    if (count > limit) ok_ = false;
    if (!Need(count)) return {};
    std::string s(reinterpret_cast<const char*>(data_ + pos_), count);
    pos_ += count;
    return s;
}

std::string Reader::Key() {
    size_t n = U8();
    return Text(n, OnlineLimits::MaxKeyBytes);
}
std::string Reader::Value() {
    size_t n = U16();
    return Text(n, OnlineLimits::MaxValueBytes);
}
std::string Reader::Name() {
    size_t n = U8();
    return Text(n, OnlineLimits::MaxNameBytes);
}
std::string_view Reader::Blob(size_t maxSize) {
    size_t n = U32();
    if (n > maxSize) ok_ = false;
    if (!Need(n)) return {};
    std::string_view v(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return v;
}

}  // namespace kw::hub
