#pragma once
// The AI section as a page of the settings dialog: the AI pages on the dialog's working copy
// and apply step, with the connection profile bars of the primary, backup and embedding
// slots.
#include "views/settings/settings_dialog.h"

#include <QPointer>

class QVBoxLayout;

namespace zd {

class AiSettingsSection;
class ConnectionProfileBar;

class AiSettingsPage : public SettingsPage {
public:
    AiSettingsPage(SettingsDialogState &state, QWidget *parent = nullptr);
    void refresh() override;
    AiSettingsSection *section() const { return m_section; }

    static SettingsPage *build(SettingsDialogState &state, QWidget *parent);

private:
    void placeProfileBars();

    AiSettingsSection *m_section;
    QPointer<ConnectionProfileBar> m_primaryBar;
    QPointer<ConnectionProfileBar> m_backupBar;
    QPointer<ConnectionProfileBar> m_embeddingBar;
    std::optional<QString> m_primaryProfile;
    std::optional<QString> m_backupProfile;
    std::optional<QString> m_embeddingProfile;
    bool m_barsPlaced = false;
};

} // namespace zd
