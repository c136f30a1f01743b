/*
 * Leads the user from WebDAV credentials or a shared folder, through a list of the vaults found
 * there, to a local path, and hands back one result that describes the join. A state object holds
 * the fields, the current step and the coroutines that reach the server or folder; the dialog
 * draws that state and passes clicks and edits to it. The state emits a change signal, on which
 * the dialog redraws its widgets from the state's fields. Lookups run while the dialog may be
 * closing, so after each wait the state checks that it still exists and is not disposed before it
 * touches its members. The answer leaves through the closed signal, which the dialog turns into
 * its finished signal and the opening coroutine returns to its caller, with an empty answer for a
 * cancel.
 */
#include "views/sync/cloud_sync_wizard.h"

#include "views/chrome/kept_server_address.h"
#include "views/chrome/url_input_field.h"
#include "views/sync/webdav_address.h"

#include "core/overlay/app_toast.h"
#include "core/settings/vault_paths.h"
#include "services/sync_join/cloud_join_checks.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_errors.h"
#include "core/sync/webdav_client.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/tap_frame.h"
#include "utils/errors.h"
#include "views/vault_onboarding/vault_onboarding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace zd {

namespace {

QString tCancel() {
    return S::current().sync_view_cancel();
}
QString tRetry() {
    return S::current().sync_view_retry();
}
QString tAuthFailed() {
    return S::current().sync_view_authentication_failed_please_check_username();
}
QString tAddVaults(int count) {
    return S::current().sync_view_add_vaults(count);
}
QString tSharedFolder() {
    return S::current().sync_view_sync_folder();
}

// The vault's id, cut to eight characters for a display name.
QString shortId(const QString &id) { return id.size() <= 8 ? id : id.left(8); }

// The client's constructor takes the password before the user name, the reverse of this helper's
// parameters. Both are strings, so the compiler would accept a swap without a word; keep the order
// here when either signature changes.
std::shared_ptr<sync::WebDavClient> clientFor(const QString &base, const QString &user, const QString &password,
                                              bool skipCertVerification) {
    return std::make_shared<sync::WebDavClient>(base, password, user, skipCertVerification);
}

// Closes the client on every way out of a scope.
struct ClientCloser {
    // May be null, for instance after a move, so the destructor tests it before closing.
    std::shared_ptr<sync::WebDavClient> client;
    ~ClientCloser() {
        if (client)
            client->close();
    }
};

// The vaults registered at a sync root. A refused login gives the wizard's authentication
// text in `failure`; any other error is logged under `what` and its text is in `error`.
struct VaultDiscovery {
    // After a lookup one of the three fields is set. An empty list here still means the lookup
    // worked: the wizard then moves on and shows its "no vaults" box, not an error.
    std::optional<QList<sync::VaultMetadata>> found;
    std::optional<QString> failure;
    std::optional<QString> error;
};

// Takes over the client and closes it when the coroutine ends, so a caller must not go on using
// the one it passed in. The parameters are taken by value because the coroutine keeps its own
// copies across the waits, where references to a caller's temporaries could dangle.
QCoro::Task<VaultDiscovery> discoverVaults(std::shared_ptr<sync::WebDavClient> client, QString what) {
    VaultDiscovery out;
    ClientCloser root{std::move(client)};
    try {
        (void)co_await root.client->dirExists(QString());
        // Shares the client with the closer. It is declared inside the try block, so it is gone
        // before the closer shuts the client down.
        sync::CloudRegistry registry(root.client);
        out.found = co_await registry.discoverAllVaults();
    } catch (const sync::AuthRequired &) {
        // The refused login is caught ahead of the general handler, since it needs the wizard's
        // own wording and no log entry. With the handlers the other way round, the general one
        // could take it first.
        out.failure = tAuthFailed();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[CloudSyncWizard] %1 failed: ").arg(what) + errorMessage(e);
        out.error = errorMessage(e);
    }
    co_return out;
}

// Makes a label that wraps by default. The name becomes the object name through which style sheets
// and lookups find the widget; without one the label stays unnamed.
QLabel *label(const QString &text, QWidget *parent, const char *name = nullptr, bool wrap = true) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(wrap);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

// ------------------------------------------------------------------------------ the state

CloudSyncWizardDialogState::CloudSyncWizardDialogState(CloudSyncWizardInputs inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)) {
    // With the credentials supplied by the caller the wizard opens on the vault list, and the
    // missing initial values become empty strings that the later field check reports.
    step = m_inputs.skipCredentials ? 1 : 0;
    url = m_inputs.initialUrl.value_or(QString());
    user = m_inputs.initialUser.value_or(QString());
    password = m_inputs.initialPassword.value_or(QString());
}

// Goes quiet once the state is disposed, so a lookup that ends late cannot make a closing dialog
// redraw itself.
void CloudSyncWizardDialogState::notify() {
    if (!m_disposed)
        emit changed();
}

// Starts the first vault lookup when the credentials step is skipped; otherwise the lookup waits
// for the user's test. The zero timer puts the work off until control is back in the event loop,
// so the show event that led here finishes first.
void CloudSyncWizardDialogState::initState() {
    if (!m_inputs.skipCredentials)
        return;
    QPointer<CloudSyncWizardDialogState> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_disposed)
            self->loadVaults();
    });
}

