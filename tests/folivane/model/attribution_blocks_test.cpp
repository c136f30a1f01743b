#include "folivane/model/attribution.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <thread>

#include "qstring_printer.h"

using namespace folivane;

namespace {

// Texts of every length class a reader meets: empty, short, across a buffer's end, long.
QStringList sampleTexts() {
    QStringList texts;
    for (int i = 0; i < 300; ++i)
        texts << QStringLiteral("https://example.org/%1").arg(i) + QString(i % 7, QChar(0x00E9));
    texts << QString() << QString(40, QLatin1Char('a')) << QString(300, QLatin1Char('b')) << QStringLiteral("\U0001F600 x");
    return texts;
}

TEST(TextBlocks, CopiesAreEqualNullEndedAndOutliveTheirMaker) {
    const QStringList texts = sampleTexts();
    std::vector<QString> copies;
    {
        // Buffers start uninitialised: leave letters in the memory the first one likely reuses.
        QString(64, QLatin1Char('x')).squeeze();
        TextBlocks blocks;
        for (const QString &t : texts)
            copies.push_back(blocks.copy(t));
    }
    ASSERT_EQ(copies.size(), size_t(texts.size()));
    for (size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(copies[i], texts[int(i)]);
        EXPECT_EQ(copies[i].size(), texts[int(i)].size());
        // Callers hand utf16() to functions that read up to the null character.
        EXPECT_EQ(copies[i].utf16()[copies[i].size()], 0u) << i;
    }
}

TEST(TextBlocks, CopiesLatin1TextsAsQStringWould) {
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i)
        texts.push_back("https://example.org/" + std::to_string(i) + std::string(std::size_t(i % 5), '\xE9'));
    texts.push_back(std::string());
    texts.push_back(std::string(300, 'b'));
    std::vector<QString> copies;
    {
        TextBlocks blocks;
        for (const std::string &t : texts)
            copies.push_back(blocks.copy(QLatin1StringView(t.data(), qsizetype(t.size()))));
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(copies[i], QString::fromLatin1(texts[i].data(), qsizetype(texts[i].size()))) << i;
        EXPECT_EQ(copies[i].utf16()[copies[i].size()], 0u) << i;
    }
}

// Each buffer counts one share per copy made of it and one of its own while the maker holds
// it: once the maker and every other copy are gone, the last copy holds its buffer alone.
TEST(TextBlocks, TheLastCopyOfABufferHoldsItAlone) {
    for (int made : {1, 2, 5, 31, 32, 33, 200}) {
        QString kept;
        {
            std::vector<QString> others;
            TextBlocks blocks;
            for (int i = 0; i < made; ++i)
                others.push_back(blocks.copy(u"ab"));
            kept = others.back();
            EXPECT_FALSE(kept.isDetached()) << made;
        }
        EXPECT_TRUE(kept.isDetached()) << made;
        EXPECT_EQ(kept, QStringLiteral("ab"));
    }
}

TEST(TextBlocks, ChangingACopyLeavesTheOthersAlone) {
    TextBlocks blocks;
    QString a = blocks.copy(u"first"), b = blocks.copy(u"second"), c = blocks.copy(u"third");
    a += QStringLiteral("-and-more-than-fits-between");
    b[0] = QLatin1Char('S');
    EXPECT_EQ(a, QStringLiteral("first-and-more-than-fits-between"));
    EXPECT_EQ(b, QStringLiteral("Second"));
    EXPECT_EQ(c, QStringLiteral("third"));
    // The last holder of a buffer may grow in place.
    QString last;
    {
        TextBlocks only;
        last = only.copy(u"alone");
        QString other = only.copy(u"gone");
    }
    last += QStringLiteral("-grown");
    last.prepend(QLatin1Char('>'));
    EXPECT_EQ(last, QStringLiteral(">alone-grown"));
}

// Counts its instances, to see when a block lets them go.
class CountedAttribution final : public Attribution {
public:
    explicit CountedAttribution(int value) : m_value(value) { ++alive; }
    ~CountedAttribution() override { --alive; }
    QString id() const override { return QStringLiteral("counted"); }
    bool equals(const Attribution &other) const override {
        auto *o = attributionAs<CountedAttribution>(other);
        return o && o->m_value == m_value;
    }
    size_t hash() const override { return size_t(m_value); }
    QString toString() const override { return QString::number(m_value); }
    int value() const { return m_value; }
    static inline int alive = 0;

private:
    int m_value;
};

