// One run of the reminder services over a vault folder against the session bus's real
// notification server, for the end-to-end script: "create" lays out a vault with a note
// reminder and a standalone reminder due 3 s ahead; "run" only opens it. Either way the
// services start as a vault open starts them, run for the given seconds and stop; the
// note's fired mark is printed at the end.
#include "core/keychain/keychain.h"
#include "services/reminders/delivery_receipts.h"
#include "services/reminders/notification_service.h"
#include "services/reminders/reminder_history.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/reminders/system_notification_scheduler.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUuid>
#include <cstdio>

using namespace zd;

// The steps depend on their order: the vault is opened and made current before the services load
// from it, and the services stop before the repo, a local of this function, goes away. Wrong usage
// returns 2.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: reminder_e2e_driver VAULT create|run SECONDS\n");
        return 2;
    }
    const QString vault = QString::fromLocal8Bit(argv[1]);
    const bool create = QByteArray(argv[2]) == "create";
    // Text that is not a number gives 0, and the event loop then quits almost at once.
    const int seconds = QByteArray(argv[3]).toInt();
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    QDir().mkpath(vault);
    // The low iteration count keeps key derivation quick. "run" writes nothing here and relies on
    // the file an earlier "create" left in the vault.
    if (create)
        writeFileAtomic(QDir(vault).filePath("mk.json"),
                        R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    PasswordPrompt ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("pw"); };
    AtomicWriter writer = [](QString p, QString text) -> QCoro::Task<void> {
        writeFileAtomic(p, text.toUtf8());
        co_return;
    };
    EncryptedRepo repo(ask, writer, true);
    QCoro::waitFor(repo.init(vault));
    EncryptedRepo::setCurrent(&repo);
    reminderVaultStore().bind(repo);
    const QString title = QStringLiteral("Secret-Title-E2E");
    if (create) {
        const IndexRecord rec = QCoro::waitFor(repo.notes().create(QStringLiteral("note"), {}, title));
        // The three seconds count from here, so starting the services uses up part of them. The
        // edit is in the index before resyncFromIndex runs, so the resync can find it.
        const qint64 at = QDateTime::currentMSecsSinceEpoch() + 3000;
        QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
        edits.insert(rec.id, [at](IndexRecord &r) { r.remindAt = at; });
        QCoro::waitFor(repo.batchUpdateMeta(edits));
        std::printf("note %s\n", qPrintable(rec.id));
    }
    QCoro::waitFor(NotificationService::instance().init());
    QCoro::waitFor(ReminderHistoryService::instance().init(vault, true, [&repo] { return &repo; }));
    QCoro::waitFor(ReminderStore::instance().init(vault, true, [&repo] { return &repo; }));
    QCoro::waitFor(DeliveryReceiptStore::instance().init(vault, true, [&repo] { return &repo; }));
    if (create) {
        StandaloneReminder s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.title = title;
        s.startAtMs = QDateTime::currentMSecsSinceEpoch() + 3000;
        s.createdMs = s.updatedMs = QDateTime::currentMSecsSinceEpoch();
        QCoro::waitFor(ReminderStore::instance().create(s));
        SystemNotificationScheduler::instance().rebuildSchedule(QStringLiteral("standalone_created"));
    }
    QCoro::waitFor(ReminderScheduler::instance().resyncFromIndex());
    // The run time starts only after the resync. For "create" it must exceed what is left of the
    // three seconds, or the loop quits before the reminders are due.
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    // Timers go first, so that no reminder fires while the results are being collected.
    ReminderScheduler::instance().cancelAllReminders();
    SystemNotificationScheduler::instance().dispose();
    // Index saves can still be pending when the loop ends; waiting for them makes the printed
    // marks come from a settled index.
    QCoro::waitFor(repo.index().settleIndexSaves());
    for (const IndexRecord &r : QCoro::waitFor(repo.list()))
        std::printf("remind_fired %s %s\n", qPrintable(r.id), r.remindFiredMs ? "set" : "absent");
    std::printf("receipts %d\n", DeliveryReceiptStore::instance().count());
    std::fflush(stdout);
    ReminderStore::instance().dispose();
    DeliveryReceiptStore::instance().dispose();
    // The repo is destroyed on return, so the global pointer to it is cleared first.
    EncryptedRepo::setCurrent(nullptr);
    return 0;
}