// Corrects the typed address, stores the correction and tells the user about it. The return value
// is the text to connect with, whether or not anything changed. Call it before checking for
// missing fields, because that check reads the stored address.
QString CloudSyncWizardDialogState::sanitizeUrl() {
    const TypedWebdavAddress fixed = correctWebdavAddress(url);
    if (fixed.corrected) {
        url = fixed.text;
        if (!m_disposed) {
            emit toast(webdavAddressCorrectedText(), 3000);
            notify();
        }
    }
    return fixed.text;
}

// Gives a ready message that names the blank credentials, or nothing when all are there. It reads
// the members directly, so it judges what is stored at the moment of the call.
std::optional<QString> CloudSyncWizardDialogState::missingFields() {
    const QStringList missing = sync::missingSyncCredentialFields(
        password, S::current().sync_view_password(), url,
        S::current().sync_view_webdav_url(), user,
        S::current().sync_view_username());
    if (missing.isEmpty())
        return std::nullopt;
    // The language is told from a translated text that reads "zh" in Chinese. It picks the list
    // separator: two missing fields are joined by the ideographic comma there and by a comma and a
    // space elsewhere.
    const bool chinese = S::current().sync_view_en() == QLatin1String("zh");
    return S::current().sync_view_please_fill_in() +
           missing.join(chinese ? QStringLiteral("、") : QStringLiteral(", "));
}

// Gives the folder below the address in which the vaults live. The trailing slash matters, because
// resolving a relative URL replaces the last path segment when no slash follows it: a base path of
// /dav would become /QuenVaults/, while /dav/ becomes /dav/QuenVaults/.
QString CloudSyncWizardDialogState::syncRootFor(const QString &address) {
    QString base = address;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return QUrl(base).resolved(QUrl(QStringLiteral("QuenVaults/"))).toString();
}

// Checks the input of step 0, looks up the vaults and moves to step 1 if that works. Bad input
// ends it before the testing flag is set, so the button stays usable. A failed lookup keeps the
// user on step 0 with the reason shown.
QCoro::Task<void> CloudSyncWizardDialogState::testAndProceed() {
    // A second start during a running test does nothing, so two lookups cannot race to set the
    // step and the list.
    if (testing)
        co_return;
    if (provider == QLatin1String("local_folder")) {
        co_await listSharedFolder();
        co_return;
    }
    // The address, name and password are copied before the first wait, so both connections below
    // use the same values even if the user edits the fields meanwhile. The name is trimmed; the
    // password is not, since spaces may belong to it.
    const QString address = sanitizeUrl();
    const QString name = user.trimmed();
    const QString secret = password;
    if (const std::optional<QString> missing = missingFields()) {
        credentialError = missing;
        notify();
        co_return;
    }
    if (const std::optional<QString> problem = webdavAddressProblem(address)) {
        credentialError = problem;
        notify();
        co_return;
    }
    // Set and announced before the first wait, so the forward button is already disabled when
    // control returns to the event loop. It must be cleared on each later way out that leaves the
    // wizard open.
    testing = true;
    credentialError.reset();
    notify();
    // Tells after a wait whether this object still exists. It has to be tested before the disposed
    // flag, because reading the flag of a deleted object would itself be invalid.
    QPointer<CloudSyncWizardDialogState> self(this);

    {
        // This client points at the address itself, one level above the sync root, because the
        // root folder may still have to be created. The enclosing block closes it before the
        // second client is made.
        ClientCloser top{clientFor(address.endsWith(QLatin1Char('/')) ? address : address + QLatin1Char('/'), name,
                                   secret, skipCertVerification)};
        try {
            co_await top.client->ensureDir(QStringLiteral("QuenVaults"));
        } catch (const std::exception &e) {
            // A server that refuses the folder may still list the vaults below it.
            qWarning().noquote() << QStringLiteral("[CloudSyncWizard] creating the sync root failed (going on): ") +
                                        errorMessage(e);
        }
    }
    if (!self || m_disposed)
        co_return;

    std::shared_ptr<sync::WebDavClient> rootClient = clientFor(syncRootFor(address), name, secret, skipCertVerification);
    VaultDiscovery discovery = co_await discoverVaults(std::move(rootClient), QStringLiteral("connection test"));
    std::optional<QList<sync::VaultMetadata>> found = std::move(discovery.found);
    std::optional<QString> failure = std::move(discovery.failure);
    // A general error gets a "connection failed" lead-in, while a refused login keeps its own
    // complete text. The two are not set together, so nothing is overwritten.
    if (discovery.error)
        failure = S::current().sync_view_connection_failed() +
                  *discovery.error;
    if (!self || m_disposed)
        co_return;
    testing = false;
    // Tests that a list came back, not that it holds anything: zero vaults also lead to step 1,
    // where the user can retry.
    if (found) {
        vaults = *found;
        step = 1;
    } else {
        credentialError = failure;
    }
    notify();
}

