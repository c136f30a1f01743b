/*
 * Reads and writes one JSON settings file through a single worker thread, so queued jobs run one
 * after another. A save packs reading the root, changing one section and writing the result into
 * one job; loads queue a read, apart from the launch read, which runs directly when the queue is
 * idle. Some values are also held in memory for immediate answers, and their setters change these
 * copies before queuing the write. Errors cross from the worker as values and are raised again in
 * the awaiting coroutine. After a wait, members are touched only if the service still lives.
 */
#include "core/settings/settings_service.h"

#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"
#include "utils/lifetime.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>

namespace zd {

// What a file job gives back to the main thread: its value or the error it raised. The
// error crosses as a value and is raised again by the awaiting coroutine.
template <typename R> struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;

    R take() {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};
struct Done {};

// One worker thread that runs the file jobs in the order they were queued. Jobs are queued
// from the main thread only.
struct SettingsService::Queue {
    QThreadPool pool;
    // Jobs queued and not finished yet.
    std::atomic<int> pending{0};

    Queue() {
        // One thread keeps read-change-write jobs from overlapping; with two, the later write
        // could drop the earlier one's change.
        pool.setMaxThreadCount(1);
        pool.setObjectName(QStringLiteral("SettingsFile"));
    }
    // Jobs use `pending` through `this`, so they must finish before the members go.
    ~Queue() { pool.waitForDone(); }

    template <typename R> QFuture<Outcome<R>> run(std::function<R()> job) {
        auto promise = std::make_shared<QPromise<Outcome<R>>>();
        QFuture<Outcome<R>> future = promise->future();
        promise->start();
        // Counted before the job is handed over, so idle() cannot see 0 while a job is waiting.
        pending.fetch_add(1);
        pool.start([this, promise, job = std::move(job)]() {
            Outcome<R> outcome;
            // Nothing may escape into the pool thread, where an uncaught exception would end the
            // process.
            try {
                outcome.value = job();
            } catch (...) {
                outcome.error = std::current_exception();
            }
            promise->addResult(std::move(outcome));
            promise->finish();
            // Lowered last, after the file work is over, so a true idle() means no job is using
            // the file.
            pending.fetch_sub(1);
        });
        return future;
    }

    // No job is queued or running: none can start while the main thread goes on.
    bool idle() const { return pending.load() == 0; }
};

namespace {

const char *const kPersistedSections[] = {"app", "ui_editor", "vault_registry", "templates"};

Json objectOrEmpty(const Json &root, const char *key) {
    const auto it = root.find(key);
    if (it == root.end() || !it->is_object())
        return Json::object();
    return *it;
}

// The stored record (values of a type their field cannot take are named in the log).
AppSettings readAppSection(const Json &app) { return AppSettings::fromJson(app); }

} // namespace

SettingsService::SettingsService(const QString &filePath, QObject *parent)
    : QObject(parent), m_path(filePath), m_queue(std::make_unique<Queue>()) {}

// The token falls first, so coroutines resumed later leave the members alone; destroying the queue
// then waits for the writes still in it.
SettingsService::~SettingsService() {
    *m_alive = false;
}

SettingsService &SettingsService::instance() {
    static SettingsService service(defaultFilePath());
    // Writes still queued when the application object goes are finished right then, while
    // Qt and the statics a write uses are alive; static destruction comes later, in an order
    // that is not ours to choose.
    static const bool drainAtExit = [] {
        qAddPostRoutine([] { instance().m_queue->pool.waitForDone(); });
        return true;
    }();
    Q_UNUSED(drainAtExit);
    return service;
}

QString SettingsService::defaultFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("app_settings.json"));
}

const QString &SettingsService::filePath() const {
    return m_path;
}

// A missing or blank file reads as an empty object, so a first run needs no special case. A file
// that cannot be read or parsed raises instead: treating it as empty would let the next write
// replace everything in it.
Json SettingsService::readRoot(const QString &path) {
    QFile file(path);
    if (!file.exists())
        return Json::object();
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read the settings file %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("Cannot read the settings file %1: %2").arg(path, file.errorString()));
    if (bytes.trimmed().isEmpty())
        return Json::object();
    std::optional<Json> root = parseJson(bytes);
    if (!root || !root->is_object())
        throw FormatError(QStringLiteral("The settings file %1 is not a JSON object").arg(path));
    return std::move(*root);
}

