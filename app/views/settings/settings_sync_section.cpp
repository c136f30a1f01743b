/*
 * Holds the sync page of the settings dialog together with the dialog state's operations behind
 * it. Controls write edits to the state through apply(); the slower work (testing a connection,
 * saving or clearing the password, carrying edits into the active profile) runs in coroutines that
 * leave their outcome in the state and emit changed(). refresh() brings the state back to the
 * screen, comparing it with m_builtFrom, the settings last shown, to decide which parts are
 * rebuilt and which are only updated. The coroutines may outlive the dialog, so after a wait they
 * check that the state still exists before touching it.
 */
#include "views/settings/settings_sync_section.h"
#include "utils/errors.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/sync/cloud_registry.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/sync_errors.h"
#include "core/sync/webdav_client.h"
#include "l10n/localization_scope.h"
#include "theme/status_color.h"
#include "ui/common/inline_settings_callout.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "views/chrome/kept_server_address.h"
#include "views/chrome/url_input_field.h"
#include "views/settings/also_sync_to.h"
#include "views/settings/profile_bar.h"
#include "views/settings/settings_prompts.h"
#include "views/settings/settings_views.h"
#include "views/nearby/nearby_settings_block.h"
#include "views/settings/lan_hub_settings_block.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace zd {

using sync::ConnectionProfile;

namespace {


// Closes a client on every way out of a scope.
struct ClientCloser {
    // Shared with whoever uses the client, such as the registry in testConnection(). Closing is
    // tied to the scope and not to the last owner, so it also happens when an exception leaves the
    // scope.
    std::shared_ptr<sync::WebDavClient> client;
    ~ClientCloser() {
        if (client)
            client->close();
    }
};

// The folder picker of the folder block: a chosen path that is not empty is applied.
QCoro::Task<void> chooseSyncFolder(QPointer<QWidget> context, QPointer<SettingsDialogState> state) {
    // Both arguments are guarded pointers because the dialog can close while the picker is open.
    // The state is tested here and again after the wait.
    if (!state)
        co_return;
    const QString start = state->s.localFolderPath.value_or(QString());
    std::optional<QString> chosen;
    try {
        chosen = co_await settingsPickFolder(*state, context, start);
    } catch (const std::exception &e) {
        // A failing picker is only logged; the stored folder stays as it was.
        qWarning().noquote() << QStringLiteral("[Settings] folder picker failed: ") + errorMessage(e);
        co_return;
    }
    // The state must be tested for null before disposed() is asked. A cancelled picker gives no
    // value and ends here too, as does a path of blanks only.
    if (!state || state->disposed() || !chosen || chosen->trimmed().isEmpty())
        co_return;
    state->apply(state->s.copyWith({.localFolderPath = *chosen}));
}

} // namespace

// ---- the page's operations ------------------------------------------------------------

void SettingsDialogState::changeSyncMethod(const QString &provider) {
    // An entry without data gives an empty text; storing that would leave no method selected.
    if (provider.isEmpty())
        return;
    // The new provider is stored before the saved-password flag is refreshed, so the refresh
    // starts from the new settings.
    apply(s.copyWith({.syncProvider = provider}));
    runDetachedTask(refreshSyncPwdFlag(), QStringLiteral("[Settings] saved password flag"));
    // A test result or password message belongs to the method that was just left, so both are
    // dropped. The extra signal is sent only if there was something to drop.
    if (syncTestResult || syncPwdFeedback) {
        syncTestResult.reset();
        syncPwdFeedback.reset();
        emit changed();
    }
}