// The shared-folder counterpart of the server test. It refuses a blank or absent folder at once,
// then lists the vault ids through the folder adapter and builds the entries itself.
QCoro::Task<void> CloudSyncWizardDialogState::listSharedFolder() {
    const QString folder = sharedFolder.trimmed();
    if (folder.isEmpty()) {
        credentialError = S::current().sync_view_please_fill_in() +
                          tSharedFolder();
        notify();
        co_return;
    }
    if (!QFileInfo(folder).isDir()) {
        credentialError = S::current().sync_view_the_sync_folder_does_not() +
                          folder;
        notify();
        co_return;
    }
    testing = true;
    credentialError.reset();
    notify();
    QPointer<CloudSyncWizardDialogState> self(this);
    std::optional<QList<sync::VaultMetadata>> found;
    try {
        sync::LocalFolderSyncAdapter adapter(folder);
        const QStringList ids = co_await adapter.listRemoteVaultIds();
        QList<sync::VaultMetadata> list;
        for (const QString &id : ids) {
            sync::VaultMetadata meta;
            meta.vaultId = id;
            // An id listing carries no names, so one is made from the id: 0123456789ab is shown as
            // "Vault 01234567". The creation time below is likewise just the time of this listing.
            meta.displayName = QStringLiteral("Vault ") + shortId(id);
            meta.createdAt = QDateTime::currentDateTimeUtc();
            // A vault counts as encrypted when its own folder holds the mk.json file; the file's
            // content is not read.
            meta.isEncrypted = QFileInfo::exists(QDir(folder).filePath(id + QStringLiteral("/mk.json")));
            list << meta;
        }
        found = list;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[CloudSyncWizard] listing the sync folder failed: ") + errorMessage(e);
        // The error is stored here while the exception is at hand, and the common ending below
        // clears the testing flag and redraws. After a failure the list stays unset, so the step
        // does not change.
        if (self && !m_disposed)
            credentialError = errorMessage(e);
    }
    if (!self || m_disposed)
        co_return;
    testing = false;
    if (found) {
        vaults = *found;
        step = 1;
    }
    notify();
}

// Loads or reloads the list of step 1, for the first showing without a credentials step and for
// both retry buttons. It reports into the load error rather than the credential error, because the
// page on display is the vault list.
QCoro::Task<void> CloudSyncWizardDialogState::loadVaults() {
    if (loadingVaults)
        co_return;
    if (provider == QLatin1String("local_folder") && !sharedFolder.trimmed().isEmpty()) {
        loadingVaults = true;
        loadError.reset();
        notify();
        QPointer<CloudSyncWizardDialogState> self(this);
        try {
            sync::LocalFolderSyncAdapter adapter(sharedFolder.trimmed());
            const QStringList ids = co_await adapter.listRemoteVaultIds();
            // Must come straight after the wait: the loop below reads the shared folder from the
            // member again, which is valid only while this object lives.
            if (!self || m_disposed)
                co_return;
            QList<sync::VaultMetadata> list;
            for (const QString &id : ids) {
                sync::VaultMetadata meta;
                meta.vaultId = id;
                meta.displayName = QStringLiteral("Vault ") + shortId(id);
                meta.createdAt = QDateTime::currentDateTimeUtc();
                meta.isEncrypted =
                    QFileInfo::exists(QDir(sharedFolder.trimmed()).filePath(id + QStringLiteral("/mk.json")));
                list << meta;
            }
            vaults = list;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[CloudSyncWizard] listing the sync folder failed: ") +
                                        errorMessage(e);
            // The wait may also end in an exception after the dialog has closed, so the same check
            // is repeated here before the error is stored.
            if (!self || m_disposed)
                co_return;
            loadError = errorMessage(e);
        }
        loadingVaults = false;
        notify();
        co_return;
    }
    const QString address = sanitizeUrl();
    const QString name = user.trimmed();
    const QString secret = password;
    // With the credentials step skipped there are no fields on display to fill in, so the message
    // goes to the error box of the vault page, next to its retry button.
    if (const std::optional<QString> missing = missingFields()) {
        loadError = missing;
        loadingVaults = false;
        notify();
        co_return;
    }
    loadingVaults = true;
    loadError.reset();
    notify();
    QPointer<CloudSyncWizardDialogState> self(this);
    std::shared_ptr<sync::WebDavClient> rootClient = clientFor(syncRootFor(address), name, secret, skipCertVerification);
    VaultDiscovery discovery = co_await discoverVaults(std::move(rootClient), QStringLiteral("loading the vault list"));
    std::optional<QList<sync::VaultMetadata>> found = std::move(discovery.found);
    // Here a general error is shown as it stands, without the lead-in that the connection test
    // adds.
    std::optional<QString> failure = discovery.error ? discovery.error : std::move(discovery.failure);
    if (!self || m_disposed)
        co_return;
    loadingVaults = false;
    if (found)
        vaults = *found;
    else
        loadError = failure;
    notify();
}

// Compares ids rather than whole entries, so a selection still matches after a reload has produced
// new entries for the same vaults.
bool CloudSyncWizardDialogState::isSelected(const sync::VaultMetadata &vault) const {
    if (m_inputs.allowMultiSelect)
        return std::any_of(selectedVaults.begin(), selectedVaults.end(),
                           [&](const sync::VaultMetadata &v) { return v.vaultId == vault.vaultId; });
    return selectedVault && selectedVault->vaultId == vault.vaultId;
}

// In single mode a tap replaces the choice, and tapping the chosen vault again keeps it. In
// multiple mode a tap adds or removes the vault, and the single choice follows the first one left:
// tick A, then B, then untick A, and B becomes the single choice.
void CloudSyncWizardDialogState::tapVault(const sync::VaultMetadata &vault) {
    if (!m_inputs.allowMultiSelect) {
        selectedVault = vault;
    } else {
        const auto at = std::find_if(selectedVaults.begin(), selectedVaults.end(),
                                     [&](const sync::VaultMetadata &v) { return v.vaultId == vault.vaultId; });
        if (at != selectedVaults.end())
            selectedVaults.erase(at);
        else
            selectedVaults.append(vault);
        if (selectedVaults.isEmpty())
            selectedVault.reset();
        else
            selectedVault = selectedVaults.first();
    }
    notify();
}

