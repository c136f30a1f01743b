#pragma once
// The test's side of an acceptance run, shared by every acceptance test: a vault made and read
// through the vault service, the settings that make the real program open it at launch, and a
// run of the application (this executable started again for one phase) with its report lines.
#include "app_session.h"

#include "utils/json_util.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <optional>
#include <string>

namespace zd::acceptance {

// What one run of the application printed and how it ended.
struct PhaseRun {
    // The exit code of a run that ended by itself; -1 for one that crashed or was killed.
    int exitCode = -1;
    // The run was killed on purpose once it reported the awaited tag.
    bool crashed = false;
    QMap<QString, QString> reports; // the last line of each tag
    QStringList lines;
    QString errors; // the end of its standard error

    QString failures() const;
    QString value(const char *tag) const;
    double number(const char *tag) const { return value(tag).toDouble(); }
    std::string all() const;
};

// The files under `folder` (relative paths) whose bytes hold `needle`: a secret or a word
// that must not be stored in the clear.
QStringList filesHolding(const QString &folder, const QByteArray &needle);
inline QStringList filesHolding(const QString &folder, const QString &needle) { return filesHolding(folder, needle.toUtf8()); }
// The open vault's derived index blob, decrypted; none when the vault holds none.
std::optional<QString> readIndexBlob();

struct PhaseRunOptions {
    // How long the run may take before it is killed.
    std::chrono::seconds timeout{150};
    // The time between two keys the application types with.
    int keyDelayMs = 30;
    // The environment of the run; the test's own without one.
    std::optional<QProcessEnvironment> environment;
    // With a tag, the run is killed (SIGKILL) `killDelayMs` after it reports that tag.
    QString killAt;
    int killDelayMs = 0;
};

// Starts this executable for `phase` with its `args` (key=value), the screenshot folder
// `shots` and the options' key delay, and collects its report lines until it ends.
PhaseRun runApplicationPhase(const QString &phase, QStringList args, const QString &shots, const PhaseRunOptions &options = {});

// A note stored in a vault: its id and its file.
struct StoredNote {
    QString id;
    QString file;
};

// Opens the vault in `folder` through the vault service (made on first use) with `password`.
void openVaultService(const QString &folder, const QString &password = kVaultPassword);
// Forgets every cached document and closes the vault service.
void closeVaultService();
// Creates a note in the open vault: empty, or holding `blocks` (id -> block) in the order of
// `root` with `meta` merged into its metadata (an empty object merges nothing).
StoredNote createStoredNote(const QString &title);
StoredNote createStoredNote(const QString &title, const Json &root, const Json &blocks, const Json &meta);
// Writes the real program's settings so that it opens `folder` at launch; false when the
// settings file could not be written.
bool rememberVaultAtLaunch(const QString &folder);
// The stored document of a note, read and decrypted through the vault service (null when it
// cannot be read); the vault is closed again afterwards.
Json readStoredDocument(const QString &folder, const QString &noteId, const QString &password = kVaultPassword);
// The document part of a stored note ("doc" when it has one).
const Json &documentOf(const Json &stored);
// A fresh folder `<home>/<group>/<name>` (emptied first), as its canonical path.
QString freshVaultFolder(const QString &group, const QString &name);
// The name of the running test case.
QString currentTestName();
// The running case's own screenshot folder, emptied: <screenshots>/<Suite>.<Case> (a
// parameterised case's slashes made underscores). No other case shares it, so cases that run
// side by side never write into or empty each other's folder.
QString freshScreenshotFolder();
// A port of 127.0.0.1 that was free a moment ago, for a server the application opens later on a
// port the test chooses. It lies below the range from which the kernel hands out ports to
// servers on port 0 and to outgoing connections, so no other case running at the same time
// takes it in the meantime by chance. 0 when none could be bound.
quint16 portForTheApplication();

} // namespace zd::acceptance
