#include "vodi/widgets/WindowHeader.hpp"

#include <algorithm>
#include <string>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/OverlayWidget.hpp"
#include "vodi/widgets/SeparatorWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options window_header = [] {
    Options o = optionsNamed("WindowHeader");
    o.expand = Expand::horizontal;
    return o;
}();
}  // namespace defaults

namespace {

constexpr Rect kTitlePadding{6, 6, 6, 4};
constexpr float kCloseRadius = 1000;  // a circle with round theme corners

void headerLabel(std::string_view text, Options o, Point align, CallSite src, float beside = 0) {
    o.padding = Rect{kTitlePadding.x + beside, kTitlePadding.y, kTitlePadding.w + beside, kTitlePadding.h};
    o.font = currentWindow().theme.font_heading;
    LabelWidget label;
    labelInitNoFmt(label, src, text, LabelInitOptions{{}, {}, align, true, {}}, o);
    labelDraw(label);
    labelDeinit(label);
}

// "WindowHeader:line:column: ", as toolkit errors name the reporting call.
std::string whereHere(std::source_location here = std::source_location::current()) {
    std::string_view file = here.file_name();
    file.remove_prefix(file.rfind('/') + 1);
    file = file.substr(0, file.rfind('.'));
    return std::string(file) + ":" + std::to_string(here.line()) + ":" + std::to_string(here.column()) + ": ";
}

}  // namespace

RectPhysical windowHeader(std::string_view title, std::string_view right_text, bool* open, CallSite src) {
    Window& win = currentWindow();
    OverlayWidget& row = overlay(src, defaults::window_header);

    Options to;
    to.expand = Expand::horizontal;
    // The close button is a circle as high as the title's row at its left
    // end: the title keeps that much clear on both sides, so that it stays
    // centred and a window sized to it shows it whole beside the button.
    const float beside = open ? fontLineHeight(win.theme.font_heading) + kTitlePadding.y + kTitlePadding.h : 0;
    headerLabel(title, to, Point{0.5f, 0}, std::source_location::current(), beside);
    if (!right_text.empty()) {
        Options ro;
        ro.gravity_x = 1;
        headerLabel(right_text, ro, Point{1, 0}, std::source_location::current());
    }
    if (open) {
        Options bo;
        bo.expand = Expand::ratio;
        bo.gravity_x = 0;
        bo.gravity_y = 0.5f;
        bo.margin = Rect{2, 2, 2, 2};
        bo.padding = Rect{2, 2, 2, 2};
        bo.corners = cornersAll(Corner{CornerKind::theme, kCloseRadius, kCloseRadius});
        bo.font = win.theme.font_heading;
        if (buttonIcon(std::source_location::current(), "close", kIconClose, bo)) *open = false;
    }

    EventTargetOptions target{row.wd.id, std::nullopt, std::nullopt, contentScaledRect(row.wd).r, false};
    for (Event& e : win.events) {
        const MouseEvent* m = e.mouse();
        if (!m || !eventTargetsWidget(win, e, target)) continue;
        // The press stays unhandled so that the window under it starts its move.
        if (m->action == MouseAction::press && (m->button == MouseButton::left || buttonIsTouch(m->button)))
            raiseSubwindow();
        // A click on the header keeps the keyboard focus where it is.
        if (m->action == MouseAction::focus) eventMarkHandled(e);
    }
    const RectPhysical r = row.wd.rect_scale->r;
    overlayDeinit(row);
    Options so;
    so.expand = Expand::horizontal;
    WidgetData line = separator(std::source_location::current(), so);
    return RectPhysical{r.x, r.y, r.w, r.h + line.rect_scale->r.h};
}

void raiseSubwindow() {
    Window& win = currentWindow();
    SubwindowList& list = win.subwindows;
    const WidgetId id = win.current_subwindow;
    auto it = std::find_if(list.begin() + (list.empty() ? 0 : 1), list.end(),
                           [&](const Subwindow& sw) { return sw.id == id; });
    if (it == list.end()) {
        logVodi(LogLevel::error,
                whereHere() + "raiseSubwindow got CouldNotFindSubwindow: subwindow id " + hexId(id));
        return;
    }
    if (it + 1 == list.end() || it->stay_above) return;
    const auto at = it - list.begin();
    std::rotate(it, it + 1, list.end());
    // Those that stay above and followed it go up with it, in their order.
    while (list[static_cast<std::size_t>(at)].stay_above)
        std::rotate(list.begin() + at, list.begin() + at + 1, list.end());
}

}  // namespace ridaz::vodi
