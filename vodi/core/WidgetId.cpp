#include "vodi/core/WidgetId.hpp"

#include <array>
#include <cstring>

namespace ridaz::vodi {
namespace {

// Hashing a whole path for every widget would cost more than the rest of the
// id; the name texts are constants, so their identities are remembered by
// address. Two addresses of one text give the same identity, so a compiler
// that does not merge equal literals changes nothing.
struct IdentitySlot {
    const char* name = nullptr;
    std::uint64_t identity = 0;
};

std::uint64_t cachedIdentity(const char* name) {
    thread_local std::array<IdentitySlot, 64> slots{};
    auto index = (reinterpret_cast<std::uintptr_t>(name) >> 3) % slots.size();
    IdentitySlot& slot = slots[index];
    if (slot.name != name) {
        slot.name = name;
        slot.identity = fnv1aContinue(kFnvOffset, std::string_view(name));
    }
    return slot.identity;
}

std::uint64_t feed(std::uint64_t h, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        h = (h ^ (value & 0xff)) * kFnvPrime;
        value >>= 8;
    }
    return h;
}

}  // namespace

std::uint64_t nameIdentity(const char* name) { return cachedIdentity(name); }
std::uint64_t nameIdentity(std::string_view name) { return fnv1aContinue(kFnvOffset, name); }

WidgetId widgetIdHash(std::optional<WidgetId> seed, const CallSite& site, std::uint64_t extra) {
    std::uint64_t h = seed ? *seed : kFnvOffset;
    h = feed(h, nameIdentity(site.module), 8);
    h = feed(h, nameIdentity(site.file), 8);
    h = feed(h, site.line, 4);
    h = feed(h, site.column, 4);
    return feed(h, extra, 8);
}

}  // namespace ridaz::vodi
