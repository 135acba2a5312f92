#include "deskdb/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "common/convert.h"
#include "deskdb/util.h"

namespace vt::deskdb {

namespace {

struct Iconv {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    ~Iconv() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
};

// One converter per direction and code page and thread, opened on first use.
// Values of a table come one after another in the same code page: the last
// converter is found again without building a key.
iconv_t Converter(const std::string& to, const std::string& from) {
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Iconv>> cache;
    thread_local const std::pair<std::string, std::string>* lastKey = nullptr;
    thread_local Iconv* last = nullptr;
    if (!last || lastKey->first != to || lastKey->second != from) {
        auto it = cache.try_emplace({to, from}).first;
        if (!it->second) {
            it->second = std::make_unique<Iconv>();
            it->second->cd = iconv_open(to.c_str(), from.c_str());
        }
        lastKey = &it->first;
        last = it->second.get();
    }
    if (last->cd != reinterpret_cast<iconv_t>(-1)) iconv(last->cd, nullptr, nullptr, nullptr, nullptr);
    return last->cd;
}

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool IsUtf8Name(const std::string& cp) { return cp == "UTF-8"; }

}  // namespace

std::string CodePageName(const std::string& raw) {
    std::string n = UCase(Trim(raw));
    if (n.empty()) return "";
    for (const char* prefix : {"ANSI ", "OEM ", "ANSI", "OEM"})
        if (n.rfind(prefix, 0) == 0) {
            n = Trim(n.substr(std::char_traits<char>::length(prefix)));
            break;
        }
    if (n == "UTF-8" || n == "UTF8" || n == "65001") return "UTF-8";
    bool digits = !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
    std::string name = n;
    if (digits) {
        if (n.size() >= 5 && n.rfind("8859", 0) == 0) name = "ISO-8859-" + n.substr(4);
        else name = "CP" + n;
    } else if (n.rfind("8859_", 0) == 0 || n.rfind("8859-", 0) == 0) {
        name = "ISO-8859-" + n.substr(5);
    } else if (n == "LATIN1") {
        name = "ISO-8859-1";
    }
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    iconv_close(cd);
    return name;
}

namespace {

// Converts all of src through cd, appending to out. At a sequence cd cannot
// convert, onBad(in, left) is asked: it may append a stand-in and step over
// the sequence (true, conversion goes on) or give up (false).
template <class OnBad>
bool ConvertAll(iconv_t cd, const std::string& src, std::string& out, OnBad onBad) {
    char buf[1024];
    char* in = const_cast<char*>(src.data());
    size_t inLeft = src.size();
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<size_t>(o - buf));
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (!onBad(in, inLeft)) return false;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Shift states of stateful code pages end here.
    char* o = buf;
    size_t oLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    return true;
}

}  // namespace

std::string DecodeCodePage(const std::string& bytes, const std::string& cp) {
    if (IsAscii(bytes) || cp.empty()) return cp.empty() ? AsUtf8(bytes) : bytes;
    if (IsUtf8Name(cp)) return AsUtf8(bytes);
    iconv_t cd = Converter("UTF-8", cp);
    if (cd == reinterpret_cast<iconv_t>(-1)) return Latin1ToUtf8(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    ConvertAll(cd, bytes, out, [&out](char*& in, size_t& left) {
        // A byte (or a cut-off lead byte) the code page does not define.
        out += Latin1ToUtf8(std::string(1, *in));
        ++in;
        --left;
        return true;
    });
    return out;
}

bool EncodeCodePage(const std::string& utf8, const std::string& cp, std::string& out, std::string* bad) {
    out.clear();
    if (IsAscii(utf8) || IsUtf8Name(cp)) {
        out = utf8;
        return true;
    }
    iconv_t cd = Converter(cp, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    return ConvertAll(cd, utf8, out, [bad](char*& in, size_t& left) {
        if (bad) {
            size_t n = 1;
            while (n < left && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80) ++n;
            *bad = std::string(in, n);
        }
        return false;
    });
}

}  // namespace vt::deskdb
