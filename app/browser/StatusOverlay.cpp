#include "app/browser/StatusOverlay.hpp"

#include <source_location>

#include "app/shell/FixedText.hpp"
#include "app/shell/Palette.hpp"
#include "vodi/core/TrackingMap.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/TextLayoutWidget.hpp"

namespace ridaz {

namespace {

constexpr float kStatusTextSize = 9;

// The sentence in the buffer, or its short form when it does not fit: a
// long error name must not leave half a word on screen.
std::string_view lineOrShort(const FixedText& line, std::string_view short_form) {
    return line.overflow ? short_form : line.text();
}

std::string_view orQuestionMark(std::string_view error) { return error.empty() ? std::string_view("?") : error; }

// The theme's body face at a size of the application's scale.
vodi::Font bodyFontAt(float size) {
    vodi::Font f = vodi::currentWindow().theme.font_body;
    f.size = size;
    return f;
}

}  // namespace

StatusLineText indexStatusText(const AppState& app, StatusLineBuffer& buf) {
    const WorkerJob& job = app.vault.indexJob;
    switch (jobStatus(job)) {
        case JobStatus::idle: return {};
        case JobStatus::running: return {"Loading…"};
        case JobStatus::done: {
            // Done means the worker left `index` for good; reading it is safe.
            std::size_t docs = app.vault.index ? app.vault.index->docs.size() : 0;
            return {lineOrShort(FixedText(buf).num(docs).put(docs == 1 ? " document" : " documents"), "documents")};
        }
        case JobStatus::failed:
            return {lineOrShort(FixedText(buf).put("Stats failed: ").put(orQuestionMark(job.error)), "Stats failed"), true};
    }
    fatal("indexStatusText: job status outside the set");
}

StatusLineText syncStatusText(const AppState& app, StatusLineBuffer& buf) {
    const SyncSlot& slot = app.vault.sync;
    // The apply pushes the vault's changes too: the last sync's "Up to date"
    // is not true while it runs.
    if (jobStatus(app.vault.apply.job) == JobStatus::running)
        return {lineOrShort(FixedText(buf)
                                .put("Applying ")
                                .num(app.vault.apply.progress.load(std::memory_order_acquire))
                                .put("/")
                                .num(app.vault.apply.total)
                                .put("…"),
                            "Applying…")};
    switch (jobStatus(slot.job)) {
        case JobStatus::idle: return {};
        case JobStatus::running: return {"Syncing…"};
        case JobStatus::done: {
            // Rows the auto-sync pass applied went up; files the pull wrote came down.
            const std::uint64_t pushed = slot.rowsApplied;
            const std::uint64_t pulled = slot.filesWritten;
            if (pushed == 0 && pulled == 0) {
                // Rows the pass left are told on their own line.
                if (slot.rowsWaiting > 0) return {};
                return {"Up to date"};
            }
            return {lineOrShort(FixedText(buf).put("Synced: ").num(pushed).put(" pushed, ").num(pulled).put(" pulled"),
                               "Synced")};
        }
        case JobStatus::failed:
            return {lineOrShort(FixedText(buf).put("Sync failed: ").put(orQuestionMark(slot.job.error)), "Sync failed"),
                    true};
    }
    fatal("syncStatusText: job status outside the set");
}

StatusLineText favoriteStatusText(const AppState& app, StatusLineBuffer& buf) {
    if (app.vault.favorite.job.thread.joinable || !app.fav_queue.empty()) return {"Saving favorite…"};
    if (app.fav_error)
        return {lineOrShort(FixedText(buf).put("Favorite failed: ").put(*app.fav_error), "Favorite failed"), true};
    return {};
}

StatusLineText waitingStatusText(const AppState& app, StatusLineBuffer& buf) {
    const SyncSlot& slot = app.vault.sync;
    if (jobStatus(slot.job) != JobStatus::done || slot.rowsWaiting == 0 ||
        jobStatus(app.vault.apply.job) == JobStatus::running)
        return {};
    return {lineOrShort(FixedText(buf).num(slot.rowsWaiting).put(" change(s) waiting to be filed"),
                        "Changes waiting")};
}

void statusLine(StatusLineId id, std::string_view text, vodi::Color color) {
    vodi::Options o;
    o.id_extra = static_cast<std::uint64_t>(id);
    o.background = false;  // the box's surface shows through
    // The box's whole width: a wrapping text sized by last frame's shorter
    // line ("Loading…") would cut the new one inside a word.
    o.expand = vodi::Expand::horizontal;
    vodi::TextLayoutWidget& tl = vodi::newTextLayout(std::source_location::current(), o);
    vodi::Options span;
    span.color_text = color;
    span.font = bodyFontAt(kStatusTextSize);
    vodi::textLayoutAddText(tl, text, span);
    vodi::textLayoutDeinit(tl);
}

void renderStatusOverlay(AppState& app) {
    app.status_box_height = 0;
    if (!sessionOpen(app)) return;
    const auto& p = palette_current.colors;
    vodi::Options o;
    o.gravity_x = 0;
    o.gravity_y = 1;
    o.padding = vodi::Rect{8, 6, 8, 8};
    o.min_size_content = vodi::Size{182, 0};
    o.background = true;
    o.color_fill = p[1];
    vodi::BoxInitOptions vertical;
    vertical.dir = vodi::Direction::vertical;
    vodi::BoxWidget& box = vodi::box(std::source_location::current(), vertical, o);

    vodi::LabelWidget heading;
    vodi::Options ho;
    ho.color_text = p[8];
    ho.font = bodyFontAt(kStatusTextSize);
    vodi::labelInitNoFmt(heading, std::source_location::current(), "STATUS", {}, ho);
    vodi::labelDraw(heading);
    vodi::labelDeinit(heading);

    StatusLineBuffer buf;
    auto line = [&](StatusLineId id, StatusLineText t) {
        if (!t.text.empty()) statusLine(id, t.text, t.failure ? p[23] : p[8]);
    };
    line(StatusLineId::index, indexStatusText(app, buf));
    line(StatusLineId::sync, syncStatusText(app, buf));
    line(StatusLineId::waiting, waitingStatusText(app, buf));
    line(StatusLineId::favorite, favoriteStatusText(app, buf));

    const vodi::WidgetId id = box.wd.id;
    vodi::boxDeinit(box);
    // Its height changes with its lines; a box laid out at its old height
    // asks for the frame in which the sidebar takes the new one.
    if (const vodi::Size* shown = vodi::trackingPeek(vodi::currentWindow().min_sizes, id))
        app.status_box_height = shown->h;
}

}  // namespace ridaz
