// The Vault Center's trash list of a vault whose trash holds 10,000 notes (--notes=N for
// another count): opening the vault's index, listing its trash as the trash section does and
// showing the list, against opening the index alone. The key derivation is left out of both
// sides (the key of a password check is handed over).
#include "vault/bench_store.h"

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "l10n/localization_scope.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "views/maintenance/maintenance_center.h"
#include "views/maintenance/maintenance_widgets.h"
#include "views/maintenance/trash_section.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace zd;

namespace {

int trashBenchNotes(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--notes=", 8) == 0)
            return std::max(1, std::atoi(argv[i] + 8));
    return 10'000;
}

struct TrashBenchVault {
    QString dir;
    QByteArray masterKey;
};

// A vault whose index holds `count` trashed notes with titles and tags. The list reads the
// index alone, so the notes' own files are not made.
TrashBenchVault makeTrashBenchVault(const QString &dir, int count) {
    QDir().mkpath(dir);
    {
        QFile mk(QDir(dir).filePath("mk.json"));
        if (!mk.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write mk.json");
        mk.write(R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    }
    auto repo = bench::makeStore();
    bench::run(repo->init(dir));
    const QByteArray masterKey = deriveMkFromParamsNow("pw", *repo->mkParams());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QStringList tagSets[] = {{}, {QStringLiteral("work")}, {QStringLiteral("home"), QStringLiteral("food")}};
    for (int i = 0; i < count; ++i) {
        IndexRecord r = IndexRecord::make(QStringLiteral("trashed-note-%1").arg(i), "note",
                                          QStringLiteral("Trashed note %1 with a title").arg(i), tagSets[i % 3], false,
                                          false, false, now - 90'000'000LL, now - qint64(i) * 60'000LL,
                                          wrapDekNow(masterKey, crypto::randomBytes(32)));
        r.trashed = true;
        repo->index().insertIndexRecord(r);
    }
    bench::run(repo->index().saveIndex());
    return {dir, masterKey};
}

// The trash section of the centre with its list where the centre shows it: in a scroll area
// of the centre's content size. The section reads `repo` once it is set. The centre's own
// frame (its header, navigation and frosted background) is left out: it costs the same for
// every section.
struct TrashBenchSection {
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    QScrollArea *scroll = nullptr;
    MaintenanceCenterPanelState state{MaintenanceCenterInputs{}};
    std::unique_ptr<TrashSection> trash;
    std::unique_ptr<EncryptedRepo> repo;

    TrashBenchSection() {
        host->resize(640, 520);
        auto *column = new QVBoxLayout(host.get());
        column->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(host.get());
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        column->addWidget(scroll);
        TrashSectionInputs in;
        // As the home page lists the trash: the store's trashed records as rows.
        in.onLoadTrash = [this]() -> QCoro::Task<QList<TrashItem>> {
            QCoro::Task<QList<IndexRecord>> listing = repo->listTrash();
            const QList<IndexRecord> records = co_await std::move(listing);
            QList<TrashItem> items;
            items.reserve(records.size());
            for (const IndexRecord &r : records)
                items.append(TrashItem{r.id, r.title, r.updated, r.tags});
            co_return items;
        };
        trash = std::make_unique<TrashSection>(state, std::move(in));
        host->show();
        QApplication::processEvents();
    }

    // Opens the index, lists the trash and shows the list.
    double openTrash(const TrashBenchVault &vault) {
        QElapsedTimer clock;
        clock.start();
        repo = bench::openStoreWithKey(vault.dir, vault.masterKey);
        bench::run(trash->loadTrash());
        auto *pad = new QWidget;
        auto *padLayout = new QVBoxLayout(pad);
        padLayout->setContentsMargins(20, 20, 20, 20);
        padLayout->addWidget(trash->buildTrashContent(maintenance::schemeFor(host.get()), pad));
        padLayout->addStretch(1);
        scroll->setWidget(pad);
        QApplication::processEvents();
        return double(clock.nsecsElapsed()) / 1e9;
    }
};

} // namespace

int main(int argc, char **argv) {
    bench::prepareScreenBench();
    QApplication app(argc, argv);
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    QObject l10nRoot;
    auto *scope = new LocalizationScope(&l10nRoot);
    scope->load(QLocale(QStringLiteral("en")));
    S::init(&l10nRoot);

    const int notes = trashBenchNotes(argc, argv);
    const int rounds = bench::roundsArgument(argc, argv, 5);
    QTemporaryDir dir(QDir::current().filePath("trash_bench_XXXXXX"));
    const TrashBenchVault vault = makeTrashBenchVault(dir.filePath("vault"), notes);

    const std::string measured = "trash list of " + std::to_string(notes) + " trashed notes (index opened, list shown)";
    int wrongLists = 0;
    bench::InterleavedRatio ratio(measured, "opening the index alone");
    ratio.run(
        [&] {
            TrashBenchSection section;
            const double seconds = section.openTrash(vault);
            if (section.trash->items().size() != notes) {
                std::fprintf(stderr, "the trash listed %lld of %d notes\n",
                             static_cast<long long>(section.trash->items().size()), notes);
                wrongLists += 1;
            }
            return seconds;
        },
        [&] {
            QElapsedTimer clock;
            clock.start();
            auto repo = bench::openStoreWithKey(vault.dir, vault.masterKey);
            benchmark::DoNotOptimize(repo->index().items().size());
            return double(clock.nsecsElapsed()) / 1e9;
        },
        1, rounds);
    ratio.print(1.5);
    return wrongLists == 0 ? 0 : 1;
}