// Coroutines here await only named futures: temporaries inside co_await expressions are
// mishandled by some compilers.
QCoro::Task<> SettingsService::awaitWrite(QFuture<Outcome<Done>> done) {
    // Taken before the wait, because the service may be destroyed while the coroutine is
    // suspended.
    const std::weak_ptr<bool> alive = m_alive;
    try {
        Outcome<Done> outcome = co_await done;
        outcome.take();
    } catch (const ZdError &e) {
        // The signal reaches listeners even when the caller ignores the task; the rethrow serves
        // callers that await it.
        if (stillAlive(alive))
            emit persistFailed(e.message());
        throw;
    } catch (const std::exception &e) {
        if (stillAlive(alive))
            emit persistFailed(QString::fromLocal8Bit(e.what()));
        throw;
    }
}

// The job is queued before this returns, so calls take effect in call order whether or not the
// task is awaited. `mutate` runs on the worker: it must work on captured values, not on the
// service's members. Returning false skips the write.
QCoro::Task<> SettingsService::modify(std::function<bool(Json &root)> mutate) {
    const QString path = m_path;
    return awaitWrite(m_queue->run<Done>([path, mutate = std::move(mutate)]() {
        // An unreadable file raises here, before anything is written.
        Json root = readRoot(path);
        if (mutate(root))
            writeFileAtomic(path, dumpJson(root));
        return Done{};
    }));
}

namespace {

template <typename T> QCoro::Task<T> awaitResult(QFuture<Outcome<T>> result) {
    Outcome<T> outcome = co_await result;
    co_return outcome.take();
}

QCoro::Task<> awaitDone(QFuture<Outcome<Done>> result) {
    Outcome<Done> outcome = co_await result;
    outcome.take();
}

} // namespace

QCoro::Task<Json> SettingsService::readSection(const char *section, bool unreadableAsEmpty) {
    const QString path = m_path;
    // `section` is captured as a bare pointer, so it must outlive the job; the callers here pass
    // string literals.
    return awaitResult(m_queue->run<Json>([path, section, unreadableAsEmpty]() {
        try {
            return objectOrEmpty(readRoot(path), section);
        } catch (const ZdError &e) {
            if (!unreadableAsEmpty)
                throw;
            qWarning().noquote() << "[SettingsService] readSection" << section << "unreadable, read as empty:" << e.message();
            return Json(Json::object());
        }
    }));
}

// Marks the copies as known, which from then on lets saveApp put the graph values held here above
// those in the record it is given.
void SettingsService::takeCopies(const AppSettings &s) {
    m_copiesKnown = true;
    m_firstUseHintsEnabled = s.firstUseHintsEnabled;
    m_aiGhostHintShownCount = s.aiGhostHintShownCount;
    m_graphLinkSourceHintSeen = s.graphLinkSourceHintSeen;
    m_graphLayout = s.graphLayout;
    m_graphLinkSource = s.graphLinkSource;
    m_graphAiSendNoticeSeen = s.graphAiSendNoticeSeen;
    m_canvasSmartGuides = s.canvasSmartGuides;
}

QCoro::Task<AppSettings> SettingsService::loadApp() {
    const QString path = m_path;
    QFuture<Outcome<AppSettings>> result = m_queue->run<AppSettings>(
        [path]() { return readAppSection(objectOrEmpty(readRoot(path), "app")); });
    const std::weak_ptr<bool> alive = m_alive;
    Outcome<AppSettings> outcome = co_await result;
    AppSettings settings = outcome.take();
    if (stillAlive(alive))
        takeCopies(settings);
    co_return settings;
}

