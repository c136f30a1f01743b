/*
 * Runs a whole-vault restore as one coroutine, from picking the archive to offering to open the
 * result; only the restore itself is handed to a worker thread. A picker that throws, or a file
 * that does not look like an archive, ends the run through tellRefusal, while a failed restore
 * goes back to the folder picker with its reason. m_failure is cleared at the start and filled on
 * the paths that end in failure, so it must be read after the run. Once a vault is restored it is
 * returned, even when switching to it fails.
 */
#include "services/backup/restore_flow.h"

#include <QCoroFuture>
#include <QFile>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

namespace zd {

QString WholeVaultRestoreFlow::dialogLaunchFailedText() {
    return QStringLiteral("Dialog launch failed: Filename contains illegal characters or system restriction");
}

QString WholeVaultRestoreFlow::notABackupText() { return QStringLiteral("Not a valid backup package (nbk/zip)"); }

bool looksLikeBackupArchive(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("[VaultRestore] cannot read %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    // Four bytes are required but only the first two compared, so an empty or 3-byte file is
    // refused here and a damaged archive is left for restoreVaultArchive to find.
    const QByteArray head = file.read(4);
    return head.size() == 4 && head.startsWith("PK");
}

QCoro::Task<void> WholeVaultRestoreFlow::tellRefusal(QString text) {
    if (!m_ui.refuse) {
        m_ui.toast(text);
        co_return;
    }
    try {
        co_await m_ui.refuse(text);
    } catch (const std::exception &e) {
        qWarning("[VaultRestore] the refusal could not be shown (%s): %s", e.what(), qPrintable(text));
        m_ui.toast(text);
    }
}

QCoro::Task<std::optional<RestoredVault>> WholeVaultRestoreFlow::run() {
    m_failure.reset();
    // C++ allows no co_await inside a catch handler, so the handlers only set this flag and the
    // refusal is shown after them.
    bool refusedBeforeRestore = false;
    std::optional<QString> archive;
    QStringList extensions;
    extensions << QStringLiteral("nbk") << QStringLiteral("zip");
    try {
        archive = co_await m_ui.pickFile(extensions);
    } catch (const std::exception &e) {
        qWarning("[VaultRestore] file picker failed: %s", e.what());
        m_failure = dialogLaunchFailedText();
        refusedBeforeRestore = true;
    }
    if (refusedBeforeRestore) {
        co_await tellRefusal(*m_failure);
        co_return std::nullopt;
    }
    // Cancelling here leaves m_failure empty, which tells a stopped run from a failed one.
    if (!archive || archive->isEmpty())
        co_return std::nullopt;
    if (!looksLikeBackupArchive(*archive)) {
        m_failure = notABackupText();
        co_await tellRefusal(*m_failure);
        co_return std::nullopt;
    }
    const std::optional<QString> openVault = m_ui.openVaultFolder ? m_ui.openVaultFolder() : std::nullopt;
    const QString archivePath = *archive;
    const VaultArchiveLimits limits = m_limits;
    std::optional<RestoredVault> restored;
    // A refused choice is asked again with its reason, which stays in view until the user
    // picks another folder or cancels; the target is never touched by a refusal.
    std::optional<QString> refusal;
    while (!restored) {
        std::optional<QString> folder;
        try {
            folder = co_await m_ui.pickFolder(refusal);
        } catch (const std::exception &e) {
            qWarning("[VaultRestore] folder picker failed: %s", e.what());
            m_failure = dialogLaunchFailedText();
            refusedBeforeRestore = true;
        }
        if (refusedBeforeRestore) {
            co_await tellRefusal(*m_failure);
            co_return std::nullopt;
        }
        if (!folder || folder->isEmpty()) {
            // Cancelled: a refusal the user saw is the run's failure.
            if (refusal)
                m_failure = refusal;
            co_return std::nullopt;
        }
        const QString target = *folder;
        try {
            auto job = [archivePath, target, openVault, limits] {
                return restoreVaultArchive(archivePath, target, openVault, limits);
            };
            QFuture<RestoredVault> work = QtConcurrent::run(job);
            restored = co_await work;
        } catch (...) {
            // A worker's error arrives wrapped; tell the restore's own one.
            std::exception_ptr failure = std::current_exception();
            // The bare throw raises the error again only to learn its type. One that is no
            // QUnhandledException, or a wrapper with nothing inside, is reported as it came.
            try {
                throw;
            } catch (const QUnhandledException &wrapped) {
                if (wrapped.exception())
                    failure = wrapped.exception();
            } catch (...) {
            }
            const QString why = errorMessage(failure);
            qWarning("[VaultRestore] restore of %s into %s failed: %s", qPrintable(archivePath), qPrintable(target),
                     qPrintable(why));
            // With restored still empty the loop asks for a folder again. m_failure stays unset,
            // so a later successful try leaves no failure behind.
            refusal = QStringLiteral("Import failed: ") + why;
        }
    }

    // The vault is already on disk at this point, so an error from the question or the opening is
    // reported but does not take back the result.
    try {
        const QString title = QStringLiteral("Import Complete");
        const QString question = QStringLiteral("Switch to imported vault now?\n") + restored->folder;
        const bool yes = co_await m_ui.ask(title, question);
        if (!yes) {
            m_ui.toast(QStringLiteral("Backup imported. You can switch to it later."));
            co_return restored;
        }
        const bool opened = co_await m_ui.openVault(restored->folder);
        if (opened && m_ui.remember)
            m_ui.remember(restored->folder);
    } catch (const std::exception &e) {
        qWarning("[VaultRestore] switching to %s failed: %s", qPrintable(restored->folder), e.what());
        m_failure = errorMessage(e);
        m_ui.toast(QStringLiteral("Import failed: ") + *m_failure);
    }
    co_return restored;
}

} // namespace zd
