#include "app/Frame.hpp"

#include <SDL3/SDL.h>

#include "account/Registration.hpp"
#include "app/AppLifecycle.hpp"
#include "app/account/FolderWizard.hpp"
#include "app/account/IntroScreen.hpp"
#include "app/account/LinkScreens.hpp"
#include "app/account/RegistrationScreen.hpp"
#include "app/account/RegistrationSteps.hpp"
#include "app/account/UnlockJob.hpp"
#include "app/account/UnlockScreen.hpp"
#include "app/browser/BrowserListing.hpp"
#include "app/browser/IndexAdoption.hpp"
#include "app/browser/MainView.hpp"
#include "app/browser/Sidebar.hpp"
#include "app/browser/StatusOverlay.hpp"
#include "app/modals/ImportDialog.hpp"
#include "app/modals/LinkApproveDialog.hpp"
#include "app/modals/MetadataEditor.hpp"
#include "app/modals/MovePicker.hpp"
#include "app/modals/OperationModal.hpp"
#include "app/modals/ScanForChanges.hpp"
#include "app/modals/ShareModals.hpp"
#include "app/settings/AccountJobSteps.hpp"
#include "app/settings/SettingsWindow.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/GuiSettings.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/SystemMenu.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/OverlayWidget.hpp"

namespace ridaz {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kListingRefreshNs = 5'000'000'000;

bool running(const WorkerJob& job) { return jobStatus(job) == JobStatus::running; }

// The index-changing jobs that hold back auto-sync, Sync Now and the listing.
bool vaultJobRunning(const AppState& app) {
    const VaultState& v = app.vault;
    return running(v.sync.job) || running(v.apply.job) || running(v.meta.job) || running(v.tagOp.job);
}

// What the final refresh compares: when any of it changed during the
// action tail, the user sees the outcome in the next frame, not after the
// next event.
struct TailSnapshot {
    bool request_pending = false;
    bool sync_end_handled = false;
    bool meta_job_collected = false;
    bool registration_busy = false;
    bool session_open = false;
    std::string_view unlock_error;
    bool contact_save_running = false;
    friend bool operator==(const TailSnapshot&, const TailSnapshot&) = default;
};

TailSnapshot tailSnapshot(const AppState& app) {
    TailSnapshot s;
    s.request_pending = app.import_requested || app.scan_requested || app.sync_requested ||
                        app.setup_folders_requested || app.reg_submit_requested || app.reg_leave_requested ||
                        app.apply_requested || app.apply_ack_requested || app.browser_command ||
                        app.favorite_change;
    s.sync_end_handled = app.sync_end_handled;
    s.meta_job_collected = app.meta_job_collected;
    s.registration_busy = app.screen == Screen::registration && app.reg.busy;
    s.session_open = sessionOpen(app);
    s.unlock_error = app.unlock_error;
    s.contact_save_running = app.contact_save_running;
    return s;
}

// Step 6: after the first unlock the intro is offered once, then the folder
// wizard.
void offerFirstRunScreens(AppState& app) {
    if (app.screen != Screen::browsing || app.modal || !sessionOpen(app)) return;
    if (!app.settings.intro_offered)
        app.screen = Screen::intro;
    else if (!app.settings.wizard_offered)
        app.screen = Screen::wizard_offer;
}

// The browsing layout: the sidebar and the main pane, with the status box
// laid over their bottom left corner while a session is open.
void renderBrowsing(AppState& app) {
    vodi::Options o;
    o.expand = vodi::Expand::both;
    vodi::OverlayWidget& layout = vodi::overlay(std::source_location::current(), o);
    // The sidebar on the left, the main pane beside it taking the rest; the
    // pane has no fill of its own, so the columns carry the content fill.
    vodi::Options co = o;
    co.background = true;
    co.color_fill = palette_current.colors[kPaletteBackground];
    vodi::BoxWidget& columns = vodi::box(std::source_location::current(), {}, co);
    SidebarModel sidebar = sidebarModelFor(app);
    renderSidebar(sidebar);
    applySidebarOutputs(app, sidebar);
    renderMain(app);
    vodi::boxDeinit(columns);
    renderStatusOverlay(app);
    vodi::overlayDeinit(layout);
}

// The full-window screen.
void drawScreen(AppState& app) {
    switch (app.screen) {
        case Screen::browsing: renderBrowsing(app); return;
        case Screen::registration: renderRegistration(app); return;
        case Screen::intro: renderIntro(app); return;
        case Screen::wizard_offer: renderWizardOffer(app); return;
        case Screen::folder_wizard: renderFolderWizard(app); return;
    }
    fatal("frame: screen outside the set");
}

// The open modal, drawn over the screen.
void drawModal(AppState& app) {
    if (!app.modal) return;
    switch (app.modal->kind) {
        case ModalKind::plan: renderPlan(app); return;
        case ModalKind::operation: renderOpModal(app); return;
        case ModalKind::meta_editor: renderMetaEditor(app); return;
        case ModalKind::move_picker: renderMovePicker(app); return;
        case ModalKind::settings: renderSettings(app); return;
        case ModalKind::share: renderShareModal(app); return;
        case ModalKind::shared_with_me: renderSharedModal(app); return;
        case ModalKind::link_approval: renderLinkApprove(app); return;
    }
    fatal("frame: modal outside the set");
}

void takeSetupFoldersRequest(AppState& app) {
    if (!app.setup_folders_requested) return;
    app.setup_folders_requested = false;
    // The wizard makes folders in the open vault: without one there is
    // nowhere to make them.
    if (!sessionOpen(app)) return;
    app.settings.wizard_offered = true;
    saveGuiSettings(app);
    app.screen = Screen::folder_wizard;
    app.wizard = FolderWizardState{};
}

void takeSyncRequest(AppState& app) {
    if (!app.sync_requested) return;
    app.sync_requested = false;
    (void)startSyncNow(app);
}

void autoSyncTrigger(AppState& app, std::int64_t now_ns) {
    if (!autoSyncDue(app, now_ns)) return;
    // The attempt counts even when the pass cannot start yet (the index
    // still loading): the next one comes an interval later.
    app.last_auto_sync_ns = now_ns;
    ensureIncoming(app);
    (void)startAutoSync(app);
}

// A worker's end that wakes the loop without asking for a frame: the timed
// work that started it decides whether its outcome shows.
Refresh quietRefresh(vodi::Window* window) {
    return Refresh{window, [](void* context) {
                       auto* win = static_cast<vodi::Window*>(context);
                       win->backend.wake(win->backend.context);
                   }};
}

// Files that appear, go or change size in the vault folder show within five
// seconds. An unchanged listing is kept as it was and asks for no frame, so
// an idle vault costs one directory read per five seconds, or one sweep of
// the listed files' sizes on a worker, and nothing else.
bool listingRefreshAllowed(const AppState& app) {
    return app.screen == Screen::browsing && sessionOpen(app) && !app.modal && !vaultJobRunning(app);
}

// A sweep's end wakes the loop without a frame: one is asked for only when
// a size changed.
Refresh sweepWake(const AppState& app) { return app.window ? quietRefresh(app.window) : app.vault.refresh; }

// The refresh counts from now, whatever brought it: the one after a sync
// stands for the timed one that would otherwise follow it at once.
void refreshListingNow(AppState& app, std::int64_t now_ns) {
    app.last_listing_refresh_ns = now_ns;
    if (refreshListingAutomatic(app, sweepWake(app))) vodi::refresh(app.window);
}

void autoRefreshListing(AppState& app, std::int64_t now_ns) {
    if (collectSizeSweep(app, sweepWake(app))) vodi::refresh(app.window);
    if (!listingRefreshAllowed(app)) return;
    if (now_ns - app.last_listing_refresh_ns <= kListingRefreshNs) return;
    refreshListingNow(app, now_ns);
}

void actionTail(AppState& app, std::int64_t now_ns) {
    const TailSnapshot before = tailSnapshot(app);
    runBrowserCommand(app);
    runFavoriteChange(app);
    serviceFavQueue(app);
    takeRegistrationSubmit(app);
    takeLinkStartRequest(app);
    takeLinkFinishRequest(app);
    (void)collectLinkJob(app);
    (void)collectRegistration(app);
    takeRegistrationLeave(app);
    (void)collectUnlock(app);
    keepSessionFresh(app, wallClockMs());
    takeScanRequest(app);
    takeApplyRequest(app);
    takeApplyAck(app);
    takeImportRequests(app);
    takeSetupFoldersRequest(app);
    takeMoveRequest(app);
    openMovePickerTargets(app);
    openMetaEditorTargets(app);
    takeMetaEditorRequests(app);
    collectMetaEditorJob(app);
    takeShareRequests(app);
    takeShowSecretRequest(app);
    runAccountJobSteps(app);
    loadSettingsDetails(app);
    takeOpModalRequests(app);
    takeLinkApproveRequests(app);
    takeSyncRequest(app);
    autoSyncTrigger(app, now_ns);
    // What a pass changed in the index comes with the index loaded again;
    // here only the folder may have changed, and an unchanged listing is
    // kept as it was, without the frames a new one takes to settle.
    if (takeSyncEnd(app)) refreshListingNow(app, now_ns);
    autoRefreshListing(app, now_ns);
    if (before.request_pending || tailSnapshot(app) != before) vodi::refresh(app.window);
}

// The index and sync lines of the status box as they stand now.
std::string statusShown(const AppState& app) {
    StatusLineBuffer index, sync;
    std::string shown(indexStatusText(app, index).text);
    shown += '\n';
    shown += syncStatusText(app, sync).text;
    return shown;
}

// Jobs the timed work starts; their ends come back to it.
bool timedJobRunning(const AppState& app) {
    return jobRunning(app.vault.sync.job) || jobRunning(app.vault.indexJob) || jobRunning(app.token_job);
}

}  // namespace

