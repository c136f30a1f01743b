// The links tab's unlinked mentions: a note of 5,000 and of 50,000 words searched for the
// titles of 10,000 notes, against the title matcher alone on the same text and titles (what
// the search adds: choosing candidates, leaving out linked titles, the context of each
// mention); and the 50,000-word note against the 5,000-word one.
#include "services/graph/title_mention_matcher.h"
#include "services/graph/unlinked_mentions.h"
#include "support/ratio_reporter.h"

#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <algorithm>

using namespace zd;

namespace {

// Text and titles draw on the same words, so ordinary text often begins to match a title. Every
// title ends in a number and no word here holds a digit, so a full title can only appear where
// makeText inserted one.
const char *const kWords[] = {"garden", "river", "meeting", "budget", "quarter", "design", "review", "travel",
                              "kitchen", "recipe", "project", "deadline", "summer", "winter", "letter", "market",
                              "Straße", "café", "naïve", "über", "plan", "notes", "server", "client", "学习", "机器"};

QString word(QRandomGenerator &rng) { return QString::fromUtf8(kWords[rng.bounded(int(std::size(kWords)))]); }

// The index at the end keeps titles distinct even when the same words are drawn twice, as in
// "garden river 12" and "garden river 57". About one note in fifty gets true as its third field.
QList<kg::MentionCandidate> makeNotes(QRandomGenerator &rng, int count) {
    QList<kg::MentionCandidate> notes;
    for (int i = 0; i < count; ++i) {
        QStringList words;
        const int n = 1 + rng.bounded(3);
        for (int w = 0; w < n; ++w)
            words << word(rng);
        notes.append(kg::MentionCandidate{QStringLiteral("n%1").arg(i), words.join(QLatin1Char(' ')) + QStringLiteral(" %1").arg(i),
                                          rng.bounded(50) == 0});
    }
    return notes;
}

// Words with a line break now and then and a note title every 40 words or so.
QString makeText(QRandomGenerator &rng, int words, const QList<kg::MentionCandidate> &notes) {
    QString text;
    for (int i = 0; i < words; ++i) {
        if (rng.bounded(40) == 0) {
            text += notes.at(rng.bounded(int(notes.size()))).title;
            // A title counts as three words, two here and one from the loop's own step: it has one
            // to three drawn words plus its number, so three on average. This keeps the text near
            // the requested length.
            i += 2;
        } else {
            text += word(rng);
        }
        text += rng.bounded(60) == 0 ? QStringLiteral(".\n") : QStringLiteral(" ");
    }
    return text;
}

QStringList sortedTitles(const QList<kg::MentionCandidate> &notes) {
    QStringList titles;
    for (const auto &n : notes)
        titles << n.title;
    // Longest title first; titles of equal length keep the order of the notes.
    std::stable_sort(titles.begin(), titles.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return titles;
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = bench::roundsArgument(argc, argv, 7);
    // One seeded generator feeds the notes and then both texts, so runs see the same input, but
    // changing a count or the order of these calls changes everything drawn later.
    QRandomGenerator rng(2027);
    const QList<kg::MentionCandidate> notes = makeNotes(rng, 10'000);
    const QStringList titles = sortedTitles(notes);
    QSet<QString> linked;
    // The highest index is 199 * 37 = 7363, so the note list must stay longer than that; the step
    // gives 200 different notes.
    for (int i = 0; i < 200; ++i)
        linked.insert(notes.at(i * 37).id);
    const QString small = makeText(rng, 5'000, notes);
    const QString large = makeText(rng, 50'000, notes);
    const auto unlinked = [&](const QString &text) { return kg::findUnlinkedMentions(text, notes, QStringLiteral("Open"), linked); };
    std::printf("unlinked mentions: %lld in 5,000 words, %lld in 50,000 words\n", qlonglong(unlinked(small).size()),
                qlonglong(unlinked(large).size()));

    // The first pair spells out its type because the list's element type is deduced from it;
    // pointers avoid copying the texts.
    for (const auto &[label, text] : {std::pair<const char *, const QString *>{"5,000 words", &small}, {"50,000 words", &large}}) {
        bench::InterleavedRatio ratio(std::string("unlinked mentions, ") + label + " x 10,000 titles",
                                      "findTitleMentions alone on the same text and titles");
        // The baseline gets its titles already sorted, so preparing that list is not part of its
        // time.
        ratio.run([&] { return bench::nanosecondsOf([&] { benchmark::DoNotOptimize(unlinked(*text)); }) / 1e9; },
                  [&] { return bench::nanosecondsOf([&] { benchmark::DoNotOptimize(kg::findTitleMentions(*text, titles)); }) / 1e9; },
                  1, rounds);
        ratio.print(1.3);
    }

    bench::InterleavedRatio growth("unlinked mentions, 50,000 words x 10,000 titles", "the same at 5,000 words");
    growth.run([&] { return bench::nanosecondsOf([&] { benchmark::DoNotOptimize(unlinked(large)); }) / 1e9; },
               [&] { return bench::nanosecondsOf([&] { benchmark::DoNotOptimize(unlinked(small)); }) / 1e9; }, 1, rounds);
    // Ten times the words at linear cost gives a ratio near 10; 12 leaves a fifth on top.
    growth.print(12);
    return 0;
}
