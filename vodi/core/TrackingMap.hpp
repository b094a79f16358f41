// A hash map whose values carry a used mark, swept once per frame.
//
// Immediate-mode state has no explicit owner that could free it: a value
// lives exactly as long as someone touches it every frame. Looking a key up
// or putting it sets the mark; the sweep removes the unmarked entries and
// clears the marks of the rest.
#pragma once

#include <unordered_map>
#include <utility>

namespace ridaz::vodi {

template <class K, class V>
struct TrackingMap {
    struct Entry {
        V value;
        bool used = false;
    };
    std::unordered_map<K, Entry> entries;
};

// The value under `key`, marked used; nullptr when absent.
template <class K, class V>
V* trackingGet(TrackingMap<K, V>& map, const K& key) {
    auto it = map.entries.find(key);
    if (it == map.entries.end()) return nullptr;
    it->second.used = true;
    return &it->second.value;
}

// The value under `key` without marking it: for checks that must not keep a
// value alive by looking at it.
template <class K, class V>
const V* trackingPeek(const TrackingMap<K, V>& map, const K& key) {
    auto it = map.entries.find(key);
    return it == map.entries.end() ? nullptr : &it->second.value;
}

// Inserts or replaces, marked used. A replaced value is handed to `retire`
// first, so that what it owns can be released.
template <class K, class V, class Retire>
V& trackingPut(TrackingMap<K, V>& map, const K& key, V value, Retire&& retire) {
    auto [it, inserted] = map.entries.try_emplace(key);
    if (!inserted) retire(it->second.value);
    it->second.value = std::move(value);
    it->second.used = true;
    return it->second.value;
}

template <class K, class V>
V& trackingPut(TrackingMap<K, V>& map, const K& key, V value) {
    return trackingPut(map, key, std::move(value), [](V&) {});
}

// Removes every entry not used since the last sweep, handing each to
// `removed` before it goes, and clears the marks of the others.
template <class K, class V, class Removed>
void trackingSweep(TrackingMap<K, V>& map, Removed&& removed) {
    for (auto it = map.entries.begin(); it != map.entries.end();) {
        if (it->second.used) {
            it->second.used = false;
            ++it;
        } else {
            removed(it->second.value);
            it = map.entries.erase(it);
        }
    }
}

template <class K, class V>
void trackingSweep(TrackingMap<K, V>& map) {
    trackingSweep(map, [](V&) {});
}

}  // namespace ridaz::vodi
