// The metadata editor: the description and tags of one file, the tags of
// one folder, or the tags of several selected files, saved into the vault
// index by the metadata job. For one file it also leads to the share modal.
//
// Contents in the order of the editor's life: the record (app/shell/records/), the opening from
// the browser's targets, the window, the requests of its buttons and the
// collection of the save job.
//
// A save never waits for another job on the GUI thread: while a job that
// uses the session's client runs (a sync, an apply, an index load...), the
// save stays pending and starts in the first frame after it ended.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/shell/records/MetaEditorState.hpp"

namespace ridaz {

struct AppState;

// ---- Opening ------------------------------------------------------------------------------

// Action tail: takes the metadata, folder-tags and tag-selection targets
// that are set and opens the editor on each in turn (the last one wins),
// closing the editor or any other modal that was open. The fields start
// from the adopted index: a file or folder it does not know starts empty.
void openMetaEditorTargets(AppState& app);

// Closes the modal when it is the metadata editor.
void closeMetaEditor(AppState& app);

// ---- The window -----------------------------------------------------------------------------

// The editor, drawn every frame while it is the open modal.
void renderMetaEditor(AppState& app);

// ---- Requests and the save job --------------------------------------------------------------

// Action tail: the cancel, save and share requests. A save without a
// session or while a metadata or tag job runs is dropped; while any other
// job uses the session's client it waits in its editor.
void takeMetaEditorRequests(AppState& app);

// Action tail: collects an ended metadata save, whichever modal is open now.
// A failure shows in the open editor; a success closes it and loads the
// index again.
void collectMetaEditorJob(AppState& app);

}  // namespace ridaz
