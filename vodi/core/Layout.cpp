/*
 * Computes where widgets go. layoutRectFor cuts the part already used off the container's content,
 * lets layoutPlaceIn size and position the child in the rest, and advances the running total.
 * keepRectOnScreen treats the two axes independently, each by either keepAvoiding or keepInside.
 * The alignScope functions work across frames: init reads the maximum stored earlier, margin and
 * record note where each row starts, and deinit stores the new maximum, so they must run in that
 * order within a frame.
 */
#include "vodi/core/Layout.hpp"

#include <algorithm>
#include <cmath>
#include <source_location>
#include <string>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/WidgetData.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {
namespace {

constexpr float kMinTrimmed = 24;  // trimming at the screen's edge keeps at least this much

// W and H are the room available, and the minimum size is capped to them, so a child that needs
// more than there is gets cut down.
Size placeSize(Expand expand, Size min, float W, float H) {
    Size s;
    switch (expand) {
        case Expand::none: s = {std::min(min.w, W), std::min(min.h, H)}; break;
        case Expand::horizontal: s = {W, std::min(min.h, H)}; break;
        case Expand::vertical: s = {std::min(min.w, W), H}; break;
        case Expand::both: s = {W, H}; break;
        case Expand::ratio:
            // The aspect needs four positive lengths, as the divisions below would otherwise meet
            // a zero; failing that, the child is placed as with Expand::none.
            if (!(min.w > 0 && min.h > 0 && W > 0 && H > 0)) {
                s = {std::min(min.w, W), std::min(min.h, H)};
                break;
            }
            {
                float a = min.w / min.h;
                // The tighter axis sets the size: a minimum of 200 x 100 in 100 x 100 has factors
                // 0.5 and 1, so the width becomes 100 and the height 100 * 100 / 200 = 50.
                if (min.w > W || min.h > H) {
                    // Shrink the minimum uniformly until it fits.
                    if (W / min.w < H / min.h)
                        s = {W, std::min(H, min.h * W / min.w)};
                    else
                        s = {std::min(W, min.w * H / min.h), H};
                } else {
                    // Growing along the aspect, the width runs out first when the spare width per
                    // spare height is not above it. For 20 x 10 in 100 x 80 the aspect is 2 and
                    // the spare ratio 80 / 70, so the result is 100 x 50. An exact fit gives 0 /
                    // 0, which fails the comparison and takes the same branch.
                    float spare = (W - min.w) / (H - min.h);
                    if (!(spare > a))  // also when 0 / 0
                        s = {W, std::min(H, W / a)};
                    else
                        s = {std::min(W, a * H), H};
                }
            }
            break;
    }
    return Size{std::min(s.w, W), std::min(s.h, H)};
}

// Climbs until a widget has the same id as its parent. The loop relies on the root being its own
// parent; there is no other way out.
void outlineParentChain(Window& win) {
    if (!win.current_parent.ops) return;
    const WidgetData* r = &win.current_parent.data();
    for (;;) {
        debugHighlightRect(win, outerScaledRect(*r));
        const WidgetData* p = &r->parent.data();
        if (p->id == r->id) break;
        r = p;
    }
}

// One axis of keepRectOnScreen: start and length of the screen, the spawner
// and the rectangle.
struct Span {
    float pos;
    float len;
};

// Prefers the place after the spawner, or the rectangle's own place if the two do not overlap, and
// otherwise takes the side with more room. On a screen of 0 to 100 with the spawner at 60 to 80,
// an overlapping length of 30 does not fit at 80, so it goes to 60 - 30 = 30. A length of 70 would
// start at -10, so it is put at 0 and trimmed to 60.
void keepAvoiding(Span s, Span p, bool overlaps, Span& r) {
    float x0 = overlaps ? p.pos + p.len : r.pos;
    float s_end = s.pos + s.len;
    if (x0 + r.len <= s_end) {
        r.pos = x0;
        return;
    }
    if (p.pos - s.pos > s_end - (p.pos + p.len)) {
        r.pos = p.pos - r.len;
        if (r.pos < s.pos) {
            r.pos = s.pos;
            r.len = p.pos - s.pos;
        }
    } else {
        r.pos = x0;
        r.len = std::max(s_end - x0, kMinTrimmed);
    }
}

// Shifts before it trims. On a screen of 0 to 100, a length of 50 at 80 moves back to 50 uncut,
// while a length of 120 is pinned to 0 and trimmed to 100.
void keepInside(Span s, Span& r) {
    float s_end = s.pos + s.len;
    float x = r.pos + r.len > s_end ? s_end - r.len : r.pos;
    if (x < s.pos) x = s.pos;
    if (x + r.len > s_end) r.len = std::max(s_end - x, kMinTrimmed);
    r.pos = x;
}

// The maximum is stored under the scope's id and the start x under the id of each recorded widget.
constexpr std::string_view kAlignMaxKey = "_align_max";
constexpr std::string_view kAlignXKey = "_align_x";

}  // namespace

