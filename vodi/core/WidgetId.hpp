// Widget identifiers: the same widget gets the same id every frame without
// storing anything, because the id is a hash of where the widget is created.
//
// An id is FNV-1a 64 seeded with the parent's id and fed the module and file
// identities, the line, the column and an extra index. Data-store, animation
// and timer keys continue the same hash over a short key text. Ids hold for
// one run only: the identities may change between runs, so never store them.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

namespace ridaz::vodi {

using WidgetId = std::uint64_t;

// Two ids with names: zero, and the value of an id not yet computed.
inline constexpr WidgetId kWidgetIdZero = 0;
inline constexpr WidgetId kWidgetIdUndef = 0xaaaaaaaaaaaaaaaaull;

inline constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

constexpr std::uint64_t fnv1aContinue(std::uint64_t h, std::string_view bytes) {
    for (char c : bytes) h = (h ^ static_cast<std::uint8_t>(c)) * kFnvPrime;
    return h;
}

// Where a toolkit call was made. Toolkit entry points take one as their last
// argument with the default `std::source_location::current()`, so the caller's
// own position names the widget.
struct CallSite {
    std::string_view module = "ridaz";
    // Text of static storage (a source location's file name): its identity is
    // remembered by address, so the text at that address must never change.
    const char* file = "";
    std::string_view function;
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    CallSite() = default;
    // Implicit on purpose: `CallSite site = std::source_location::current()`.
    CallSite(std::source_location loc)  // NOLINT(google-explicit-constructor)
        : file(loc.file_name()), function(loc.function_name()), line(loc.line()), column(loc.column()) {}
};

// The id of a widget created at `site` under the parent `seed` (none: the
// hash starts from the offset basis, as for the window itself and for
// dialogs added from other threads).
WidgetId widgetIdHash(std::optional<WidgetId> seed, const CallSite& site, std::uint64_t extra);

// A data-store, animation or timer key: the id's hash continued over `key`.
constexpr std::uint64_t widgetKey(WidgetId id, std::string_view key) { return fnv1aContinue(id, key); }

// The 64-bit identity of a module or file name: equal for equal names.
std::uint64_t nameIdentity(const char* name);
std::uint64_t nameIdentity(std::string_view name);

}  // namespace ridaz::vodi
