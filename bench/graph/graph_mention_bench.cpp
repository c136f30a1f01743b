// The title-mention scan of the knowledge graph: 2,000 notes searched for the titles of
// 2,000 notes with one automaton, against a case-insensitive QString::indexOf loop over the
// same titles and texts. Also at ten times the notes, and on the worst shape: titles that
// are prefixes of each other over one note that is a single long word.
#include "services/graph/inferred_relation_service.h"
#include "support/ratio_reporter.h"

#include <QRandomGenerator>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace zd;

namespace {

const char *const kWords[] = {"garden", "river", "meeting", "budget", "quarter", "design", "review", "travel",
                              "kitchen", "recipe", "project", "deadline", "summer", "winter", "letter", "market",
                              "Straße", "café", "naïve", "über", "plan", "notes", "server", "client", "学习", "机器"};

double secondsOf(const std::function<void()> &f) {
    const auto t = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

QStringList makeTitles(QRandomGenerator &rng, int count) {
    QStringList titles;
    for (int i = 0; i < count; ++i) {
        QStringList words;
        const int n = 1 + rng.bounded(3);
        for (int w = 0; w < n; ++w) words << QString::fromUtf8(kWords[rng.bounded(int(std::size(kWords)))]);
        titles << words.join(QLatin1Char(' ')) + QStringLiteral(" %1").arg(i);
    }
    std::sort(titles.begin(), titles.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return titles;
}

// About 1 KB of words with a few titles mentioned.
QStringList makeNotes(QRandomGenerator &rng, int count, const QStringList &titles) {
    QStringList notes;
    for (int i = 0; i < count; ++i) {
        QString text;
        while (text.size() < 1000) {
            text += QString::fromUtf8(kWords[rng.bounded(int(std::size(kWords)))]);
            text += rng.bounded(12) == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
            if (rng.bounded(40) == 0) text += titles.at(rng.bounded(int(titles.size()))).toUpper() + QLatin1Char(' ');
        }
        notes << text;
    }
    return notes;
}

// As the inferred relation service scans: one automaton for the title list, every note's
// mentions with their sentence snippets.
qsizetype scanWithMatcher(const QList<std::pair<QString, QString>> &docs, const QStringList &titles) {
    qsizetype hits = 0;
    for (const auto &list : kg::scanDocs(docs, titles)) hits += list.size();
    return hits;
}

qsizetype scanWithIndexOf(const QStringList &notes, const QStringList &titles) {
    qsizetype hits = 0;
    for (const QString &text : notes) {
        for (const QString &title : titles) {
            for (qsizetype at = text.indexOf(title, 0, Qt::CaseInsensitive); at >= 0;
                 at = text.indexOf(title, at + title.size(), Qt::CaseInsensitive))
                ++hits;
        }
    }
    return hits;
}

QList<std::pair<QString, QString>> docsOf(const QStringList &notes) {
    QList<std::pair<QString, QString>> docs;
    for (qsizetype i = 0; i < notes.size(); ++i) docs.append({QString::number(i), notes[i]});
    return docs;
}

void compare(const char *what, const QStringList &notes, const QStringList &titles, int rounds) {
    const QList<std::pair<QString, QString>> docs = docsOf(notes);
    bench::InterleavedRatio ratio(std::string("mention scan, ") + what, "QString::indexOf(CaseInsensitive) loop");
    ratio.run([&] { return secondsOf([&] { benchmark::DoNotOptimize(scanWithMatcher(docs, titles)); }); },
              [&] { return secondsOf([&] { benchmark::DoNotOptimize(scanWithIndexOf(notes, titles)); }); }, 0, rounds);
    ratio.print(0.05);
}

} // namespace

int main() {
    QRandomGenerator rng(2024);
    const QStringList titles = makeTitles(rng, 2000);
    const QStringList notes = makeNotes(rng, 2000, titles);
    std::printf("hits with the matcher: %lld, plain occurrences: %lld\n", qlonglong(scanWithMatcher(docsOf(notes), titles)),
                qlonglong(scanWithIndexOf(notes, titles)));
    compare("2,000 notes x 2,000 titles", notes, titles, 5);

    QStringList many;
    for (int copy = 0; copy < 10; ++copy) many += notes;
    compare("20,000 notes x 2,000 titles", many, titles, 2);

    // Worst shape: every title a prefix of the next (and so, being one letter repeated, also
    // a suffix), over one note of 200,000 letters without a break.
    QStringList prefixes;
    for (int k = 2001; k >= 2; --k) prefixes << QString(k, QLatin1Char('x'));
    const QStringList oneWord = {QString(200'000, QLatin1Char('x'))};
    compare("one 200,000-letter word x 2,000 prefix titles", oneWord, prefixes, 3);
    return 0;
}
