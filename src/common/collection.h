// An ordered list of Variants with 1-based positions and optional unique
// keys compared without regard to case.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/variant.h"

namespace vt {

class Collection {
public:
    // Adds item at the end, or before / after the item at a 1-based position.
    // A key already present, or a position out of range, raises error 457 / 5.
    void Add(const Variant& item, const std::string& key = {},
             std::optional<int32_t> before = std::nullopt, std::optional<int32_t> after = std::nullopt);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // Lookup by position (1-based) or by key; a missing item raises error 5.
    const Variant& Item(int32_t pos) const;
    const Variant& Item(const std::string& key) const;
    bool Contains(const std::string& key) const;
    void Remove(int32_t pos);
    void Remove(const std::string& key);
    void Clear();

private:
    struct Entry {
        Variant value;
        std::string key;  // folded; empty when none
    };
    static std::string Fold(const std::string& key);
    void Reindex();

    std::vector<Entry> items_;
    std::unordered_map<std::string, size_t> keys_;
};

}  // namespace vt
