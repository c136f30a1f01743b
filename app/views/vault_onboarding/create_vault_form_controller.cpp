/*
 * Holds the state and rules of a create-vault form: the typed texts, the target path derived from
 * the name, the checks and the submission. Edits update the state and mostly end in notify(),
 * which emits changed() so that listeners read the new state. submit() loads the common password
 * list, may ask for a folder, runs validate() and awaits the caller's creation callback with the
 * resulting request. The object can be destroyed while a coroutine waits, so the coroutines that
 * use its members again afterwards hold a QPointer and test it first.
 */
#include "views/vault_onboarding/create_vault_form_controller.h"

#include "core/http/platform_paths.h"
#include "l10n/localization_scope.h"
#include "services/vault/password_policy.h"
#include "services/vault_registry/vault_registry.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/vault_onboarding/vault_onboarding.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

namespace zd {

namespace {


QString newVaultFolderDefault() { return QStringLiteral("New Vault"); }

// Works on the text alone, without touching the disk: "/data/Work/" gives "/data", "/Work" gives
// "/", and a bare "Work" gives an empty string.
QString parentFolderOf(const QString &path) {
    const QString cleaned = QDir::cleanPath(path);
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return cleaned.left(slash);
}

// The registry is a local of the coroutine, so it stays alive until the awaited read has finished.
QCoro::Task<QStringList> listRecentFromRegistry() {
    VaultRegistry registry;
    co_return co_await registry.listRecent();
}

} // namespace

// Trims first, then replaces each refused character by one underscore, so "a/b" becomes "a_b" and
// stays a single folder level. Blank input gives an empty string; folderNameOrDefault() covers
// that case.
QString sanitizeVaultFolderName(const QString &name) {
    QString out = name.trimmed();
    for (QChar &c : out) {
        switch (c.unicode()) {
        case u'\\':
        case u'/':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
            c = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    return out;
}

// Tries "My Notes", then "My Notes 2" up to "My Notes 99", and returns the first whose folder is
// missing or empty. If all are taken it returns the plain base name, so the result is a suggestion
// and not a guarantee of a free folder.
QString defaultVaultNameFor(const QString &rootPath) {
    const QString base = QStringLiteral("My Notes");
    const auto taken = [&rootPath](const QString &candidate) {
        const QString folder = QDir(rootPath).filePath(sanitizeVaultFolderName(candidate));
        const QFileInfo info(folder);
        // Hidden and system entries count as content, so a folder holding nothing but a dot file
        // is taken.
        if (!info.isDir())
            return false;
        // Links inside are not followed; an unreadable folder lists nothing and counts as free.
        return !QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
    };
    if (!taken(base))
        return base;
    for (int n = 2; n <= 99; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!taken(candidate))
            return candidate;
    }
    return base;
}

// Shortens a path to its last two parts: "/data/docs/work" becomes "docs › work". Parts up to and
// including the last UUID-shaped one are dropped first; if fewer than two remain, the last part of
// the whole path is shown alone.
QString friendlyFolder(const QString &folderPath) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList parts = folderPath.split(separators, Qt::SkipEmptyParts);
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        if (uuid.match(parts.at(i)).hasMatch()) {
            parts = parts.mid(i + 1);
            break;
        }
    }
    // No application container here: there is no container documents folder to skip.
    if (parts.size() < 2) {
        const QStringList all = folderPath.split(separators, Qt::SkipEmptyParts);
        return all.isEmpty() ? QString() : all.last();
    }
    return parts.at(parts.size() - 2) + QStringLiteral(" \u203A ") + parts.last();
}

QCoro::Task<std::optional<QString>> pickFolder(QWidget *parent, QString startDir) {
    // Guarded because the parent owns the dialog and may delete it while the coroutine waits; the
    // pointer is then null and nothing is chosen.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), startDir);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<QString> chosen;
    if (dialog) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            chosen = dialog->selectedFiles().constFirst();
        dialog->deleteLater();
    }
    co_return chosen;
}

