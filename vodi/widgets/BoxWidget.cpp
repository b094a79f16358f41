#include "vodi/widgets/BoxWidget.hpp"

#include <algorithm>

#include "vodi/render/BorderAndFill.hpp"
#include "vodi/core/DataStore.hpp"

namespace ridaz::vodi {

namespace defaults {
Options box = optionsNamed("Box");
}  // namespace defaults
namespace {

constexpr std::string_view kPackingKey = "_packing";

static_assert(kWidgetDataFirst<BoxWidget>);

// Reads and writes one axis of a point or size by direction.
float& along(Point& p, bool vertical) { return vertical ? p.y : p.x; }
float& across(Point& p, bool vertical) { return vertical ? p.x : p.y; }
float& along(Size& s, bool vertical) { return vertical ? s.h : s.w; }
float& across(Size& s, bool vertical) { return vertical ? s.w : s.h; }
float alongOf(Size s, bool vertical) { return vertical ? s.h : s.w; }
float acrossOf(Size s, bool vertical) { return vertical ? s.w : s.h; }

bool expandsX(Expand e) { return e == Expand::horizontal || e == Expand::both; }
bool expandsY(Expand e) { return e == Expand::vertical || e == Expand::both; }

Size contentSize(const BoxWidget& b) {
    Rect c = contentRect(b.wd);
    return Size{c.w, c.h};
}

// The share is worked out once per frame, when the first child asks.
void startPacking(BoxWidget& b, bool vertical) {
    b.first_pending = false;
    b.pos = Point{};
    b.remaining = contentSize(b);
    if (!b.prev) return;
    float content_along = alongOf(b.remaining, vertical);
    if (b.init_opts.equal_space) {
        if (b.prev->count > 0) b.share = content_along / b.prev->count;
        return;
    }
    float n = b.init_opts.num_packed_expanded ? static_cast<float>(*b.init_opts.num_packed_expanded) : b.prev->expanded;
    // Short of room, the expanding children give it up first (the share is
    // then negative): a list that scrolls shrinks, the buttons after it keep
    // their size.
    if (n > 0) b.share = (content_along - b.prev->total) / n;
}

}  // namespace

void boxInit(BoxWidget& b, CallSite src, BoxInitOptions init, const Options& options) {
    widgetRecordReset(b);
    b.wd = widgetDataInit(src, false, optionsMergeOver(defaults::box, options));
    b.init_opts = init;
    b.prev = dataGet<BoxPacking>(b.wd.id, kPackingKey);
    widgetDataRegister(b.wd);
    Window& win = currentWindow();
    widgetProbe(win, b.wd);
    win.current_parent = widgetOf(b, kBoxWidgetOps);
}

BoxWidget& box(CallSite src, BoxInitOptions init, const Options& options) {
    BoxWidget& b = widgetArenaCreate<BoxWidget>();
    boxInit(b, src, init, options);
    widgetPaintBorderAndFill(b.wd);
    return b;
}

Rect boxRectFor(void* self, WidgetId, Size min, Expand e, Point g) {
    BoxWidget& b = *static_cast<BoxWidget*>(self);
    const bool v = b.init_opts.dir == Direction::vertical;
    if (b.first_pending) startPacking(b, v);

    const float g_along = v ? g.y : g.x;
    const float g_across = v ? g.x : g.y;
    b.free_child = g_along > 0 && g_along < 1;
    // A child centred along the direction floats over the whole box.
    if (b.free_child) return widgetDefaultRectFor(b.wd, min, e, g);

    b.count += 1;
    const bool grows_along = v ? expandsY(e) : expandsX(e);
    const bool grows_across = v ? expandsX(e) : expandsY(e);
    const float x = grows_along ? 1.0f : 0.0f;
    b.expanded_count += x;
    b.ratio_extra = 0;

    float req_along = alongOf(min, v);
    float req_across = acrossOf(min, v);
    const float rem_along = along(b.remaining, v);
    const float rem_across = across(b.remaining, v);
    if (e == Expand::ratio && min.w != 0 && min.h != 0) {
        // Widened to the whole width across, aspect kept.
        float target = (alongOf(min, v) / acrossOf(min, v)) * rem_across;
        b.ratio_extra = target - alongOf(min, v);
        req_along = target;
        req_across = rem_across;
    }

    Point pos;
    Size size;
    const float pos_along = along(b.pos, v);
    if (!b.init_opts.equal_space) {
        along(size, v) = std::min(std::max(req_along + x * b.share, 0.0f), rem_along);
        across(size, v) = grows_across ? rem_across : std::min(req_across, rem_across);
        along(pos, v) = pos_along + g_along * (rem_along - along(size, v));
        across(pos, v) = across(b.pos, v) + g_across * (rem_across - across(size, v));
        along(b.remaining, v) = std::max(rem_along - along(size, v), 0.0f);
        // Gravity 1 packs against the end; later children go before it.
        if (g_along <= 0.5f) along(b.pos, v) += along(size, v);
    } else {
        const float slot = std::min(b.share, rem_along);
        along(b.remaining, v) = std::max(rem_along - slot, 0.0f);
        if (g_along <= 0.5f) along(b.pos, v) += slot;
        Size space, request;
        along(space, v) = slot;
        across(space, v) = rem_across;
        along(request, v) = req_along;
        across(request, v) = req_across;
        Rect inside = layoutPlaceIn(Rect{0, 0, space.w, space.h}, e, request, Point{});
        size = Size{inside.w, inside.h};
        along(pos, v) = pos_along + g_along * (rem_along - slot) + g_along * (slot - along(size, v));
        across(pos, v) = across(b.pos, v) + g_across * (rem_across - across(size, v));
    }
    if (along(size, v) + 0.001f < req_along) b.squeezed = true;
    return Rect{pos.x, pos.y, size.w, size.h};
}

void boxMinSizeFromChild(void* self, Size s) {
    BoxWidget& b = *static_cast<BoxWidget*>(self);
    if (b.free_child) {
        widgetDefaultMinSizeFromChild(b.wd, s);
        return;
    }
    const bool v = b.init_opts.dir == Direction::vertical;
    float a = alongOf(s, v) + b.ratio_extra;
    b.total_along += a;
    b.max_along = std::max(b.max_along, a);
    b.max_across = std::max(b.max_across, acrossOf(s, v));
}

void boxDeinit(BoxWidget& b) {
    Window& win = currentWindow();
    const bool v = b.init_opts.dir == Direction::vertical;
    Size content;
    along(content, v) = b.init_opts.equal_space ? b.max_along * b.count : b.total_along;
    across(content, v) = b.max_across;

    // Space left over or a squeezed child: last frame's summary did not fit.
    // Packed from a summary equal to this frame's, the next frame would give
    // out the room the same way: what is left then is float rounding (a
    // list many thousand rows tall shrunk to the box), and asking again
    // would draw for ever.
    const BoxPacking packing{b.count, b.expanded_count, b.total_along};
    const bool repacked = !b.prev || *b.prev != packing;
    if (repacked && (b.expanded_count > 0 || (b.init_opts.equal_space && b.count > 0))) {
        if (along(b.remaining, v) > 0.001f) refresh(nullptr, std::source_location::current(), b.wd.id);
        if (!b.init_opts.equal_space && b.share > 0 && b.squeezed)
            refresh(nullptr, std::source_location::current(), b.wd.id);
    }
    Size pads = optionsPads(b.wd.options);
    b.wd.min_size = Size{std::max(b.wd.min_size.w, content.w + pads.w), std::max(b.wd.min_size.h, content.h + pads.h)};
    widgetReportMinSize(b.wd);
    dataSet(b.wd.id, kPackingKey, packing);
    restoreParentWidget(win, b.wd.id, b.wd.parent);
    widgetArenaRelease(b);
}

}  // namespace ridaz::vodi
