// Points, sizes and rectangles of the toolkit.
//
// Natural units are what widgets lay out in; physical pixels are what the
// renderer draws in. The two rectangle records have the same fields but are
// distinct types so that a natural rectangle cannot reach the renderer
// unscaled by mistake.
#pragma once

#include <algorithm>
#include <string>

namespace ridaz::vodi {

// A position, natural units or physical pixels depending on where it is used.
struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A width and height in natural units.
struct Size {
    float w = 0;
    float h = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle in natural units. Margin, border and padding reuse it as
// left (x), top (y), right (w) and bottom (h).
struct Rect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle in physical pixels.
struct RectPhysical {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    friend bool operator==(const RectPhysical&, const RectPhysical&) = default;
};

// A rectangle on screen together with the scale (physical pixels per natural
// unit) its content is drawn at.
struct ScaledRect {
    RectPhysical r;
    float s = 1;
    friend bool operator==(const ScaledRect&, const ScaledRect&) = default;
};

// The overlap of two rectangles; a rectangle of zero width or height when they
// do not overlap.
template <class R>
constexpr R rectIntersect(const R& a, const R& b) {
    float x = std::max(a.x, b.x);
    float y = std::max(a.y, b.y);
    float x2 = std::min(a.x + a.w, b.x + b.w);
    float y2 = std::min(a.y + a.h, b.y + b.h);
    return R{x, y, std::max(x2 - x, 0.0f), std::max(y2 - y, 0.0f)};
}

template <class R>
constexpr bool rectEmpty(const R& r) {
    return r.w <= 0 || r.h <= 0;
}

// Edges count as inside, as the subwindow hit test wants.
template <class R>
constexpr bool rectContains(const R& r, Point p) {
    return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
}

// "Rect{ 9.8e2 0e0 1.5e0 1e0 }": shortest round-trip digits in scientific
// notation, as log lines and the debug window print rectangles.
std::string rectFormat(const Rect& r);
std::string rectFormat(const RectPhysical& r);

// One float in the same form: 980 → "9.8e2", 1.5 → "1.5e0", 0 → "0e0".
std::string floatScientific(float v);

}  // namespace ridaz::vodi