QCoro::Task<> SettingsService::saveApp(AppSettings settings) {
    // The hint and graph values change through their own setters; a record read before
    // such a change must not undo it.
    m_firstUseHintsEnabled = settings.firstUseHintsEnabled;
    // The count cannot fall here: with 2 in memory and 1 in the record, 2 is written. A reset
    // therefore needs resetHintCopies() first.
    m_aiGhostHintShownCount = std::max(m_aiGhostHintShownCount, settings.aiGhostHintShownCount);
    settings.aiGhostHintShownCount = m_aiGhostHintShownCount;
    // Until a record has been taken, the copies may be mere starting values, so the record's own
    // are kept.
    if (m_copiesKnown) {
        settings.graphLinkSource = m_graphLinkSource;
        settings.graphLinkSourceHintSeen = m_graphLinkSourceHintSeen;
        settings.graphLayout = m_graphLayout;
        settings.graphAiSendNoticeSeen = m_graphAiSendNoticeSeen;
    }
    takeCopies(settings);

    Json written = settings.toJson();
    return modify([written = std::move(written)](Json &root) {
        const auto it = root.find("app");
        // The merge uses the section as the file holds it when the job runs; an absent one is
        // passed as null.
        root["app"] = mergeAppSection(it == root.end() ? Json() : *it, written);
        return true;
    });
}

// `edit` gets the record as stored at its turn in the queue, so successive edits build on each
// other. It runs on the worker and does not refresh the in-memory copies.
QCoro::Task<> SettingsService::updateApp(std::function<bool(AppSettings &)> edit) {
    return modify([edit = std::move(edit)](Json &root) {
        const Json stored = objectOrEmpty(root, "app");
        AppSettings settings = AppSettings::fromJson(stored);
        if (!edit(settings))
            return false;
        root["app"] = mergeAppSection(stored, settings.toJson());
        return true;
    });
}

namespace {

// Merges `values` into the object `section` of the root (a missing or non-object section
// starts empty).
bool mergeInto(Json &root, const char *section, const Json &values) {
    Json merged = objectOrEmpty(root, section);
    // Works on top-level keys: {"a":1,"b":2} merged with {"b":3} becomes {"a":1,"b":3}, and a
    // nested object is replaced whole.
    for (auto it = values.begin(); it != values.end(); ++it)
        merged[it.key()] = it.value();
    root[section] = std::move(merged);
    return true;
}

QCoro::Task<> nothing() {
    co_return;
}

bool isFilledObject(const Json &j) {
    return j.is_object() && !j.empty();
}

} // namespace

QCoro::Task<Json> SettingsService::loadUiAndEditor() {
    return readSection("ui_editor", false);
}

QCoro::Task<> SettingsService::saveUiAndEditor(Json values) {
    if (!isFilledObject(values))
        return nothing();
    return modify([values = std::move(values)](Json &root) { return mergeInto(root, "ui_editor", values); });
}

QCoro::Task<Json> SettingsService::loadTemplates() {
    return readSection("templates", true);
}

QCoro::Task<> SettingsService::saveTemplates(Json values) {
    if (!isFilledObject(values))
        return nothing();
    return modify([values = std::move(values)](Json &root) { return mergeInto(root, "templates", values); });
}

QCoro::Task<Json> SettingsService::loadReviewPrompt() {
    return readSection("review_prompt", true);
}

QCoro::Task<> SettingsService::saveReviewPrompt(Json state) {
    if (!isFilledObject(state))
        return nothing();
    return modify([state = std::move(state)](Json &root) {
        root["review_prompt"] = state;
        return true;
    });
}

QCoro::Task<Json> SettingsService::loadVaultRegistry() {
    return readSection("vault_registry", false);
}

QCoro::Task<> SettingsService::saveVaultRegistry(Json registry) {
    if (!isFilledObject(registry))
        return nothing();
    return modify([registry = std::move(registry)](Json &root) {
        // Replaced, not merged: a merge would keep top-level entries the caller has removed.
        root["vault_registry"] = registry;
        return true;
    });
}

QCoro::Task<bool> SettingsService::hasPersistedSettings() {
    const QString path = m_path;
    return awaitResult(m_queue->run<bool>([path]() {
        const Json root = readRoot(path);
        return std::any_of(std::begin(kPersistedSections), std::end(kPersistedSections),
                           [&root](const char *key) { return root.contains(key); });
    }));
}

