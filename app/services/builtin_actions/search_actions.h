#pragma once
// The read-only actions through which the AI finds notes and learns about the workspace:
// keyword search, a note's details, the open note, the tag list and the sync state. Notes
// the context's reader may not read are answered for exactly like missing ones.
#include "core/actions/action_model.h"

namespace zd {

// search_notes, get_note_info, get_current_note, list_tags, get_sync_status.
const ActionList &searchActions();

} // namespace zd
