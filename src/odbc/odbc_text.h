// Texts the drivers hand back in buffers of a fixed size: values, column
// names and diagnostics. A text the driver had to cut at a byte count may end
// in part of a UTF-8 character; every reader cuts it back with one rule.
#pragma once

#include <cstdint>
#include <string>

namespace vt {

// Bytes of the first n bytes of p that end on a whole UTF-8 character: a
// character whose last bytes are missing is dropped whole. Bytes that are
// not UTF-8 at all (a lead byte without its continuation bytes far back, or
// lone continuation bytes) are kept as they are.
inline int32_t WholeUtf8Length(const unsigned char* p, int32_t n) {
    if (n <= 0) return 0;
    int32_t i = n;
    int back = 0;
    while (i > 0 && back < 3 && (p[i - 1] & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    if (i == 0) return n;
    const unsigned char lead = p[i - 1];
    if (lead < 0xC0) return n;  // ASCII, or continuation bytes without a lead
    const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return need > back + 1 ? i - 1 : n;
}

// The text of the first n bytes of p, cut to at most max bytes on a whole
// character.
inline std::string CutText(const unsigned char* p, int32_t n, int32_t max) {
    if (n > max) n = WholeUtf8Length(p, max);
    if (n <= 0) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

// A value of a driver connect string (DSN=...;UID=...;PWD=...): braced, with
// a closing brace doubled, where it holds a character that would end or open
// an attribute (";", "{", "}") or starts with a blank, so that a value can
// never add attributes of its own.
inline std::string ConnectValue(const std::string& v) {
    const bool plain = v.find_first_of(";{}") == std::string::npos && (v.empty() || v.front() != ' ');
    if (plain) return v;
    std::string out = "{";
    for (char c : v) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

}  // namespace vt
