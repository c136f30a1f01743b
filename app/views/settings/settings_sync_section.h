#pragma once
// The sync page of the settings dialog: the primary sync method, the WebDAV connection (saved
// profiles, URL, user, the password kept in the keychain, the certificate switch, the
// connection test) or the shared folder, warnings sync raised, and the extra destination.
// Every edit is applied at once; sync takes the changes when the dialog closes.
#include "views/settings/settings_dialog.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace zd {

class ConnectionProfileBar;
class KeptServerAddress;
class UrlInputField;
class AlsoSyncToBlock;
class NearbySettingsBlock;
class LanHubSettingsBlock;

class SettingsSyncSection : public SettingsPage {
public:
    SettingsSyncSection(SettingsDialogState &state, QWidget *parent = nullptr);
    void refresh() override;

    static SettingsPage *build(SettingsDialogState &state, QWidget *parent);

private:
    void rebuildProfileBar();
    void rebuildUrlField();
    void rebuildAlsoSyncTo();
    void refreshPassword();
    void refreshTest();
    void refreshFeedback();

    QComboBox *m_method;
    QWidget *m_webdav;
    QWidget *m_folder;
    QVBoxLayout *m_barSlot;
    ConnectionProfileBar *m_bar = nullptr;
    QVBoxLayout *m_urlSlot;
    UrlInputField *m_url = nullptr;
    // The address the field was loaded with, and what of its reports is stored.
    std::shared_ptr<KeptServerAddress> m_keptUrl;
    QLineEdit *m_user;
    QLabel *m_pwdLabel;
    QLineEdit *m_pwd;
    QToolButton *m_eye;
    QPushButton *m_save;
    QPushButton *m_clear;
    QVBoxLayout *m_feedbackSlot;
    QWidget *m_feedback = nullptr;
    QCheckBox *m_cert;
    QPushButton *m_test;
    QWidget *m_testing;
    QVBoxLayout *m_resultSlot;
    QWidget *m_result = nullptr;
    QLineEdit *m_folderPath;
    QVBoxLayout *m_alsoSlot;
    AlsoSyncToBlock *m_also = nullptr;
    QWidget *m_probeCallout = nullptr;
    NearbySettingsBlock *m_nearby = nullptr;
    LanHubSettingsBlock *m_lanHub = nullptr;
    // What the profile bar and the extra-destination block were built from.
    AppSettings m_builtFrom;
};

} // namespace zd
