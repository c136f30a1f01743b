#pragma once
// The built-in action lists as the in-app assistant offers them, in registration order.
#include "core/actions/action_model.h"

namespace zd {

struct BuiltinActionOptions {
    // The tag (and decoration) lists join only once a vault store exists in this run.
    bool vaultStoreExists = false;
};

// The built-in lists registered into `registry`, one family after the other.
void registerBuiltinActions(ActionRegistry &registry, BuiltinActionOptions options);

// Points the AI's keyword search at the derived index of the open vault.
void connectAiKeywordSearchToDerivedIndex();

} // namespace zd
