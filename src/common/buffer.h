// Reading and writing values at byte positions of bound buffers. Values are
// little-endian (the host's order here) and may lie at any byte position.
#pragma once

#include <cstdint>
#include <cstring>

namespace vt {

inline int16_t cfgetw(const void* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline int32_t cfgetd(const void* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline double cfgetf(const void* p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void cfputw(void* p, int32_t value) {
    int16_t v = static_cast<int16_t>(value & 0xFFFF);
    std::memcpy(p, &v, sizeof v);
}
inline void cfputd(void* p, int32_t value) { std::memcpy(p, &value, sizeof value); }
inline double cfputf(void* p, double value) {
    std::memcpy(p, &value, sizeof value);
    return value;
}
inline void cfmove(const void* src, void* dst, size_t count) {
    if (count) std::memcpy(dst, src, count);
}
inline void cfmsetb(void* p, uint8_t byte, size_t count) {
    if (count) std::memset(p, byte, count);
}
// Offset of the first byte equal to byte among count bytes from p; count
// when there is none.
inline int32_t cflocc(uint8_t byte, const void* p, size_t count) {
    const void* hit = count ? std::memchr(p, byte, count) : nullptr;
    return hit ? static_cast<int32_t>(static_cast<const uint8_t*>(hit) - static_cast<const uint8_t*>(p))
               : static_cast<int32_t>(count);
}
// The address of the first element of a byte buffer, for an ODBC text argument.
template <class T>
inline unsigned char* cfrptr(T& first) {
    return reinterpret_cast<unsigned char*>(&first);
}

// Wider loads and stores the ODBC buffers also need (64-bit lengths, floats).
inline int64_t cfgetq(const void* p) {
    int64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void cfputq(void* p, int64_t value) { std::memcpy(p, &value, sizeof value); }
inline float cfgets(const void* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace vt
