// The tag service on a vault of many tags (10,000 by default; ZD_BENCH_TAGS sets another
// count, and the worst shape, one chain of parents through every tag, is used throughout):
//  - loading the vault's tag files against reading, decrypting and parsing the same two files
//    with the cipher and the JSON reader alone;
//  - a save that finds nothing changed against reading and decrypting the two files alone
//    (the least such a save must do to know that it may skip the writes).
#include "support/ratio_reporter.h"

#include "core/crypto/crypto.h"
#include "core/tags/tag_service.h"
#include "utils/atomic_file.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

const QByteArray kKey(32, 'k');

void runSync(QCoro::Task<void> task) {
    // The service's files are written by the synchronous default writer: every await below
    // completes without the event loop.
    bool done = false;
    [](QCoro::Task<void> t, bool &flag) -> QCoro::Task<void> {
        co_await std::move(t);
        flag = true;
    }(std::move(task), done);
    if (!done) {
        std::fprintf(stderr, "a tag service step did not finish synchronously\n");
        std::exit(1);
    }
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeVault(const QString &folder, int tags) {
    QByteArray graph = R"({"version":3,"tags":{)";
    QByteArray styles = "{";
    for (int i = 0; i < tags; ++i) {
        const QByteArray id = "tag-" + QByteArray::number(i);
        if (i > 0) {
            graph += ',';
            styles += ',';
        }
        graph += '"' + id + R"(":{"tag_id":")" + id + R"(","name":"Tag )" + QByteArray::number(i) + '"';
        if (i > 0)
            graph += R"(,"parents":["tag-)" + QByteArray::number(i - 1) + R"("])";
        graph += R"(,"created_at":1700000000000,"updated_at":1700000000000})";
        if (i % 4 == 0)
            styles += '"' + id + R"(":{"semantic":"work","variant":"soft"})";
        else
            styles += '"' + id + R"(":{"color_hex":"#112233","variant":"filled"})";
    }
    graph += R"(},"inference_version":1})";
    styles += '}';
    writeFileAtomic(QDir(folder).filePath("tag_graph_v2.json.enc"), crypto::sealBox(kKey, graph));
    writeFileAtomic(QDir(folder).filePath("tag_styles_v2.json.enc"), crypto::sealBox(kKey, styles));
}

TagFileCipher cipher() {
    return TagFileCipher([] { return std::optional<QByteArray>(kKey); });
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int tags = std::getenv("ZD_BENCH_TAGS") ? std::atoi(std::getenv("ZD_BENCH_TAGS")) : 10'000;
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 15;
    QTemporaryDir dir;
    writeVault(dir.path(), tags);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    TagService &service = TagService::instance();
    const QString graphFile = QDir(dir.path()).filePath("tag_graph_v2.json.enc");
    const QString stylesFile = QDir(dir.path()).filePath("tag_styles_v2.json.enc");

    // The first save writes what loading stamped; later saves find nothing changed.
    runSync(service.loadForVault(dir.path(), cipher()));
    runSync(service.saveImpl());

    bench::PairedSamples load;
    bench::PairedSamples unchanged;
    size_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        bench::addRound(
            load, [&] { return bench::nanosecondsOf([&] { runSync(service.loadForVault(dir.path(), cipher())); }); },
            [&] {
                return bench::nanosecondsOf([&] {
                    for (const QString &f : {graphFile, stylesFile}) {
                        const std::optional<Json> j = parseJson(crypto::openBox(kKey, readAll(f)));
                        sink += j ? j->size() : 0;
                    }
                });
            });
        bench::addRound(
            unchanged, [&] { return bench::nanosecondsOf([&] { runSync(service.saveImpl()); }); },
            [&] {
                return bench::nanosecondsOf([&] {
                    for (const QString &f : {graphFile, stylesFile})
                        sink += size_t(crypto::openBox(kKey, readAll(f)).size());
                });
            });
    }
    if (!service.isLoaded() || service.allTags().size() != tags) {
        std::fprintf(stderr, "the vault did not load whole\n");
        return 1;
    }
    std::printf("%d tags in one chain of parents (checksum %zu)\n", tags, sink % 7);
    std::printf("load of the tag files\n");
    bench::printMedianRatio(load, "loadForVault", "decrypt and parse alone");
    std::printf("save with nothing changed\n");
    bench::printMedianRatio(unchanged, "saveImpl", "read and decrypt alone");
    return 0;
}
