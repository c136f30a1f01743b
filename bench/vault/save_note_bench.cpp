// Saving notes, each against OpenSSL encrypting the note's bytes and writing them with
// fsync, timed interleaved in one run:
//  - a 10 KB note through the store, in a vault of one note;
//  - a 10 KB note through the note service, as an edit is saved, in a vault of 10,000 notes;
//  - creating a note of 5 MB of plain lines and then saving it (two stored writes; the
//    baseline writes the note's bytes twice as well).
#include "bench_common.h"
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "core/tags/tag_service.h"
#include "services/files/file_service.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/vault/mk_params.h"
#include "services/vault/vault_crypto.h"
#include "utils/json_util.h"
#include "support/ratio_reporter.h"

#include <QDir>
#include <cstdlib>
#include <QTemporaryDir>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

using namespace zd;

namespace {

constexpr int kLargeVaultNotes = 10'000;
constexpr int kLongNoteLines = 110'000;

// Encrypts with AES-256-GCM and writes nonce, ciphertext and tag with one fsync.
double encryptAndFsync(const QByteArray &key, const QByteArray &plain, const QByteArray &target) {
    const auto t = bench::Clock::now();
    const crypto::GcmSealed s = crypto::aesGcmEncrypt(key, plain);
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ssize_t w = ::write(fd, s.nonce.constData(), s.nonce.size());
    w += ::write(fd, s.ct.constData(), s.ct.size());
    w += ::write(fd, s.tag.constData(), s.tag.size());
    benchmark::DoNotOptimize(w);
    ::fsync(fd);
    ::close(fd);
    return bench::secondsSince(t);
}

void writeFastMk(const QString &vaultDir) {
    QDir().mkpath(vaultDir);
    QFile mk(QDir(vaultDir).filePath("mk.json"));
    mk.open(QIODevice::WriteOnly);
    mk.write(R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
}

// The master key of a vault that openStore made (the store keeps its own copy to itself).
QByteArray masterKeyOf(const EncryptedRepo &repo) {
    QFile mk(QDir(repo.rootPath()).filePath("mk.json"));
    mk.open(QIODevice::ReadOnly);
    return deriveMkFromParamsNow(QString("pw"), *MkParams::fromJson(*parseJson(mk.readAll())));
}

std::unique_ptr<EncryptedRepo> openStore(const QString &vaultDir) {
    writeFastMk(vaultDir);
    PasswordPrompt ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); };
    // The writers the file service gives the store it opens.
    auto repo = std::make_unique<EncryptedRepo>(ask, FileService::instance().writer(), true);
    repo->setFileWriter(FileService::instance().fileWriter());
    repo->setByteWriter(FileService::instance().byteWriter());
    repo->setSealWriter(FileService::instance().sealWriter());
    bench::run(repo->init(vaultDir));
    return repo;
}

// The editor's document of one paragraph.
Json oneParagraph(const std::string &text) {
    Json block = Json::object({{"id", "b1"}, {"type", "paragraph"}});
    block["content"] = Json::object({{"text", text}, {"spans", Json::array()}});
    block["attrs"] = Json::object();
    Json doc = Json::object();
    doc["root"] = Json::array({"b1"});
    doc["blocks"] = Json::object({{"b1", block}});
    return doc;
}

QCoro::Task<bool> enabled() {
    co_return true;
}

// ---- a 10 KB note through the store, one-note vault

void saveInSmallVault(const QString &root, const QByteArray &rawKey, const QByteArray &rawTarget) {
    auto repo = openStore(QDir(root).filePath("small"));
    const QString id = bench::run(repo->notes().create("note", {}, "Bench")).id;
    Json document = *bench::run(repo->notes().readPrimaryJson(id));
    const std::string first = document["doc"]["root"][0].get<std::string>();
    document["doc"]["blocks"][first]["content"]["text"] = std::string(10 * 1024, 'w');
    const QByteArray plain = dumpJson(document);
    int n = 0;
    bench::InterleavedRatio ratio("save 10 KB note (store, 1-note vault)", "OpenSSL encrypt + fsync of its bytes");
    ratio.run(
        [&] {
            Json doc = document;
            doc["meta"]["updated_at"] = ++n; // a real change every time
            SharedJson shared(std::move(doc));
            const auto t = bench::Clock::now();
            bench::run(repo->notes().writePrimaryJson(id, shared));
            return bench::secondsSince(t);
        },
        [&] { return encryptAndFsync(rawKey, plain, rawTarget); }, 20, 300);
    ratio.print(2.0);
}

// ---- a 10 KB note through the note service, 10,000-note vault