// Two or more ticked vaults finish at once, with planned folders and no path step. One vault, in
// either mode, goes on to step 2 through the single choice that the tap handler keeps up to date.
void CloudSyncWizardDialogState::next() {
    if (m_inputs.allowMultiSelect && selectedVaults.size() >= 2) {
        handleFinishMulti();
        return;
    }
    if (!selectedVault)
        return;
    // The server's name is outside input: it becomes a safe, free folder name, as in the
    // join of several vaults.
    path = sync::planJoinLocalPath(selectedVault->displayName, sync::joinFolderTaken, m_inputs.vaultsRoot);
    // The planned path replaces whatever was typed on an earlier visit to step 2, so an error
    // about the old text must go too. The new path is checked when the user edits it or finishes.
    pathError.reset();
    step = 2;
    notify();
}

// Keeps the loaded list, the selection and the typed fields, so going forward again does not start
// from nothing. Step 0 is the lower bound.
void CloudSyncWizardDialogState::back() {
    if (step > 0)
        --step;
    notify();
}

// An empty answer means cancelled. After disposal nothing is sent, so the dialog does not report
// twice.
void CloudSyncWizardDialogState::cancel() {
    if (!m_disposed)
        emit closed(std::nullopt);
}

// A blank path gives no error text, which spares the user a warning while the field is being
// cleared. The finishing step therefore has to refuse a blank path on its own.
void CloudSyncWizardDialogState::validatePath() {
    const QString typed = path.trimmed();
    pathError = typed.isEmpty() ? std::nullopt : validateCreateVaultPath(typed);
}

void CloudSyncWizardDialogState::setPath(const QString &text) {
    path = text;
    validatePath();
    notify();
}

// Collects the connection part that single and multiple joins share; the callers add the vaults
// and paths. The address is corrected once more, this time without a toast or a change to the
// field.
CloudSyncWizardResult CloudSyncWizardDialogState::baseResult() const {
    CloudSyncWizardResult result;
    result.provider = provider;
    result.url = correctWebdavAddress(url).text;
    result.username = user.trimmed();
    result.password = password;
    result.skipCertVerification = skipCertVerification;
    if (provider == QLatin1String("local_folder")) {
        result.localFolderPath = sharedFolder.trimmed();
        // The address and login may still hold text typed before the user switched to the shared
        // folder. They are cleared so that they do not travel in a result that has no server.
        result.url.clear();
        result.username.clear();
        result.password.clear();
    }
    return result;
}

void CloudSyncWizardDialogState::handleFinish() {
    if (path.trimmed().isEmpty() || !selectedVault)
        return;
    // Checks again on finishing, because a path planned by the wizard and left unedited has not
    // been through this check, and the disk may have changed since the last edit.
    validatePath();
    if (pathError) {
        notify();
        return;
    }
    CloudSyncWizardResult result = baseResult();
    result.vault = *selectedVault;
    result.localPath = path.trimmed();
    emit closed(result);
}

// Plans a folder for each ticked vault and checks them all before anything is reported, so one bad
// path stops the whole join with a toast and leaves the wizard open.
void CloudSyncWizardDialogState::handleFinishMulti() {
    const QList<sync::VaultMetadata> picked = selectedVaults;
    if (picked.size() < 2)
        return;
    QStringList names;
    for (const sync::VaultMetadata &v : picked)
        names << v.displayName;
    const QStringList paths = sync::planMultiJoinLocalPaths(names, sync::joinFolderTaken, m_inputs.vaultsRoot);
    for (const QString &p : paths)
        if (const ValidationMessage problem = validateCreateVaultPath(p)) {
            emit toast(*problem, 1500);
            return;
        }
    CloudSyncWizardResult result = baseResult();
    // The first vault fills the main fields and the rest become extras. Paths and vaults are
    // matched by position: with three picked, path 0 goes with the main result and paths 1 and 2
    // with the two extras.
    result.vault = picked.first();
    result.localPath = paths.first();
    for (qsizetype i = 1; i < picked.size(); ++i)
        result.extraVaults.append(CloudSyncExtraVault{paths[i], picked[i]});
    emit closed(result);
}

// An item without data arrives as an empty string and is ignored. Switching also drops the
// credential error, since it spoke of the other kind of service.
void CloudSyncWizardDialogState::setProvider(const QString &value) {
    if (value.isEmpty())
        return;
    provider = value;
    credentialError.reset();
    notify();
}

// Only sets a flag; the object stays alive until its parent deletes it. Running lookups see the
// flag after their next wait and stop without touching the fields.
void CloudSyncWizardDialogState::dispose() { m_disposed = true; }

// ------------------------------------------------------------------------------ the screens

namespace {

// A vault card that reports clicks anywhere on it.

} // namespace

// The state is a child of the dialog and shares its lifetime. The widgets are built before the
// change signal is connected, because a redraw uses nearly all of them, and the closing refresh
// fills them for the first time.
CloudSyncWizardDialog::CloudSyncWizardDialog(CloudSyncWizardInputs inputs, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cloudSyncWizard"));
    m_state = new CloudSyncWizardDialogState(std::move(inputs), this);
    // The folder picker is a replaceable function, so the system dialog can be swapped for another
    // source of paths.
    chooseFolder = [](QWidget *parentWidget, QString start) {
        return QFileDialog::getExistingDirectory(
            parentWidget, S::current().sync_view_select_directory(),
            start);
    };
    build();
    connect(m_state, &CloudSyncWizardDialogState::changed, this, &CloudSyncWizardDialog::refresh);
    connect(m_state, &CloudSyncWizardDialogState::toast, this,
            [](const QString &text, int ms) { AppToast::instance().show(text, ToastOptions{std::nullopt, ms, {}}); });
    connect(m_state, &CloudSyncWizardDialogState::closed, this, [this](std::optional<CloudSyncWizardResult> result) {
        // Disposed before the answer goes out, so whatever the receiver does next, a late lookup
        // can no longer send signals to this dialog.
        m_state->dispose();
        emit finished(std::move(result));
    });
    refresh();
}