// Checks the stored address and user by reading the vault registry on the server. The outcome goes
// to syncTestResult, either as "ok" or as a text to show. Missing input is reported there at once,
// without contacting the server.
QCoro::Task<void> SettingsDialogState::testConnection() {
    // Taken before the first wait. After each wait self is asked first, because m_disposed is
    // itself a member and cannot be read once the object is gone.
    QPointer<SettingsDialogState> self(this);
    const QString url = s.webdavUrl.value_or(QString()).trimmed();
    const QString user = s.webdavUser.value_or(QString()).trimmed();
    if (url.isEmpty() || user.isEmpty()) {
        syncTestResult = S::current().setdlg_test_needs_url_and_user();
        emit changed();
        co_return;
    }
    // A typed password goes before the saved one, so a new password can be tried without saving
    // it. Blanks only count as nothing typed, and the keychain is asked instead.
    QString password = syncPwdText.trimmed();
    if (password.isEmpty()) {
        std::optional<QString> stored;
        try {
            stored = co_await sync::SyncKeychain::readPassword(syncKeyForCurrent());
        } catch (const std::exception &e) {
            // No result: the keychain could not answer.
            qWarning().noquote() << QStringLiteral("[Settings] connection test: reading the saved password failed: ") +
                                        errorMessage(e);
            // testingConnection has not been set yet, so leaving here does not strand the page in
            // its busy look.
            co_return;
        }
        if (!self || m_disposed)
            co_return;
        // No saved entry becomes an empty text, which the next check reports as a missing
        // password.
        password = stored.value_or(QString());
    }
    if (password.isEmpty()) {
        syncTestResult = S::current().setdlg_test_needs_password();
        emit changed();
        co_return;
    }
    // Set only once address, user and password are all there. The returns above would otherwise
    // leave the test button hidden, since refreshTest() shows the progress bar in its place.
    testingConnection = true;
    syncTestResult.reset();
    emit changed();

    // The closing slash matters when the folder name is resolved below. Against "/dav",
    // "QuenVaults/" replaces the last segment and gives "/QuenVaults/"; against "/dav/" it gives
    // "/dav/QuenVaults/".
    const QString base = url.endsWith(QLatin1Char('/')) ? url : url + QLatin1Char('/');
    // Copied to a local, like address and user, so that the whole test runs with one set of values
    // and does not read the state between waits.
    const bool skipCert = s.webdavSkipCertVerification;
    // The outcome is gathered in a local and moved to the state only after the check that the
    // state is still there.
    std::optional<QString> result;
    {
        // This block ends before that check, so the clients are closed even when the dialog has
        // gone in the meantime.
        ClientCloser top{std::make_shared<sync::WebDavClient>(base, password, user, skipCert)};
        try {
            try {
                // A failure here has its own handler and does not end the test. A server may
                // refuse to create the folder and still let the registry be read.
                co_await top.client->ensureDir(QStringLiteral("QuenVaults"));
            } catch (const std::exception &e) {
                // The registry read below tells what is wrong; this step only prepares the folder.
                qInfo().noquote() << QStringLiteral("[Settings] connection test: preparing the root folder: ") +
                                         errorMessage(e);
            }
            const QString root = QUrl(base).resolved(QUrl(QStringLiteral("QuenVaults/"))).toString();
            // A second client, based on the vault folder, because the registry works from the root
            // of the client it is given.
            ClientCloser rooted{std::make_shared<sync::WebDavClient>(root, password, user, skipCert)};
            sync::CloudRegistry registry(rooted.client);
            // The list itself is not used; that it could be read is the proof of a working
            // connection.
            co_await registry.listVaults();
            // A marker and not a text for the user: refreshTest() compares against it and shows
            // the translated message instead.
            result = QStringLiteral("ok");
        } catch (const sync::AuthRequired &) {
            // Handled ahead of the general case so that refused credentials get their own message
            // without the technical error text.
            result = S::current().setdlg_auth_failed();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Settings] connection test failed: ") + errorMessage(e);
            result = S::current().setdlg_connection_failed() + errorMessage(e);
        }
    }
    if (!self || m_disposed)
        co_return;
    // Cleared together with storing the result and before the signal, so the page goes from busy
    // to the result in one step.
    testingConnection = false;
    syncTestResult = result;
    emit changed();
}

// Stores the typed password for the current address and user, and also for the active profile if
// there is one. The outcome goes to syncPwdFeedback, where the first value is true for an error.
QCoro::Task<void> SettingsDialogState::saveSyncPassword() {
    QPointer<SettingsDialogState> self(this);
    // Key and password are read once, before any wait, so edits made while saving runs cannot send
    // the password to another entry.
    const QString key = syncKeyForCurrent();
    const QString password = syncPwdText.trimmed();
    // The key is split at "|" and its first and last parts must both be filled. "a|b" passes,
    // while "|b" lacks the first part and "a|" the last; either one brings up the message about
    // missing fields.
    const QString before = key.section(QLatin1Char('|'), 0, 0);
    const QString after = key.section(QLatin1Char('|'), -1);
    if (before.isEmpty() || after.isEmpty() || password.isEmpty()) {
        syncPwdFeedback = std::make_pair(true, S::current().setdlg_save_needs_all_fields());
        emit changed();
        co_return;
    }
    // Also read before the first wait, so the profile copy goes to the profile that was active
    // when saving began.
    const QString profileId = s.activeWebdavProfileId.value_or(QString());
    std::optional<std::pair<bool, QString>> feedback;
    try {
        qInfo().noquote() << QStringLiteral("[SettingsDialog] saving sync pwd: key=") + redactId(key);
        // The keychain entry comes first. If it throws, the profile copy is not attempted and the
        // typed text stays in the field for another try.
        co_await sync::SyncKeychain::savePassword(key, password);
        if (!profileId.isEmpty())
            co_await sync::ConnectionSecretStorage::write(profileId, password);
        // The value read back serves only the log line, which tells whether an entry was found and
        // not what it holds. An exception here still ends in the failure message.
        const std::optional<QString> back = co_await sync::SyncKeychain::readPassword(key);
        qInfo().noquote() << QStringLiteral("[SettingsDialog] verify read-back: found=") +
                                 (back && !back->isEmpty() ? QStringLiteral("true") : QStringLiteral("false"));
        if (!self || m_disposed)
            co_return;
        // Clearing the state's text also empties the field, because refresh() copies syncPwdText
        // into it. The flag is read again before the signal, so label, placeholder and message
        // change together.
        syncPwdText.clear();
        co_await refreshSyncPwdFlag();
        feedback = std::make_pair(false, S::current().setdlg_saved_to_system_keychain());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[SettingsDialog] saving the sync password failed: ") + errorMessage(e);
        feedback = std::make_pair(true, S::current().setdlg_save_failed() + errorMessage(e));
    }
    // Asked a second time because refreshing the flag was another wait, during which the dialog
    // may have closed.
    if (!self || m_disposed)
        co_return;
    syncPwdFeedback = feedback;
    emit changed();
}