Rect layoutPlaceIn(Rect avail, Expand expand, Size min, Point gravity) {
    Size s = placeSize(expand, min, avail.w, avail.h);
    // Gravity shares out the room left over: 0 puts the child at the start, 1 at the end, and 0.5
    // centres it, so a width of 40 in 100 starts at 30.
    return Rect{avail.x + gravity.x * (avail.w - s.w), avail.y + gravity.y * (avail.h - s.h), s.w, s.h};
}

Rect layoutRectFor(StackLayout& state, Rect content, WidgetId id, Expand expand, Size min, Point gravity) {
    if (state.seen_expanded) {
        auto here = std::source_location::current();
        std::string_view file = here.file_name();
        // Without a slash rfind returns npos, and npos + 1 wraps to 0, which keeps the whole name.
        file.remove_prefix(file.rfind('/') + 1);
        logVodi(LogLevel::error, std::string(file) + ":" + std::to_string(here.line()) + " rectFor() got child " +
                                     hexId(id) + " after expanded child");
        if (Window* win = currentWindowOrNull()) outlineParentChain(*win);
    }
    Rect avail = content;
    if (state.vertical) {
        avail.y += state.total;
        // Once the content is used up the room is zero rather than negative, and further children
        // get no length along the direction.
        avail.h = std::max(avail.h - state.total, 0.0f);
        // Only an expansion along the stacking direction counts; Expand::ratio does not set the
        // flag.
        if (expand == Expand::vertical || expand == Expand::both) state.seen_expanded = true;
    } else {
        avail.x += state.total;
        avail.w = std::max(avail.w - state.total, 0.0f);
        if (expand == Expand::horizontal || expand == Expand::both) state.seen_expanded = true;
    }
    Rect r = layoutPlaceIn(avail, expand, min, gravity);
    state.total += state.vertical ? r.h : r.w;
    return r;
}

Rect keepRectOnScreen(Rect screen, Rect spawner, Avoid avoid, Rect r) {
    // Taken before either axis moves, so that a shift in x cannot change how y avoids the spawner.
    bool overlaps = !rectEmpty(rectIntersect(r, spawner));
    Span x{r.x, r.w};
    Span y{r.y, r.h};
    if (avoid == Avoid::horizontal)
        keepAvoiding({screen.x, screen.w}, {spawner.x, spawner.w}, overlaps, x);
    else
        keepInside({screen.x, screen.w}, x);
    if (avoid == Avoid::vertical)
        keepAvoiding({screen.y, screen.h}, {spawner.y, spawner.h}, overlaps, y);
    else
        keepInside({screen.y, screen.h}, y);
    return Rect{x.pos, y.pos, x.len, y.len};
}

AlignScope alignScopeInit(CallSite site, std::uint64_t id_extra) {
    Window& win = currentWindow();
    const WidgetData& parent = win.current_parent.data();
    AlignScope scope;
    scope.id = widgetIdHash(parent.id, site, id_extra);
    scope.scale = outerScaledRect(parent).s;
    scope.previous_max = dataGet<float>(scope.id, kAlignMaxKey);
    return scope;
}

void alignScopeMargin(AlignScope& scope, CallSite site) {
    Window& win = currentWindow();
    // Must equal the id the spacer gets below, because alignScopeRecord stores the start under
    // wd.id and this reads it back; hence the same site and an id_extra of 0 in both places.
    WidgetId spacer_id = widgetIdHash(win.current_parent.data().id, site, 0);
    auto recorded = dataGet<float>(spacer_id, kAlignXKey);
    float left = 0;
    // The difference is in physical pixels and the margin in natural units: a maximum of 300, a
    // recorded start of 260 and a scale of 2 give 20. Until both values exist the row gets no
    // padding.
    if (scope.previous_max && recorded) left = std::max((*scope.previous_max - *recorded) / scope.scale, 0.0f);
    Options spacer;
    spacer.name = "Spacer";
    spacer.id_extra = 0;
    spacer.margin = Rect{left, 0, 0, 0};
    WidgetData wd = widgetDataInit(site, false, spacer);
    widgetDataRegister(wd);
    minSizeSetAndRefresh(wd);
    wd.parent.ops->minSizeFromChild(wd.parent.self, wd.min_size);
    alignScopeRecord(scope, wd.id, wd);
}

void alignScopeRecord(AlignScope& scope, WidgetId id, const WidgetData& wd) {
    float x = outerScaledRect(wd).r.x;
    auto before = dataGet<float>(id, kAlignXKey);
    // A start that moved makes the padding computed from the old one stale, so another frame is
    // requested. A first recording does not ask for one here.
    if (before && *before != x) refreshFrame(currentWindow());
    dataSet<float>(id, kAlignXKey, x);
    scope.max = std::max(scope.max, x);
}

void alignScopeDeinit(AlignScope& scope) {
    // If nothing was recorded, the initial -1'000'000 is stored, and the clamp in alignScopeMargin
    // turns that into no padding.
    dataSet<float>(scope.id, kAlignMaxKey, scope.max);
    // Frames are requested until the maximum repeats exactly; a missing earlier value counts as a
    // change.
    if (!scope.previous_max || *scope.previous_max != scope.max) refreshFrame(currentWindow());
}

}  // namespace ridaz::vodi
