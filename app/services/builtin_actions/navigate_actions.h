#pragma once
// The action that opens a note in the editor.
#include "core/actions/action_model.h"

namespace zd {

// navigate_to_note.
const ActionList &navigateActions();

} // namespace zd