// Removes the keychain entry of the current key and then reads the saved flag again. A password
// typed but not yet saved stays in syncPwdText.
QCoro::Task<void> SettingsDialogState::clearSyncPassword() {
    QPointer<SettingsDialogState> self(this);
    std::optional<std::pair<bool, QString>> feedback;
    try {
        co_await sync::SyncKeychain::deletePassword(syncKeyForCurrent());
        if (!self || m_disposed)
            co_return;
        // Must follow the deletion, so that the page sees the entry gone and disables the clear
        // button.
        co_await refreshSyncPwdFlag();
        feedback = std::make_pair(false, S::current().setdlg_password_removed_from_system_keychain());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[SettingsDialog] clearing the sync password failed: ") + errorMessage(e);
        feedback = std::make_pair(true, S::current().setdlg_clear_failed() + errorMessage(e));
    }
    if (!self || m_disposed)
        co_return;
    syncPwdFeedback = feedback;
    emit changed();
}

// Gathers quick edits into one run of runRebridge().
void SettingsDialogState::scheduleRebridge() {
    // Made on first use and owned by the state, so a pending run dies with it. Creating it once
    // also keeps the timeout connected only once.
    if (!rebridgeTimer) {
        rebridgeTimer = new QTimer(this);
        rebridgeTimer->setSingleShot(true);
        rebridgeTimer->setInterval(800);
        connect(rebridgeTimer, &QTimer::timeout, this,
                [this] { runDetachedTask(runRebridge(false), QStringLiteral("[Settings] profile rebridge")); });
    }
    // Each call starts the 800 ms again. Key presses at 0, 300 and 600 ms lead to a single run at
    // 1400 ms, not three.
    rebridgeTimer->start();
}

// Copies the address, user and certificate choice from the settings into the active profile. With
// fromDispose the profile is still reapplied, but the resulting settings are not put back into the
// state.
QCoro::Task<void> SettingsDialogState::runRebridge(bool fromDispose) {
    QPointer<SettingsDialogState> self(this);
    // This run covers the edits the timer was waiting for, so a pending timeout would only repeat
    // it.
    if (rebridgeTimer)
        rebridgeTimer->stop();
    const QString id = s.activeWebdavProfileId.value_or(QString());
    // Without an active profile there is nothing to carry the edits into; they stay in the
    // settings alone.
    if (id.isEmpty())
        co_return;
    std::optional<ConnectionProfile> found;
    for (const ConnectionProfile &p : sync::profilesOf(s))
        if (p.id == id)
            found = p;
    // The active id may name a profile that is no longer in the list; nothing is changed then.
    if (!found)
        co_return;
    // The edited profile starts from the stored one, so what is not passed here keeps its value.
    // An unset address or user becomes an empty text.
    const ConnectionProfile edited = found->copyWith(std::nullopt, s.webdavUrl.value_or(QString()).trimmed(),
                                                     s.webdavUser.value_or(QString()).trimmed(),
                                                     s.webdavSkipCertVerification);
    // A copy of its own, since the work below may go on after the state has been destroyed.
    const AppSettings settings = s;
    try {
        const AppSettings next = co_await sync::ConnectionProfileApplier::reapplyAfterEdit(settings, edited);
        // The fromDispose test and the two lifetime checks stand before apply(), which would
        // otherwise run on a state that is closing or gone.
        if (!fromDispose && self && !m_disposed)
            apply(next);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Settings] profile rebridge failed: ") + errorMessage(e);
    }
}

// ---- the page -------------------------------------------------------------------------

SettingsPage *SettingsSyncSection::build(SettingsDialogState &state, QWidget *parent) {
    return new SettingsSyncSection(state, parent);
}