QCoro::Task<LaunchSettings> SettingsService::loadLaunchSettings() {
    const QString path = m_path;
    // One read serves all three values, so they describe the same state of the file.
    const auto read = [path]() {
        const Json root = readRoot(path);
        LaunchSettings out;
        out.persisted = std::any_of(std::begin(kPersistedSections), std::end(kPersistedSections),
                                    [&root](const char *key) { return root.contains(key); });
        out.app = readAppSection(objectOrEmpty(root, "app"));
        out.uiEditor = JsonBox(objectOrEmpty(root, "ui_editor"));
        return out;
    };
    const std::weak_ptr<bool> alive = m_alive;
    LaunchSettings settings;
    // Jobs are queued from the main thread only, so none can slip in between this check and the
    // read. On this path the coroutine does not suspend.
    if (m_queue->idle()) {
        // Nothing else reads or writes the file: the small read is done right here, without
        // waiting for the worker to start and hand the result back.
        settings = read();
    } else {
        QFuture<Outcome<LaunchSettings>> result = m_queue->run<LaunchSettings>(read);
        Outcome<LaunchSettings> outcome = co_await result;
        settings = outcome.take();
    }
    if (stillAlive(alive))
        takeCopies(settings.app);
    co_return settings;
}

// Call this before saving a reset record: saveApp otherwise keeps the larger count, and the seen
// flag once the copies are known.
void SettingsService::resetHintCopies() {
    m_aiGhostHintShownCount = 0;
    m_graphLinkSourceHintSeen = false;
}

namespace {

// Sets keys of section "app" in place.
std::function<bool(Json &)> setAppKeys(Json values) {
    // Touches just the given keys; the rest of "app" stays as stored, without a pass through
    // AppSettings.
    return [values = std::move(values)](Json &root) { return mergeInto(root, "app", values); };
}

} // namespace

QCoro::Task<> SettingsService::bumpAiGhostHintShownCount() {
    // The copy rises before the write is queued, so two quick calls starting from 0 write 1 and
    // then 2.
    ++m_aiGhostHintShownCount;
    Json values = Json::object();
    values["aiGhostHintShownCount"] = m_aiGhostHintShownCount;
    return modify(setAppKeys(std::move(values)));
}

QCoro::Task<> SettingsService::setGraphLayout(QString layout) {
    m_graphLayout = layout;
    Json values = Json::object();
    values["graphLayout"] = toStd(layout);
    return modify(setAppKeys(std::move(values)));
}

QCoro::Task<> SettingsService::setGraphLinkSource(QString source) {
    m_graphLinkSource = source;
    // Choosing "mine" leaves the flag as it is; another source sets it, and going back to "mine"
    // does not clear it.
    if (source != QLatin1String("mine"))
        m_graphLinkSourceHintSeen = true;
    Json values = Json::object();
    values["graphLinkSource"] = toStd(source);
    values["graphLinkSourceHintSeen"] = m_graphLinkSourceHintSeen;
    return modify(setAppKeys(std::move(values)));
}

QCoro::Task<> SettingsService::markGraphAiSendNoticeSeen() {
    m_graphAiSendNoticeSeen = true;
    Json values = Json::object();
    values["graphAiSendNoticeSeen"] = true;
    return modify(setAppKeys(std::move(values)));
}

// An empty job runs after those queued before it, so its end means they are done. Their errors are
// not raised here; each went to its own task.
QCoro::Task<> SettingsService::flush() {
    return awaitDone(m_queue->run<Done>([] { return Done{}; }));
}

QCoro::Task<> SettingsService::replaceFileForTesting(QByteArray bytes) {
    const QString path = m_path;
    // Waits through awaitDone, not awaitWrite, so a failure raises here but does not emit
    // persistFailed.
    return awaitDone(m_queue->run<Done>([path, bytes = std::move(bytes)]() {
        // Empty bytes stand for no file at all.
        if (bytes.isEmpty()) {
            if (QFile::exists(path) && !QFile::remove(path))
                throw IoError(QStringLiteral("Cannot remove the settings file %1").arg(path));
        } else {
            QDir().mkpath(QFileInfo(path).path());
            writeFileAtomic(path, bytes);
        }
        return Done{};
    }));
}

} // namespace zd
