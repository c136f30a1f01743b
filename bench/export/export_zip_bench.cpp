// A Markdown ZIP export of the notes of a vault (each note read and decrypted through the
// store, converted, rendered with front matter, and archived with QuaZip into one file)
// against OpenSSL opening the same note files and zipping their JSON with QuaZip, timed
// interleaved in one run. Shapes: 1,000 notes, 10,000 notes (10x), and one note holding a
// 5 MB pasted paragraph styled every few words with crossing bold and italic spans.
//   export_zip_bench [notes|tenfold|pasted]
// With ZD_BENCH_SPLIT=N it also prints N passes of the store reads alone (the loaders' part)
// and each round's run and save.
#include "support/ratio_reporter.h"
#include "vault/bench_common.h"

#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "export/export_service.h"
#include "export/save/export_result_writer.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/mk_params.h"
#include "services/vault/vault_crypto.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace zd;

namespace {

// Writes the key parameters that masterKeyOf later reads back from the same file. The count of
// 1000 iterations keeps the PBKDF2 derivation short. The directory is made first because QFile
// does not create missing parents.
void writeFastMk(const QString &vaultDir) {
    QDir().mkpath(vaultDir);
    QFile mk(QDir(vaultDir).filePath("mk.json"));
    if (!mk.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write mk.json");
    mk.write(R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
}

// Opens the store over fresh key parameters. The prompt answers with the fixed password "pw", and
// masterKeyOf must use the same one, or the note keys could not be unwrapped for the baseline.
std::unique_ptr<EncryptedRepo> openStore(const QString &vaultDir) {
    writeFastMk(vaultDir);
    PasswordPrompt ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); };
    AtomicWriter writer = [](QString p, QString t) -> QCoro::Task<void> {
        writeFileAtomic(p, t.toUtf8());
        co_return;
    };
    // Both writers replace files through writeFileAtomic and finish without suspending. They are
    // in place before init runs, so the store never works with only one of them set.
    auto repo = std::make_unique<EncryptedRepo>(ask, writer, false);
    repo->setByteWriter([](QString p, QByteArray bytes) -> QCoro::Task<void> {
        writeFileAtomic(p, bytes);
        co_return;
    });
    bench::run(repo->init(vaultDir));
    return repo;
}

// Derives the master key a second time, outside the store, so that the baseline can work without
// it. It reads the parameters from the file instead of repeating them, so it must run after
// openStore and needs a file that parses.
QByteArray masterKeyOf(const QString &vaultDir) {
    QFile mk(QDir(vaultDir).filePath("mk.json"));
    if (!mk.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read mk.json");
    return deriveMkFromParamsNow(QString("pw"), *MkParams::fromJson(*parseJson(mk.readAll())));
}

// Builds one stored block. The start and end values in the spans are offsets into the text of this
// same block; attrs and spans default to an empty object and an empty array.
Json block(const std::string &id, const std::string &type, const std::string &text, Json attrs = Json::object(),
           Json spans = Json::array()) {
    return {{"id", id}, {"type", type}, {"content", {{"text", text}, {"spans", spans}}}, {"attrs", attrs}};
}

// A note as people write them: a heading, paragraphs with bold and italic, a nested list and tasks.
Json ordinaryNote(int i) {
    Json blocks = Json::object();
    Json root = Json::array();
    const auto add = [&](Json b) {
        // The id is copied out before the block is moved into the map. The root array keeps the
        // reading order, while blocks is looked up by id, so an id used twice would be listed
        // twice but stored once.
        const std::string id = b["id"].get<std::string>();
        root.push_back(id);
        blocks[id] = std::move(b);
    };
    add(block("h", "heading", "Meeting notes " + std::to_string(i), {{"level", 2}}));
    // Bold runs from 3 to 9 and italic from 7 to 20, so they overlap from 7 to 9 without one
    // enclosing the other. The renderer has to split them rather than simply nest them.
    for (int p = 0; p < 4; ++p)
        add(block("p" + std::to_string(p), "paragraph",
                  "We talked about the plan for the next quarter and who takes which part of it; the numbers "
                  "come next week.",
                  Json::object(),
                  Json::array({{{"kind", "bold"}, {"start", 3}, {"end", 9}}, {{"kind", "italic"}, {"start", 7}, {"end", 20}}})));
    add(block("l1", "list_item", "First point", {{"listType", "unordered"}, {"indent", 0}}));
    add(block("l2", "list_item", "A detail under it", {{"listType", "unordered"}, {"indent", 1}}));
    add(block("t1", "todo_item", "Send the summary", {{"checked", false}}));
    return {{"doc", {{"root", root}, {"blocks", blocks}}}};
}

// About 5 MB in one paragraph, crossing bold and italic every few words.
Json pastedNote() {
    std::string text;
    Json spans = Json::array();
    // Each pass adds 32 ASCII characters, so byte offsets equal character offsets and 5 MB takes
    // 163,840 passes and 327,680 spans. In the first pass bold is 0 to 10 and italic 7 to 16; in
    // the second they start at 32 and 39.
    while (text.size() < 5u * 1024 * 1024) {
        const int at = int(text.size());
        text += "pasted words run on and on here ";
        spans.push_back({{"kind", "bold"}, {"start", at}, {"end", at + 10}});
        spans.push_back({{"kind", "italic"}, {"start", at + 7}, {"end", at + 16}});
    }
    Json p = block("p", "paragraph", text, Json::object(), spans);
    return {{"doc", {{"root", {"p"}}, {"blocks", {{"p", p}}}}}};
}

// Owns the open store for a whole comparison. Contexts made by contextFor keep a raw pointer to
// repo, so they must not outlive this object. Only the baseline reads keys.
struct BenchVault {
    QString dir;
    std::unique_ptr<EncryptedRepo> repo;
    QStringList ids;
    QHash<QString, QByteArray> keys; // note id -> its note key, unwrapped once
};

// Fills a new store through its own API, so both sides later read files the store itself wrote.
// None of this setup is timed.
BenchVault makeVault(const QString &dir, int notes, bool pasted) {
    BenchVault v;
    v.dir = dir;
    v.repo = openStore(dir);
    for (int i = 0; i < notes; ++i) {
        const IndexRecord r = bench::run(v.repo->notes().create("note", {"work", "plans/q3"}, QStringLiteral("Note %1").arg(i)));
        // The JSON that create stored is read back and only its doc member is replaced, so
        // whatever else the store put there survives.
        Json stored = *bench::run(v.repo->notes().readPrimaryJson(r.id));
        stored["doc"] = (pasted ? pastedNote() : ordinaryNote(i))["doc"];
        bench::run(v.repo->notes().writePrimaryJson(r.id, SharedJson(std::move(stored))));
        v.ids << r.id;
    }
    // Keys are unwrapped after all notes exist, and before timing, so the baseline pays only for
    // opening the files. A record without mkWrap gets no entry, and the lookup in baselineSide
    // would then yield an empty key.
    const QByteArray mk = masterKeyOf(dir);
    for (const IndexRecord &r : v.repo->index().items())
        if (r.mkWrap)
            v.keys.insert(r.id, unwrapDekNow(mk, *r.mkWrap));
    return v;
}

ExportContext contextFor(BenchVault &v) {
    EncryptedRepo *repo = v.repo.get();
    ExportContextBuilder b;
    b.noteIds = v.ids;
    b.format = ExportFormat::markdownFolder;
    b.options.compressAsZip = true;
    b.vaultPath = v.dir;
    b.vaultName = QStringLiteral("Bench");
    // Reading through the store puts file access and decryption inside the timed export. A note
    // without stored JSON is passed on as nullopt.
    b.loadDraftJson = [repo](QString id) -> QCoro::Task<std::optional<SharedJson>> {
        std::optional<Json> doc = co_await repo->notes().readPrimaryJson(id);
        if (!doc)
            co_return std::nullopt;
        co_return SharedJson(std::move(*doc));
    };
    // The Markdown, resource and attachment callbacks return nothing at once, so the timing covers
    // note text and metadata only.
    b.loadMarkdown = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    b.resolveResource = [](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    b.getMetadata = [repo](QString id) -> QCoro::Task<std::optional<IndexRecord>> { co_return co_await repo->index().getRecord(id); };
    b.listAttachments = [](QString) -> QCoro::Task<QStringList> { co_return QStringList(); };
    return b.build();
}

// Turns the event callback into a return value. The context is taken by value so that it stays in
// the coroutine frame while the service runs. Success depends on a completed event; an error
// message is used only when none arrived.
QCoro::Task<ExportResult> runExport(ExportService &service, ExportContext context) {
    std::optional<ExportResult> result;
    QString error;
    co_await service.run(context, [&](const ExportProgress &event) {
        if (const auto *c = std::get_if<ExportProgressCompleted>(&event))
            result = c->result;
        if (const auto *e = std::get_if<ExportProgressError>(&event))
            error = e->message;
        return true;
    });
    if (!result)
        throw std::runtime_error("export failed: " + error.toStdString());
    co_return *result;
}

// The clock covers building the context, running the export and saving the archive. Saving belongs
// to it because the baseline also ends with a file on disk.
double exportSide(ExportService &service, BenchVault &v, const QString &zipPath) {
    const auto t = bench::Clock::now();
    ExportContext context = contextFor(v);
    const ExportResult result = bench::run(runExport(service, context));
    ExportSaveRequest request;
    request.format = context.format;
    request.options = context.options;
    request.outputPath = zipPath;
    request.noteIds = v.ids;
    const double tRun = bench::secondsSince(t);
    const ExportSaveOutcome outcome = saveExportResult(request, result);
    // This print happens before the final clock reading, so with the variable set its own small
    // cost is part of the returned time.
    if (qEnvironmentVariableIsSet("ZD_BENCH_SPLIT"))
        std::printf("run %.1f ms, save %.1f ms\n", tRun * 1e3, (bench::secondsSince(t) - tRun) * 1e3);
    // One artifact per note is required, so a run that skipped notes stops the benchmark instead
    // of counting as a fast one.
    if (!outcome.complete() || result.artifacts.size() != v.ids.size())
        throw std::runtime_error("the export left notes out");
    return bench::secondsSince(t);
}

// Each note file opened with its key (AES-GCM through OpenSSL), its JSON zipped with QuaZip.
double baselineSide(BenchVault &v, const QString &zipPath) {
    const auto t = bench::Clock::now();
    QByteArray out;
    QBuffer buffer(&out);
    QuaZip zip(&buffer);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("zip open failed");
    for (const QString &id : std::as_const(v.ids)) {
        QFile f(v.repo->notes().primaryJsonPath(id));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("note file unreadable");
        const QByteArray plain = crypto::openBox(v.keys.value(id), f.readAll());
        QuaZipFile entry(&zip);
        // Entries use deflate at the default level. Each must be closed before the next is opened,
        // because a ZIP being written takes one entry at a time.
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(id + QStringLiteral(".json")), nullptr, 0, Z_DEFLATED,
                        Z_DEFAULT_COMPRESSION))
            throw std::runtime_error("zip entry failed");
        entry.write(plain);
        entry.close();
    }
    // Closing writes the central directory into the buffer, so it has to come before the bytes are
    // saved.
    zip.close();
    writeFileAtomic(zipPath, out);
    return bench::secondsSince(t);
}

// The label also names the vault's directory, so each shape gets its own store. Both sides reuse
// one vault, and every round overwrites the same two archives.
void compare(const QString &root, const char *label, int notes, bool pasted, int rounds) {
    BenchVault v = makeVault(QDir(root).filePath(QString::fromLatin1(label)), notes, pasted);
    ExportService service;
    const QString a = QDir(root).filePath(QStringLiteral("export.zip"));
    const QString b = QDir(root).filePath(QStringLiteral("baseline.zip"));
    if (qEnvironmentVariableIsSet("ZD_BENCH_SPLIT")) {
        const auto t = bench::Clock::now();
        // A value that is not a number reads as 0 and is raised to 1, so setting the variable
        // gives at least one pass. The loop makes the same two store calls as the export's
        // metadata and draft loaders.
        const int passes = std::max(1, qEnvironmentVariableIntValue("ZD_BENCH_SPLIT"));
        for (int k = 0; k < passes; ++k) {
            for (const QString &id : std::as_const(v.ids)) {
                (void)bench::run(v.repo->index().getRecord(id));
                (void)bench::run(v.repo->notes().readPrimaryJson(id));
            }
        }
        std::printf("loading alone %.1f ms\n", bench::secondsSince(t) * 1e3);
    }
    bench::InterleavedRatio ratio(std::string("Markdown ZIP export, ") + label, "OpenSSL open + QuaZip of the same JSON");
    ratio.run([&] { return exportSide(service, v, a); }, [&] { return baselineSide(v, b); }, 1, rounds);
    ratio.print(2.0);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The in-memory keychain is installed before any store opens, which keeps the benchmark away
    // from the user's system keychain.
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    // The vaults and archives live under the current directory, and QTemporaryDir removes them
    // when main returns.
    QTemporaryDir dir(QDir::current().filePath("export_zip_bench_XXXXXX"));
    // Without an argument all three shapes run; a word that matches none of them runs nothing and
    // still exits with 0.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == "notes")
        compare(dir.path(), "1000 notes", 1000, false, 9);
    if (only.isEmpty() || only == "tenfold")
        compare(dir.path(), "10000 notes", 10000, false, 3);
    if (only.isEmpty() || only == "pasted")
        compare(dir.path(), "one 5 MB pasted paragraph", 1, true, 5);
    return 0;
}
