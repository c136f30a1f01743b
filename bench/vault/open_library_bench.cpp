// Opening a vault of 10,000 notes from the accepted password to the drawn library list (the
// store's open, pin order, last opened note, the scan of the index with its orphan check, the
// sort, the page's workspace and the list's first paint with the vault's rows), to the end of
// the scan (the last opened note shown in its editor), and to the first wiki link resolved
// after it (the title and alias maps, built at the first lookup), each against the store's
// open alone. The page is on screen (offscreen platform), drawn and idle before the clock
// starts, as the unlock screen is when the password is accepted. The store's open alone starts
// after as long an idle: both sides begin as an open in use does, on a processor left idle
// while the password was typed, not one of them straight after the other's work.
// Both sides exclude the key derivation: the key of the accepted password is handed over.
#include "bench_store.h"
#include "support/screen_bench.h"
#include "support/ratio_reporter.h"
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_scan.h"
#include "models/note/note_entry.h"
#include "services/notes/note_resolver.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "ui/library/library_list_body.h"
#include "utils/atomic_file.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {
int g_notes = 10'000;
QString vaultDir;
QByteArray masterKey;
QString lastOpenedId;
QString idPrefix; // of the notes' ids, "<prefix>-note-<i>"

QString libraryNoteId(int i) {
    return QStringLiteral("%1-note-%2").arg(idPrefix).arg(i);
}

std::unique_ptr<EncryptedRepo> openStore() {
    return bench::openStoreWithKey(vaultDir, masterKey);
}

// Lets work posted by the previous round (the release of the library it listed) run before
// the clock starts, so that neither side is charged with it.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Watches the application's paints: notes when the library's titles list paints with every
// note of the vault as its rows, and the time at which the window update holding that paint
// is done (its pixels are then in the window's backing store).
class ListPaintWatch : public QObject {
public:
    ListPaintWatch(bench::Clock::time_point start, qsizetype rows) : m_start(start), m_rows(rows) {
        qApp->installEventFilter(this);
    }
    ~ListPaintWatch() override { qApp->removeEventFilter(this); }
    // Seconds from the start to the end of the first drawing of the list's rows; 0 while not drawn.
    double drawnAt() const { return m_drawnAt; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (m_drawnAt > 0)
            return false;
        if (event->type() == QEvent::Paint) {
            const auto *view = qobject_cast<QAbstractItemView *>(watched->parent());
            if (view && view->viewport() == watched && view->objectName() == QLatin1String("titlesList") && view->model()
                && view->model()->rowCount() == m_rows && view->isVisible())
                m_rowsPainted = true;
            return false;
        }
        if (event->type() == QEvent::UpdateRequest && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow()) {
            // The update runs here, so that its end is seen; it is not delivered again after.
            watched->event(event);
            if (m_rowsPainted)
                m_drawnAt = bench::secondsSince(m_start);
            return true;
        }
        return false;
    }

private:
    bench::Clock::time_point m_start;
    qsizetype m_rows;
    bool m_rowsPainted = false;
    double m_drawnAt = 0;
};

// The idle before each side's clock starts: in use the password is typed (and its key
// derived) before the open begins.
void idleBeforeTheOpen() {
    QEventLoop idle;
    QTimer::singleShot(40, &idle, &QEventLoop::quit);
    idle.exec();
    settle();
}

// The page as the user has it when the password is accepted: on screen, drawn, and idle for
// a while (far longer in use).
void idleOnScreen(QWidget &page) {
    page.show();
    idleBeforeTheOpen();
}

double storeOpenAlone() {
    settle();
    idleBeforeTheOpen();
    const auto t = bench::Clock::now();
    auto repo = openStore();
    benchmark::DoNotOptimize(repo->index().items().size());
    return bench::secondsSince(t);
}

enum class Until { drawn, scanned, linkResolved };

// Seconds until the page's library list is drawn with the vault's notes, until the whole
// scan is done (the last opened note shown too), or until a wiki link to a note of the
// vault is resolved after it.
double openToLibrary(Until until) {
    HomePage page(AppSettings{}, std::make_unique<PageHomePageHost>());
    page.resize(1280, 800);
    idleOnScreen(page);
    const auto t = bench::Clock::now();
    ListPaintWatch watch(t, g_notes);
    auto repo = openStore();
    EncryptedRepo::setCurrent(repo.get());
    HomePageState &state = page.state();
    state.setVaultFolder(vaultDir);
    bench::run(state.openVaultLibrary());
    if (until == Until::drawn) {
        // The paint may still be queued behind the scan's end.
        const auto waitStart = bench::Clock::now();
        while (watch.drawnAt() == 0 && bench::secondsSince(waitStart) < 30)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (watch.drawnAt() == 0) {
            std::fprintf(stderr, "the library list was not drawn with the vault's notes within 30 s\n");
            std::exit(1);
        }
    }
    if (until == Until::linkResolved
        && NoteResolver::instance().resolveToId(QStringLiteral("Note %1").arg(g_notes / 3)) != libraryNoteId(g_notes / 3)) {
        std::fprintf(stderr, "a link to a note of the vault was not resolved\n");
        std::exit(1);
    }
    const double seconds = until == Until::drawn ? watch.drawnAt() : bench::secondsSince(t);
    if (state.notes().size() != g_notes || !state.currentNote() || state.currentNote()->id() != lastOpenedId
        || !page.libraryList() || page.libraryList()->titles().size() != g_notes) {
        std::fprintf(stderr, "the library was not filled: %lld notes\n", static_cast<long long>(state.notes().size()));
        std::exit(1);
    }
    // The page goes before the store it lists; the resolver lets the library go too, so that
    // the next round opens as the first vault of a process does, with nothing to release.
    state.resetViewsForVaultBoundary();
    NoteResolver::instance().rebuild({}, &HomePageLibrary::noteIdFromPath);
    EncryptedRepo::setCurrent(nullptr);
    return seconds;
}

