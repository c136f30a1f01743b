/*
 * Creates a vault step by step, takes back what a failed attempt left on disk, and checks the
 * nesting and names of vault folders. A creation notes the state of the disk, prepares the folder,
 * sets the session's password and hint, opens the vault and then writes its label; how far it got
 * decides how much is undone. The work on store and session comes from the caller as functions, so
 * the code here fixes their order and the handling of errors.
 */
#include "services/vault/create_vault_steps.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/settings/vault_paths.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace zd {

namespace {

void logLine(const QString &line) {
    qWarning().noquote() << line;
    DiagnosticLog::instance().record(line);
}

// True when `inner` lies strictly within `outer` (both canonical).
bool isStrictlyWithin(const QString &inner, const QString &outer) {
    // The closing slash keeps "/data/vault2" from counting as within "/data/vault"; the root
    // already ends in one.
    const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
    return inner != outer && inner.startsWith(prefix);
}

QString parentOf(const QString &path) {
    const QString parent = QFileInfo(path).absolutePath();
    // The root is its own parent; the empty text ends the climb in CreationUndo.
    return parent == path ? QString() : parent;
}

// What a creation attempt may leave behind and how to take it back: the folders that did
// not exist before (deepest first) and, for a folder that did, its entries at the start.
class CreationUndo {
public:
    explicit CreationUndo(const QString &path) {
        // Made absolute now, so a later change of the working directory cannot turn the undo to
        // another folder.
        m_target = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path));
        // For "/home/u/a/b" with just "/home/u" there, the list becomes "/home/u/a/b",
        // "/home/u/a".
        for (QString p = m_target; !p.isEmpty() && !QFileInfo::exists(p); p = parentOf(p))
            m_missing.append(p);
        if (m_missing.isEmpty() && QFileInfo(m_target).isDir())
            m_entriesBefore = entriesOf(m_target);
    }

    // Removes what the attempt made; nothing that was there at the start is touched. Before
    // the open only the preparation can have written, and only folders: those that are still
    // empty go. A folder that existed is never entered then: it may be a live vault whose
    // own writes are under way.
    void undo(bool openAttempted) const {
        if (openAttempted) {
            // A target missing at the start belongs wholly to the attempt; one that existed loses
            // just its new entries.
            if (!m_missing.isEmpty() && m_missing.first() == m_target)
                removeCreatedTarget();
            else
                removeNewEntries();
        }
        // rmdir removes just empty folders. When one stays, its parents are not empty either, so
        // the loop ends; a folder already gone is skipped and its parents are still tried.
        for (const QString &dir : m_missing) {
            if (QFileInfo(dir).isDir() && !QFileInfo(dir).isSymLink() && !QDir().rmdir(dir))
                break;
        }
    }

private:
    static QSet<QString> entriesOf(const QString &dir) {
        const QStringList names =
            QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        return QSet<QString>(names.begin(), names.end());
    }

    void removeCreatedTarget() const {
        if (QFileInfo(m_target).isDir() && !QFileInfo(m_target).isSymLink() && !QDir(m_target).removeRecursively())
            logLine(QStringLiteral("[Onboarding] could not remove the folder of a failed creation"));
    }

    void removeNewEntries() const {
        if (!QFileInfo(m_target).isDir())
            return;
        for (const QString &name : entriesOf(m_target)) {
            if (m_entriesBefore.contains(name))
                continue;
            const QString entry = QDir(m_target).filePath(name);
            const QFileInfo info(entry);
            // A link to a folder is removed as a link, so what it points to is kept.
            const bool removed = info.isDir() && !info.isSymLink() ? QDir(entry).removeRecursively() : QFile::remove(entry);
            if (!removed)
                logLine(QStringLiteral("[Onboarding] could not remove what a failed creation wrote: ") + name);
        }
    }

    QString m_target;
    QStringList m_missing; // deepest first
    QSet<QString> m_entriesBefore;
};

} // namespace

std::optional<VaultNestingConflict> checkVaultNesting(const QStringList &registeredPaths, const QString &candidate) {
    const QString trimmed = candidate.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString cand = canonVaultPath(trimmed);
    // A vault inside the candidate is just remembered, as a later entry may be the same folder or
    // one around it, which takes precedence. For "/data" against "/data/a" and then "/data" the
    // answer is sameAsVault.
    std::optional<VaultNestingConflict> contains;
    for (const QString &listed : registeredPaths) {
        const QString t = listed.trimmed();
        if (t.isEmpty())
            continue;
        const QString reg = canonVaultPath(t);
        if (reg == cand)
            return VaultNestingConflict{VaultNestingIssue::sameAsVault, listed};
        if (isStrictlyWithin(cand, reg))
            return VaultNestingConflict{VaultNestingIssue::insideVault, listed};
        if (!contains && isStrictlyWithin(reg, cand))
            contains = VaultNestingConflict{VaultNestingIssue::containsVault, listed};
    }
    return contains;
}

