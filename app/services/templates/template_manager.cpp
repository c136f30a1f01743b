/*
 * Decides which templates folder is in use, fills it with the built-in templates and keeps two
 * lists, full notes and snippets, in step with the disk. Each change of folder sets the folder
 * fields first and then goes through scanFolderInUse to scanLoop, which replaces the lists and
 * emits templatesChanged. File copying and scanning run on the thread pool with copies of the
 * fields they need. m_reloading and m_rescanQueued let one scan loop run at a time and fold
 * requests made meanwhile into a further pass. Coroutines check m_alive after a wait before they
 * touch the manager again.
 */
#include "services/templates/template_manager.h"

#include "utils/atomic_file.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "services/demo_vault/demo_vault_installer.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "utils/lifetime.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace zd::templates {

namespace {

const QString kAssetRoot = QStringLiteral(":/assets/templates/");
const char *const kDirKey = "template_dir";
// Only written here, and only as null; the folder is found again through kDirKey alone.
const char *const kBookmarkKey = "template_dir_bookmark";
// A folder with more subfolders than this is watched at its top levels only (the scan
// still reads them all), so that a huge folder cannot use up the system's watches.
constexpr qsizetype kMaxWatchedFolders = 256;

// A path of nothing but spaces counts as no folder, just like a missing one.
bool isBlank(const std::optional<QString> &dir) {
    return !dir || dir->trimmed().isEmpty();
}

// A key stored as null, or with any value other than a string, reads as none, so an odd settings
// file leads to the default folder instead of an exception.
std::optional<QString> textAt(const Json &section, const char *key) {
    if (!section.is_object())
        return std::nullopt;
    const auto it = section.find(key);
    if (it == section.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Replaced whole or not at all, owner-only; the reason when it cannot be written.
std::optional<QString> writeWhole(const QString &path, const QByteArray &bytes) {
    try {
        writeFileAtomic(path, bytes);
        return std::nullopt;
    } catch (const std::exception &e) {
        return errorMessage(e);
    }
}

// The built-in templates of `lang` copied into `folder` where missing; the lines to log.
QStringList installBundled(const QString &folder, const QString &lang) {
    // This runs on a pool thread, so problems are collected as lines and the caller records them
    // after the wait. One file that fails does not stop the rest.
    QStringList notes;
    const QDir root(folder);
    // Both the language folder and its "snippets" must exist to count as installed. From then on
    // nothing missing is copied again, so a built-in template the user deleted stays deleted. With
    // only one of them there, the full copy below runs and fills the gaps.
    if (QFileInfo(root.filePath(lang)).isDir() && QFileInfo(root.filePath(lang + QStringLiteral("/snippets"))).isDir()) {
        // Installed already: only a blank note of an earlier version, recognisable by its
        // comments or its tips, is brought up to date.
        for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en")}) {
            // Both languages are looked at, whatever `lang` is. A blank note that is missing is
            // skipped, not recreated.
            const QString blank = root.filePath(language + QStringLiteral("/life/blank-note.md"));
            QFile current(blank);
            if (!current.exists() || !current.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(current.read(kMaxTemplateBytes));
            // Closed before the file is replaced below, because Windows may refuse to replace a
            // file that is still open.
            current.close();
            if (!text.contains(QStringLiteral("<!-- ")) && !text.contains(QStringLiteral("Quick Tips")))
                continue;
            QFile asset(kAssetRoot + language + QStringLiteral("/life/blank-note.md"));
            const std::optional<QString> error =
                asset.open(QIODevice::ReadOnly) ? writeWhole(blank, asset.readAll()) : std::optional<QString>(asset.errorString());
            if (error)
                notes << QStringLiteral("[TemplateManager] could not update ") + blank + QStringLiteral(": ") + *error;
        }
        return notes;
    }
    QStringList assets;
    QDirIterator it(kAssetRoot + lang, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        assets << it.next();
    // Gives the copying, and so the logged lines, a fixed order.
    std::sort(assets.begin(), assets.end());
    if (assets.isEmpty()) {
        notes << QStringLiteral("⚠️ [TemplateManager] 资源清单里没有 assets/templates/") + lang + QStringLiteral("/ 模板");
        return notes;
    }
    for (const QString &asset : std::as_const(assets)) {
        // kAssetRoot ends in a slash, so cutting it off leaves a relative path:
        // ":/assets/templates/en/life/blank-note.md" becomes "en/life/blank-note.md" below
        // `folder`. A leading slash left over would make filePath take it as an absolute path.
        const QString target = root.filePath(asset.mid(kAssetRoot.size()));
        // An existing file is kept whatever it contains, so the user's edits survive a repeated
        // install.
        if (QFileInfo::exists(target))
            continue;
        QFile source(asset);
        const std::optional<QString> error =
            source.open(QIODevice::ReadOnly) ? writeWhole(target, source.readAll()) : std::optional<QString>(source.errorString());
        if (error)
            notes << QStringLiteral("[TemplateManager] could not install ") + target + QStringLiteral(": ") + *error;
    }
    return notes;
}

} // namespace

// The settings are held by reference and must outlive the manager.
TemplateManager::TemplateManager(SettingsService &settings, QString supportFolder, QString lang, QObject *parent)
    : QObject(parent), m_settings(settings), m_supportFolder(std::move(supportFolder)), m_lang(std::move(lang)) {
    if (m_supportFolder.isEmpty())
        m_supportFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (m_lang.isEmpty())
        m_lang = kDemoVaultLang();
}

// Suspended coroutines hold weak pointers to this flag. Clearing it first tells them, when they
// resume, to leave without reading members that are gone.
TemplateManager::~TemplateManager() {
    *m_alive = false;
}

TemplateManager &TemplateManager::instance() {
    static TemplateManager *manager = new TemplateManager(SettingsService::instance());
    return *manager;
}

void TemplateManager::setScreens(std::unique_ptr<TemplateScreens> screens) {
    m_screens = std::move(screens);
}

QString TemplateManager::defaultTemplatesHome() const {
    return QDir(m_supportFolder).filePath(QStringLiteral("templates"));
}

QStringList TemplateManager::watchedFolders() const {
    return m_watcher ? m_watcher->directories() : QStringList();
}

void TemplateManager::record(const QString &line) const {
    DiagnosticLog::instance().record(line);
}

// A failed read is logged and looks to the caller like settings with nothing remembered.
QCoro::Task<Json> TemplateManager::loadSettings() {
    Json section = Json::object();
    try {
        section = co_await m_settings.loadTemplates();
    } catch (const std::exception &e) {
        record(QStringLiteral("[TemplateManager] reading the settings failed: ") + errorMessage(e));
    }
    co_return section.is_object() ? section : Json::object();
}

// A failed write is only logged: the chosen folder still serves this run, it is just not
// remembered.
QCoro::Task<void> TemplateManager::saveSettings(Json values) {
    try {
        co_await m_settings.saveTemplates(std::move(values));
    } catch (const std::exception &e) {
        record(QStringLiteral("[TemplateManager] writing the settings failed: ") + errorMessage(e));
    }
}

// The folder and language are copied into the job, so the worker never reads the manager and may
// finish after it is gone.
QCoro::Task<void> TemplateManager::installBundledTemplatesIfMissing(QString folder) {
    const QString lang = m_lang;
    const auto alive = std::weak_ptr<bool>(m_alive);
    QFuture<QStringList> job = QtConcurrent::run([folder, lang] { return installBundled(folder, lang); });
    const QStringList notes = co_await job;
    if (!stillAlive(alive))
        co_return;
    for (const QString &note : notes)
        record(note);
}

QCoro::Task<void> TemplateManager::initPersistentTemplateDir(bool watch) {
    if (m_initialised)
        co_return;
    // Set before the first wait, so a second call made while this one is suspended returns at once
    // instead of choosing the folder twice.
    m_initialised = true;
    const auto alive = std::weak_ptr<bool>(m_alive);
    Json section = co_await loadSettings();
    if (!stillAlive(alive))
        co_return;
    // Folders are remembered by their plain path: there are no bookmarks to resolve here.
    const std::optional<QString> dir = textAt(section, kDirKey);
    if (!isBlank(dir) && QFileInfo(*dir).isDir()) {
        m_templateDir = dir;
        m_templateDirBookmark.reset();
        m_companionDir.reset();
        // Installing comes before scanning so that the first lists already hold the copied
        // templates.
        co_await installBundledTemplatesIfMissing(*dir);
        if (!stillAlive(alive))
            co_return;
        co_await scanFolderInUse();
        if (stillAlive(alive) && watch)
            startWatch(*dir);
        co_return;
    }
    const QString home = defaultTemplatesHome();
    if (!makeOwnerOnlyPath(home))
        throw IoError(QStringLiteral("Cannot create the templates folder ") + home);
    co_await installBundledTemplatesIfMissing(home);
    if (!stillAlive(alive))
        co_return;
    m_templateDir = home;
    m_templateDirBookmark.reset();
    m_companionDir.reset();
    co_await scanFolderInUse();
    if (!stillAlive(alive))
        co_return;
    // The section loaded above is changed and saved back, so its other keys keep their values.
    section[kDirKey] = home.toStdString();
    section[kBookmarkKey] = nullptr;
    co_await saveSettings(std::move(section));
    if (stillAlive(alive) && watch)
        startWatch(home);
}

QCoro::Task<void> TemplateManager::loadFromFolder(QString path) {
    if (!QFileInfo(path).isDir())
        co_return;
    const auto alive = std::weak_ptr<bool>(m_alive);
    // The default folder's built-in templates follow the vault's own.
    std::optional<QString> companion;
    const QString home = defaultTemplatesHome();
    // Without this test the default folder would be its own companion and each of its templates
    // would be listed twice. Absolute paths are compared so that spellings with "." or ".." still
    // match.
    if (QDir(home).absolutePath() != QDir(path).absolutePath()) {
        if (makeOwnerOnlyPath(home)) {
            co_await installBundledTemplatesIfMissing(home);
            if (!stillAlive(alive))
                co_return;
            companion = home;
        } else {
            // Only the built-in templates are lost in this case; the vault's own folder is still
            // loaded.
            record(QStringLiteral("[TemplateManager] cannot create the default templates folder ") + home);
        }
    }
    // Folder and companion change together with no wait between them, so a scan never pairs the
    // new folder with the old companion.
    m_templateDir = path;
    m_companionDir = companion;
    co_await scanFolderInUse();
    if (stillAlive(alive))
        startWatch(path);
}

QCoro::Task<void> TemplateManager::setRootDir(QString path) {
    // Setting the same path again keeps the companion, so the built-in templates stay in the
    // lists; any other path drops it. The path is not checked: the standard scanner finds a
    // missing folder empty.
    if (m_templateDir != path)
        m_companionDir.reset();
    m_templateDir = path;
    co_await scanFolderInUse();
}

QCoro::Task<void> TemplateManager::setTemplateDirAndPersist(QString path) {
    if (!QFileInfo(path).isDir())
        co_return;
    const auto alive = std::weak_ptr<bool>(m_alive);
    m_templateDir = path;
    m_templateDirBookmark.reset();
    m_companionDir.reset();
    Json values = Json::object();
    values[kDirKey] = path.toStdString();
    values[kBookmarkKey] = nullptr;
    // Saved before the scan, so the choice is remembered even when the scan throws.
    co_await saveSettings(std::move(values));
    if (!stillAlive(alive))
        co_return;
    co_await scanFolderInUse();
    if (stillAlive(alive))
        startWatch(path);
}

QCoro::Task<void> TemplateManager::pickTemplateRoot() {
    if (!m_screens) {
        record(QStringLiteral("[TemplateManager] pickTemplateRoot: no folder dialog to show"));
        co_return;
    }
    const auto alive = std::weak_ptr<bool>(m_alive);
    const QString confirm = S::current().templates_select_dir();
    const QString initial = m_templateDir.value_or(QString());
    const std::optional<QString> chosen = co_await m_screens->chooseFolder(confirm, initial);
    // A cancelled or blank choice leaves the folder, the lists and the settings as they were.
    if (!stillAlive(alive) || isBlank(chosen))
        co_return;
    Json values = Json::object();
    values[kDirKey] = chosen->toStdString();
    values[kBookmarkKey] = nullptr;
    co_await saveSettings(std::move(values));
    if (stillAlive(alive))
        co_await setTemplateDirAndPersist(*chosen);
}

QCoro::Task<bool> TemplateManager::ensureRootOrPick() {
    if (!isBlank(m_templateDir))
        co_return true;
    const auto alive = std::weak_ptr<bool>(m_alive);
    co_await pickTemplateRoot();
    // The order matters: when the manager is gone, the first test answers false and m_templateDir
    // is not read.
    co_return stillAlive(alive) && !isBlank(m_templateDir);
}

QCoro::Task<void> TemplateManager::reload() {
    // With no folder there is nothing to scan: the lists are emptied and announced directly,
    // without a scanFinished.
    if (isBlank(m_templateDir)) {
        m_full.clear();
        m_snippets.clear();
        emit templatesChanged();
        co_return;
    }
    if (m_reloading)
        co_return;
    co_await scanLoop();
}

QCoro::Task<void> TemplateManager::scanFolderInUse() {
    if (!m_reloading) {
        co_await reload();
        co_return;
    }
    // The running scan reads what may no longer be the folder in use: one more follows it.
    m_rescanQueued = true;
    // scanFinished comes once, after the last pass, so this wait covers the running scan and the
    // queued one. A scan failure is thrown to the caller that started the loop; those waiting here
    // just resume.
    co_await qCoro(this, &TemplateManager::scanFinished);
}

QCoro::Task<void> TemplateManager::scanLoop() {
    const auto alive = std::weak_ptr<bool>(m_alive);
    m_reloading = true;
    std::exception_ptr failure;
    do {
        // Cleared before the folder is read. A request that comes during this pass sets it again
        // and brings another pass, while one made earlier is already covered by this one.
        m_rescanQueued = false;
        if (isBlank(m_templateDir)) {
            m_full.clear();
            m_snippets.clear();
            break;
        }
        // The worker gets copies, because the fields may change, or the manager may go, while it
        // runs.
        const QString root = *m_templateDir;
        const std::optional<QString> companion = m_companionDir;
        const QString lang = m_lang;
        const TemplateScanner scanner = m_scanner;
        // The worker hands back the reason of a failure: an exception crossing the pool loses its text.
        using Outcome = std::pair<TemplateScan, std::optional<QString>>;
        QFuture<Outcome> job = QtConcurrent::run([root, companion, lang, scanner]() -> Outcome {
            Outcome outcome;
            try {
                outcome.first = scanner(root, lang);
            } catch (const std::exception &e) {
                outcome.second = errorMessage(e);
                return outcome;
            }
            if (companion) {
                try {
                    // The companion's templates go after the folder's own, each part keeping its
                    // own order. Its `folders` are not taken over, so the default folder is not
                    // watched on behalf of a vault.
                    TemplateScan more = scanner(*companion, lang);
                    outcome.first.full += more.full;
                    outcome.first.snippets += more.snippets;
                    outcome.first.notes += more.notes;
                } catch (const std::exception &e) {
                    // A companion that cannot be scanned costs only its own templates; the result
                    // of the folder in use stands.
                    outcome.first.notes << QStringLiteral("[TemplateManager] scanning the default templates failed: ") +
                                               errorMessage(e);
                }
            }
            return outcome;
        });
        Outcome outcome = co_await job;
        TemplateScan &scan = outcome.first;
        const bool failed = outcome.second.has_value();
        if (failed) {
            if (stillAlive(alive) && m_rescanQueued)
                // A newer folder or change waits: it is scanned, and this failure only logged.
                record(QStringLiteral("[TemplateManager] a scan of ") + root + QStringLiteral(" failed: ") + *outcome.second);
            else
                failure = std::make_exception_ptr(IoError(*outcome.second));
        }
        if (!stillAlive(alive))
            co_return;
        // The lists of the last good scan stay in place after a failure.
        if (failure)
            break;
        // Jumps to the loop condition, which holds here: a failure is only logged when another
        // pass is queued.
        if (failed)
            continue;
        for (const QString &note : std::as_const(scan.notes))
            record(note);
        m_full = std::move(scan.full);
        m_snippets = std::move(scan.snippets);
        // setRootDir can change the folder without moving the watch. Folders of a root that is not
        // watched must not replace those of the one that is.
        if (m_watchedRoot == root)
            watchFolders(scan.folders);
        // Sent while m_reloading is still set, so a slot that changes the folder queues another
        // pass, which the condition below then sees.
        emit templatesChanged();
    } while (m_rescanQueued);
    // Cleared before the signal, so that whoever it wakes can start a new scan instead of queueing
    // on a loop that has ended.
    m_reloading = false;
    m_rescanQueued = false;
    emit scanFinished();
    if (failure)
        std::rethrow_exception(failure);
}

void TemplateManager::startWatch(const QString &path) {
    // Deleting the old watcher drops all its paths and its connection, so the former root can no
    // longer trigger scans.
    delete m_watcher;
    m_watcher = new QFileSystemWatcher(this);
    m_watchedRoot = path;
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &TemplateManager::onFolderChanged);
    QStringList folders{path};
    // The scan just made lists the template folders below it; a change in any of them counts.
    QDir root(path);
    // These are the places the scanner looks: the language folder, or else the flat layout. Deeper
    // folders join when a later scan of this root passes its list to watchFolders.
    for (const QString &sub : {m_lang, QStringLiteral("full"), QStringLiteral("snippet"), QStringLiteral("snppit")})
        if (QFileInfo(root.filePath(sub)).isDir())
            folders << root.filePath(sub);
    watchFolders(folders);
}

void TemplateManager::watchFolders(const QStringList &folders) {
    if (!m_watcher)
        return;
    QStringList wanted;
    // Duplicates are dropped and the first 256 kept. From a list of 300 folders the last 44 go
    // unwatched, though their templates are still scanned.
    for (const QString &folder : folders)
        if (!wanted.contains(folder) && wanted.size() < kMaxWatchedFolders)
            wanted << folder;
    const QStringList current = m_watcher->directories();
    QStringList gone;
    // The root stays watched even when the scan does not list it, as happens when a language
    // folder exists. Without it, changes directly in the root would go unnoticed.
    for (const QString &folder : current)
        if (!wanted.contains(folder) && folder != m_watchedRoot)
            gone << folder;
    // Qt warns when it is given an empty list, hence the test here and before addPaths.
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    QStringList added;
    // Only the difference is added, and a folder that vanished since the scan is skipped.
    for (const QString &folder : std::as_const(wanted))
        if (!current.contains(folder) && QFileInfo(folder).isDir())
            added << folder;
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

void TemplateManager::onFolderChanged() {
    // A burst of changes costs one extra pass: five signals during a scan set the same flag five
    // times.
    if (m_reloading) {
        m_rescanQueued = true;
        return;
    }
    runDetachedTask(reload(), QStringLiteral("[TemplateManager] rescanning after a change"));
}

QCoro::Task<void> TemplateManager::openTemplatePicker(QWidget *context, QColor ink, QColor surface,
                                                      TemplateChosen onChosen) {
    if (!m_screens) {
        record(QStringLiteral("[TemplateManager] openTemplatePicker: no picker to show"));
        co_return;
    }
    // No member is read after this wait, so no check of m_alive follows it.
    co_await m_screens->openPicker(*this, context, ink, surface, std::move(onChosen));
}

} // namespace zd::templates
