/*
 * Prepares a vault on disk, runs the application on it as a child process and reads back what it
 * stored. The vault side works through process-wide services, so a test opens the vault, creates
 * its notes and closes it again before the child starts. The child is this same executable with a
 * phase name; its standard output comes back as lines of a tag, a tab and a value, which are
 * gathered into a PhaseRun. Once the child has ended, stored notes are read by opening the vault
 * anew.
 */
#include "stored_vault.h"

#include "core/derived/derived_service.h"
#include "core/tags/tag_service.h"
#include "services/files/file_service.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/wait_until.h"
#include "support/free_port.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

namespace zd::acceptance {

// Searches the raw bytes of every readable file below the folder and returns relative paths.
// Hidden and System are named because the iterator would otherwise leave such files out.
QStringList filesHolding(const QString &folder, const QByteArray &needle) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            out << QDir(folder).relativeFilePath(f.fileName());
    }
    return out;
}

// Needs an open vault service. A missing blob gives nullopt, while an empty one gives an empty
// string, so the two can be told apart.
std::optional<QString> readIndexBlob() {
    const std::optional<QByteArray> bytes =
        QCoro::waitFor(FileService::instance().repo().readVaultBlob(DerivedService::kBlobKey));
    return bytes ? std::optional<QString>(QString::fromUtf8(*bytes)) : std::nullopt;
}

// Empty when no line carries the failure tag, which is why tests compare it with QString().
QString PhaseRun::failures() const { return lines.filter(QStringLiteral("FAIL\t")).join(QLatin1Char('\n')); }

// A tag that was never reported gives an empty string, the same as one reported with an empty
// value.
QString PhaseRun::value(const char *tag) const { return reports.value(QString::fromLatin1(tag)); }

std::string PhaseRun::all() const { return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + errors).toStdString(); }

PhaseRun runApplicationPhase(const QString &phase, QStringList args, const QString &shots, const PhaseRunOptions &options) {
    PhaseRun r;
    QProcess child;
    // A given environment replaces the inherited one entirely; without it the child inherits this
    // process's environment.
    if (options.environment)
        child.setProcessEnvironment(*options.environment);
    args.prepend(QStringLiteral("--phase=") + phase);
    args << QStringLiteral("shots=") + shots << QStringLiteral("keyDelay=%1").arg(options.keyDelayMs);
    child.start(QCoreApplication::applicationFilePath(), args);
    QByteArray pending;
    QElapsedTimer sinceKillTag;
    const auto readLines = [&] {
        pending += child.readAllStandardOutput();
        qsizetype nl;
        // Output arrives in arbitrary pieces, so only complete lines are taken and the rest waits
        // in pending. "LINED", a tab and "ye" stay there until "s" and the newline arrive.
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl));
            pending.remove(0, nl + 1);
            r.lines << line;
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            // A line without a tag is kept in lines only. A tag that is reported again overwrites
            // its earlier value.
            if (tab > 0)
                r.reports[line.left(tab)] = unescapeLine(line.mid(tab + 1));
            // The tab is part of the match, so a kill tag "SAVE" is not set off by a line tagged
            // "SAVED".
            if (!options.killAt.isEmpty() && line.startsWith(options.killAt + QLatin1Char('\t')))
                sinceKillTag.start();
        }
    };
    const bool ended = zd::test::waitUntil(
        [&] {
            readLines();
            // The timer is valid only once the kill tag has been seen. SIGKILL cannot be caught,
            // so the child gets no chance to finish its writing or close the vault.
            if (sinceKillTag.isValid() && sinceKillTag.elapsed() >= options.killDelayMs && child.state() == QProcess::Running) {
                ::kill(pid_t(child.processId()), SIGKILL);
                r.crashed = true;
            }
            return child.state() == QProcess::NotRunning;
        },
        options.timeout);
    if (!ended || child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(5000);
    }
    // Picks up what the child wrote between the last poll and its end.
    readLines();
    // A timeout, a crash and the deliberate kill all give -1, so 0 means that the child ended by
    // itself in time.
    r.exitCode = ended && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    r.errors = QString::fromUtf8(child.readAllStandardError()).right(4000);
    return r;
}