QCoro::Task<std::optional<QString>> pickSandboxDirectory() {
    return pickFolder(nullptr, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

CreateVaultFormController::CreateVaultFormController(QString root, std::optional<QString> lockedPath,
                                                     std::function<QCoro::Task<QStringList>()> listRecent,
                                                     QObject *parent)
    : QObject(parent), m_root(std::move(root)), m_lockedPath(std::move(lockedPath)),
      m_listRecent(listRecent ? std::move(listRecent) : std::function<QCoro::Task<QStringList>()>(&listRecentFromRegistry)),
      m_sandboxed(cachedIsMacSandbox().value_or(false)) {
    // Both branches below set the path themselves, so the name's usual rewrite of the path is held
    // off while setName() runs.
    m_suppressNameSync = true;
    if (m_lockedPath) {
        setName(QFileInfo(QDir::cleanPath(*m_lockedPath)).fileName());
        m_path = *m_lockedPath;
    } else {
        setName(defaultVaultNameFor(m_root));
        m_path = QDir(m_root).filePath(sanitizeVaultFolderName(m_name));
    }
    m_suppressNameSync = false;
    runDetachedTask(loadKnownVaults(), QStringLiteral("[Onboarding] known vaults"));
    QPointer<CreateVaultFormController> self(this);
    // The pointer is passed as a parameter, not captured: parameters are copied into the coroutine
    // frame, while the temporary lambda and its captures are gone once this statement ends. The
    // notification lets listeners ask isCommonPassword() again with the list loaded.
    runDetachedTask(
        [](QPointer<CreateVaultFormController> self) -> QCoro::Task<void> {
            co_await CommonPasswordList::instance().ensureLoaded();
            if (self)
                self->notify();
        }(self),
        QStringLiteral("[Onboarding] common password list"));
}

CreateVaultFormController::~CreateVaultFormController() { dispose(); }

void CreateVaultFormController::setPassword(const QString &text) {
    m_password = text;
    onPasswordChanged();
}

void CreateVaultFormController::setConfirmation(const QString &text) {
    m_confirm = text;
    notify();
}

void CreateVaultFormController::setHint(const QString &text) { m_hint = text; }

void CreateVaultFormController::setName(const QString &text) {
    m_name = text;
    onNameChanged();
}

// Neither notifies nor marks the path as edited; onPathEdited() does both.
void CreateVaultFormController::setLocation(const QString &text) { m_path = text; }

void CreateVaultFormController::notify() {
    if (!m_disposed)
        emit changed();
}

QCoro::Task<void> CreateVaultFormController::loadKnownVaults() {
    QPointer<CreateVaultFormController> self(this);
    // A local copy keeps the callable alive even if the controller is destroyed during the read.
    const auto listRecent = m_listRecent;
    QStringList known;
    try {
        known = co_await listRecent();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[VaultNesting] create form registry read failed: ") + errorMessage(e);
        co_return;
    }
    if (!self || self->m_disposed)
        co_return;
    self->m_knownVaults = known;
    self->notify();
}

// A new password makes the old error stale and earns its own hint warning, so both are reset.
void CreateVaultFormController::onPasswordChanged() {
    m_error.reset();
    hintWarned = false;
    notify();
}

QString CreateVaultFormController::folderNameOrDefault() const {
    const QString folder = sanitizeVaultFolderName(m_name);
    return folder.isEmpty() ? newVaultFolderDefault() : folder;
}

// The path follows the name only until the user edits or picks a path, and not at all when it is
// locked. With root "/data" and name "a/b" it becomes "/data/a_b".
void CreateVaultFormController::onNameChanged() {
    if (!m_suppressNameSync && !m_lockedPath && !m_pathEdited)
        m_path = QDir(m_pickedRoot.value_or(m_root)).filePath(folderNameOrDefault());
    notify();
}

// Clears the refused-character notice on the first edit that held no refused character. The flag
// set by onNameCharRejected() is used up here, so the edit that caused the notice doesn't remove
// it.
void CreateVaultFormController::onNameEdited() {
    const bool wasRejected = m_nameCharJustRejected;
    m_nameCharJustRejected = false;
    if (!wasRejected && m_nameCharNotice) {
        m_nameCharNotice = false;
        notify();
    }
}

void CreateVaultFormController::onNameCharRejected() {
    m_nameCharJustRejected = true;
    // Runs on the next turn of the event loop, after the current edit has been handled. It also
    // resets the flag in case no onNameEdited() followed; otherwise the next clean edit would be
    // taken for a refused one. With this as context, the timer does nothing once the controller is
    // destroyed.
    QTimer::singleShot(0, this, [this] {
        m_nameCharJustRejected = false;
        if (m_disposed || m_nameCharNotice)
            return;
        m_nameCharNotice = true;
        notify();
    });
}

void CreateVaultFormController::onPathEdited() {
    m_pathEdited = true;
    notify();
}

// Takes the path as it is, without appending the vault name. In the sandbox it also counts as the
// picked root, so ensureSandboxLocation() won't ask again.
void CreateVaultFormController::setPickedPath(const QString &path) {
    m_path = path;
    m_pathEdited = true;
    if (m_sandboxed)
        m_pickedRoot = path;
    notify();
}

void CreateVaultFormController::toggle(const std::function<void()> &change) {
    change();
    notify();
}

std::optional<QString> CreateVaultFormController::nameError() const { return validateVaultName(m_name); }

// A locked path skips these checks. The nesting check uses the vaults known so far: the list is
// empty until loadKnownVaults() succeeds, and stays so if the read fails.
std::optional<QString> CreateVaultFormController::pathError() const {
    if (m_lockedPath)
        return std::nullopt;
    const QString trimmed = m_path.trimmed();
    if (trimmed.isEmpty())
        return S::current().vault_onboarding_please_enter_storage_directory();
    if (auto message = validateCreateVaultPath(trimmed))
        return message;
    return vaultNestingError(trimmed, m_knownVaults);
}

// Shows the name as typed, not its folder form: "Work" at "/data/docs/Work" reads "Work · data ›
// docs".
QString CreateVaultFormController::locationSummary() const {
    const QString name = m_name.trimmed();
    return (name.isEmpty() ? newVaultFolderDefault() : name) + QStringLiteral(" \u00B7 ") +
           friendlyFolder(parentFolderOf(expandTildePath(m_path)));
}

bool CreateVaultFormController::isCommonPassword() const { return CommonPasswordList::instance().contains(m_password); }

// Returns true at once when no choice is needed: outside the sandbox, with a locked path or with a
// root already picked. Otherwise false means the user cancelled or the controller went away, and
// the path is left unchanged. A picked folder becomes the parent of the vault folder.
QCoro::Task<bool> CreateVaultFormController::ensureSandboxLocation(FolderPicker picker) {
    if (!m_sandboxed || m_lockedPath || m_pickedRoot)
        co_return true;
    QPointer<CreateVaultFormController> self(this);
    const std::optional<QString> picked = co_await (picker ? picker() : pickSandboxDirectory());
    if (!self || self->m_disposed || !picked || picked->isEmpty())
        co_return false;
    self->m_pickedRoot = *picked;
    self->m_path = QDir(*picked).filePath(self->folderNameOrDefault());
    self->m_pathEdited = true;
    self->notify();
    co_return true;
}

QCoro::Task<void> CreateVaultFormController::ensureSandboxLocationForce(FolderPicker picker) {
    QPointer<CreateVaultFormController> self(this);
    const std::optional<QString> previous = m_pickedRoot;
    // With a root set, ensureSandboxLocation() would return without asking. The old root is put
    // back if the user cancels.
    m_pickedRoot.reset();
    const bool picked = co_await ensureSandboxLocation(std::move(picker));
    if (self && !picked)
        self->m_pickedRoot = previous;
}

// Checks in order password, name and path, then hint, and stops at the first group that fails.
std::optional<CreateVaultRequest> CreateVaultFormController::validate() {
    const QString password = m_password.trimmed();
    const QString confirmation = m_confirm.trimmed();
    if (const auto message = newPasswordError(password, confirmation)) {
        fail(*message);
        return std::nullopt;
    }
    m_submitted = true;
    const auto nameMessage = nameError();
    const auto pathMessage = pathError();
    if (nameMessage || pathMessage) {
        // Name and path errors come from nameError() and pathError(), so the section is opened to
        // show them and the general error is cleared.
        locationExpanded = true;
        m_error.reset();
        ++m_shakeTick;
        notify();
        return std::nullopt;
    }
    const QString hint = m_hint.trimmed();
    // The first submit with a similar hint only warns; a second one with the same password goes
    // through, because hintWarned is then set.
    if (isHintTooSimilar(password, hint) && !hintWarned) {
        hintWarned = true;
        showHint = true;
        notify();
        return std::nullopt;
    }
    CreateVaultRequest request;
    request.name = m_name.trimmed();
    request.path = m_lockedPath ? *m_lockedPath : expandTildePath(m_path);
    request.password = password;
    if (!hint.isEmpty())
        request.hint = hint;
    return request;
}

void CreateVaultFormController::fail(const QString &message) {
    m_error = message;
    // A counter rather than a flag, so the same message twice in a row still registers as a new
    // shake.
    ++m_shakeTick;
    notify();
}

// Returns the request only when creation succeeded. The callback reports success with nullopt, a
// failure with a message, and a failure to be left unexplained with an empty string.
QCoro::Task<std::optional<CreateVaultRequest>> CreateVaultFormController::submit(CreateVaultCallback onCreate,
                                                                                FolderPicker sandboxPicker) {
    // m_submitting covers the waits before creation, when m_busy is still false, so a second
    // submit can't start during them.
    if (m_busy || m_submitting || m_disposed)
        co_return std::nullopt;
    m_submitting = true;
    QPointer<CreateVaultFormController> self(this);
    const auto finish = [&self] {
        if (self)
            self->m_submitting = false;
    };
    co_await CommonPasswordList::instance().ensureLoaded();
    if (!self || self->m_disposed) {
        finish();
        co_return std::nullopt;
    }
    if (sandboxPicker && !co_await self->ensureSandboxLocation(std::move(sandboxPicker))) {
        finish();
        co_return std::nullopt;
    }
    if (!self || self->m_disposed) {
        finish();
        co_return std::nullopt;
    }
    const std::optional<CreateVaultRequest> request = self->validate();
    if (!request) {
        finish();
        co_return std::nullopt;
    }
    self->m_busy = true;
    self->m_error.reset();
    self->notify();

    std::optional<QString> result;
    try {
        result = co_await onCreate(*request);
    } catch (const std::exception &e) {
        result = errorMessage(e);
        qWarning().noquote() << QStringLiteral("[Onboarding] vault creation raised: ") + *result;
    }
    if (!self || self->m_disposed) {
        finish();
        // The vault may exist although the form is gone, so the caller still gets the request on
        // success.
        co_return result ? std::nullopt : request;
    }
    // Both flags are cleared before any notification, so listeners already see the form as idle.
    self->m_busy = false;
    self->m_submitting = false;
    if (!result) {
        self->notify();
        co_return request;
    }
    if (!result->isEmpty())
        self->fail(*result);
    else
        self->notify();
    co_return std::nullopt;
}

// Safe to call repeatedly; the destructor calls it too. The flag silences notify() and makes
// pending coroutines stop, while the object itself stays alive until its owner deletes it.
void CreateVaultFormController::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(this, &CreateVaultFormController::changed, nullptr, nullptr);
}

} // namespace zd
