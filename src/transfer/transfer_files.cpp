/*
 * Widens open-file dialog filters with related file patterns. The filter is split at its bars,
 * each pattern list is split at its semicolons, missing companions are appended, and the pieces
 * are joined again in their old order.
 */
#include "transfer/transfer_files.h"

#include <algorithm>
#include <vector>

namespace vt::transfer {

namespace {

// Empty parts are kept, so n separators always give n + 1 parts; names and patterns would
// otherwise lose their even and odd positions.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

std::string Lower(std::string s) {
    // Changes ASCII letters only, whatever the locale.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Patterns the engine also handles for a pattern of a kind.
std::vector<std::string> FormsBeside(const std::string& pattern) {
    std::string p = Lower(Trimmed(pattern));
    if (p == "*.xls") return {"*.xlsx"};
    if (p == "*.wks") return {"*.wk1"};
    return {};
}

}  // namespace

std::string WithEngineForms(const std::string& filter) {
    std::vector<std::string> parts = Split(filter, '|');
    // Odd positions (1, 3, ...) hold the pattern lists.
    for (size_t i = 1; i < parts.size(); i += 2) {
        std::vector<std::string> pats = Split(parts[i], ';');
        std::vector<std::string> lower;
        // Used for comparing only; the list itself keeps its spelling and spaces.
        for (const auto& p : pats) lower.push_back(Lower(Trimmed(p)));
        std::string out = parts[i];
        for (const auto& p : pats)
            for (const auto& extra : FormsBeside(p))
                if (std::find(lower.begin(), lower.end(), extra) == lower.end()) {
                    // Extras go to the end: *.xls;*.wks becomes *.xls;*.wks;*.xlsx;*.wk1.
                    out += ";" + extra;
                    // Remembered, so that a pattern listed twice adds its companion once.
                    lower.push_back(extra);
                }
        parts[i] = out;
    }
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "|" : "") + parts[i];
    return joined;
}

}  // namespace vt::transfer