CloudSyncWizardDialog::~CloudSyncWizardDialog() { m_state->dispose(); }

void CloudSyncWizardDialog::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A widget can be shown more than once, for instance after being hidden; the flag keeps a
    // later showing from loading the vaults again.
    if (!m_started) {
        m_started = true;
        m_state->initState();
    }
}

void CloudSyncWizardDialog::build() {
    setMaximumSize(500, 560);
    setMinimumWidth(420);
    // The wizard's ground is a frosted sheet: what lies behind it (the welcome page's form, the
    // vault) does not show through its fields.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("wizardContent"));
    // Light or dark is judged from the window colour's lightness, with 0.5 as the border, so the
    // sheet matches the palette in force when the dialog is built.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    const ColorScheme scheme = dark ? Theme::getDarkTheme(QColor::fromRgba(kBrandGreen)).colorScheme
                                      : Theme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
    FrostedPanelOptions frost;
    frost.borderRadius = 16;
    outer->addWidget(FrostedPanel::level(FrostStyle::sheet, content, scheme.onSurface, scheme.surface, frost, this));
    auto *column = new QVBoxLayout(content);

    // Header.
    auto *header = new QHBoxLayout;
    auto *title = label(S::current().sync_view_sync_from_cloud(),
                        this, "wizardTitle", false);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title, 1);
    m_counter = label(QString(), this, "wizardStepCounter", false);
    header->addWidget(m_counter);
    column->addLayout(header);

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    // Step 0: credentials.
    auto *credentials = new QWidget(m_pages);
    auto *c = new QVBoxLayout(credentials);
    c->addWidget(label(S::current().sync_view_sync_service(),
                       credentials));
    m_service = new QComboBox(credentials);
    m_service->setObjectName(QStringLiteral("wizardService"));
    m_service->addItem(QStringLiteral("WebDAV"), QStringLiteral("webdav"));
    m_service->addItem(S::current().sync_view_external_folder(),
                       QStringLiteral("local_folder"));
    // The activated signal comes from the user's choice alone, so setting the index during a
    // redraw does not call back into the state.
    connect(m_service, &QComboBox::activated, this,
            [this](int index) { m_state->setProvider(m_service->itemData(index).toString()); });
    c->addWidget(m_service);

    m_folderBox = new QWidget(credentials);
    m_folderBox->setObjectName(QStringLiteral("wizardFolderBox"));
    auto *f = new QVBoxLayout(m_folderBox);
    f->addWidget(label(S::current().sync_view_select_a_sync_folder_any(),
                       m_folderBox));
    f->addWidget(label(S::current().sync_view_supports_multi_device_sync_avoid(),
                       m_folderBox));
    auto *folderRow = new QHBoxLayout;
    m_sharedFolder = new QLineEdit(m_folderBox);
    m_sharedFolder->setObjectName(QStringLiteral("wizardSharedFolder"));
    m_sharedFolder->setPlaceholderText(tSharedFolder());
    // This signal fires for typing but not for text set by code, so a redraw does not echo into
    // the state. It also means that code which fills the field must store the value itself, as the
    // folder picker does.
    connect(m_sharedFolder, &QLineEdit::textEdited, this, [this](const QString &t) { m_state->sharedFolder = t; });
    folderRow->addWidget(m_sharedFolder, 1);
    auto *folderPick = new QPushButton(QStringLiteral("…"), m_folderBox);
    folderPick->setObjectName(QStringLiteral("wizardSharedFolderPick"));
    folderPick->setToolTip(S::current().sync_view_select_directory());
    connect(folderPick, &QPushButton::clicked, this, [this] { pickFolder(m_sharedFolder, true); });
    folderRow->addWidget(folderPick);
    f->addLayout(folderRow);
    c->addWidget(m_folderBox);

    m_webdavFields = new QWidget(credentials);
    auto *w = new QVBoxLayout(m_webdavFields);
    w->setContentsMargins(0, 0, 0, 0);
    // The callback tests the field pointer because it is handed over before the field exists; the
    // pointer is set once the constructor has returned.
    UrlInputFieldConfig urlConfig;
    urlConfig.labelText = S::current().sync_view_webdav_url();
    urlConfig.initialValue = m_state->url;
    urlConfig.hintText = S::current().sync_view_webdav_url_placeholder();
    // The stored address keeps its own spelling (a trailing "/" included): its saved password
    // and its connection profile are found under it.
    urlConfig.onChanged = [this, stored = m_state->inputs().initialUrl.value_or(QString())](const QString &t) {
        // Full-width punctuation from an input method is corrected as it is typed; the
        // corrected text reports itself.
        if (m_url && correctTypedWebdavAddress(*m_url)) {
            emit m_state->toast(webdavAddressCorrectedText(), 3000);
            return;
        }
        m_state->url = keptServerAddress(trimmedServerAddress(t), stored);
    };
    m_url = new UrlInputField(std::move(urlConfig), m_webdavFields);
    m_url->setObjectName(QStringLiteral("wizardUrlField"));
    m_url->lineEdit()->setObjectName(QStringLiteral("wizardUrl"));
    w->addWidget(m_url);
    w->addWidget(label(S::current().sync_view_username(),
                       m_webdavFields));
    m_user = new QLineEdit(m_webdavFields);
    m_user->setObjectName(QStringLiteral("wizardUser"));
    connect(m_user, &QLineEdit::textEdited, this, [this](const QString &t) { m_state->user = t; });
    w->addWidget(m_user);
    w->addWidget(label(S::current().sync_view_password(),
                       m_webdavFields));
    auto *pwdRow = new QHBoxLayout;
    m_password = new QLineEdit(m_webdavFields);
    m_password->setObjectName(QStringLiteral("wizardPassword"));
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString &t) { m_state->password = t; });
    pwdRow->addWidget(m_password, 1);
    m_eye = new QPushButton(m_webdavFields);
    m_eye->setObjectName(QStringLiteral("wizardPasswordEye"));
    connect(m_eye, &QPushButton::clicked, this, [this] {
        m_state->obscurePassword = !m_state->obscurePassword;
        refresh();
    });
    pwdRow->addWidget(m_eye);
    w->addLayout(pwdRow);
    w->addWidget(label(S::current().sync_view_password_is_stored_in_system(),
                       m_webdavFields));
    m_skipCert = new QCheckBox(S::current().sync_view_ignore_ssl_certificate_errors(),
                               m_webdavFields);
    m_skipCert->setObjectName(QStringLiteral("wizardSkipCert"));
    connect(m_skipCert, &QCheckBox::toggled, this, [this](bool on) { m_state->skipCertVerification = on; });
    w->addWidget(m_skipCert);
    w->addWidget(label(S::current().sync_view_enable_for_self_signed_certificates(),
                       m_webdavFields));
    c->addWidget(m_webdavFields);
    m_credentialError = label(QString(), credentials, "wizardCredentialError");
    m_credentialError->setStyleSheet(QStringLiteral("color: #b3261e;"));
    c->addWidget(m_credentialError);
    c->addStretch(1);
    m_pages->addWidget(credentials);

    // Step 1: vaults.
    auto *select = new QWidget(m_pages);
    auto *s = new QVBoxLayout(select);
    m_loading = label(QStringLiteral("…"), select, "wizardLoading");
    s->addWidget(m_loading);
    m_loadErrorBox = new QWidget(select);
    auto *le = new QVBoxLayout(m_loadErrorBox);
    m_loadError = label(QString(), m_loadErrorBox, "wizardLoadError");
    m_loadError->setStyleSheet(QStringLiteral("color: #b3261e;"));
    le->addWidget(m_loadError);
    auto *retry1 = new QPushButton(tRetry(), m_loadErrorBox);
    retry1->setObjectName(QStringLiteral("wizardRetryError"));
    connect(retry1, &QPushButton::clicked, this, [this] { m_state->loadVaults(); });
    le->addWidget(retry1);
    s->addWidget(m_loadErrorBox);
    m_emptyBox = new QWidget(select);
    auto *em = new QVBoxLayout(m_emptyBox);
    em->addWidget(label(S::current().sync_view_no_cloud_vaults_found(),
                        m_emptyBox, "wizardEmpty"));
    em->addWidget(label(S::current().sync_view_please_enable_sync_on_another(),
                        m_emptyBox));
    auto *retry2 = new QPushButton(tRetry(), m_emptyBox);
    retry2->setObjectName(QStringLiteral("wizardRetryEmpty"));
    connect(retry2, &QPushButton::clicked, this, [this] { m_state->loadVaults(); });
    em->addWidget(retry2);
    s->addWidget(m_emptyBox);
    m_listBox = new QWidget(select);
    auto *lb = new QVBoxLayout(m_listBox);
    lb->setContentsMargins(0, 0, 0, 0);
    m_prompt = label(QString(), m_listBox, "wizardPrompt");
    lb->addWidget(m_prompt);
    auto *scroll = new QScrollArea(m_listBox);
    scroll->setWidgetResizable(true);
    auto *tiles = new QWidget(scroll);
    m_tiles = new QVBoxLayout(tiles);
    // The stretch pushes the tiles to the top and stays the last item of the layout. Rebuilding
    // the tiles counts on it: it removes items until one is left and inserts the new ones in
    // front.
    m_tiles->addStretch(1);
    scroll->setWidget(tiles);
    lb->addWidget(scroll, 1);
    s->addWidget(m_listBox, 1);
    s->addStretch(0);
    m_pages->addWidget(select);

    // Step 2: local path.
    auto *local = new QWidget(m_pages);
    auto *l = new QVBoxLayout(local);
    m_banner = label(QString(), local, "wizardBanner");
    l->addWidget(m_banner);
    l->addWidget(label(S::current().sync_view_storage_location(),
                       local));
    auto *pathRow = new QHBoxLayout;
    m_path = new QLineEdit(local);
    m_path->setObjectName(QStringLiteral("wizardPath"));
    connect(m_path, &QLineEdit::textEdited, this, [this](const QString &t) { m_state->setPath(t); });
    pathRow->addWidget(m_path, 1);
    auto *pick = new QPushButton(QStringLiteral("…"), local);
    pick->setObjectName(QStringLiteral("wizardPathPick"));
    pick->setToolTip(S::current().sync_view_select_directory());
    connect(pick, &QPushButton::clicked, this, [this] { pickFolder(m_path, false); });
    pathRow->addWidget(pick);
    l->addLayout(pathRow);
    m_pathError = label(QString(), local, "wizardPathError");
    m_pathError->setStyleSheet(QStringLiteral("color: #b3261e;"));
    l->addWidget(m_pathError);
    l->addWidget(label(S::current().sync_view_directory_will_be_created_automatically(),
                       local));
    l->addStretch(1);
    m_pages->addWidget(local);

    // Footer.
    auto *footer = new QHBoxLayout;
    m_left = new QPushButton(this);
    m_left->setObjectName(QStringLiteral("wizardLeft"));
    connect(m_left, &QPushButton::clicked, this, [this] {
        // Step 1 is the first page when the credentials are skipped, so the left button cancels
        // there instead of going back. The redraw repeats this condition to choose the button's
        // text; change both together.
        const bool cancels = m_state->step == 0 || (m_state->step == 1 && m_state->inputs().skipCredentials);
        if (cancels)
            m_state->cancel();
        else
            m_state->back();
    });
    footer->addWidget(m_left);
    footer->addStretch(1);
    m_forward = new QPushButton(this);
    m_forward->setObjectName(QStringLiteral("wizardForward"));
    m_forward->setAutoDefault(false);
    connect(m_forward, &QPushButton::clicked, this, [this] {
        // The button's meaning follows the current step. The connection test returns a task that
        // starts running at once and is not awaited here; its outcome arrives through the state's
        // change signal.
        switch (m_state->step) {
        case 0: m_state->testAndProceed(); break;
        case 1: m_state->next(); break;
        case 2: m_state->handleFinish(); break;
        default: break;
        }
    });
    footer->addWidget(m_forward);
    column->addLayout(footer);
}

