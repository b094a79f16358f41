#include "app/modals/LinkApproveDialog.hpp"

#include <algorithm>
#include <source_location>

#include "account/LinkCode.hpp"
#include "account/LinkWorkers.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/widgets/BoxWidget.hpp"

namespace ridaz {

namespace {

using Src = std::source_location;

constexpr std::size_t kSecondaryText = 8;
constexpr std::size_t kErrorText = 23;
constexpr std::size_t kStoredSecretDigits = 32;

std::string_view typedCode(const LinkApprovalState& dialog) { return fieldView(dialog.code.text); }

// ---- Drawing ----------------------------------------------------------------------------

void renderApproveForm(AppState& app, LinkApprovalState& dialog, bool escape) {
    vodi::Options bo;
    bo.padding = sides(12);
    bo.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& body = layoutBox(Src::current(), vodi::Direction::vertical, bo);
    const std::string help = "On the new device, choose \"Link from another device\" and type the short code it "
                             "shows here (" + std::string(kLinkApproveExample) + "):";
    wrappedText(Src::current(), help, FontRole::body, 10, kSecondaryText);
    vodi::Options lo;
    lo.padding = vodi::Rect{0, 8, 0, 2};
    textLine(Src::current(), "Link code", FontRole::body, 10, std::nullopt, lo);
    vodi::Options eo;
    eo.font = vodi::currentWindow().theme.font_mono;
    eo.expand = vodi::Expand::horizontal;
    (void)fieldEntry(Src::current(), dialog.code.text, false, eo);
    if (!dialog.message.empty()) {
        vodi::Options mo;
        mo.padding = vodi::Rect{0, 6, 0, 0};
        textLine(Src::current(), dialog.message, FontRole::body, 10, kErrorText, mo);
    }
    // Centred in the row: the margin that sets Approve apart replaces the
    // style's own, so the two buttons differ in height.
    vodi::BoxWidget& buttons = rightButtonRow(Src::current());
    vodi::Options co;
    co.gravity_y = 0.5f;
    if (styledButton(Src::current(), "Cancel", ButtonStyle::plain, co) || escape) app.link_approve_cancel_requested = true;
    vodi::Options ao = co;
    ao.margin = vodi::Rect{8, 0, 0, 0};
    if (styledButton(Src::current(), "Approve", ButtonStyle::primary, ao)) app.link_approve_requested = true;
    vodi::boxDeinit(buttons);
    vodi::boxDeinit(body);
}

// ---- Approve ----------------------------------------------------------------------------

// The checks of an approval, in their order; none when the job may start,
// with the decoded secret then in `dialog.secret`. The code comes first, so
// a mistyped code is reported as such on a locked device too.
std::optional<std::string_view> approveCheck(const AppState& app, LinkApprovalState& dialog) {
    const std::string_view code = typedCode(dialog);
    if (code.empty()) return kApproveEnterCode;
    Result<LinkCode> parsed = parseLinkCode(code);
    if (!parsed) return kApproveCodeNotValid;
    secureZero(parsed->words.data(), sizeof parsed->words);
    if (!sessionOpen(app)) return kApproveUnlockFirst;
    if (!app.vault.config || !app.vault.config->user) return kApproveNoAccount;
    const std::optional<SecretString>& stored = app.vault.config->user->account_secret;
    if (!stored) return kApproveNoSecret;
    if (stored->view().size() != kStoredSecretDigits) return kApproveIncomplete;
    if (!hexDecodeInto(stored->view(), dialog.secret.bytes)) {
        dialog.secret = AccountSecret{};
        return kApproveMalformed;
    }
    return std::nullopt;
}

// What the job was handed, zeroed once it has its own copies or never ran;
// the next Approve decodes the secret again.
void forgetHandedOver(LinkApprovalState& dialog) {
    dialog.secret = AccountSecret{};
    dialog.username = SecretField<kUsernameFieldSize>{};
    dialog.username_len = 0;
}

void approve(AppState& app, LinkApprovalState& dialog) {
    joinWorkerThread(app.approve_job.thread);
    if (std::optional<std::string_view> refusal = approveCheck(app, dialog)) {
        dialog.message.assign(*refusal);
        return;
    }
    const std::string_view username =
        std::string_view(app.vault.config->user->username).substr(0, kUsernameFieldSize);
    dialog.username.text.fill('\0');
    std::copy(username.begin(), username.end(), dialog.username.text.begin());
    dialog.username_len = username.size();
    dialog.message.clear();
    dialog.busy = true;
    // A failed spawn leaves its error name in the slot, unshown: the
    // collection looks only at a busy dialog, so the form comes back.
    if (!spawnApproveWorker(app)) {
        dialog.busy = false;
        forgetHandedOver(dialog);
    }
}

// An ended job of the busy dialog taken: its sentence shown, or the dialog
// closed with everything it held.
bool collectApproval(AppState& app) {
    LinkApprovalState* dialog = openLinkApproval(app);
    if (!dialog || !dialog->busy) return false;
    const JobStatus status = jobStatus(app.approve_job);
    if (status != JobStatus::done && status != JobStatus::failed) return false;
    std::string sentence = app.approve_job.error;
    jobReset(app.approve_job);
    dialog->busy = false;
    forgetHandedOver(*dialog);
    if (status == JobStatus::failed)
        dialog->message = std::move(sentence);
    else
        closeModalOf(app, ModalKind::link_approval);
    return true;
}

}  // namespace

// ---- Drawing ----------------------------------------------------------------------------

void renderLinkApprove(AppState& app) {
    LinkApprovalState* dialog = openLinkApproval(app);
    if (!dialog) return;
    ModalFrame frame = openModalFrame(app, Src::current(), vodi::Size{420, 0});
    vodi::Options to;
    to.gravity_y = 0.5f;
    textLine(Src::current(), "Link a device", FontRole::heading, 12, std::nullopt, to);
    endModalHeader(frame);
    if (dialog->busy) {
        // No entry and no buttons: nothing the running job was handed can change.
        vodi::Options bo;
        bo.padding = sides(12);
        textLine(Src::current(), "Linking…", FontRole::body, 10, std::nullopt, bo);
    } else {
        renderApproveForm(app, *dialog, frame.escape);
    }
    closeModalFrame(frame);
}

// ---- Action tail ----------------------------------------------------------------------------

LinkApprovalState* openLinkApproval(AppState& app) {
    if (!app.modal || app.modal->kind != ModalKind::link_approval || !app.modal->link_approval) return nullptr;
    return &*app.modal->link_approval;
}

bool spawnApproveWorker(AppState& app) {
    const LinkApprovalState& dialog = *openLinkApproval(app);
    ApproveRequest request;
    request.code.assign(typedCode(dialog));
    request.username.assign(dialog.username.text.data(), dialog.username_len);
    request.secret = dialog.secret;
    request.server = linkServerFrom(app.vault.env);
    return spawnApprove(app.approve_job, std::move(request), quitAwareLinkClock(app), systemRandom(),
                        app.vault.refresh)
        .has_value();
}

void takeLinkApproveRequests(AppState& app) {
    bool changed = false;
    if (app.link_approve_open_requested) {
        app.link_approve_open_requested = false;
        Modal modal{ModalKind::link_approval};
        modal.link_approval.emplace();
        (void)openModal(app, std::move(modal));  // a busy modal stays, and the request is dropped
        changed = true;
    }
    if (app.link_approve_requested) {
        app.link_approve_requested = false;
        if (LinkApprovalState* dialog = openLinkApproval(app); dialog && !dialog->busy) approve(app, *dialog);
        changed = true;
    }
    if (app.link_approve_cancel_requested) {
        app.link_approve_cancel_requested = false;
        // Closing zeroes the secret with the rest of the payload.
        if (LinkApprovalState* dialog = openLinkApproval(app); dialog && !dialog->busy)
            closeModalOf(app, ModalKind::link_approval);
        changed = true;
    }
    if (collectApproval(app)) changed = true;
    // The outcome shows in the next frame, not after the next event.
    if (changed) vodi::refresh(app.window);
}

}  // namespace ridaz
