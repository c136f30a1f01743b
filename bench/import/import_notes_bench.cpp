// Importing Markdown notes into an encrypted vault (1 KB each, every tenth with a 20 KB
// picture): the Markdown converted to blocks and each note written through the vault sink
// with its attachment, the index flushed every 50 notes; against OpenSSL AES-256-GCM
// encrypting the note's document bytes (and the picture) and writing each with fsync. Both
// sides are timed in alternation, one note per round.
#include "../vault/bench_common.h"
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "core/tags/tag_service.h"
#include "import/imported_note_writer.h"
#include "import/other_apps/notes/note_import_sink.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/vault/attachment_ids.h"
#include "services/vault/encrypted_repo.h"
#include "support/ratio_reporter.h"
#include "utils/json_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdlib>

using namespace zd;

namespace {

// The clock covers everything from the encryption to the close, so the cost of fsync is included.
// The nonce, ciphertext and tag go out one after another into a file that is truncated on each
// call, which lets the same target serve every round. The target must already be in the file
// system's encoding.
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

// Opens an encrypted store in a new folder. The key file is written and closed and the writers are
// set before init runs, and the password prompt answers by itself, so nobody has to type. None of
// this is timed.
std::unique_ptr<EncryptedRepo> openStore(const QString &vaultDir) {
    QDir().mkpath(vaultDir);
    QFile mk(QDir(vaultDir).filePath("mk.json"));
    mk.open(QIODevice::WriteOnly);
    mk.write(R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    mk.close();
    PasswordPrompt ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); };
    auto repo = std::make_unique<EncryptedRepo>(ask, FileService::instance().writer(), true);
    repo->setFileWriter(FileService::instance().fileWriter());
    repo->setByteWriter(FileService::instance().byteWriter());
    repo->setSealWriter(FileService::instance().sealWriter());
    bench::run(repo->init(vaultDir));
    return repo;
}

// About 1 KB of Markdown: a heading, a paragraph with emphasis and a link, a list.
QString noteMarkdown(int i) {
    // The text depends on the number alone, so both sides of the comparison get the same note for
    // the same index. The sentence is repeated three times, then whole filler sentences are added
    // until 1,000 characters are reached, so the result overshoots by less than one filler.
    QString md = QStringLiteral("# Imported note %1\n\n").arg(i);
    md += QStringLiteral("Some **bold** and *italic* words with a [link](https://example.com/%1) in a paragraph "
                         "that runs on for a while, as exported notes do. ").arg(i)
              .repeated(3);
    md += QStringLiteral("\n\n- first item %1\n- second item\n- third item with `code`\n\n").arg(i);
    while (md.size() < 1000)
        md += QStringLiteral("More text of note %1. ").arg(i);
    return md;
}

void importNotes(const QString &root, int count) {
    auto repo = openStore(QDir(root).filePath("vault"));
    TagService::instance().load({}, {});
    EncryptedRepoNoteImportSink sink(*repo, TagService::instance());
    const QByteArray rawKey = crypto::randomBytes(32);
    const QByteArray rawNote = QFile::encodeName(QDir(root).filePath("raw-note.enc"));
    const QByteArray rawPicture = QFile::encodeName(QDir(root).filePath("raw-picture.enc"));
    const QByteArray picture = crypto::randomBytes(20 * 1024);
    // Each side counts its own notes, because the two run in separate calls. As they alternate one
    // call each, both are at the same note within a round.
    int i = 0;
    int b = 0;
    bench::InterleavedRatio ratio("import " + std::to_string(count) + " Markdown notes (1 KB, 10% with a picture)",
                                  "OpenSSL AES-256-GCM + fsync of the same bytes");
    ratio.run(
        [&] {
            const QString md = noteMarkdown(i);
            // The clock starts after the Markdown text is made, so the sample text costs nothing
            // here, while its conversion to blocks counts as import work.
            const auto t = bench::Clock::now();
            ImportedNoteWrite note;
            note.importKey = QStringLiteral("md:note-%1.md").arg(i);
            note.title = QStringLiteral("Imported note %1").arg(i);
            note.tags = {QStringLiteral("Markdown")};
            if (i % 10 == 0)
                note.attachments.append({newAttachmentResourceId(QStringLiteral("p.png")), QStringLiteral("p.png"), picture});
            bench::run(sink.writeNote(note, importedMarkdownDoc(md, false, nullptr)));
            // The counter moves on before the test, so the flush comes after the 50th, 100th and
            // later fiftieth notes, and the round that does it carries its cost.
            if (++i % 50 == 0)
                bench::run(sink.flushIndex());
            return bench::secondsSince(t);
        },
        [&] {
            const QString md = noteMarkdown(b);
            // The baseline repeats the conversion only to obtain the document's bytes. This stays
            // outside its time, since only the seconds from encryptAndFsync are returned.
            const InitialDoc doc = importedMarkdownDoc(md, false, nullptr);
            const QByteArray plain = dumpJson(doc.blocks.get());
            double seconds = encryptAndFsync(rawKey, plain, rawNote);
            // Tested before the counter moves, as on the import side, so notes 0, 10, 20 and so on
            // bring the picture in the same round on both sides.
            if (b % 10 == 0)
                seconds += encryptAndFsync(rawKey, picture, rawPicture);
            ++b;
            return seconds;
        },
        0, count);
    // Writes the index for notes added since the last multiple of 50: with 120 notes, the final
    // 20. It happens outside the measured rounds.
    bench::run(sink.flushIndex());
    ratio.print(3.0);
    std::printf("notes in the vault index: %lld\n", static_cast<long long>(repo->index().items().size()));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Installed before the store is opened, so that keychain use during the run goes to this
    // backend and not to the desktop's.
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    // The folder is made under the current directory because a system's temporary folder may live
    // in memory, where fsync costs next to nothing. Start the program on the disk to be measured.
    QTemporaryDir dir(QDir::current().filePath("import_bench_XXXXXX"));
    const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
    importNotes(dir.path(), count);
    return 0;
}