// Serves both path fields. A missing picker and a cancelled one both give an empty string and
// change nothing. As setting the text does not count as editing, the value is then written to the
// state by hand; a local path goes through the setter so that it is validated.
void CloudSyncWizardDialog::pickFolder(QLineEdit *field, bool shared) {
    const QString chosen = chooseFolder ? chooseFolder(this, field->text().trimmed()) : QString();
    if (chosen.isEmpty())
        return;
    field->setText(chosen);
    if (shared) {
        m_state->sharedFolder = chosen;
        refresh();
    } else {
        m_state->setPath(chosen);
    }
}

void CloudSyncWizardDialog::rebuildTiles() {
    const QList<sync::VaultMetadata> list = m_state->vaults.value_or(QList<sync::VaultMetadata>());
    while (m_tiles->count() > 1) {
        QLayoutItem *item = m_tiles->takeAt(0);
        // Deletion is deferred because a rebuild can start from a tile's own click: the tap
        // changes the selection, which redraws the list. Deleting at once would destroy the tile
        // while its handler is still running. The layout item is a separate object and can go
        // immediately.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const bool multi = m_state->inputs().allowMultiSelect;
    int at = 0;
    for (const sync::VaultMetadata &vault : list) {
        const bool selected = m_state->isSelected(vault);
        // The handler holds its own copy of the vault, so it stays valid when the state's list is
        // replaced.
        auto *tile = new TapFrame([state = m_state, vault] { state->tapVault(vault); }, m_tiles->parentWidget());
        tile->setFrameShape(QFrame::StyledPanel);
        tile->setObjectName(QStringLiteral("wizardVault_") + vault.vaultId);
        tile->setProperty("selected", selected);
        // The selector names this tile, so the highlight does not spread to the labels inside it,
        // which are frames too.
        if (selected)
            tile->setStyleSheet(QStringLiteral("QFrame#%1 { background: palette(highlight); }").arg(tile->objectName()));
        auto *row = new QHBoxLayout(tile);
        row->addWidget(label(vault.isEncrypted ? QStringLiteral("🔒") : QStringLiteral("📁"), tile, nullptr, false));
        auto *middle = new QVBoxLayout;
        auto *name = label(vault.displayName, tile, "wizardVaultName", false);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        middle->addWidget(name);
        QStringList badges;
        if (vault.isEncrypted)
            badges << S::current().sync_view_encrypted();
        if (vault.lastSyncDeviceName)
            badges << *vault.lastSyncDeviceName;
        auto *info = label(badges.join(QStringLiteral(" · ")), tile, "wizardVaultInfo", false);
        info->setVisible(!badges.isEmpty());
        middle->addWidget(info);
        row->addLayout(middle, 1);
        const QString mark = multi ? (selected ? QStringLiteral("☑") : QStringLiteral("☐"))
                                   : (selected ? QStringLiteral("◉") : QStringLiteral("○"));
        row->addWidget(label(mark, tile, "wizardVaultMark", false));
        m_tiles->insertWidget(at++, tile);
        tile->show();
    }
}

// Brings the widgets in line with the state and may run at any time and any number of times. It
// reads the state and changes none of its decisions, so new display rules belong here and new
// behaviour belongs in the state.
void CloudSyncWizardDialog::refresh() {
    CloudSyncWizardDialogState &s = *m_state;
    m_counter->setText(QString::number(s.step + 1) + QStringLiteral(" / ") + QString::number(s.totalSteps));
    if (s.step >= 0 && s.step <= 2)
        m_pages->setCurrentIndex(s.step);

    // Step 0.
    m_service->setCurrentIndex(s.provider == QLatin1String("local_folder") ? 1 : 0);
    const bool folder = s.provider == QLatin1String("local_folder");
    m_folderBox->setVisible(folder);
    m_webdavFields->setVisible(!folder);
    // The text fields are written only when they differ, because setting a line edit's text moves
    // the cursor to the end, which would disturb someone typing in the middle.
    if (m_url->fullUrl() != s.url)
        m_url->setFullUrl(s.url);
    if (m_user->text() != s.user)
        m_user->setText(s.user);
    if (m_password->text() != s.password)
        m_password->setText(s.password);
    if (m_sharedFolder->text() != s.sharedFolder)
        m_sharedFolder->setText(s.sharedFolder);
    m_password->setEchoMode(s.obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setText(s.obscurePassword ? QStringLiteral("👁") : QStringLiteral("🙈"));
    m_skipCert->setChecked(s.skipCertVerification);
    m_credentialError->setText(s.credentialError.value_or(QString()));
    m_credentialError->setVisible(s.credentialError.has_value());

    // Step 1.
    const bool hasVaults = s.vaults && !s.vaults->isEmpty();
    // The four conditions exclude one another, so exactly one of the loading, error, empty and
    // list boxes shows. Loading wins over an old error, and an error wins over a list loaded
    // earlier.
    m_loading->setVisible(s.loadingVaults);
    m_loadErrorBox->setVisible(!s.loadingVaults && s.loadError.has_value());
    m_loadError->setText(s.loadError.value_or(QString()));
    m_emptyBox->setVisible(!s.loadingVaults && !s.loadError && !hasVaults);
    m_listBox->setVisible(!s.loadingVaults && !s.loadError && hasVaults);
    m_prompt->setText(s.inputs().allowMultiSelect
                          ? S::current().sync_view_you_can_select_several_vaults()
                          : S::current().sync_view_select_a_vault_to_sync());
    // A fingerprint of the list decides whether the tiles are rebuilt. A selected vault with id a1
    // and name Home adds "a1|Home1;", an unselected one ends in 0. Redraws caused by other fields
    // thus leave the tiles and the scroll position alone.
    QString key;
    for (const sync::VaultMetadata &v : s.vaults.value_or(QList<sync::VaultMetadata>()))
        key += v.vaultId + QLatin1Char('|') + v.displayName + QLatin1Char(s.isSelected(v) ? '1' : '0') + QLatin1Char(';');
    if (key != m_tilesKey) {
        m_tilesKey = key;
        rebuildTiles();
    }

    // Step 2.
    const QString name = s.selectedVault ? s.selectedVault->displayName : QString();
    m_banner->setText(S::current().sync_view_sync_vault_to_local(name));
    if (m_path->text() != s.path)
        m_path->setText(s.path);
    m_pathError->setText(s.pathError.value_or(QString()));
    m_pathError->setVisible(s.pathError.has_value());

    // Footer.
    const bool cancels = s.step == 0 || (s.step == 1 && s.inputs().skipCredentials);
    m_left->setText(cancels ? tCancel() : S::current().sync_view_back());
    m_forward->setEnabled(true);
    switch (s.step) {
    case 0:
        m_forward->setText(s.testing ? QStringLiteral("…")
                                     : S::current().sync_view_test_connection());
        m_forward->setEnabled(!s.testing);
        break;
    case 1:
        // The same threshold of two as in the state's forward step: from there on the button
        // finishes the join, so it names the number of vaults instead of saying "next".
        if (s.inputs().allowMultiSelect && s.selectedVaults.size() >= 2) {
            m_forward->setText(tAddVaults(int(s.selectedVaults.size())));
        } else {
            m_forward->setText(S::current().sync_view_next());
            m_forward->setEnabled(s.selectedVault.has_value());
        }
        break;
    default:
        m_forward->setText(S::current().sync_view_start_sync());
        break;
    }
}

QCoro::Task<std::optional<CloudSyncWizardResult>> showCloudSyncWizard(QWidget *context, bool allowMultiSelect,
                                                                      QString vaultsRoot,
                                                                      std::optional<QString> initialPassword,
                                                                      std::optional<QString> initialUrl,
                                                                      std::optional<QString> initialUser,
                                                                      bool skipCredentials) {
    CloudSyncWizardInputs inputs;
    inputs.vaultsRoot = std::move(vaultsRoot);
    inputs.skipCredentials = skipCredentials;
    inputs.initialUrl = std::move(initialUrl);
    inputs.initialUser = std::move(initialUser);
    inputs.initialPassword = std::move(initialPassword);
    inputs.isMobile = false;
    inputs.allowMultiSelect = allowMultiSelect;
    // Shared between this coroutine and the dialog's signal handler. It starts out empty, so a
    // dialog that goes away without an answer counts as cancelled.
    auto result = std::make_shared<std::optional<CloudSyncWizardResult>>();
    MovableDialogOptions options;
    // Neither a click beside the dialog nor the Escape key closes it, so typed credentials are not
    // lost by accident.
    options.barrierDismissible = false;
    options.escapeCloses = false;
    DialogBuilder builder = [inputs, result](QWidget *parent) -> QWidget * {
        auto *dialog = new CloudSyncWizardDialog(inputs, parent);
        QObject::connect(dialog, &CloudSyncWizardDialog::finished, dialog,
                         [dialog, result](std::optional<CloudSyncWizardResult> answer) {
                             *result = std::move(answer);
                             // The answer is stored before the route is popped, since popping lets
                             // the waiting coroutine go on and read it. The popped value itself is
                             // ignored.
                             DialogRoute::pop(dialog, QVariant(true));
                         });
        return dialog;
    };
    (void)co_await showMovableDialog(context, std::move(builder), options);
    co_return *result;
}

} // namespace zd