// Builds all blocks once, whatever method is selected, and leaves showing the right one to
// refresh(). Parts that must be made anew later (profile bar, address field, extra targets,
// messages) get an empty layout as a slot that marks their place.
SettingsSyncSection::SettingsSyncSection(SettingsDialogState &state, QWidget *parent) : SettingsPage(state, parent) {
    const ColorScheme scheme = settingsSchemeFor(this);
    const AppSettings &s = state.s;
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    auto *main = new SettingsSectionCard(S::current().settings_section_sync(),
                                         !state.hideSectionTitleOnMobile(), this);
    col->addWidget(main);
    main->addChild(settingsHint(S::current().settings_sync_per_vault_hint(),
                                main));
    if (state.inputs().remoteProbeUnsupported()) {
        m_probeCallout = InlineSettingsCallout::build(
            QStringLiteral("info"), StatusColor::warningBase(scheme),
            S::current().setdlg_server_no_change_events(),
            scheme.surface, main);
        m_probeCallout->setObjectName(QStringLiteral("syncProbeCallout"));
        main->addChild(m_probeCallout);
    }

    // Method choice.
    auto *methodBox = new QWidget(main);
    auto *methodCol = new QVBoxLayout(methodBox);
    methodCol->setContentsMargins(0, 0, 0, 0);
    methodCol->addWidget(new QLabel(S::current().settings_provider(), methodBox));
    m_method = new QComboBox(methodBox);
    m_method->setObjectName(QStringLiteral("syncMethod"));
    // The item data is the stored provider name. changeSyncMethod() receives it, and refresh()
    // uses it both to find the entry and to show the matching block.
    m_method->addItem(S::current().settings_webdav_nas(), QStringLiteral("webdav"));
    m_method->addItem(S::current().sync_provider_lan_hub(), QStringLiteral("lan_hub"));
    m_method->addItem(S::current().sync_provider_local_folder(), QStringLiteral("local_folder"));
    methodCol->addWidget(m_method);
    main->addChild(methodBox);
    connect(m_method, &QComboBox::activated, this,
            [this](int index) { m_state.changeSyncMethod(m_method->itemData(index).toString()); });

    // WebDAV block.
    m_webdav = new QWidget(main);
    m_webdav->setObjectName(QStringLiteral("syncWebdavBlock"));
    auto *w = new QVBoxLayout(m_webdav);
    w->setContentsMargins(0, 0, 0, 0);
    w->setSpacing(8);
    w->addWidget(buildGroupHeader(S::current().sync_sub_server_credentials(), scheme, m_webdav));
    // The bar is created by rebuildProfileBar() at the end of the constructor; later ones come
    // back to the same place through this slot.
    m_barSlot = new QVBoxLayout;
    w->addLayout(m_barSlot);
    m_urlSlot = new QVBoxLayout;
    w->addLayout(m_urlSlot);
    w->addWidget(labelledField(S::current().settings_username(), &m_user, m_webdav));
    m_user->setObjectName(QStringLiteral("webdavUser"));
    m_user->setText(s.webdavUser.value_or(QString()));
    // Reacts to typing only, so filling the field from refresh() does not store again. The trimmed
    // user is stored first; the password flag and the delayed profile update then start from the
    // new value.
    connect(m_user, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_state.apply(m_state.s.copyWith({.webdavUser = text.trimmed()}));
        runDetachedTask(m_state.refreshSyncPwdFlag(), QStringLiteral("[Settings] saved password flag"));
        m_state.scheduleRebridge();
    });

    // Password row.
    auto *pwdBox = new QWidget(m_webdav);
    auto *pwdCol = new QVBoxLayout(pwdBox);
    pwdCol->setContentsMargins(0, 0, 0, 0);
    pwdCol->setSpacing(2);
    m_pwdLabel = new QLabel(pwdBox);
    m_pwdLabel->setObjectName(QStringLiteral("syncPwdLabel"));
    pwdCol->addWidget(m_pwdLabel);
    auto *pwdRow = new QHBoxLayout;
    m_pwd = new QLineEdit(pwdBox);
    m_pwd->setObjectName(QStringLiteral("syncPwd"));
    // The typed text lives in the dialog state, so a page that is built again shows what had been
    // entered but not saved.
    m_pwd->setText(state.syncPwdText);
    pwdRow->addWidget(m_pwd, 1);
    m_eye = new QToolButton(pwdBox);
    m_eye->setObjectName(QStringLiteral("syncPwdEye"));
    m_eye->setFont(MaterialIcons::font(18));
    m_eye->setAutoRaise(true);
    pwdRow->addWidget(m_eye);
    pwdCol->addLayout(pwdRow);
    m_save = new QPushButton(S::hasCurrent() ? S::current().btn_save() : QStringLiteral("Save"), m_webdav);
    m_save->setObjectName(QStringLiteral("syncPwdSave"));
    m_clear = new QPushButton(S::current().btn_clear(), m_webdav);
    m_clear->setObjectName(QStringLiteral("syncPwdClear"));
    m_clear->setFlat(true);
    w->addWidget(new FieldWithActions(pwdBox, {m_save, m_clear}, m_webdav));
    // Typing changes only the state's text. It reaches the keychain through saveSyncPassword() and
    // not before.
    connect(m_pwd, &QLineEdit::textEdited, this, [this](const QString &text) { m_state.syncPwdText = text; });
    // Flips the flag in the state and redraws the password row directly; the settings are not
    // involved, so no apply() is needed.
    connect(m_eye, &QToolButton::clicked, this, [this] {
        m_state.obscureSyncPwd = !m_state.obscureSyncPwd;
        refreshPassword();
    });
    connect(m_save, &QPushButton::clicked, this,
            [this] { runDetachedTask(m_state.saveSyncPassword(), QStringLiteral("[Settings] save sync password")); });
    // Enter goes through the button's click(), so both ways run the same save and a disabled
    // button would hold back both.
    connect(m_pwd, &QLineEdit::returnPressed, m_save, &QPushButton::click);
    connect(m_clear, &QPushButton::clicked, this,
            [this] { runDetachedTask(m_state.clearSyncPassword(), QStringLiteral("[Settings] clear sync password")); });
    m_feedbackSlot = new QVBoxLayout;
    w->addLayout(m_feedbackSlot);
    w->addWidget(settingsHint(S::current().settings_sync_note(),
                              m_webdav));
    m_cert = new QCheckBox(S::current().sync_wizard_skip_cert(),
                           m_webdav);
    m_cert->setObjectName(QStringLiteral("syncSkipCert"));
    // Set before the connection below is made, so the initial value is not stored again.
    m_cert->setChecked(s.webdavSkipCertVerification);
    connect(m_cert, &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.webdavSkipCertVerification = on})); });
    w->addWidget(m_cert);
    w->addWidget(settingsHint(S::current().sync_wizard_skip_cert_hint(),
                              m_webdav));
    auto *testRow = new QHBoxLayout;
    m_test = new QPushButton(S::current().sync_test_connection(), m_webdav);
    m_test->setObjectName(QStringLiteral("syncTestConnection"));
    connect(m_test, &QPushButton::clicked, this,
            [this] { runDetachedTask(m_state.testConnection(), QStringLiteral("[Settings] connection test")); });
    auto *busy = new QProgressBar(m_webdav);
    busy->setObjectName(QStringLiteral("syncTesting"));
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage, since the
    // length of the test is not known.
    busy->setRange(0, 0);
    busy->setFixedSize(20, 20);
    busy->setTextVisible(false);
    m_testing = busy;
    testRow->addWidget(m_test);
    testRow->addWidget(m_testing);
    testRow->addStretch(1);
    w->addLayout(testRow);
    m_resultSlot = new QVBoxLayout;
    w->addLayout(m_resultSlot);
    main->addChild(m_webdav);

    // Folder block.
    m_folder = new QWidget(main);
    m_folder->setObjectName(QStringLiteral("syncFolderBlock"));
    auto *f = new QVBoxLayout(m_folder);
    f->setContentsMargins(0, 0, 0, 0);
    f->addWidget(settingsHint(S::current().sync_local_folder_hint(),
                              m_folder));
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(labelledField(S::current().sync_local_folder_path_label(), &m_folderPath,
                                       m_folder),
                         1);
    m_folderPath->setObjectName(QStringLiteral("syncFolderPath"));
    m_folderPath->setText(s.localFolderPath.value_or(QString()));
    // Stores the trimmed path while typing; refresh() compares with the field's trimmed text for
    // the same reason.
    connect(m_folderPath, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_state.apply(m_state.s.copyWith({.localFolderPath = text.trimmed()}));
    });
    auto *browse = new QPushButton(S::current().sync_local_folder_browse(), m_folder);
    browse->setObjectName(QStringLiteral("syncFolderBrowse"));
    folderRow->addWidget(browse, 0, Qt::AlignBottom);
    f->addLayout(folderRow);
    f->addWidget(settingsHint(S::current().sync_local_folder_multi_device_hint(),
                              m_folder));
    // The task gets guarded pointers and captures nothing of the page, because the picker may
    // still be open when the page goes.
    connect(browse, &QPushButton::clicked, this, [this] {
        runDetachedTask(chooseSyncFolder(QPointer<QWidget>(this), QPointer<SettingsDialogState>(&m_state)),
                        QStringLiteral("[Settings] choose the sync folder"));
    });
    main->addChild(m_folder);

    main->body()->addSpacing(20);
    // Lies outside the WebDAV and folder blocks, so it stays on screen whichever method is chosen.
    m_alsoSlot = new QVBoxLayout;
    main->body()->addLayout(m_alsoSlot);

    // The LAN hub: serving this computer's hub folder, or connecting to a hub nearby.
    if (state.inputs().offersLanHub()) {
        auto *hubCard = new SettingsSectionCard(S::current().sync_provider_lan_hub(), true, this);
        hubCard->setObjectName(QStringLiteral("syncLanHubCard"));
        SettingsDialogState *hubState = &m_state;
        // The callbacks below may be called when the state is gone. They ask this guarded pointer
        // first and use the plain one only after that.
        const QPointer<SettingsDialogState> hubAlive(hubState);
        LanHubBlockEnv env;
        env.openVaultFolder = [hubAlive, hubState]() -> std::optional<QString> {
            return hubAlive ? hubState->inputs().openVaultFolder() : std::nullopt;
        };
        env.pickFolder = [hubAlive, hubState](QWidget *context, QString start) -> QCoro::Task<std::optional<QString>> {
            if (!hubAlive)
                co_return std::nullopt;
            // The picker needs the state only to start. After the wait just the local result is
            // returned, so neither the captures nor the state are read again.
            QCoro::Task<std::optional<QString>> picking = settingsPickFolder(*hubState, context, start);
            const std::optional<QString> chosen = co_await std::move(picking);
            co_return chosen;
        };
        env.syncStatus = state.inputs().syncStatusService();
        env.failureText = [hubAlive, hubState](LanHubStartFailure failure) {
            return hubAlive ? hubState->inputs().lanHubFailureText(failure) : QString();
        };
        // The joins run after the current event, once the block's click has returned.
        auto later = [hubAlive, hubState](void (SettingsDialogInputs::*action)() const) {
            // Turns a member function of the inputs into a click callback. Whether the state is
            // still there is asked when the timer fires and not only at the click, since the
            // dialog may close in between.
            return [hubAlive, hubState, action] {
                QTimer::singleShot(0, hubState, [hubAlive, hubState, action] {
                    if (hubAlive && !hubState->disposed())
                        (hubState->inputs().*action)();
                });
            };
        };
        m_lanHub = new LanHubSettingsBlock(
            s,
            [hubAlive, hubState](const AppSettings &next) {
                if (hubAlive && !hubState->disposed())
                    hubState->apply(next);
            },
            later(&SettingsDialogInputs::onJoinFromHub), later(&SettingsDialogInputs::onOpenHubVault), env, hubCard);
        hubCard->addChild(m_lanHub);
        col->addWidget(hubCard);
    }

    // Direct share: this device's name and its paired devices.
    auto *nearbyCard = new SettingsSectionCard(S::current().nearby_settings_title(), true, this);
    nearbyCard->setObjectName(QStringLiteral("syncNearbyCard"));
    SettingsDialogState *nearbyState = &m_state;
    // The block gets the settings to start from and reports changes as complete new settings. The
    // callback drops them once the state is gone or disposed.
    m_nearby = new NearbySettingsBlock(
        s,
        [alive = QPointer<SettingsDialogState>(nearbyState), nearbyState](const AppSettings &next) {
            if (alive && !nearbyState->disposed())
                nearbyState->apply(next);
        },
        nearbyCard);
    nearbyCard->addChild(m_nearby);
    col->addWidget(nearbyCard);

    // Recorded before the first refresh(), which then finds no difference and does not build the
    // same parts a second time.
    m_builtFrom = s;
    rebuildProfileBar();
    rebuildUrlField();
    rebuildAlsoSyncTo();
    // Must come after the three rebuilds: refresh() hands the settings to m_bar without testing it
    // for null.
    refresh();
}