// Answers none on success and a message on failure. The message may be empty, so callers must test
// whether there is one, not its text.
QCoro::Task<std::optional<QString>> runCreateVaultSteps(CreateVaultRequest request, CreateVaultOps ops) {
    // Must come before the preparation, which may create the very folders whose absence is
    // recorded here.
    const CreationUndo undo(request.path);
    std::optional<QString> prepared;
    try {
        prepared = co_await ops.prepareNewVaultDir(request.path);
    } catch (const std::exception &e) {
        prepared = errorMessage(e);
    }
    if (prepared) {
        undo.undo(false);
        co_return prepared;
    }
    ops.setSessionPassword(request.path, request.password);
    ops.setPendingHint(request.hint);
    bool opened = false;
    std::optional<QString> failure;
    try {
        opened = co_await ops.openQuietly(request.path);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[Onboarding] opening the new vault failed: ") + errorMessage(e));
        failure = errorMessage(e);
    }
    if (opened) {
        // A label that cannot be written does not fail the creation: undoing now would delete a
        // vault that is already open.
        try {
            co_await ops.writeLabel(request.path, request.name);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[Onboarding] vault label not written: ") + errorMessage(e));
        }
        co_return std::nullopt;
    }
    // Reached when the open raised or answered false; the second case has no message, hence the
    // empty text below.
    ops.restoreSession();
    undo.undo(true);
    co_return failure.value_or(QString());
}

QCoro::Task<void> runFirstVaultFollowUp(std::function<QCoro::Task<void>()> openWelcomeNote,
                                        std::function<QCoro::Task<void>()> pendingCompletion) {
    // Pending work goes first, and its failure does not keep the welcome note from opening.
    if (pendingCompletion) {
        try {
            co_await pendingCompletion();
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[Onboarding] new vault follow-up: pending work failed: ") + errorMessage(e));
        }
    }
    try {
        co_await openWelcomeNote();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[Onboarding] welcome note not opened: ") + errorMessage(e));
    }
}

QString sanitizeVaultDisplayName(const QString &name) {
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u < 32 || u == 127 || forbidden.contains(c))
            continue;
        out.append(c);
    }
    out = out.trimmed();
    if (out.size() > 100) {
        // The limit counts UTF-16 units. When unit 100 is the first half of a surrogate pair, the
        // cut moves to 99 so that the pair is not split; the second trim removes a space the cut
        // left at the end.
        qsizetype cut = 100;
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out = out.left(cut).trimmed();
    }
    return out.isEmpty() ? QStringLiteral("Untitled") : out;
}

// Answers the path the caller must use from now on: the new one after a rename, else `folder`
// unchanged.
QCoro::Task<QString> renameVaultDirToLabel(QString folder, QString label, std::function<void(const QString &)> log,
                                           QString idName) {
    auto say = [&](const QString &line) {
        if (log)
            log(line);
    };
    try {
        const QFileInfo info(folder);
        if (info.fileName() != idName || label.trimmed().isEmpty())
            co_return folder;
        const QString name = sanitizeVaultDisplayName(label).trimmed();
        // A name of dots alone would name the folder itself or its parent.
        const bool onlyDots = !name.isEmpty() && name.count(QLatin1Char('.')) == name.size();
        if (name.isEmpty() || name == idName || onlyDots)
            co_return folder;
        const QDir parent = info.absoluteDir();
        QString chosen;
        // Tries "Notes", then "Notes (2)" up to "Notes (49)"; if all are taken the folder keeps
        // its id name.
        for (int n = 1; n <= 49 && chosen.isEmpty(); ++n) {
            const QString candidate = n == 1 ? name : name + QStringLiteral(" (%1)").arg(n);
            if (!QFileInfo::exists(parent.filePath(candidate)))
                chosen = candidate;
        }
        if (chosen.isEmpty())
            co_return folder;
        const QString target = parent.filePath(chosen);
        if (!QDir().rename(info.absoluteFilePath(), target))
            throw IoError(QStringLiteral("cannot rename %1 to %2").arg(info.fileName(), chosen));
        say(QStringLiteral("vault dir renamed: ") + idName + QStringLiteral(" → ") + chosen);
        co_return target;
    } catch (const std::exception &e) {
        say(QStringLiteral("rename vault dir failed (keeping id name): ") + errorMessage(e));
        co_return folder;
    }
}

} // namespace zd
