#include "app/modals/ShareModals.hpp"

#include <source_location>
#include <string_view>
#include <utility>

#include "account/ShareWorkers.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/Palette.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"

namespace ridaz {

namespace {

constexpr std::size_t kErrorText = 23;
constexpr float kListMaxHeight = 360;
constexpr std::string_view kCliHint = "Download a share with the CLI:  ridaz shared get <id>";

ShareModalState* openShare(AppState& app) {
    if (!app.modal || app.modal->kind != ModalKind::share || !app.modal->share) return nullptr;
    return &*app.modal->share;
}

SharedModalState* openShared(AppState& app) {
    if (!app.modal || app.modal->kind != ModalKind::shared_with_me || !app.modal->shared) return nullptr;
    return &*app.modal->shared;
}

vodi::Options paddedTop(float top, float bottom = 0) {
    vodi::Options o;
    o.padding = vodi::Rect{0, top, 0, bottom};
    return o;
}

// The modal's column below its header: padding 12 on every side.
vodi::BoxWidget& modalBody(vodi::CallSite src) {
    vodi::Options bo;
    bo.padding = sides(12);
    bo.expand = vodi::Expand::both;
    return layoutBox(src, vodi::Direction::vertical, bo);
}

void waitingLine(vodi::CallSite src, std::string_view text) {
    textLine(src, text, FontRole::body, 10, kPaletteMutedText, paddedTop(4, 4));
}

// A small caption over a value, 8 below what is above it.
void caption(vodi::CallSite src, std::string_view text) {
    textLine(src, text, FontRole::body, 10, std::nullopt, paddedTop(8, 2));
}

void shareResultView(AppState& app, const ShareModalState& s, bool escape) {
    wrappedLines(std::source_location::current(), "Shared with " + s.shared_with + ".", FontRole::body, 10,
                 std::nullopt, paddedTop(4));
    caption(std::source_location::current(), "Share id");
    textLine(std::source_location::current(), s.share_id, FontRole::mono, 10);
    caption(std::source_location::current(), "Safety number (confirm with the recipient out of band)");
    textLine(std::source_location::current(), s.safety_number, FontRole::mono, 10);
    vodi::BoxWidget& row = rightButtonRow(std::source_location::current());
    if (styledButton(std::source_location::current(), "Done", ButtonStyle::primary) || escape)
        app.share_close_requested = true;
    vodi::boxDeinit(row);
}

void shareForm(AppState& app, ShareModalState& s, bool escape) {
    caption(std::source_location::current(), "Recipient username");
    vodi::Options entry;
    entry.expand = vodi::Expand::horizontal;
    (void)fieldEntry(std::source_location::current(), s.recipient, false, entry);
    // A blank keeps the line's height without a message, so a sentence that
    // comes later takes no room from the buttons.
    textLine(std::source_location::current(), s.message ? std::string_view(*s.message) : std::string_view(" "),
             FontRole::body, 10, kErrorText, paddedTop(6));
    vodi::BoxWidget& row = rightButtonRow(std::source_location::current());
    vodi::Options co;
    co.margin = vodi::Rect{0, 0, 8, 0};
    co.gravity_y = 0.5f;
    if (styledButton(std::source_location::current(), "Cancel", ButtonStyle::plain, co) || escape)
        app.share_close_requested = true;
    if (styledButton(std::source_location::current(), "Share", ButtonStyle::primary)) app.share_send_requested = true;
    vodi::boxDeinit(row);
}

void sharedList(const SharedModalState& s) {
    textLine(std::source_location::current(), kCliHint, FontRole::body, 9, kPaletteMutedText, paddedTop(0, 8));
    // Up to 200 rows: they scroll, so "Close" stays in reach.
    vodi::Options so;
    so.expand = vodi::Expand::both;
    so.max_size_content = vodi::Size{vodi::kMaxSizeContentUnset, kListMaxHeight};
    vodi::ScrollAreaWidget& area = vodi::newScrollArea(std::source_location::current(), {}, so);
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        const IncomingShareRow& row = s.rows[i];
        vodi::Options from = paddedTop(6);
        from.id_extra = i;
        textLine(std::source_location::current(), "from " + row.owner_username, FontRole::body, 10, std::nullopt,
                 from);
        vodi::Options id;
        id.id_extra = i;
        textLine(std::source_location::current(), row.share_id, FontRole::mono, 10, kPaletteMutedText, id);
    }
    vodi::scrollAreaDeinit(area);
}

// ---- Requests ------------------------------------------------------------------------------

// The account the share goes out from: none without this device's records.
std::optional<ShareOwner> shareOwner(const AppState& app) {
    const std::optional<Config>& config = app.vault.config;
    if (!config || !config->user || !config->device) return std::nullopt;
    return ShareOwner{config->user->user_guid, config->user->username};
}

// Whether "Share" may start its job now: dropped without a session or while
// a metadata or tag job runs; kept for a later frame while another job uses
// the session's client (joining it here would hold the window until it
// ends) or an ended job is not collected yet.
enum class SlotGate : std::uint8_t { open, wait, drop };

SlotGate sendGate(const AppState& app) {
    const VaultState& v = app.vault;
    if (!sessionOpen(app) || jobRunning(v.meta.job) || jobRunning(v.tagOp.job)) return SlotGate::drop;
    if (!app.meta_job_collected || sessionClientBusy(app)) return SlotGate::wait;
    return SlotGate::open;
}

void takeEditorShare(AppState& app) {
    if (!app.share_file_request) return;
    ShareFileRequest file = std::move(*app.share_file_request);
    app.share_file_request.reset();
    Modal modal{ModalKind::share};
    modal.share.emplace();
    modal.share->folder = std::move(file.folder);
    modal.share->name = std::move(file.name);
    (void)openModal(app, std::move(modal));
}

void takeSend(AppState& app) {
    if (!app.share_send_requested) return;
    ShareModalState* s = openShare(app);
    const SlotGate gate = s && !s->sending ? sendGate(app) : SlotGate::drop;
    if (gate == SlotGate::wait) return;
    app.share_send_requested = false;
    if (gate == SlotGate::drop) return;

    s->shared_with = std::string(fieldView(s->recipient));  // as typed: no trimming, no check
    s->done = false;
    s->message.reset();
    ShareSendRequest request;
    request.fromShareDialog = true;
    request.owner = shareOwner(app);
    request.file = SharePath{s->folder, s->name};
    request.recipient = s->shared_with;
    beginMetaJob(app, MetaJobKind::share_send);
    s->sending = true;
    // A failed spawn leaves the slot failed with its name and no sentence:
    // the collection brings the form back without a message.
    (void)spawnShareSend(app.vault.meta, app.share_result, *app.vault.session, std::move(request), app.vault.refresh);
}

void takeShareClose(AppState& app) {
    if (!app.share_close_requested) return;
    app.share_close_requested = false;
    if (ShareModalState* s = openShare(app); s && s->sending) return;  // its job reports into it
    closeModalOf(app, ModalKind::share);
}

// Starts the waiting fetch of the open shared-with-me modal once the slot
// and the client are free. A fetch of an earlier shared-with-me modal that
// still runs serves this one instead; without a session or while a tag job
// runs there is no fetch, and the modal shows its empty text at once.
void startWaitingFetch(AppState& app) {
    SharedModalState* s = openShared(app);
    if (!s || !s->fetch_waiting) return;
    if (app.meta_job_kind == MetaJobKind::shared_fetch || !sessionOpen(app) || jobRunning(app.vault.tagOp.job)) {
        s->fetch_waiting = false;
        return;
    }
    // A metadata save in the slot is waited for too: its end is its own,
    // and the list follows it.
    if (jobRunning(app.vault.meta.job) || !app.meta_job_collected || sessionClientBusy(app)) return;
    s->fetch_waiting = false;
    beginMetaJob(app, MetaJobKind::shared_fetch);
    (void)spawnSharedFetch(app.vault.meta, app.incoming_shares, *app.vault.session, app.vault.refresh);
}

void takeSharedOpen(AppState& app) {
    if (!app.shared_requested) return;
    app.shared_requested = false;
    Modal modal{ModalKind::shared_with_me};
    modal.shared.emplace();
    modal.shared->fetch_waiting = true;
    if (openModal(app, std::move(modal))) startWaitingFetch(app);
}

void takeSharedClose(AppState& app) {
    if (!app.shared_close_requested) return;
    app.shared_close_requested = false;
    // A fetch that still runs goes on; its end is collected all the same.
    closeModalOf(app, ModalKind::shared_with_me);
}

// The end of a sharing job, taken whichever modal is open; its result goes
// only into the modal that started it (the share) or a shared-with-me modal
// open now, and is otherwise dropped.
void collectSharingJob(AppState& app) {
    const MetaJobKind kind = app.meta_job_kind;
    if (app.meta_job_collected || (kind != MetaJobKind::share_send && kind != MetaJobKind::shared_fetch)) return;
    const JobStatus status = jobStatus(app.vault.meta.job);
    if (status != JobStatus::done && status != JobStatus::failed) return;
    MetaJobEnd end = endMetaJob(app);
    if (kind == MetaJobKind::share_send) {
        ShareModalState* s = openShare(app);
        if (!s || !s->sending) return;
        s->sending = false;
        const ShareDialogResult& result = app.share_result;
        if (end.status == JobStatus::done && result.present) {
            s->done = true;
            s->share_id = result.share_id;
            s->safety_number = result.safety_number;
        } else if (!result.sentence.empty()) {
            s->message = result.sentence;
        }
        return;
    }
    SharedModalState* s = openShared(app);
    if (!s) return;
    if (end.status == JobStatus::failed)
        s->message = std::move(end.error);
    else
        s->rows = app.incoming_shares.rows;
}

}  // namespace