// The order matters: the reset drops an earlier vault, init opens this one, and only then is there
// a repository to bind the note store to.
void openVaultService(const QString &folder, const QString &password) {
    FileService::instance().resetForTesting();
    QCoro::waitFor(FileService::instance().init(folder, [password](QString) -> QCoro::Task<std::optional<QString>> { co_return password; }));
    // The tests' tags and store handed to the note services, as an open vault's session hands them.
    NoteService::instance().handedTags().hand(TagService::instance());
    notesVaultStore().bind(FileService::instance().repo());
}

// The note service lets go of its cached documents and the tags before the file service beneath it
// is reset.
void closeVaultService() {
    NoteService::instance().clearAllPrimaryJsonCache();
    NoteService::instance().handedTags().takeBack(TagService::instance());
    FileService::instance().resetForTesting();
}

namespace {

StoredNote persistStoredNote(const QString &title, const NotePersistOptions &options) {
    EncryptedRepo &repo = FileService::instance().repo();
    // The key is derived from kVaultPassword, so notes can be created only in a vault opened with
    // that password.
    const QByteArray mk = deriveMkFromParamsNow(kVaultPassword, *repo.mkParams());
    auto &creation = NoteCreationService::instance();
    const NoteCreationResult r = QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, title, repo.rootPath()));
    QCoro::waitFor(creation.persistToStorage(r, options));
    return {r.record.id, r.entry->file()};
}

} // namespace

StoredNote createStoredNote(const QString &title) { return persistStoredNote(title, {}); }

StoredNote createStoredNote(const QString &title, const Json &root, const Json &blocks, const Json &meta) {
    NotePersistOptions options;
    InitialDoc doc;
    doc.blocks = SharedJson(Json(blocks));
    for (const auto &id : root)
        doc.root << fromStd(id.get<std::string>());
    options.initialDoc = doc;
    // An empty meta, such as Json::object(), leaves the overrides unset.
    if (!meta.empty())
        options.metaOverrides = SharedJson(Json(meta));
    return persistStoredNote(title, options);
}

// Writes the settings file anew with this folder as both the only recent vault and the last used
// one. Earlier settings in it are lost.
bool rememberVaultAtLaunch(const QString &folder) {
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray settings = QStringLiteral(R"({"vault_registry":{"recents":["%1"],"lastUsed":"%1"}})").arg(folder).toUtf8();
    return f.write(settings) == settings.size();
}

// Opens and closes the vault itself, so a vault the caller had open is closed afterwards. The
// cache is cleared to make the read come from storage, and an unreadable note gives a null Json.
Json readStoredDocument(const QString &folder, const QString &noteId, const QString &password) {
    openVaultService(folder, password);
    NoteService::instance().clearPrimaryJsonCache(noteId);
    const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(noteId));
    Json out = doc ? doc->get() : Json();
    closeVaultService();
    return out;
}

// Returns a reference into its argument, so a result taken from a temporary must be copied in the
// same statement.
const Json &documentOf(const Json &stored) { return stored.contains("doc") ? stored["doc"] : stored; }

QString freshVaultFolder(const QString &group, const QString &name) {
    const QString folder = QDir::home().filePath(group + QLatin1Char('/') + name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // Resolved only after mkpath, because canonicalPath is empty for a folder that does not exist.
    return QDir(folder).canonicalPath();
}

QString currentTestName() { return QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()); }

QString freshScreenshotFolder() {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name());
    // Names of parameterised tests contain slashes, which would create nested folders:
    // "Runs/Suite.Opens/0" becomes "Runs_Suite.Opens_0".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString folder = QStringLiteral(ZD_ACCEPT_SCREENSHOTS) + QLatin1Char('/') + name;
    if (!QDir(folder).removeRecursively())
        qWarning().noquote() << "acceptance: the earlier screenshots in" << folder << "could not all be removed";
    return folder;
}

quint16 portForTheApplication() { return test::freeLoopbackPort(); }

} // namespace zd::acceptance
