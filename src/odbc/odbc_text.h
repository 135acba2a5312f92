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

// Whether the first n bytes of p are UTF-8 with every character whole.
inline bool IsWholeUtf8(const unsigned char* p, int32_t n) {
    int32_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        const int need = b < 0x80 ? 1 : b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (need == 0 || i + need > n) return false;
        for (int k = 1; k < need; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += need;
    }
    return true;
}

// The bytes a driver handed the driver manager, from a text that the driver
// manager re-encoded on the way. unixODBC converts a driver's message to
// UCS-2 and back; a text that does not convert (not whole UTF-8, because it
// was cut at a byte count inside a character, or holding a character beyond
// U+FFFF) it takes byte by byte as Latin-1 characters, and hands back their
// UTF-8 form. Such a text is recognised by what it must be: characters
// U+0000 to U+00FF only, whose bytes are UTF-8 whole but for a cut last
// character, and either hold a character beyond U+FFFF, or are cut and at
// least cutAt bytes long (the length at which the driver manager and the
// drivers cut a message). Then those bytes are the result, the cut character
// included; any other text (a message with Latin-1 characters of its own) is
// given back unchanged.
inline std::string UndoLatin1Reencoding(const std::string& t, int32_t cutAt) {
    std::string raw;
    raw.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(t[i]);
        if (b < 0x80) {
            raw += static_cast<char>(b);
            continue;
        }
        if ((b != 0xC2 && b != 0xC3) || i + 1 == t.size()) return t;
        const unsigned char c = static_cast<unsigned char>(t[++i]);
        if ((c & 0xC0) != 0x80) return t;
        raw += static_cast<char>(((b & 0x03) << 6) | (c & 0x3F));
    }
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    const auto n = static_cast<int32_t>(raw.size());
    const int32_t whole = WholeUtf8Length(p, n);
    const bool cut = whole < n;
    // The bytes after the last whole character are the start of one.
    if ((cut && (p[whole] < 0xC2 || p[whole] >= 0xF8)) || !IsWholeUtf8(p, whole)) return t;
    bool beyondBmp = false;
    for (int32_t i = 0; i < whole && !beyondBmp; ++i) beyondBmp = p[i] >= 0xF0;
    return beyondBmp || (cut && n >= cutAt) ? raw : t;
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
