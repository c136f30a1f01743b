// Rule-based tag recommendation for one note over a large tag library (10,000 tags by
// default; ZD_BENCH_TAGS sets another count). The worst shape is used: no tag name or alias
// occurs in the note, so every tag of the library is tried. Measured against the least such
// a scan must do: lower-casing the note and looking for every name and alias in it with
// QString::contains, case-insensitively.
#include "support/ratio_reporter.h"

#include "core/tags/recommendation/rule_based_provider.h"
#include "core/tags/tag_service.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

using namespace zd;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int tags = std::getenv("ZD_BENCH_TAGS") ? std::atoi(std::getenv("ZD_BENCH_TAGS")) : 10'000;
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 15;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    QList<TagNode> nodes;
    for (int i = 0; i < tags; ++i) {
        TagNode n(QStringLiteral("tag-%1").arg(i), QStringLiteral("Topic%1x").arg(i), i > 0 ? QStringList{QStringLiteral("tag-%1").arg(i - 1)} : QStringList());
        n.aliases = {QStringLiteral("alias%1y").arg(i)};
        nodes.append(n);
    }
    TagService &service = TagService::instance();
    service.load(nodes, {});
    QString content;
    for (int i = 0; i < 200; ++i)
        content += QStringLiteral("A plain line of the note about nothing in the library, number %1.\n").arg(i);
    const QString title = QStringLiteral("Weekly notes");
    const QStringList current{QStringLiteral("tag-5")};
    const RuleBasedProvider provider(service);

    bench::PairedSamples samples;
    size_t sink = 0;
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            samples,
            [&] {
                return bench::nanosecondsOf([&] { sink += size_t(provider.recommend(content, current, title).size()); });
            },
            [&] {
                return bench::nanosecondsOf([&] {
                    const QString text = title.toLower() + QLatin1Char(' ') + content.toLower();
                    for (const TagNode *n : service.graph().nodes()) {
                        sink += text.contains(n->name, Qt::CaseInsensitive);
                        for (const QString &a : n->aliases)
                            sink += text.contains(a, Qt::CaseInsensitive);
                    }
                });
            });
    std::printf("%d tags, no name in the note (checksum %zu)\n", tags, sink % 7);
    bench::printMedianRatio(samples, "RuleBasedProvider::recommend", "QString::contains over every name and alias");
    return 0;
}
