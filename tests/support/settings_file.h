#pragma once
// Clears the process-wide settings file in turn with the writes already queued for it: a
// write a closed window started (its panel and list choices, say) lands before the removal,
// not after it, so it never carries into the next test's window.
#include "core/settings/settings_service.h"
#include "support/qcoro_wait.h"

namespace zd::test {

inline void clearSettingsFile() { wait(SettingsService::instance().replaceFileForTesting({})); }

} // namespace zd::test