// Replaces the profile bar with one made from the current settings. On the first call there is no
// old bar to remove.
void SettingsSyncSection::rebuildProfileBar() {
    if (m_bar) {
        m_barSlot->removeWidget(m_bar);
        m_bar->hide();
        // Deleted later and not at once, so that a call still running inside the old bar can
        // finish; it is hidden already in the meantime.
        m_bar->deleteLater();
    }
    SettingsDialogState *state = &m_state;
    m_bar = new ConnectionProfileBar(
        m_state,
        [alive = QPointer<SettingsDialogState>(state), state](const AppSettings &next) {
            if (alive && !state->disposed())
                state->apply(next);
        },
        m_state.s, sync::ConnectionSlot::webdav, m_webdav);
    m_barSlot->addWidget(m_bar);
    m_bar->show();
}

// The address field is made anew, with the stored address, whenever another profile becomes
// active; otherwise it keeps what the user typed.
void SettingsSyncSection::rebuildUrlField() {
    const QString loaded = m_state.s.webdavUrl.value_or(QString());
    // Field and kept address are made as a pair from the same loaded value. A pair of mixed age
    // would judge the new text against the former profile's address.
    m_keptUrl = std::make_shared<KeptServerAddress>(loaded);
    UrlInputFieldConfig config;
    config.labelText = S::current().settings_webdav_url();
    config.initialValue = loaded;
    // The callbacks must know their own field, but they go into the configuration before the field
    // exists. They share this pointer, which is filled right after the field is made.
    auto self = std::make_shared<UrlInputField *>(nullptr);
    auto store = [this, self](const QString &url) {
        // Only the field on screen stores; one being replaced may still report its focus.
        if (*self != m_url)
            return;
        // What the field reports is not stored as it is: the kept address decides which value goes
        // into the settings.
        const QString next = m_keptUrl->storedFor(url);
        // An unchanged address ends here, so merely leaving the field starts no profile update. An
        // unset and an empty address count as the same.
        if (next == m_state.s.webdavUrl.value_or(QString()))
            return;
        m_state.apply(m_state.s.copyWith({.webdavUrl = next}));
        runDetachedTask(m_state.refreshSyncPwdFlag(), QStringLiteral("[Settings] saved password flag"));
        m_state.scheduleRebridge();
    };
    config.onChanged = [this, self, store](const QString &url) {
        // A report while the focus moves away (leaving the field, the scheme menu) is stored
        // once the move is over: storing rebuilds parts of the page, which must not happen
        // in the middle of a focus change.
        if (*self && (*self)->lineEdit()->hasFocus())
            store(url);
        else
            QTimer::singleShot(0, this, [store, url] { store(url); });
    };
    auto *field = new UrlInputField(std::move(config), m_webdav);
    *self = field;
    field->setObjectName(QStringLiteral("webdavUrlField"));
    field->lineEdit()->setObjectName(QStringLiteral("webdavUrl"));
    // The kept address may already belong to a newer field, so a report from a replaced field must
    // not reach it.
    connect(field, &UrlInputField::left, this, [this, self](const QString &url) {
        if (*self == m_url)
            m_keptUrl->left(url);
    });
    // The new field is the one on screen before the old one goes: hiding the old one may take
    // its focus, and what it reports then is dropped.
    UrlInputField *old = std::exchange(m_url, field);
    if (old) {
        // The old field lives on until the event loop deletes it. Without its names, a search by
        // object name finds only the new field.
        old->setObjectName(QString());
        old->lineEdit()->setObjectName(QString());
        // Puts the new field exactly where the old one was in the slot.
        m_urlSlot->replaceWidget(old, field);
        old->hide();
        old->deleteLater();
    } else {
        m_urlSlot->addWidget(field);
    }
    field->show();
}

