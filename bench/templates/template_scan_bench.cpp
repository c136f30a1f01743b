// A scan of a templates folder by the template manager (the language layout, files spread
// over 20 category folders and a snippets folder, each with a front-matter header):
//  - 2,000 and 20,000 files against reading the same files with QFile alone (the least any
//    scan must do, since every scan reads every file whole), goal <= 1.5;
//  - the scan of 20,000 files against the one of 2,000, goal <= 12 (no worse than linear).
// ZD_BENCH_ROUNDS sets the rounds (default 7).
#include "support/ratio_reporter.h"

#include "core/settings/settings_service.h"
#include "services/templates/template_manager.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace zd;
using namespace zd::templates;

namespace {

QString makeFolder(const QTemporaryDir &dir, int files) {
    const QString root = dir.filePath(QStringLiteral("t%1").arg(files));
    for (int i = 0; i < files; ++i) {
        const QString sub = i % 10 == 0 ? QStringLiteral("en/snippets") : QStringLiteral("en/cat%1").arg(i % 20);
        QDir().mkpath(QDir(root).filePath(sub));
        QFile f(QDir(root).filePath(sub + QStringLiteral("/t%1.md").arg(i)));
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(QStringLiteral("---\ntitle: Template %1\nsummary: A template for the benchmark\ntags: [a, b%2]\n"
                               "category: work\nkind: meeting\nemoji: 📝\n---\n# Heading\n\n- item one\n- item two\n\n"
                               "Some body text that a template would hold, a few lines of it.\n")
                    .arg(i)
                    .arg(i % 7)
                    .toUtf8());
    }
    return root;
}

// Lists the Markdown files below the folder and reads each whole with QFile.
size_t readAll(const QString &root) {
    size_t bytes = 0;
    QDirIterator it(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            bytes += size_t(QString::fromUtf8(f.readAll()).size());
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 7;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QTemporaryDir dir;
    SettingsService settings(dir.filePath(QStringLiteral("app_settings.json")));
    TemplateManager manager(settings, dir.filePath(QStringLiteral("support")), QStringLiteral("en"));
    const QString small = makeFolder(dir, 2'000);
    const QString large = makeFolder(dir, 20'000);
    size_t sink = 0;
    const auto scan = [&](const QString &root) {
        QCoro::waitFor(manager.setRootDir(root));
        sink += size_t(manager.fullTemplates().size() + manager.snippetTemplates().size());
    };
    for (const auto &[label, root] : {std::pair{"2,000 files", small}, std::pair{"20,000 files", large}}) {
        bench::PairedSamples samples;
        scan(root);
        sink += readAll(root);
        for (int r = 0; r < rounds; ++r)
            bench::addRound(
                samples, [&] { return bench::nanosecondsOf([&] { scan(root); }); },
                [&] { return bench::nanosecondsOf([&] { sink += readAll(root); }); });
        std::printf("%s\n", label);
        bench::printMedianRatio(samples, "TemplateManager scan", "QFile reads of the same files", " (goal <= 1.5)");
    }
    bench::PairedSamples growth;
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            growth, [&] { return bench::nanosecondsOf([&] { scan(large); }); },
            [&] { return bench::nanosecondsOf([&] { scan(small); }); });
    std::printf("20,000 files against 2,000 (checksum %zu)\n", sink % 7);
    bench::printMedianRatio(growth, "scan of 20,000", "scan of 2,000", " (goal <= 12)");
    return 0;
}
