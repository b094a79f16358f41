#include "app/modals/ScanForChanges.hpp"

#include <source_location>

#include "app/shell/AppJobs.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/Palette.hpp"
#include "core/foundation/Log.hpp"
#include "core/sync/SyncHead.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"

namespace ridaz {

namespace {

constexpr std::size_t kMutedText = 8;
constexpr std::size_t kErrorText = 23;
// The row list's tallest: with the heading, status line and buttons the
// window fits a window of 500.
constexpr float kRowsMaxHeight = 280;
// The height the buttons gave their row, kept under the row's id.
constexpr std::string_view kButtonsHeightKey = "_buttons_height";

// The kind's colour: NEW green, UPDATE blue, MOVE ochre, REMOVE the error red.
std::size_t kindColour(PlanKind kind) {
    switch (kind) {
        case PlanKind::NEW: return 21;
        case PlanKind::UPDATE: return 9;
        case PlanKind::MOVE: return 22;
        case PlanKind::REMOVE: return kErrorText;
    }
    fatal("kindColour: plan kind outside the set");
}

std::size_t heldRows(const AppState& app) { return app.vault.plan ? app.vault.plan->rows.size() : 0; }

}  // namespace

// ---- The action tail ----------------------------------------------------------------------

void takeScanRequest(AppState& app) {
    if (!app.scan_requested) return;
    app.scan_requested = false;
    // The guard comes before the plan goes: a refused scan keeps it. The
    // scan posts the sync head with the session's client, which must not
    // be in use on another thread.
    if (!sessionOpen(app) || !indexAdopted(app) || sessionClientBusy(app)) return;
    VaultState& v = app.vault;
    v.plan.reset();
    // Without the server's answer the scan still runs; it then cannot tell
    // a document that is still to be pulled from one that was removed here.
    std::optional<PullSet> pull = fetchSyncHead(v.config, &v.session->client);
    SyncedRecord synced = readSyncedRecord(v.env);
    // An edit this device filed in a pass cut off before noting it is known
    // for its own before the scan judges the files by the record, and so
    // are bytes filed again where this device synced them.
    const bool landed = noteLandedEdits(synced, *app.adopted_index);
    const bool renamed = noteRenamedAlike(synced, *app.adopted_index, v.vaultPath);
    if (noteRefiledHere(synced, *app.adopted_index, v.vaultPath) || landed || renamed)
        if (Status saved = saveSyncedRecord(v.env, synced); !saved)
            logError("synced record not saved: " + std::string(errorName(saved.error())));
    // No sync job runs (checked above), so the auto-sync pass is not using
    // the cache: unchanged files are not read again.
    auto plan = scanLocal(v.vaultPath, *app.adopted_index, &v.scanCache, pull ? &*pull : nullptr, synced);
    if (!plan) {
        logScanFailed(errorName(plan.error()));
        return;
    }
    v.plan = std::make_shared<const SyncPlan>(std::move(*plan));
    openModal(app, Modal{ModalKind::plan});
}

void takeApplyRequest(AppState& app) {
    if (!app.apply_requested) return;
    app.apply_requested = false;
    (void)startApply(app);
}

void takeApplyAck(AppState& app) {
    // The plan window holds the only "Done": once it has gone after the apply
    // ended (another modal took its place, as Preferences… does), the apply is
    // acknowledged here as Done would, or the counts and the index would stay
    // as they were before it and the next scan would show its old outcome.
    const JobStatus status = jobStatus(app.vault.apply.job);
    const bool ended = status == JobStatus::done || status == JobStatus::failed;
    if (ended && !(app.modal && app.modal->kind == ModalKind::plan)) app.apply_ack_requested = true;
    if (!app.apply_ack_requested) return;
    app.apply_ack_requested = false;
    VaultState& v = app.vault;
    joinWorkerThread(v.apply.job.thread);
    handOffPendingMeta(app);
    jobReset(v.apply.job);
    v.plan.reset();
    closeModalOf(app, ModalKind::plan);
    startIndexWorker(app);
}

// ---- The modal ----------------------------------------------------------------------------

std::string applyStatusText(const AppState& app) {
    const ApplySlot& slot = app.vault.apply;
    switch (jobStatus(slot.job)) {
        case JobStatus::idle: return {};
        case JobStatus::running:
            return "Applying " + std::to_string(slot.progress.load(std::memory_order_acquire)) + "/" +
                   std::to_string(slot.total) + "…";
        case JobStatus::done:
            return "Applied " + std::to_string(slot.total) + ", " + std::to_string(slot.failedRows) + " error(s)";
        case JobStatus::failed: return "Apply failed: " + (slot.job.error.empty() ? std::string("?") : slot.job.error);
    }
    fatal("applyStatusText: job status outside the set");
}

void renderPlanRow(const PlanRow& row, std::size_t at) {
    vodi::Options ro;
    ro.id_extra = at;
    ro.expand = vodi::Expand::horizontal;
    ro.padding = vodi::Rect{0, 2, 0, 2};
    vodi::BoxWidget& line = layoutBox(std::source_location::current(), vodi::Direction::horizontal, ro);
    vodi::Options ko;
    ko.min_size_content = vodi::Size{64, 0};
    textLine(std::source_location::current(), planKindName(row.kind), FontRole::body, 11, kindColour(row.kind), ko);
    if (row.kind == PlanKind::MOVE)
        wrappedLines(std::source_location::current(), row.path + " -> " + row.to_path, FontRole::body, 11);
    else
        wrappedLines(std::source_location::current(), row.path, FontRole::body, 11);
    vodi::boxDeinit(line);
}

void renderPlan(AppState& app) {
    const SyncPlan* plan = app.vault.plan.get();
    const JobStatus status = jobStatus(app.vault.apply.job);

    vodi::Options wo;
    wo.min_size_content = vodi::Size{460, 0};
    vodi::FloatingWindowWidget& fw = vodi::newFloatingWindow(std::source_location::current(), modalWindowInit(app), wo);
    vodi::Options bo;
    bo.padding = sides(16);
    bo.expand = vodi::Expand::both;
    vodi::BoxWidget& body = layoutBox(std::source_location::current(), vodi::Direction::vertical, bo);

    vodi::Options head;
    head.padding = vodi::Rect{0, 0, 0, 6};
    textLine(std::source_location::current(), "Scan: " + std::to_string(heldRows(app)) + " change(s)",
             FontRole::heading, 12, std::nullopt, head);
    // A blank keeps the line's height while idle: the window keeps the size
    // it took on its first frame, so a line that came later would squeeze
    // the buttons.
    const std::string line = applyStatusText(app);
    textLine(std::source_location::current(), line.empty() ? std::string_view(" ") : std::string_view(line),
             FontRole::body, 10, status == JobStatus::failed ? kErrorText : kMutedText);

    vodi::Options so;
    so.expand = vodi::Expand::both;
    so.min_size_content = vodi::Size{440, 220};
    // A long plan scrolls here: the window stays clear of the menu bar and
    // the buttons below stay in view.
    so.max_size_content = vodi::Size{vodi::kMaxSizeContentUnset, kRowsMaxHeight};
    vodi::ScrollAreaWidget& area = vodi::newScrollArea(std::source_location::current(), {}, so);
    if (plan && !plan->rows.empty()) {
        for (std::size_t i = 0; i < plan->rows.size(); ++i) renderPlanRow(plan->rows[i], i);
    } else {
        vodi::Options eo;
        eo.padding = sides(6);
        textLine(std::source_location::current(), "Local vault matches the index. Nothing to do.", FontRole::body,
                 10, kMutedText, eo);
    }
    vodi::scrollAreaDeinit(area);

    vodi::BoxWidget& buttons = rightButtonRow(std::source_location::current());
    // While the job runs the hint stands where the buttons stood, as high as
    // they were: the window keeps the size of its first frame, so a lower
    // row would hand its room to the list, which would grow under the hint
    // and cut its last row at its edge.
    const float buttons_height = vodi::dataGet<float>(buttons.wd.id, kButtonsHeightKey).value_or(0);
    bool close = false;
    // Escape does what the dismissing button of the moment does; while the
    // job runs there is none.
    const bool escape = modalTakeEscape(fw);
    switch (status) {
        case JobStatus::idle:
            if (plan && !plan->rows.empty() &&
                styledButton(std::source_location::current(), "Apply", ButtonStyle::primary))
                app.apply_requested = true;
            close = styledButton(std::source_location::current(), "Close", ButtonStyle::plain) || escape;
            break;
        case JobStatus::running: {
            // No button until the job ends; the row still stands, so the
            // list keeps its bottom edge and the user learns what comes.
            vodi::Options hb;
            hb.min_size_content = vodi::Size{0, buttons_height};
            vodi::BoxWidget& hint = layoutBox(std::source_location::current(), vodi::Direction::horizontal, hb);
            vodi::Options ho;
            ho.padding = vodi::Rect{0, 6, 0, 6};
            ho.gravity_y = 0.5f;
            textLine(std::source_location::current(), kApplyRunningHint, FontRole::body, 10, kMutedText, ho);
            vodi::boxDeinit(hint);
            break;
        }
        case JobStatus::done:
            if (styledButton(std::source_location::current(), "Done", ButtonStyle::plain) || escape)
                app.apply_ack_requested = true;
            break;
        case JobStatus::failed:
            if (styledButton(std::source_location::current(), "Close", ButtonStyle::plain) || escape)
                app.apply_ack_requested = true;
            break;
    }
    if (status != JobStatus::running && buttons.max_across != buttons_height)
        vodi::dataSet(buttons.wd.id, kButtonsHeightKey, buttons.max_across);
    vodi::boxDeinit(buttons);

    vodi::boxDeinit(body);
    vodi::floatingWindowDeinit(fw);
    // Closed before applying: the plan stays held until the next scan.
    if (close) app.modal.reset();
}

void logScanFailed(std::string_view errorName) { logError("scan failed: " + std::string(errorName)); }

}  // namespace ridaz
