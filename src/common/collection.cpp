/*
 * Keeps the items in a vector and, beside it, a hash map from folded key to vector index, so that
 * lookup by key needs no scan. Removing an item or inserting one ahead of others shifts the
 * indexes, and the map is then rebuilt. Callers count from 1, the vector from 0.
 */
#include "common/collection.h"

#include <cctype>

#include "common/convert.h"
#include "common/errors.h"

namespace vt {

namespace {
constexpr int32_t ErrInvalidCall = 5;
constexpr int32_t ErrDuplicateKey = 457;
}  // namespace

// Case is folded by the locale's character classes, so that "Müller" and
// "MÜLLER" are one key as well as "Key" and "KEY".
std::string Collection::Fold(const std::string& key) { return LCase(key); }

void Collection::Reindex() {
    keys_.clear();
    for (size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].key.empty()) keys_[items_[i].key] = i;
}

void Collection::Add(const Variant& item, const std::string& key, std::optional<int32_t> before,
                     std::optional<int32_t> after) {
    std::string folded = Fold(key);
    // The checks come before the insertion, so a refused Add leaves the list and the map as they
    // were.
    if (!folded.empty() && keys_.count(folded)) throw ProgramError(ErrDuplicateKey);
    size_t at = items_.size();
    if (before && after) throw ProgramError(ErrInvalidCall);
    if (before) {
        if (*before < 1 || *before > Count()) throw ProgramError(ErrInvalidCall);
        at = static_cast<size_t>(*before - 1);
    } else if (after) {
        if (*after < 1 || *after > Count()) throw ProgramError(ErrInvalidCall);
        // The 1-based position of an item is also the 0-based index behind it: after = 2 inserts
        // at index 2, the third place.
        at = static_cast<size_t>(*after);
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), Entry{item, folded});
    // At the end no other index has moved, so one new map entry is enough.
    if (at == items_.size() - 1) {
        if (!folded.empty()) keys_[folded] = at;
    } else {
        Reindex();
    }
}

const Variant& Collection::Item(int32_t pos) const {
    if (pos < 1 || pos > Count()) throw ProgramError(ErrInvalidCall);
    return items_[static_cast<size_t>(pos - 1)].value;
}

const Variant& Collection::Item(const std::string& key) const {
    auto it = keys_.find(Fold(key));
    // Items without a key are not in the map and can be reached by position only.
    if (key.empty() || it == keys_.end()) throw ProgramError(ErrInvalidCall);
    return items_[it->second].value;
}

bool Collection::Contains(const std::string& key) const { return !key.empty() && keys_.count(Fold(key)) > 0; }

void Collection::Remove(int32_t pos) {
    if (pos < 1 || pos > Count()) throw ProgramError(ErrInvalidCall);
    items_.erase(items_.begin() + (pos - 1));
    Reindex();
}

void Collection::Remove(const std::string& key) {
    auto it = keys_.find(Fold(key));
    if (key.empty() || it == keys_.end()) throw ProgramError(ErrInvalidCall);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(it->second));
    Reindex();
}

void Collection::Clear() {
    items_.clear();
    keys_.clear();
}

}  // namespace vt
