#pragma once
// The settings file "app_settings.json" in the application-support folder. Every read
// and write of the file goes through one queue, so writes land one after another in the
// order they were started; each write reads the file, changes one section and replaces
// the file crash-safely, keeping the other sections and keys it does not know. A file
// that exists but cannot be read is never overwritten: the write is refused, reported
// through persistFailed and raised to the caller.
#include "core/settings/app_settings.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

template <typename R> struct Outcome;
struct Done;

// What the main window's start-up takes from the settings file, read in one go: whether
// the file holds any settings yet, section "app" as a record and section "ui_editor".
struct LaunchSettings {
    bool persisted = false;
    AppSettings app;
    JsonBox uiEditor; // an object (empty when the section is missing)
};

class SettingsService : public QObject {
    Q_OBJECT
public:
    // A service over the given file (tests use a temporary folder).
    explicit SettingsService(const QString &filePath, QObject *parent = nullptr);
    ~SettingsService() override;

    // The process-wide service over defaultFilePath().
    static SettingsService &instance();
    // "app_settings.json" in QStandardPaths::AppDataLocation.
    static QString defaultFilePath();
    const QString &filePath() const;

    // Section "app" as a record; raises IoError/FormatError when the file cannot be read.
    QCoro::Task<AppSettings> loadApp();
    // Writes the record into section "app"; raises when the write fails.
    QCoro::Task<> saveApp(AppSettings settings);
    // Reads the stored record, lets `edit` change it and writes it back when `edit` answers
    // true, as one step: no other read or write of the file comes between, so a change made
    // meanwhile elsewhere is kept. `edit` runs on the file's worker thread: it works on the
    // record and on what it captured by value only.
    QCoro::Task<> updateApp(std::function<bool(AppSettings &)> edit);

    // Section "ui_editor" (an empty object when missing or not an object); saving merges
    // the given keys into it; an empty object writes nothing.
    QCoro::Task<Json> loadUiAndEditor();
    QCoro::Task<> saveUiAndEditor(Json values);
    // Section "templates": as "ui_editor", and an unreadable file also reads as empty.
    QCoro::Task<Json> loadTemplates();
    QCoro::Task<> saveTemplates(Json values);
    // Section "review_prompt": an empty object when missing, not an object or unreadable;
    // saving replaces the section; an empty object writes nothing.
    QCoro::Task<Json> loadReviewPrompt();
    QCoro::Task<> saveReviewPrompt(Json state);
    // Section "vault_registry": an empty object when missing; saving replaces it; an
    // empty object writes nothing.
    QCoro::Task<Json> loadVaultRegistry();
    QCoro::Task<> saveVaultRegistry(Json registry);
    // True when the file holds any of "app", "ui_editor", "vault_registry", "templates".
    QCoro::Task<bool> hasPersistedSettings();
    // One read of the file for the main window's start-up: what hasPersistedSettings,
    // loadApp and loadUiAndEditor would give; raises as loadApp does. Read on the calling
    // thread when no other file job is queued (done when this returns), else queued.
    QCoro::Task<LaunchSettings> loadLaunchSettings();

    // Process-wide copies that hint code and the graph page read synchronously; set from
    // every loaded record and kept in step by the setters below.
    bool firstUseHintsEnabled() const { return m_firstUseHintsEnabled; }
    int aiGhostHintShownCount() const { return m_aiGhostHintShownCount; }
    bool graphLinkSourceHintSeen() const { return m_graphLinkSourceHintSeen; }
    std::optional<QString> graphLayout() const { return m_graphLayout; }
    std::optional<QString> graphLinkSource() const { return m_graphLinkSource; }
    bool graphAiSendNoticeSeen() const { return m_graphAiSendNoticeSeen; }
    bool canvasSmartGuides() const { return m_canvasSmartGuides; }
    // The settings dialog's "show all hints again": count 0, link-source hint unseen.
    void resetHintCopies();

    QCoro::Task<> bumpAiGhostHintShownCount();
    QCoro::Task<> setGraphLayout(QString layout);
    QCoro::Task<> setGraphLinkSource(QString source);
    QCoro::Task<> markGraphAiSendNoticeSeen();

    // Completes when every read and write started before it has finished.
    QCoro::Task<> flush();
    // Tests: replaces the whole file in turn with the other jobs (removes it when `bytes`
    // is empty), so a write still queued by an earlier window neither reads a half-written
    // file nor lands over the new one.
    QCoro::Task<> replaceFileForTesting(QByteArray bytes);

signals:
    // A write that did not reach the file (unreadable file, full disk, …).
    void persistFailed(const QString &message);

private:
    struct Queue;
    // Reads the whole file (an empty object when it does not exist); raises when it
    // exists and cannot be read as a JSON object.
    static Json readRoot(const QString &path);
    // Runs `mutate` over the file's root on the queue and writes the result when it
    // answers true.
    QCoro::Task<> modify(std::function<bool(Json &root)> mutate);
    QCoro::Task<> awaitWrite(QFuture<Outcome<Done>> done);
    QCoro::Task<Json> readSection(const char *section, bool unreadableAsEmpty);
    void takeCopies(const AppSettings &s);

    QString m_path;
    std::unique_ptr<Queue> m_queue;
    // Cleared by the destructor: a read or write still running when the service goes
    // finishes without touching it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_copiesKnown = false;
    bool m_firstUseHintsEnabled = true;
    int m_aiGhostHintShownCount = 0;
    bool m_graphLinkSourceHintSeen = false;
    std::optional<QString> m_graphLayout;
    std::optional<QString> m_graphLinkSource;
    bool m_graphAiSendNoticeSeen = false;
    bool m_canvasSmartGuides = true;
};

} // namespace zd
