/*
 * Shows the identifying options of a chosen widget as captioned rows, all read only. The value
 * texts are built first and kept in a local array, then drawn one row at a time inside a vertical
 * box. One AlignScope is handed to every row and sets the margin between caption and value, so the
 * rows share one alignment. What is opened last is closed first: text, row box, column, then the
 * scope.
 */
#include "vodi/debug/InfoPage.hpp"

#include <array>
#include <new>
#include <string_view>
#include <utility>

#include "vodi/core/DecimalText.hpp"
#include "vodi/core/Layout.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/TextLayoutWidget.hpp"

namespace ridaz::vodi {

// The visitor picks the printer that matches the label's kind. An id that is absent inside the
// label prints like id 0, because value_or(0) fills it in; only a label that is not set at all
// gives "null".
std::string infoLabelText(const std::optional<AccessibleLabel>& label) {
    if (!label) return "null";
    struct Print {
        std::string operator()(const LabelById& l) const { return "by_id = " + hexId(l.id.value_or(0)); }
        std::string operator()(const LabelForId& l) const { return "for_id = " + hexId(l.id.value_or(0)); }
        std::string operator()(LabelSibling s) const {
            return std::string("label_widget = ") + (s == LabelSibling::prev ? "prev" : "next");
        }
        std::string operator()(std::string_view text) const { return "text = \"" + std::string(text) + "\""; }
    };
    return std::visit(Print{}, *label);
}

std::string infoRectText(const std::optional<Rect>& rect) {
    if (!rect) return "null";
    // Height before width, each after its own name.
    return "x = " + decimalShortest(rect->x) + ", y = " + decimalShortest(rect->y) + ", h = " + decimalShortest(rect->h) +
           ", w = " + decimalShortest(rect->w);
}

namespace {

std::string textOrNull(const std::optional<std::string_view>& text) {
    return text ? std::string(*text) : std::string("null");
}

// One row: the caption, the spacer that lines the values up, the value.
void infoRow(AlignScope& scope, std::string_view caption, std::string_view value, std::uint64_t row) {
    Options ro;
    ro.expand = Expand::horizontal;
    // Each row's box is made at the same source location, so the row index is what tells them
    // apart.
    ro.id_extra = row;
    BoxWidget& b = box(std::source_location::current(), BoxInitOptions{}, ro);
    LabelWidget cap;
    labelInitNoFmt(cap, std::source_location::current(), caption);
    labelDraw(cap);
    labelDeinit(cap);
    alignScopeMargin(scope);
    Options to;
    to.background = false;
    TextLayoutWidget& tl = newTextLayout(std::source_location::current(), to);
    textLayoutAddText(tl, value);
    textLayoutDeinit(tl);
    boxDeinit(b);
}

}  // namespace

void debugInfoPage(const WidgetData& chosen) {
    const Options& o = chosen.options;
    // A value that cannot be printed shows empty; the page goes on.
    auto printed = [](auto print) {
        // Only a failed allocation is caught here; the empty string returned instead needs no
        // memory.
        try {
            return print();
        } catch (const std::bad_alloc&) {
            return std::string();
        }
    };
    // The array owns the strings, so the views passed to infoRow stay valid until the page is
    // drawn.
    const std::array<std::pair<std::string_view, std::string>, 6> rows{{
        {"name: ", textOrNull(o.name)},
        {"role: ", o.role ? std::string(roleName(*o.role)) : std::string("null")},
        {"tag: ", textOrNull(o.tag)},
        {"id_extra: ", printed([&] { return o.id_extra ? std::to_string(*o.id_extra) : std::string("null"); })},
        {"label: ", printed([&] { return infoLabelText(o.label); })},
        {"rect: ", printed([&] { return infoRectText(o.rect); })},
    }};

    AlignScope scope = alignScopeInit(std::source_location::current(), 0);
    Options vo;
    vo.expand = Expand::horizontal;
    BoxWidget& column = box(std::source_location::current(), BoxInitOptions{std::nullopt, Direction::vertical}, vo);
    for (std::size_t i = 0; i < rows.size(); ++i) infoRow(scope, rows[i].first, rows[i].second, i);
    boxDeinit(column);
    alignScopeDeinit(scope);
}

}  // namespace ridaz::vodi
