// The annotation-mark filter: underlines, strike-throughs, tall bars and loops around
// words leave the writing; letters, open arcs and small loops stay.
#include "core/ink/ink_mark_filter.h"

#include "ink_writing_fixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zd;
using namespace zd::test;

namespace {

// Three lines of two four-letter words, all letters 20 high (so the reference height is 20
// as long as at most two strokes are taller). Ids 1 to 24.
QList<StrokeEntityPtr> writing() {
    QList<StrokeEntityPtr> out;
    quint64 id = 1;
    for (int line = 0; line < 3; ++line) {
        addWord(out, id, 0, 100 + 60 * line, 4);
        addWord(out, id, 80, 100 + 60 * line, 4);
    }
    return out;
}

// A single stroke tried on the page of writing. The dropped flag decides both which ids remain and
// whether the filter may hand back its input list unchanged.
struct MarkCase {
    const char *name;
    QList<QPointF> mark;
    bool dropped;
};

TEST(InkMarkFilter, DropsMarksAndKeepsWriting) {
    const double inf = std::numeric_limits<double>::infinity();
    // One infinite coordinate leaves the stroke without a box, so it can't be measured as a mark
    // and has to stay.
    QList<QPointF> withInfinity = letterPoints(200, 160);
    withInfinity[1].setY(inf);
    // With a reference height of 20, three heights are 60. A loop of half-width 30 is exactly 60
    // wide and stays, while 30.5 gives 61 and goes. The tall bracket spans y 60 to 131, which is
    // 71, and goes; the curved one spans exactly 60 and stays.
    const MarkCase cases[] = {
        {"underline", rulePoints({0, 104}, 132), true},
        {"strike-through", rulePoints({0, 150}, 132), true},
        {"short rule", rulePoints({0, 104}, 49), false},
        {"loop around a word", loopPoints({26, 90}, 40, 20), true},
        {"open arc of the same size", loopPoints({26, 90}, 40, 20, std::numbers::pi), false},
        {"loop exactly three heights wide", loopPoints({26, 90}, 30, 20), false},
        {"loop just wider than three heights", loopPoints({26, 90}, 30.5, 20), true},
        {"flat loop", loopPoints({26, 90}, 40, 11.5), false},
        {"tall bracket", {{-10, 60}, {-14, 95}, {-10, 131}}, true},
        {"curved bracket of three heights", {{-10, 70}, {-20, 100}, {-10, 130}}, false},
        {"point at infinity", withInfinity, false},
    };
    for (const MarkCase &c : cases) {
        QList<StrokeEntityPtr> strokes = writing();
        // Index 5 puts the mark among the letters of the second word, so the expected ids also
        // show that the strokes after it close up in order.
        strokes.insert(5, inkStrokeOf(c.mark, 99));
        const QList<StrokeEntityPtr> kept = dropInkAnnotationMarks(strokes);
        QList<quint64> expected = idsOf(strokes);
        if (c.dropped)
            expected.removeAt(5);
        EXPECT_EQ(idsOf(kept), expected) << c.name;
        // QList shares its buffer between copies, so equal data pointers mean the input came back
        // without a new list being built. That is required exactly when nothing is dropped.
        EXPECT_EQ(kept.constData() == strokes.constData(), !c.dropped) << c.name;
    }
}

TEST(InkMarkFilter, FewerThanTwelveMeasurableStrokesPassUntouched) {
    const StrokeEntityPtr hugeCircle = inkStrokeOf(loopPoints({200, 200}, 300, 300), 99);
    const StrokeEntityPtr empty = inkStrokeOf({}, 98);
    QList<StrokeEntityPtr> letters;
    quint64 id = 1;
    addWord(letters, id, 0, 100, 11);

    // Ten letters and the circle make eleven measurable strokes, one short of the minimum, so even
    // a loop this large stays.
    QList<StrokeEntityPtr> eleven = letters.mid(0, 10);
    eleven.append(hugeCircle);
    EXPECT_EQ(dropInkAnnotationMarks(eleven).constData(), eleven.constData());

    // The list now has twelve entries but still eleven boxes: an empty stroke doesn't count
    // towards the minimum.
    QList<StrokeEntityPtr> twelveWithEmpty = eleven;
    twelveWithEmpty.append(empty);
    EXPECT_EQ(dropInkAnnotationMarks(twelveWithEmpty).constData(), twelveWithEmpty.constData());

    // Eleven letters and the circle reach twelve. The circle goes, and the empty stroke 98 stays
    // because it has no box to judge.
    QList<StrokeEntityPtr> twelve = letters;
    twelve.append(hugeCircle);
    twelve.append(empty);
    const QList<StrokeEntityPtr> kept = dropInkAnnotationMarks(twelve);
    EXPECT_NE(kept.constData(), twelve.constData());
    QList<quint64> expected = idsOf(letters);
    expected.append(98);
    EXPECT_EQ(idsOf(kept), expected);
}

TEST(InkMarkFilter, SeveralMarksLeaveInInputOrder) {
    // Marks sit at the front, in the middle and at the end. The last rule is just 60 long and
    // still goes, whereas one of 49 stays in the cases above.
    QList<StrokeEntityPtr> strokes = writing();
    strokes.prepend(inkStrokeOf(rulePoints({0, 104}, 132), 97));
    strokes.insert(10, inkStrokeOf(loopPoints({106, 150}, 40, 20), 98));
    strokes.append(inkStrokeOf(rulePoints({80, 210}, 60), 99));
    const QList<StrokeEntityPtr> kept = dropInkAnnotationMarks(strokes);
    EXPECT_EQ(idsOf(kept), idsOf(writing()));
}

TEST(InkMarkFilter, PagesOfWritingAndTenTimesAsMuch) {
    for (int lines : {40, 400}) {
        QList<StrokeEntityPtr> strokes;
        quint64 id = 1;
        qsizetype letters = 0;
        for (int line = 0; line < lines; ++line) {
            addWord(strokes, id, 0, 100 + 60 * line, 5);
            addWord(strokes, id, 80, 100 + 60 * line, 5);
            letters += 10;
            // Rules get ids above 100000 and letters stay far below (at most 4100 ids are used),
            // so the id alone tells them apart in the check at the end.
            if (line % 4 == 0)
                strokes.append(inkStrokeOf(rulePoints({0, 104.0 + 60 * line}, 146), 100000 + id++));
        }
        const QList<StrokeEntityPtr> kept = dropInkAnnotationMarks(strokes);
        ASSERT_EQ(kept.size(), letters) << lines;
        for (const StrokeEntityPtr &s : kept)
            EXPECT_LT(idOf(s), 100000u);
    }
}

TEST(InkMarkFilter, NoReferenceHeightDropsNothing) {
    // Twelve flat strokes: every height is 0, so nothing can be measured against them.
    QList<StrokeEntityPtr> strokes;
    // Twelve strokes meet the minimum count, so it is the zero height, not a short list, that
    // stops the filter here.
    for (int i = 0; i < 12; ++i)
        strokes.append(inkStrokeOf({{i * 300.0, 0}, {i * 300.0 + 200, 0}}, quint64(i)));
    EXPECT_EQ(dropInkAnnotationMarks(strokes).constData(), strokes.constData());
}

} // namespace