std::optional<std::int64_t> idleWork(AppState& app, std::int64_t now_ns) {
    if (app.quit_requested || app.window == nullptr) return std::nullopt;
    {
        const Refresh loud = app.vault.refresh;
        if (loud.wake) app.vault.refresh = quietRefresh(app.window);
        keepSessionFresh(app, wallClockMs());
        retryFailedIndexLoad(app, now_ns);
        autoSyncTrigger(app, now_ns);
        if (takeSyncEnd(app)) refreshListingNow(app, now_ns);
        autoRefreshListing(app, now_ns);
        app.vault.refresh = loud;
    }
    const bool index_waiting =
        !app.index_adopted && jobStatus(app.vault.indexJob) == JobStatus::done && app.vault.index;
    if (index_waiting || (!timedJobRunning(app) && statusShown(app) != app.drawn_status)) vodi::refresh(app.window);

    // When each timed step is next due; a time already past is held back by
    // a job or a modal, whose end or closing brings a frame.
    std::optional<std::int64_t> next;
    auto consider = [&](std::int64_t at) {
        if (at > now_ns) next = std::min(next.value_or(at), at);
    };
    if (!sessionOpen(app)) return std::nullopt;
    const std::int64_t sync_at =
        app.last_auto_sync_ns + std::int64_t{app.settings.auto_sync_interval_s} * kNsPerSecond + 1;
    if (autoSyncDue(app, std::max(sync_at, now_ns + 1))) consider(sync_at);
    if (listingRefreshAllowed(app)) consider(app.last_listing_refresh_ns + kListingRefreshNs + 1);
    if (jobStatus(app.vault.indexJob) == JobStatus::failed && app.index_retry_at_ns != 0)
        consider(app.index_retry_at_ns);
    if (!jobRunning(app.token_job)) {
        if (const std::optional<std::int64_t> at = tokenRefreshAtMs(app)) {
            const std::int64_t wall = wallClockMs();
            if (*at > wall) consider(now_ns + (*at - wall) * 1'000'000);
        }
    }
    return next;
}