// ---- The windows ---------------------------------------------------------------------------

// A window takes its size from its first frame; a view that is taller than
// the one before (the share's result, the fetched list) therefore opens a
// window of its own instead of being cut off in the old one.

void renderShareModal(AppState& app) {
    ShareModalState* share = openShare(app);
    if (!share) return;
    ShareModalState& s = *share;
    ModalFrame frame = s.done ? openModalFrame(app, std::source_location::current(), vodi::Size{420, 0})
                              : openModalFrame(app, std::source_location::current(), vodi::Size{420, 0});
    textLine(std::source_location::current(), "Share file", FontRole::heading, 12);
    endModalHeader(frame);
    vodi::BoxWidget& body = modalBody(std::source_location::current());
    if (s.sending) {
        waitingLine(std::source_location::current(), "Sharing…");
    } else {
        wrappedLines(std::source_location::current(), "Sharing " + s.folder + "/" + s.name, FontRole::body, 10,
                     kPaletteMutedText, paddedTop(0, 6));
        if (s.done)
            shareResultView(app, s, frame.escape);
        else
            shareForm(app, s, frame.escape);
    }
    vodi::boxDeinit(body);
    closeModalFrame(frame);
}

void renderSharedModal(AppState& app) {
    SharedModalState* shared = openShared(app);
    if (!shared) return;
    const SharedModalState& s = *shared;
    const bool loading = s.fetch_waiting || app.meta_job_kind == MetaJobKind::shared_fetch;
    ModalFrame frame = loading ? openModalFrame(app, std::source_location::current(), vodi::Size{460, 0})
                               : openModalFrame(app, std::source_location::current(), vodi::Size{460, 0});
    textLine(std::source_location::current(), "Shared with me", FontRole::heading, 12);
    endModalHeader(frame);
    vodi::BoxWidget& body = modalBody(std::source_location::current());
    if (loading) {
        waitingLine(std::source_location::current(), "Loading…");
    } else {
        if (s.message)
            textLine(std::source_location::current(), *s.message, FontRole::body, 10, kErrorText, paddedTop(6));
        else if (s.rows.empty())
            textLine(std::source_location::current(), "No one has shared anything with you yet.", FontRole::body, 10,
                     kPaletteMutedText, paddedTop(6));
        else
            sharedList(s);
        vodi::BoxWidget& row = rightButtonRow(std::source_location::current());
        if (styledButton(std::source_location::current(), "Close", ButtonStyle::plain) || frame.escape)
            app.shared_close_requested = true;
        vodi::boxDeinit(row);
    }
    vodi::boxDeinit(body);
    closeModalFrame(frame);
}

// ---- Requests and jobs ---------------------------------------------------------------------

void takeShareRequests(AppState& app) {
    takeEditorShare(app);
    takeSend(app);
    takeShareClose(app);
    takeSharedOpen(app);
    takeSharedClose(app);
    collectSharingJob(app);
    startWaitingFetch(app);
}

}  // namespace ridaz