void buildVault(int notes) {
    QDir(vaultDir).removeRecursively();
    QDir().mkpath(vaultDir);
    {
        QFile mk(QDir(vaultDir).filePath("mk.json"));
        mk.open(QIODevice::WriteOnly);
        mk.write(R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    }
    auto repo = bench::makeStore();
    bench::run(repo->init(vaultDir));
    masterKey = deriveMkFromParamsNow("pw", *repo->mkParams());
    const IndexRecord first = bench::run(repo->notes().create("note", {}, "Template"));
    Json doc = *bench::run(repo->notes().readPrimaryJson(first.id));
    const QDir notesDir(QDir(vaultDir).filePath("notes"));
    QFile::remove(notesDir.filePath(first.id + ".json.enc"));
    idPrefix = first.id.left(8);
    QList<IndexRecord> records;
    Json pins = Json::object();
    for (int i = 0; i < notes; ++i) {
        const QString id = libraryNoteId(i);
        const QByteArray key = crypto::randomBytes(32);
        doc["note_id"] = toStd(id);
        doc["meta"]["title"] = toStd(QStringLiteral("Note %1 with a title").arg(i));
        QFile out(notesDir.filePath(id + ".json.enc")); // set-up only: no flush per file
        out.open(QIODevice::WriteOnly);
        out.write(crypto::sealBox(key, dumpJson(doc)));
        const bool pinned = i % 100 == 0; // 1 % pinned, half of them with a position
        const QStringList tags = i % 3 == 0 ? QStringList{QStringLiteral("work"), QStringLiteral("Today")} : QStringList{};
        // Update times out of order, so the sort has work to do.
        const qint64 updated = 1'700'000'000'000LL + (qint64(i) * 7919 % notes) * 1000;
        records.append(IndexRecord::make(id, "note", QStringLiteral("Note %1").arg(i), tags, pinned, false, false,
                                         updated, updated, wrapDekNow(masterKey, key)));
        if (pinned && i % 200 == 0)
            pins[toStd(libraryNotePath(vaultDir, id))] = i / 200;
    }
    lastOpenedId = records[notes / 2].id;
    bench::run(repo->index().mergeIndexFromSync({}));
    for (const auto &r : records)
        repo->index().insertIndexRecord(r);
    bench::run(repo->index().saveIndex());
    // The template note's record goes with its file: the vault holds no orphan to prune.
    if (bench::run(repo->index().pruneOrphanedRecords()) != 1) {
        std::fprintf(stderr, "the template note's record was not pruned\n");
        std::exit(1);
    }
    writeFileAtomic(QDir(vaultDir).filePath("pin_order.json"), QByteArray::fromStdString(pins.dump()));
    writeFileAtomic(QDir(vaultDir).filePath("last_opened_note.txt"), lastOpenedId.toUtf8());
}
} // namespace

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    QApplication app(argc, argv);
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    // In the system temporary folder: a run cut short leaves no vault folder in the tree.
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath("library_bench_XXXXXX"));
    vaultDir = QDir::cleanPath(dir.filePath("vault"));
    // Optional arguments: the vault sizes to run (comma-separated), the rounds at 10,000 notes
    // and "drawn" to measure to the drawn list only (for profiling that road alone).
    QList<int> sizes{10'000, 100'000};
    if (argc > 1) {
        sizes.clear();
        for (const QString &n : QString::fromLocal8Bit(argv[1]).split(QLatin1Char(','), Qt::SkipEmptyParts))
            sizes << n.toInt();
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const bool drawnOnly = argc > 3 && QByteArray(argv[3]) == "drawn";
    for (const int notes : std::as_const(sizes)) {
        g_notes = notes;
        buildVault(notes);
        const std::string label = QStringLiteral("open %1-note vault to the drawn library list").arg(notes).toStdString();
        bench::InterleavedRatio ratio(label, "the store's open of the same vault alone");
        ratio.run([] { return openToLibrary(Until::drawn); }, storeOpenAlone, 1, notes > 10'000 ? 3 : rounds);
        ratio.print(1.2);
        if (drawnOnly)
            continue;
        const std::string wholeLabel =
            QStringLiteral("open %1-note vault to the end of the scan (last opened note shown)").arg(notes).toStdString();
        bench::InterleavedRatio whole(wholeLabel, "the store's open of the same vault alone");
        whole.run([] { return openToLibrary(Until::scanned); }, storeOpenAlone, 1, notes > 10'000 ? 3 : rounds);
        whole.print(1.2);
        const std::string linkLabel =
            QStringLiteral("open %1-note vault to the first wiki link resolved").arg(notes).toStdString();
        bench::InterleavedRatio link(linkLabel, "the store's open of the same vault alone");
        link.run([] { return openToLibrary(Until::linkResolved); }, storeOpenAlone, 1, notes > 10'000 ? 3 : rounds);
        link.print(1.2);
    }
    return 0;
}
