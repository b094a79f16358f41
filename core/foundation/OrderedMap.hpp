// A map from byte-string keys to values that remembers insertion order.
//
// The vault index keeps its documents and folders in the order they were read
// or added, and a vault may hold a hundred thousand of them, so look-ups go
// through a hash table while iteration follows a slot list. Removing a key
// leaves an empty slot behind; the slots are compacted once more than half of
// them are empty, which keeps removal cheap without letting the list grow.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ridaz {

// Hashes std::string and std::string_view alike, so look-ups need no copy.
struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

template <class V>
class OrderedMap {
public:
    // One key and its value, as iteration yields them.
    struct Entry {
        std::string key;
        V value;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    template <bool IsConst>
    struct BasicIterator {
        using Slots = std::conditional_t<IsConst, const std::vector<std::optional<Entry>>,
                                         std::vector<std::optional<Entry>>>;
        using Reference = std::conditional_t<IsConst, const Entry&, Entry&>;
        Slots* slots = nullptr;
        std::size_t at = 0;
        Reference operator*() const { return *(*slots)[at]; }
        auto* operator->() const { return &*(*slots)[at]; }
        BasicIterator& operator++() {
            ++at;
            skipEmpty();
            return *this;
        }
        bool operator==(const BasicIterator& other) const { return at == other.at; }
        void skipEmpty() {
            while (at < slots->size() && !(*slots)[at]) ++at;
        }
    };
    using iterator = BasicIterator<false>;
    using const_iterator = BasicIterator<true>;

    iterator begin() { return first<iterator>(slots_); }
    iterator end() { return iterator{&slots_, slots_.size()}; }
    const_iterator begin() const { return first<const_iterator>(slots_); }
    const_iterator end() const { return const_iterator{&slots_, slots_.size()}; }

    std::size_t size() const { return positions_.size(); }
    bool empty() const { return positions_.empty(); }

    V* find(std::string_view key) {
        auto found = positions_.find(key);
        return found == positions_.end() ? nullptr : &slots_[found->second]->value;
    }
    const V* find(std::string_view key) const {
        auto found = positions_.find(key);
        return found == positions_.end() ? nullptr : &slots_[found->second]->value;
    }
    bool contains(std::string_view key) const { return positions_.find(key) != positions_.end(); }

    // The entry of `key` with a number that grows with insertion order (not
    // dense: removed keys leave gaps), or none.
    struct Located {
        const V* value = nullptr;
        std::size_t order = 0;
    };
    std::optional<Located> locate(std::string_view key) const {
        auto found = positions_.find(key);
        if (found == positions_.end()) return std::nullopt;
        return Located{&slots_[found->second]->value, found->second};
    }

    // Adds the key at the end; a key already present keeps its place and gets
    // the new value.
    V& put(std::string key, V value) {
        if (V* existing = find(key)) {
            *existing = std::move(value);
            return *existing;
        }
        return append(std::move(key), std::move(value));
    }

    // Adds the key at the end only when it is not present yet; false otherwise.
    bool insertNew(std::string key, V value) {
        if (contains(key)) return false;
        append(std::move(key), std::move(value));
        return true;
    }

    // Removes the key, keeping the order of the others; false when absent.
    bool erase(std::string_view key) {
        auto found = positions_.find(key);
        if (found == positions_.end()) return false;
        std::size_t at = found->second;
        positions_.erase(found);
        slots_[at].reset();
        if (slots_.size() > 64 && positions_.size() * 2 < slots_.size()) compact();
        return true;
    }

    void clear() {
        slots_.clear();
        positions_.clear();
    }

    void reserve(std::size_t count) {
        slots_.reserve(count);
        positions_.reserve(count);
    }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        if (a.size() != b.size()) return false;
        auto i = a.begin();
        for (auto j = b.begin(); j != b.end(); ++i, ++j)
            if (!(*i == *j)) return false;
        return true;
    }

private:
    template <class It, class Slots>
    static It first(Slots& slots) {
        It it{&slots, 0};
        it.skipEmpty();
        return it;
    }

    V& append(std::string key, V value) {
        slots_.push_back(Entry{std::move(key), std::move(value)});
        std::size_t at = slots_.size() - 1;
        positions_.emplace(slots_[at]->key, at);
        return slots_[at]->value;
    }

    void compact() {
        std::size_t to = 0;
        for (std::size_t from = 0; from < slots_.size(); ++from) {
            if (!slots_[from]) continue;
            if (to != from) slots_[to] = std::move(slots_[from]);
            ++to;
        }
        slots_.resize(to);
        positions_.clear();
        for (std::size_t at = 0; at < slots_.size(); ++at) positions_.emplace(slots_[at]->key, at);
    }

    std::vector<std::optional<Entry>> slots_;  // in insertion order; empty where a key was removed
    std::unordered_map<std::string, std::size_t, TransparentStringHash, std::equal_to<>> positions_;
};

}  // namespace ridaz