// Builds the block of extra sync targets anew. Its callback merges the chosen bindings into the
// settings of that moment and not into those the block was made with, so other edits made since
// then are kept.
void SettingsSyncSection::rebuildAlsoSyncTo() {
    if (m_also) {
        m_alsoSlot->removeWidget(m_also);
        m_also->hide();
        m_also->deleteLater();
    }
    SettingsDialogState *state = &m_state;
    m_also = new AlsoSyncToBlock(
        m_state,
        [alive = QPointer<SettingsDialogState>(state), state](const QList<sync::SyncBinding> &bindings) {
            if (alive && !state->disposed())
                state->apply(withSyncBindings(state->s, bindings));
        },
        m_state.s, this);
    m_alsoSlot->addWidget(m_also);
    m_also->show();
}

// Brings the page up to the current state. Parts that hold user input are touched only when their
// value really differs, because rebuilding or rewriting them would lose the cursor or the typed
// text.
void SettingsSyncSection::refresh() {
    const AppSettings &s = m_state.s;
    // A provider that is not in the list gives -1, and the drop-down then shows no entry.
    const int index = m_method->findData(s.syncProvider);
    if (m_method->currentIndex() != index) {
        const QSignalBlocker block(m_method);
        m_method->setCurrentIndex(index);
    }
    // For "lan_hub" neither this block nor the folder block is visible.
    m_webdav->setVisible(s.syncProvider == QLatin1String("webdav"));
    m_folder->setVisible(s.syncProvider == QLatin1String("local_folder"));
    const bool profileChanged = s.activeWebdavProfileId != m_builtFrom.activeWebdavProfileId;
    // The bar is rebuilt when the active profile, the profile list or the method changed. For any
    // other change it is kept and just handed the new settings.
    if (profileChanged || s.connectionProfiles != m_builtFrom.connectionProfiles ||
        s.syncProvider != m_builtFrom.syncProvider) {
        rebuildProfileBar();
    } else {
        m_bar->setSettings(s);
    }
    if (profileChanged) {
        // A newly active profile brings its own address and user into fresh fields.
        rebuildUrlField();
        // Only a profile change writes the user field. While typing, the stored user is the
        // trimmed text, and writing that back would remove a blank just entered.
        m_user->setText(s.webdavUser.value_or(QString()));
    }
    // The block is made from the main target as well as the extra ones, so a new address, user or
    // method rebuilds it too.
    if (s.extraSyncBindings != m_builtFrom.extraSyncBindings || s.connectionProfiles != m_builtFrom.connectionProfiles ||
        s.webdavUrl != m_builtFrom.webdavUrl || s.webdavUser != m_builtFrom.webdavUser ||
        s.syncProvider != m_builtFrom.syncProvider) {
        rebuildAlsoSyncTo();
    }
    if (m_cert->isChecked() != s.webdavSkipCertVerification) {
        // toggled fires on setChecked() too and would store the value that was just read.
        const QSignalBlocker block(m_cert);
        m_cert->setChecked(s.webdavSkipCertVerification);
    }
    const QString folder = s.localFolderPath.value_or(QString());
    // Typing "/my " on the way to "/my docs" stores "/my". Comparing trimmed texts finds them
    // equal and leaves the field alone; otherwise the blank would vanish at the next refresh.
    if (m_folderPath->text().trimmed() != folder)
        m_folderPath->setText(folder);
    // Written only on a difference, since setText() moves the cursor to the end. This is also how
    // the field empties after a successful save.
    if (m_pwd->text() != m_state.syncPwdText)
        m_pwd->setText(m_state.syncPwdText);
    m_nearby->setSettings(s);
    // Null when the inputs offer no LAN hub, because the block was not built then.
    if (m_lanHub)
        m_lanHub->setSettings(s);
    // Moves on only after all comparisons above; set any earlier, it would hide the very changes
    // they look for.
    m_builtFrom = s;
    refreshPassword();
    refreshFeedback();
    refreshTest();
}

