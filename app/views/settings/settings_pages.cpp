// The section pages the settings dialog shows. A page of another area is added here: include
// its header and register its builder for its section, e.g.
//     builders[SettingsSection::aiSettings] = buildAiSettingsPage;
#include "views/settings/ai_settings_page.h"
#include "views/settings/settings_appearance_section.h"
#include "views/settings/settings_backup_section.h"
#include "views/settings/settings_dialog.h"
#include "views/settings/settings_editor_section.h"
#include "views/settings/settings_extensions_section.h"
#include "views/settings/settings_history_section.h"
#include "views/settings/settings_notifications_section.h"
#include "views/settings/settings_security_section.h"
#include "views/settings/settings_sync_section.h"

namespace zd {

// Fills the shared table that maps a section to the function that builds its page. Calling it
// again is harmless, because the work hangs on the initialisation of a local static.
void registerDefaultSettingsPages() {
    // The lambda runs on the first call only, and the language makes that initialisation
    // thread-safe. A builder that is replaced after the first call therefore stays replaced, even
    // if this function is called again.
    static const bool done = [] {
        // Must be a reference, as a copy would lose the entries. Assigning by index overwrites a
        // builder already set for the same section before the first call.
        auto &builders = settingsPageBuilders();
        builders[SettingsSection::security] = SettingsSecuritySection::build;
        builders[SettingsSection::notifications] = SettingsNotificationsSection::build;
        builders[SettingsSection::backup] = SettingsBackupSection::build;
        builders[SettingsSection::sync] = SettingsSyncSection::build;
        builders[SettingsSection::aiSettings] = AiSettingsPage::build;
        builders[SettingsSection::appearance] = SettingsAppearanceSection::build;
        builders[SettingsSection::history] = SettingsHistorySection::build;
        builders[SettingsSection::extensions] = SettingsExtensionsSection::build;
        builders[SettingsSection::editor] = SettingsEditorSection::build;
        builders[SettingsSection::noteKind] = SettingsNoteKindSection::build;
        return true;
    }();
    (void)done;
}

} // namespace zd