TEST(AttributionBlocks, AttributionsLiveUntilTheLastOfTheirBlockGoes) {
    for (const size_t expected : {size_t(0), size_t(3), size_t(1000)}) {
        std::vector<folivane::AttributionRef<CountedAttribution>> made;
        {
            AttributionBlocks<CountedAttribution> blocks(expected);
            for (int i = 0; i < 600; ++i)
                made.push_back(blocks.make(i));
        }
        EXPECT_EQ(CountedAttribution::alive, 600);
        for (int i = 0; i < 600; ++i) {
            EXPECT_EQ(made[size_t(i)]->value(), i);
            if (i > 0) {
                EXPECT_FALSE(made[size_t(i)]->sameAs(*made[size_t(i - 1)]));
            }
        }
        // One kept attribution keeps its block; the others' blocks are gone.
        folivane::AttributionRef<CountedAttribution> kept = made[599];
        made.clear();
        EXPECT_GE(CountedAttribution::alive, 1);
        EXPECT_LE(CountedAttribution::alive, 256);
        EXPECT_EQ(kept->value(), 599);
        kept.reset();
        EXPECT_EQ(CountedAttribution::alive, 0);
    }
}

// Copies, moves, assignments and casts share in one count; the last pointer frees it.
TEST(AttributionRef, TheLastPointerFreesItsAttribution) {
    {
        AttributionRef<CountedAttribution> a = makeAttribution<CountedAttribution>(7);
        EXPECT_EQ(CountedAttribution::alive, 1);
        AttributionPtr base = a; // a copy as its base class
        AttributionRef<CountedAttribution> back = attributionCast<CountedAttribution>(base);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->value(), 7);
        EXPECT_FALSE(attributionCast<NamedAttribution>(base));
        AttributionPtr moved = std::move(base);
        EXPECT_FALSE(base);
        EXPECT_TRUE(moved == a);
        a.reset();
        back = nullptr;
        EXPECT_EQ(CountedAttribution::alive, 1);
        AttributionPtr other = makeAttribution<CountedAttribution>(8);
        EXPECT_EQ(CountedAttribution::alive, 2);
        other = moved; // the one it held goes
        EXPECT_EQ(CountedAttribution::alive, 1);
        moved = other;
        EXPECT_EQ(CountedAttribution::alive, 1);
    }
    EXPECT_EQ(CountedAttribution::alive, 0);
}

// A lifelong attribution outlives every pointer to it, its own first one included.
TEST(AttributionRef, LifelongAttributionsOutliveEveryPointer) {
    const CountedAttribution *raw = nullptr;
    {
        AttributionPtr owner = makeAttribution<CountedAttribution>(3);
        AttributionPtr lifelong = lifelongAttribution(owner);
        raw = attributionAs<CountedAttribution>(*lifelong);
        std::vector<AttributionPtr> copies(1000, lifelong);
    }
    EXPECT_EQ(CountedAttribution::alive, 1);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->value(), 3);
    delete raw; // what the program never does: here the count of instances goes back to 0
    EXPECT_EQ(CountedAttribution::alive, 0);
}

// Counts its instances from any thread.
class SharedAcrossThreads final : public Attribution {
public:
    SharedAcrossThreads() { alive.fetch_add(1); }
    ~SharedAcrossThreads() override { alive.fetch_sub(1); }
    QString id() const override { return QStringLiteral("shared"); }
    bool equals(const Attribution &other) const override { return &other == this; }
    size_t hash() const override { return 1; }
    QString toString() const override { return QStringLiteral("shared"); }
    static inline std::atomic<int> alive{0};
};

// Threads copying and dropping pointers to the same attributions, alone and in blocks, leave
// each freed exactly once, when the last pointer goes.
TEST(AttributionRef, PointersSharedAcrossThreadsFreeTheirAttributionsOnce) {
    std::vector<AttributionPtr> shared;
    {
        AttributionBlocks<SharedAcrossThreads> blocks;
        for (int i = 0; i < 8; ++i) {
            shared.push_back(makeAttribution<SharedAcrossThreads>());
            shared.push_back(blocks.make<Attribution>());
        }
    }
    EXPECT_EQ(SharedAcrossThreads::alive.load(), 16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([list = shared] {
            for (int round = 0; round < 20000; ++round) {
                std::vector<AttributionPtr> copies(list.begin(), list.end());
                AttributionPtr moved = std::move(copies[std::size_t(round) % copies.size()]);
            }
        });
    shared.clear(); // the threads' copies of the list hold them now
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(SharedAcrossThreads::alive.load(), 0);
}

} // namespace