void saveInLargeVault(const QString &root, const QByteArray &rawKey, const QByteArray &rawTarget) {
    auto repo = openStore(QDir(root).filePath("large"));
    const IndexRecord note = bench::run(repo->notes().create("note", {}, "Bench"));
    const QByteArray mk = masterKeyOf(*repo);
    for (int i = 1; i < kLargeVaultNotes; ++i)
        repo->index().insertIndexRecord(IndexRecord::make(QStringLiteral("%1-note-%2").arg(note.id.left(8)).arg(i), "note",
                                                  QStringLiteral("Note %1 with a title").arg(i), {"tag-a"}, false,
                                                  false, false, 1, 1, wrapDekNow(mk, crypto::randomBytes(32))));
    bench::run(repo->index().saveIndex());
    EncryptedRepoNoteStore store(*repo);
    NoteStore::setCurrent(&store);
    NoteService service;
    service.handedTags().hand(TagService::instance());
    service.primaryJsonEnabledReader = enabled;
    auto meta = std::make_shared<NoteMeta>(QStringLiteral("Bench"));
    meta->createdMs = note.created;
    auto entry = std::make_shared<NoteEntry>(QDir(repo->notes().notesDir()).filePath(note.id + ".md.enc"), meta, QString());
    std::string text(10 * 1024, 'w');
    const QByteArray plain = dumpJson(service.buildV2PrimaryJson(SharedJson(oneParagraph(text)), *entry, note.id).get());
    const qint64 indexWritesBefore = repo->index().indexWritesDone();
    int n = 0;
    bench::InterleavedRatio ratio("save 10 KB note (note service, 10,000-note vault)",
                                  "OpenSSL encrypt + fsync of the note's bytes");
    ratio.run(
        [&] {
            text[static_cast<std::size_t>(n++ % 10'000)] = 'x'; // a keystroke's change
            const SharedJson doc(oneParagraph(text));
            const auto t = bench::Clock::now();
            service.savePrimaryJsonDebounced(note.id, entry, doc);
            bench::run(service.flushPrimaryJson(note.id));
            return bench::secondsSince(t);
        },
        [&] { return encryptAndFsync(rawKey, plain, rawTarget); }, 20, 300);
    ratio.print(3.0);
    std::printf("index writes during the saves: %lld (coalesced)\n",
                static_cast<long long>(repo->index().indexWritesDone() - indexWritesBefore));
    bench::run(service.flushAllPrimaryJson());
    NoteStore::setCurrent(nullptr);
}

// ---- creating and saving a 5 MB note

void createAndSaveLongNote(const QString &root, const QByteArray &rawKey, const QByteArray &rawTarget, int lines) {
    auto repo = openStore(QDir(root).filePath("long"));
    EncryptedRepoNoteStore store(*repo);
    NoteStore::setCurrent(&store);
    NoteService service;
    service.handedTags().hand(TagService::instance());
    service.primaryJsonEnabledReader = enabled;
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("Line %1 of a long plain note, typed or pasted.\n").arg(i, 6, 10, QLatin1Char('0'));
    // The editor holds the same blocks after the note opens; one line is then edited.
    Json edited = NoteCreationService::plainTextToBlocks(text);
    const std::string lastId = edited["root"].back().get<std::string>();
    edited["blocks"][lastId]["content"]["text"] = "edited";
    const SharedJson editedDoc(std::move(edited));
    IndexRecord sample = IndexRecord::make("sample", "note", "Long", {}, false, false, false, 1, 1, std::nullopt);
    const QByteArray plain =
        dumpJson(NoteCreationService::buildNewNoteDocument(sample, NoteCreationService::plainTextToBlocks(text), std::nullopt));
    std::printf("long note: %lld lines, %.1f MB of text, %.1f MB stored\n", static_cast<long long>(lines),
                text.toUtf8().size() / 1e6, plain.size() / 1e6);
    const QByteArray longNoteKey = masterKeyOf(*repo);
    const std::string name = lines == kLongNoteLines ? std::string("create and save 5 MB note")
                                                     : "create and save note of " + std::to_string(lines) + " lines";
    bench::InterleavedRatio ratio(name, "OpenSSL encrypt + fsync of its bytes, twice");
    ratio.run(
        [&] {
            const auto t = bench::Clock::now();
            NoteCreationResult created = bench::run(NoteCreationService::instance().createInMemory(
                "note", longNoteKey, {}, "Long", repo->rootPath()));
            NotePersistOptions options;
            options.initialContent = text;
            bench::run(NoteCreationService::instance().persistToStorage(created, options));
            const double createSeconds = bench::secondsSince(t);
            service.savePrimaryJsonDebounced(created.record.id, created.entry, editedDoc);
            bench::run(service.flushPrimaryJson(created.record.id));
            const double seconds = bench::secondsSince(t);
            if (std::getenv("ZD_BENCH_DETAIL"))
                std::printf("  create %.0f ms, save %.0f ms\n", createSeconds * 1e3, (seconds - createSeconds) * 1e3);
            // Keep the disk and the memory small: rounds do not pile up 26 MB documents in the
            // service's cache (in use a note's next save replaces its cached document).
            QFile::remove(repo->notes().primaryJsonPath(created.record.id));
            service.clearPrimaryJsonCache(created.record.id);
            return seconds;
        },
        [&] {
            return encryptAndFsync(rawKey, plain, rawTarget) + encryptAndFsync(rawKey, plain, rawTarget);
        },
        1, 5);
    ratio.print(3.0);
    bench::run(service.flushAllPrimaryJson());
    NoteStore::setCurrent(nullptr);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    QTemporaryDir dir(QDir::current().filePath("save_bench_XXXXXX"));
    const QByteArray rawKey = crypto::randomBytes(32);
    const QByteArray rawTarget = QFile::encodeName(dir.filePath("raw.enc"));
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == "small")
        saveInSmallVault(dir.path(), rawKey, rawTarget);
    if (only.isEmpty() || only == "large")
        saveInLargeVault(dir.path(), rawKey, rawTarget);
    // "long N" runs the long note with N lines (the scaling check: a tenth of the lines
    // should take about a tenth of the time).
    if (only.isEmpty() || only == "long")
        createAndSaveLongNote(dir.path(), rawKey, rawTarget, argc > 2 ? std::atoi(argv[2]) : kLongNoteLines);
    return 0;
}