// Draws the password row from two flags: whether a password is saved, which sets label,
// placeholder and clear button, and whether the typed text is hidden. The eye button calls it
// alone, without a full refresh().
void SettingsSyncSection::refreshPassword() {
    const bool saved = m_state.hasSavedSyncPwd;
    m_pwdLabel->setText(saved ? S::current().settings_pwd_saved()
                              : S::current().settings_pwd());
    m_pwd->setPlaceholderText(saved ? S::current().settings_pwd_hint_saved()
                                    : S::current().settings_pwd_hint());
    m_pwd->setEchoMode(m_state.obscureSyncPwd ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setText(MaterialIcons::text(m_state.obscureSyncPwd ? 0xE8F4 : 0xE8F5));
    // The tooltip names what a click will do, not the present state: "show" while the text is
    // hidden.
    m_eye->setToolTip(m_state.obscureSyncPwd ? S::current().tooltip_show_password()
                                             : S::current().tooltip_hide_password());
    m_clear->setEnabled(saved);
}

// The message is made anew on each refresh and never updated in place, so the slot holds one
// message or none.
void SettingsSyncSection::refreshFeedback() {
    if (m_feedback) {
        m_feedbackSlot->removeWidget(m_feedback);
        delete m_feedback;
        m_feedback = nullptr;
    }
    if (m_state.syncPwdFeedback) {
        // The first value of the pair marks an error and selects the look; the second is the text.
        m_feedback = buildInlineFeedback(InlineFeedback{m_state.syncPwdFeedback->first, m_state.syncPwdFeedback->second},
                                         settingsSchemeFor(this), m_webdav);
        m_feedback->setObjectName(QStringLiteral("syncPwdFeedback"));
        m_feedbackSlot->addWidget(m_feedback);
        m_feedback->show();
    }
}

// Button and progress bar take turns, so no second test can be started with the button while one
// is running.
void SettingsSyncSection::refreshTest() {
    m_test->setVisible(!m_state.testingConnection);
    m_testing->setVisible(m_state.testingConnection);
    if (m_result) {
        m_resultSlot->removeWidget(m_result);
        delete m_result;
        m_result = nullptr;
    }
    // No result yet, or one dropped by a new test or another method: the slot stays empty.
    if (!m_state.syncTestResult)
        return;
    // "ok" turns into the translated success message and is marked as no error. Any other text was
    // already prepared by testConnection() and is shown unchanged as an error.
    const bool ok = *m_state.syncTestResult == QLatin1String("ok");
    const QString text = ok ? S::current().setdlg_connection_successful() : *m_state.syncTestResult;
    m_result = buildInlineFeedback(InlineFeedback{!ok, text}, settingsSchemeFor(this), m_webdav);
    m_result->setObjectName(QStringLiteral("syncTestResult"));
    m_resultSlot->addWidget(m_result);
    m_result->show();
}

} // namespace zd