bool themeIsDark(ThemePref pref) {
    switch (pref) {
        case ThemePref::light: return false;
        case ThemePref::dark: return true;
        case ThemePref::system: return SDL_GetSystemTheme() == SDL_SYSTEM_THEME_DARK;
    }
    fatal("themeIsDark: theme preference outside the set");
}

bool autoSyncDue(const AppState& app, std::int64_t now_ns) {
    const VaultState& v = app.vault;
    if (!app.settings.auto_sync || !sessionOpen(app) || !app.sync_end_handled || vaultJobRunning(app)) return false;
    if (v.favorite.job.thread.joinable || app.fav_request || !app.fav_queue.empty()) return false;
    if (app.modal && app.modal->kind != ModalKind::settings) return false;
    return now_ns - app.last_auto_sync_ns > std::int64_t{app.settings.auto_sync_interval_s} * kNsPerSecond;
}

bool frame(AppState& app) {
    require(app.window != nullptr, "frame: the application has no window");
    vodi::Window& win = *app.window;
    themeApply(win, themeIsDark(app.settings.theme_pref));
    if (app.quit_requested) return false;

    if (adoptLoadedIndex(app)) refreshListing(app);
    retryFailedIndexLoad(app, win.frame_time_ns);
    renderSystemMenu(app);  // on every screen, above it

    offerFirstRunScreens(app);
    consumeFileDrops(app);
    // Locked: only the unlock prompt over the backdrop may show.
    if (app.screen == Screen::registration || sessionOpen(app)) {
        drawScreen(app);
        drawModal(app);
        if (app.import_state && !app.modal) renderImportDialog(app);
        renderDropOverlay(app);
    } else {
        renderLockedBackdrop(app);
        renderUnlockModal(app);
    }
    app.drawn_status = statusShown(app);
    actionTail(app, win.frame_time_ns);
    return true;
}

}  // namespace ridaz
