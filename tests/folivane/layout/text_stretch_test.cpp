// A long text is shaped in stretches ending at line ends, and after an edit only the stretches
// around it are shaped again. These cases check that both give the lines, caret places and
// pixels of the text laid out in one layout, and that an edit keeps the untouched stretches.
#include "folivane/layout/text_component.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace folivane;

namespace text_stretch {

TextStyle styled(const AttributionSet &attributions) {
    TextStyle s;
    s.fontSize = 16;
    s.height = 1.5;
    if (attributions.contains(Attributions::bold())) s.fontWeight = 700;
    if (attributions.contains(Attributions::italics())) s.italic = true;
    for (const auto &a : attributions)
        if (a->id() == QLatin1String("link")) {
            s.color = QColor(0, 0, 200);
            s.decoration = 1;
        }
    return s;
}

AttributionPtr link(int i) { return makeAttribution<LinkAttribution>(QStringLiteral("https://e.com/%1").arg(i)); }

// Words with a link on every fifth, bold on every seventh and curly quotes now and then.
AttributedText styledWords(int words) {
    QString text;
    std::vector<AttributionSpan> spans;
    for (int i = 0; i < words; ++i) {
        if (i) text += (i % 53 == 0) ? QStringLiteral("\n") : QStringLiteral(" ");
        const int start = int(text.size());
        text += (i % 11 == 0) ? QString(QChar(0x201C)) + QStringLiteral("quoted%1").arg(i) + QChar(0x201D)
                              : QStringLiteral("word%1").arg(i);
        const int end = int(text.size()) - 1;
        if (i % 5 == 0) spans.push_back({link(i), start, end});
        if (i % 7 == 0) spans.push_back({Attributions::bold(), start, end});
    }
    return AttributedText(text, spans);
}

AttributedText cjk(int characters) {
    QString s = QStringLiteral("长篇笔记中的一段普通文字和句子，").repeated(characters / 16 + 1);
    s.truncate(characters);
    return AttributedText(s);
}

std::unique_ptr<TextComponent> laidOut(const AttributedText &text, double width, int stretchLength,
                                       std::shared_ptr<const LaidOutText> previous = nullptr) {
    TextComponentParams p;
    p.text = text;
    p.textStyleBuilder = styled;
    p.stretchLength = stretchLength;
    p.previousLayout = std::move(previous);
    auto c = std::make_unique<TextComponent>("t", std::move(p));
    c->layout(width);
    return c;
}

// Every line's start and top, and the caret place of a spread of offsets.
QStringList describe(const TextComponent &c) {
    QStringList out{QStringLiteral("size %1x%2").arg(c.size().width()).arg(c.size().height())};
    for (int i = 0; i < c.lineCount(); ++i) {
        const QRectF caret = c.getRectForPosition(TextNodePosition(c.lineTextStart(i)));
        out << QStringLiteral("line %1 at %2, top %3").arg(i).arg(c.lineTextStart(i)).arg(caret.top());
    }
    const int length = int(c.getAllText().size());
    for (int o = 0; o <= length; o += std::max(1, length / 97)) {
        const QRectF r = c.getRectForPosition(TextNodePosition(o));
        out << QStringLiteral("caret %1: %2,%3").arg(o).arg(r.left(), 0, 'f', 3).arg(r.top());
    }
    return out;
}

// The first line where two descriptions differ, or nothing.
std::string firstDifference(const QStringList &a, const QStringList &b) {
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return (a[i] + QStringLiteral(" | ") + b[i]).toStdString();
    return a.size() == b.size() ? std::string() : "lengths " + std::to_string(a.size()) + " " + std::to_string(b.size());
}

QImage painted(const TextComponent &c) {
    QImage image(c.size().toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    c.paint(painter, QPointF(1, 1));
    return image;
}

constexpr int kWhole = 1 << 30;

// Uniform linked words, seven to a line: a key that pushes one word down makes every later
// line break a word earlier, so no old line lines up again. The old stretches keep their
// shaping and only break their lines again, which must give what a fresh layout gives.
AttributedText uniformLinks(int words) {
    QString text;
    std::vector<AttributionSpan> spans;
    for (int i = 0; i < words; ++i) {
        if (i) text += QLatin1Char(' ');
        const int start = int(text.size());
        text += QStringLiteral("word%1").arg(1000 + i);
        spans.push_back({link(i), start, int(text.size()) - 1});
    }
    return AttributedText(text, spans);
}

// The width that just holds seven of those words.
double sevenWordWidth() {
    return laidOut(uniformLinks(7), std::numeric_limits<double>::infinity(), kWhole)->size().width() + 0.5;
}


struct Shape {
    const char *name;
    AttributedText text;
    double width;
};

class TextStretches : public ::testing::TestWithParam<Shape> {};

TEST_P(TextStretches, LayOutAsOneLayoutDoes) {
    const Shape &shape = GetParam();
    const auto whole = laidOut(shape.text, shape.width, kWhole);
    const auto stretched = laidOut(shape.text, shape.width, 300);
    ASSERT_GT(stretched->laidOutText()->stretches.size(), 3u);
    EXPECT_EQ(describe(*stretched), describe(*whole));
    EXPECT_TRUE(painted(*stretched) == painted(*whole));
}

INSTANTIATE_TEST_SUITE_P(Shapes, TextStretches,
                         ::testing::Values(Shape{"styledWords", styledWords(900), 380},
                                           Shape{"styledWordsWide", styledWords(900), 713},
                                           Shape{"cjk", cjk(3000), 301},
                                           Shape{"uniformLinks", uniformLinks(440), 420},
                                           Shape{"uniformLinksWide", uniformLinks(440), 1000},
                                           Shape{"uniformLinksLong", uniformLinks(800), 420},
                                           Shape{"oneLongWord", AttributedText(QString(5000, QLatin1Char('m'))), 250}),
                         [](const auto &info) { return std::string(info.param.name); });

// On a wide page a stretch of the set length would hold a line or two: stretches grow to a
// dozen lines' text, keeping all but the lines their cut may change.
TEST(TextStretches, HoldManyLinesOnAWidePage) {
    const auto wide = laidOut(uniformLinks(2000), 1000, 300);
    const auto lines = wide->laidOutText();
    ASSERT_GT(lines->stretches.size(), 3u);
    for (size_t s = 1; s + 1 < lines->stretches.size(); ++s) EXPECT_GE(lines->stretches[s].lineCount, 8) << "stretch " << s;
    EXPECT_EQ(firstDifference(describe(*wide), describe(*laidOut(uniformLinks(2000), 1000, kWhole))), "");
}

struct Edit {
    const char *name;
    std::function<AttributedText(const AttributedText &)> apply;
    // The edit touches one place (else the stretches between its places are shaped again).
    bool onePlace = true;
};

class TextStretchEdits : public ::testing::TestWithParam<Edit> {};

TEST_P(TextStretchEdits, KeepTheStretchesTheEditLeaves) {
    const AttributedText before = styledWords(1500);
    const AttributedText after = GetParam().apply(before);
    const auto old = laidOut(before, 420, 400);
    const auto oldLines = old->laidOutText();
    const auto edited = laidOut(after, 420, 400, oldLines);
    const auto fresh = laidOut(after, 420, kWhole);
    EXPECT_EQ(describe(*edited), describe(*fresh));
    EXPECT_TRUE(painted(*edited) == painted(*fresh));

    // The edit lies inside the paragraph: stretches before it and after it are the old ones.
    const auto now = edited->laidOutText();
    std::set<const QTextLayout *> kept;
    for (const auto &s : oldLines->stretches) kept.insert(s.layout.get());
    const auto reused = std::count_if(now->stretches.begin(), now->stretches.end(),
                                      [&](const TextStretch &s) { return kept.count(s.layout.get()) > 0; });
    if (GetParam().onePlace) EXPECT_GE(size_t(reused) + 3, now->stretches.size());
    EXPECT_GT(reused, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, TextStretchEdits,
    ::testing::Values(
        Edit{"typeInTheMiddle", [](const AttributedText &t) { return t.insertString(t.length() / 2, QStringLiteral("x")); }},
        Edit{"typeManyInTheMiddle",
             [](const AttributedText &t) { return t.insertString(t.length() / 2, QStringLiteral("xxxxxxxxxxxxxxxxxxxxxxxx")); }},
        Edit{"deleteAtALineStart",
             [](const AttributedText &t) {
                 // Taking out the start of a line lets its first word move up.
                 const auto probe = laidOut(t, 420, 400);
                 const int start = probe->lineTextStart(probe->lineCount() / 2);
                 return t.removeRegion(start, start + 4);
             }},
        Edit{"deleteAtAStretchStart",
             [](const AttributedText &t) {
                 // The first line of a stretch shortened to one letter, which moves up into the
                 // stretch before: the first stretch where it does.
                 const auto probe = laidOut(t, 420, 400);
                 const auto lines = probe->laidOutText();
                 for (size_t k = lines->stretches.size() / 2; k < lines->stretches.size(); ++k) {
                     const int start = lines->stretches[k].start;
                     int lineEnd = start;
                     while (lineEnd < t.length() && t.text().at(lineEnd) != QLatin1Char(' ')) ++lineEnd;
                     const AttributedText edited = t.removeRegion(start, lineEnd).insertString(start, QStringLiteral("a"));
                     if (laidOut(edited, 420, kWhole)->getRectForPosition(TextNodePosition(start)).left() > 0) return edited;
                 }
                 ADD_FAILURE() << "no stretch whose first word can move up";
                 return t;
             }},
        Edit{"typeAHardBreak", [](const AttributedText &t) { return t.insertString(t.length() / 3, QStringLiteral("\n")); }},
        Edit{"typeNearTheStart", [](const AttributedText &t) { return t.insertString(3, QStringLiteral("x")); }},
        Edit{"typeNearTheEnd", [](const AttributedText &t) { return t.insertString(t.length() - 2, QStringLiteral("x")); }},
        Edit{"boldFarFromTheText",
             [](const AttributedText &t) {
                 AttributedText out = t.insertString(t.length() / 2, QStringLiteral("x"));
                 out.addAttribution(Attributions::bold(), SpanRange{t.length() / 4, t.length() / 4 + 300});
                 return out;
             },
             false}),
    [](const auto &info) { return std::string(info.param.name); });

// A key in the middle lays out again only the lines around it: the line before (a word may
// come up into it), its own and the one its overflow may reach.
TEST(TextStretchEdits, AKeyLaysOutOnlyTheLinesAroundIt) {
    const AttributedText before = styledWords(1500);
    const auto old = laidOut(before, 420, 400);
    const auto oldLines = old->laidOutText();
    for (const int at : {before.length() / 2, before.length() / 3 + 7, oldLines->stretches[5].start}) {
        const auto edited = laidOut(before.insertString(at, QStringLiteral("x")), 420, 400, oldLines);
        std::set<const QTextLayout *> kept;
        for (const auto &s : oldLines->stretches) kept.insert(s.layout.get());
        int fresh = 0;
        int freshStretches = 0;
        const auto editedLines = edited->laidOutText();
        for (const auto &s : editedLines->stretches)
            if (!kept.count(s.layout.get())) {
                fresh += s.lineCount;
                ++freshStretches;
            }
        // At a stretch's start the key may push words down through the lines of that stretch,
        // whose text holds the key and is shaped again: one stretch, not the paragraph.
        if (at != oldLines->stretches[5].start) EXPECT_LE(fresh, 3) << "key at " << at;
        EXPECT_LE(freshStretches, 1) << "key at " << at;
        EXPECT_GE(fresh, 1) << "key at " << at;
        EXPECT_EQ(describe(*edited), describe(*laidOut(before.insertString(at, QStringLiteral("x")), 420, kWhole)));
    }
}

struct CascadeKey {
    const char *name;
    // The text after the next key, typed at `at`.
    std::function<AttributedText(const AttributedText &, int at)> apply;
};

class CascadingKeys : public ::testing::TestWithParam<CascadeKey> {};

TEST_P(CascadingKeys, BreakTheOldStretchesAgainAsAFreshLayout) {
    const double width = sevenWordWidth();
    AttributedText text = uniformLinks(440);
    int at = text.text().indexOf(QLatin1Char(' '), text.length() / 2);
    auto component = laidOut(text, width, 400);
    for (int key = 0; key < 12; ++key) {
        const AttributedText next = GetParam().apply(text, at);
        at += next.length() - text.length();
        std::shared_ptr<const LaidOutText> previous = component->laidOutText();
        std::set<const QTextLayout *> before;
        for (const auto &s : previous->stretches) before.insert(s.layout.get());
        const size_t oldCount = previous->stretches.size();
        // As in the editor: the replaced component is gone when its successor lays out.
        component.reset();
        component = laidOut(next, width, 400, std::move(previous));
        text = next;
        const auto fresh = laidOut(text, width, kWhole);
        ASSERT_EQ(firstDifference(describe(*component), describe(*fresh)), "") << "key " << key;
        ASSERT_TRUE(painted(*component) == painted(*fresh)) << "key " << key;
        const auto now = component->laidOutText();
        const auto shaped = std::count_if(now->stretches.begin(), now->stretches.end(),
                                          [&](const TextStretch &s) { return before.count(s.layout.get()) == 0; });
        EXPECT_LE(shaped, 3) << "key " << key << " of " << oldCount << " stretches";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CascadingKeys,
    ::testing::Values(CascadeKey{"typeX", [](const AttributedText &t, int at) { return t.insertString(at, QStringLiteral("x")); }},
                      CascadeKey{"typeAWord",
                                 [](const AttributedText &t, int at) { return t.insertString(at, QStringLiteral(" abcdefgh")); }},
                      CascadeKey{"backspace", [](const AttributedText &t, int at) { return t.removeRegion(at - 1, at); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextStretchEdits, StyleChangeWithoutAnEditLaysOutAgain) {
    const AttributedText text = styledWords(1500);
    const auto old = laidOut(text, 420, 400);
    TextComponentParams p;
    p.text = text;
    // Everything set larger: the text is the same, the old stretches must not be kept.
    p.textStyleBuilder = [](const AttributionSet &a) {
        TextStyle s = styled(a);
        if (!a.isEmpty()) s.fontSize = 22;
        return s;
    };
    p.stretchLength = 400;
    p.previousLayout = old->laidOutText();
    TextComponent restyled("t", std::move(p));
    restyled.layout(420);
    const auto now = restyled.laidOutText();
    const auto before = old->laidOutText();
    for (const auto &s : now->stretches)
        for (const auto &o : before->stretches) EXPECT_NE(s.layout.get(), o.layout.get());
    // The larger runs take more lines.
    EXPECT_GT(restyled.size().height(), old->size().height());
}

TEST(TextStretchEdits, AnotherWidthLaysOutAgain) {
    const AttributedText text = styledWords(1500);
    const auto old = laidOut(text, 420, 400);
    const AttributedText after = text.insertString(text.length() / 2, QStringLiteral("x"));
    const auto edited = laidOut(after, 300, 400, old->laidOutText());
    EXPECT_EQ(describe(*edited), describe(*laidOut(after, 300, kWhole)));
}

} // namespace text_stretch
