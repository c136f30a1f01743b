/*
 * Typesets real formulas and checks the pictures, the errors, the limits and the cache that come
 * back. A request goes out as a future; the helpers keep the event loop turning until it finishes,
 * then hand the result to the test. Tests that only care about the outcome share one typesetter,
 * while those that count script runs or need a tiny time limit build their own, so that earlier
 * requests cannot disturb them. The source limits are checked through a static call that needs no
 * typesetter at all.
 */
#include "core/diagnostics/diagnostic_log.h"
#include "core/math/math_edit_logic.h"
#include "core/math/math_typesetter.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <optional>

using namespace zd;

namespace {

// Polls instead of blocking on the future, because blocking would also hold up work queued to this
// thread. A future that is already finished skips the loop, so its result is returned without
// handling a single event. An empty optional means the time ran out.
std::optional<MathTypesetResult> awaitTypeset(QFuture<MathTypesetResult> future, int timeoutMs = 30'000) {
    QElapsedTimer clock;
    clock.start();
    while (!future.isFinished()) {
        if (clock.elapsed() > timeoutMs) {
            return std::nullopt;
        }
        QCoreApplication::processEvents();
        // The short sleep keeps the poll from using a whole core while the typesetter works.
        QThread::msleep(2);
    }
    return future.result();
}

// A time-out is recorded with ADD_FAILURE because the fatal assertions need a function returning
// void. The test therefore carries on with a default result, and its own assertions decide what
// happens next.
MathTypesetResult typesetOrFail(MathTypesetter &typesetter, const MathTypesetRequest &request,
                                  int timeoutMs = 30'000) {
    std::optional<MathTypesetResult> result = awaitTypeset(typesetter.typeset(request), timeoutMs);
    if (!result) {
        // The source is cut to 40 characters, since one test passes a formula of a million.
        ADD_FAILURE() << "typesetting " << request.latex.left(40).toStdString() << " did not finish in time";
        return {};
    }
    return *result;
}

// Pixels in ofColour are also counted in inked, so the two can be compared as a share.
struct InkCount {
    int inked = 0;
    int ofColour = 0;
};

// Counts the nearly opaque pixels and, among them, those close to the given colour. Soft glyph
// edges with an alpha of 200 or less are left out.
InkCount countInk(const QImage &image, QColor colour) {
    InkCount count;
    // This format is not premultiplied, so the channels of a partly transparent pixel still hold
    // its own colour and can be compared directly.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = QColor::fromRgba(argb.pixel(x, y));
            if (pixel.alpha() > 200) {
                ++count.inked;
                // Each channel may be off by up to 7, which absorbs rounding in the drawing.
                if (std::abs(pixel.red() - colour.red()) < 8 && std::abs(pixel.green() - colour.green()) < 8 &&
                    std::abs(pixel.blue() - colour.blue()) < 8) {
                    ++count.ofColour;
                }
            }
        }
    }
    return count;
}

// Results cached by one test are still there for the next, so nothing here may depend on this
// instance's run count.
MathTypesetter &sharedTypesetter() { return MathTypesetter::shared(); }

TEST(MathTypesetter, DrawsFormulasInTheRequestedColourSizeAndStyle) {
    const QColor red(200, 20, 30);
    // The last two values are the font size, 20, and the device pixel ratio, 2.
    MathTypesetRequest request{QStringLiteral("\\frac{a}{b} + \\sqrt{x^2}"), true, red, 20, 2};
    const MathTypesetResult drawn = typesetOrFail(sharedTypesetter(), request);
    ASSERT_TRUE(drawn.ok()) << drawn.error->text().toStdString();
    ASSERT_FALSE(drawn.image.isNull());
    EXPECT_DOUBLE_EQ(drawn.image.devicePixelRatio(), 2.0);
    // The size is in logical units and the image in device pixels, hence the factor of two; the
    // tolerance of one covers rounding to whole pixels.
    EXPECT_NEAR(drawn.image.width(), drawn.size.width() * 2, 1.0);
    EXPECT_GT(drawn.ascent, 0);
    // The baseline has to lie inside the picture, with room below it for the denominator.
    EXPECT_LT(drawn.ascent, drawn.size.height());
    const InkCount ink = countInk(drawn.image, red);
    EXPECT_GT(ink.inked, 100);
    // Integer arithmetic: with 101 inked pixels the bound is 90, so at least 91 must have the
    // requested colour.
    EXPECT_GT(ink.ofColour, ink.inked * 9 / 10);

    // Twice the size, twice the picture; display style stands taller than text style.
    request.fontSize = 40;
    const MathTypesetResult large = typesetOrFail(sharedTypesetter(), request);
    ASSERT_TRUE(large.ok());
    EXPECT_NEAR(large.size.width(), drawn.size.width() * 2, 2.0);
    const QString sum = QStringLiteral("\\sum_{i=0}^{n} i");
    const MathTypesetResult display = typesetOrFail(sharedTypesetter(), {sum, true, Qt::black, 16, 1});
    const MathTypesetResult text = typesetOrFail(sharedTypesetter(), {sum, false, Qt::black, 16, 1});
    ASSERT_TRUE(display.ok() && text.ok());
    // Display style puts the limits above and below the sum sign, and text style puts them beside
    // it. The display picture is therefore both taller and narrower.
    EXPECT_GT(display.size.height(), text.size.height() * 1.2);
    EXPECT_LT(display.size.width(), text.size.width());
}

struct ParseErrorCase {
    QString latex;
    QString messagePart; // lower case
    int offset;
};

// The offset counts characters up to the point just past what the parser had read. For \frc{a}{b}
// that is 4, after the unknown command. In the second case \foo starts at 12 and ends before 16.
// An argument or bracket missing at the end gives the length of the source, such as 6 for {x + 1.
TEST(MathTypesetter, ParseErrorsCarryTheMessageAndTheOffsetWhereTheParserStopped) {
    const ParseErrorCase cases[] = {
        {QStringLiteral("\\frc{a}{b}"), QStringLiteral("undefined control sequence"), 4},
        {QStringLiteral("x^{\\frac{1}{\\foo}} + y"), QStringLiteral("undefined control sequence"), 16},
        {QStringLiteral("a + \\frac{1}"), QStringLiteral("missing argument"), 12},
        {QStringLiteral("\\left( x + y"), QStringLiteral("\\right"), 12},
        {QStringLiteral("{x + 1"), QStringLiteral("missing close brace"), 6},
        {QStringLiteral("\\begin{matrix} a \\end{pmatrix} + 1"), QStringLiteral("\\end"), 30},
    };
    for (const ParseErrorCase &c : cases) {
        SCOPED_TRACE(c.latex.toStdString());
        const MathTypesetResult result = typesetOrFail(sharedTypesetter(), {c.latex, true, Qt::black, 16, 1});
        ASSERT_FALSE(result.ok());
        // The flag separates a fault in the formula from failures such as a time-out.
        EXPECT_TRUE(result.error->isParseError);
        EXPECT_TRUE(result.error->message.toLower().contains(c.messagePart)) << result.error->message.toStdString();
        EXPECT_EQ(result.error->offset, c.offset);
        EXPECT_TRUE(result.error->text().startsWith(QStringLiteral("LaTeX: ")));
        EXPECT_TRUE(result.image.isNull());
    }
}

// Feeds the typesetter's real messages to humanizeMathError, which sees only their wording. If the
// script's messages change, this is where the mapping stops fitting.
TEST(MathTypesetter, ItsErrorsHumanizeOntoTheFiveRows) {
    const QString misspelled = QStringLiteral("A command is misspelled or unsupported");
    const QString brace = QStringLiteral("A brace argument is missing here");
    const QString unclosed = QStringLiteral("A bracket or environment is not closed");
    // The row for errors that fit no narrower description, here a closing brace without an opener
    // and an ampersand outside an alignment.
    const QString other = QStringLiteral("Something is wrong at this position");
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("\\frc{a}"), misspelled},
        {QStringLiteral("\\begin{foo}x\\end{foo}"), misspelled},
        {QStringLiteral("\\frac{1}"), brace},
        {QStringLiteral("\\sqrt"), brace},
        {QStringLiteral("x^"), brace},
        {QStringLiteral("x^^2"), brace},
        {QStringLiteral("\\left"), brace},
        {QStringLiteral("\\left( x"), unclosed},
        {QStringLiteral("x \\right)"), unclosed},
        {QStringLiteral("{x"), unclosed},
        {QStringLiteral("\\begin{matrix} a"), unclosed},
        {QStringLiteral("\\begin{matrix} a \\end{pmatrix}"), unclosed},
        {QStringLiteral("x}"), other},
        {QStringLiteral("a & b"), other},
    };
    for (const auto &[latex, expected] : cases) {
        SCOPED_TRACE(latex.toStdString());
        const MathTypesetResult result = typesetOrFail(sharedTypesetter(), {latex, false, Qt::black, 16, 1});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(humanizeMathError(result.error->message), expected) << result.error->message.toStdString();
    }
}

TEST(MathTypesetter, HostileSourcesGiveErrorsNotHangsOrCrashes) {
    const QString nested = QString(100'000, QLatin1Char('{')) + QStringLiteral("x") + QString(100'000, QLatin1Char('}'));
    const QString longSource = QStringLiteral("x+").repeated(500'000); // 1 MB
    // Deep but short enough to pass the length limit.
    const QString nestedGroups = QString(5'000, QLatin1Char('{')) + QStringLiteral("x") + QString(5'000, QLatin1Char('}'));
    const QString nestedLefts = QStringLiteral("\\left(").repeated(1'000) + QStringLiteral("x") +
                                QStringLiteral("\\right)").repeated(1'000);
    const QString nestedFractions = QStringLiteral("\\frac{1}{").repeated(1'000) + QStringLiteral("x") +
                                    QStringLiteral("}").repeated(1'000);
    // Each expansion yields an x and the same macro again, so expansion has no natural end. The
    // next macro doubles itself at each step, and the third opens another group each time,
    // although its source is only two braces deep.
    const QString selfExpanding = QStringLiteral("\\def\\a{x\\a}\\a");
    const QString growing = QStringLiteral("\\def\\a{\\a\\a}\\a");
    const QString bracesByMacro = QStringLiteral("\\def\\a{{\\a}}\\a");
    for (const QString &latex : {nested, longSource, nestedGroups, nestedLefts, nestedFractions, selfExpanding, growing, bracesByMacro}) {
        SCOPED_TRACE(latex.left(30).toStdString());
        // Well inside the typesetter's own time limit: these are turned away before typesetting.
        const MathTypesetResult result = typesetOrFail(sharedTypesetter(), {latex, true, Qt::black, 16, 1}, 4'000);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error->text().startsWith(QStringLiteral("LaTeX: ")));
        // An error need not have a position. When it has one, the end of the source is allowed
        // too, because a parser can stop there.
        if (result.error->offset) {
            EXPECT_GE(*result.error->offset, 0);
            EXPECT_LE(*result.error->offset, latex.size());
        }
    }
    // Nesting just inside the limit still typesets.
    const QString deepButAllowed = QStringLiteral("\\frac{1}{").repeated(45) + QStringLiteral("x") +
                                   QStringLiteral("}").repeated(45);
    // Each repeated fraction leaves one brace open, so 45 are open around the x.
    EXPECT_TRUE(typesetOrFail(sharedTypesetter(), {deepButAllowed, true, Qt::black, 16, 1}).ok());
    // The typesetter still works afterwards.
    EXPECT_TRUE(typesetOrFail(sharedTypesetter(), {QStringLiteral("e^{i\\pi}"), true, Qt::black, 16, 1}).ok());
}

// Brackets opened by \left, environments and plain braces share one nesting count. With a limit of
// 3, the fourth brace in {{{{x}}}} is at index 3. In the mixed case \left and \begin make two, the
// brace at 15 the third and the one at 16 the fourth. Escaped braces do not count, nor does
// \leftarrow, which merely begins like \left. For length, the offset is the first character beyond
// the limit: 50 of 51.
TEST(MathTypesetter, NestingAndLengthLimitsPointAtWhereTheyWerePassed) {
    MathTypesetter::Limits limits;
    limits.maxNesting = 3;
    limits.maxSourceLength = 50;
    struct LimitCase {
        QString latex;
        std::optional<int> offset;
    };
    const LimitCase cases[] = {
        {QStringLiteral("{{{x}}}"), std::nullopt},
        {QStringLiteral("{{{{x}}}}"), 3},
        {QStringLiteral("\\{\\{\\{\\{x"), std::nullopt},
        {QStringLiteral("\\left(\\begin{a}{{x"), 16},
        {QStringLiteral("\\leftarrow{{{x}}}"), std::nullopt},
        {QString(51, QLatin1Char('x')), 50},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.latex.toStdString());
        const std::optional<MathTypesetError> error = MathTypesetter::checkSourceLimits(c.latex, limits);
        ASSERT_EQ(error.has_value(), c.offset.has_value());
        if (error) {
            EXPECT_EQ(error->offset, c.offset);
            EXPECT_TRUE(error->isParseError);
        }
    }
}

// Uses its own typesetter so that the run count starts fresh and the first lookup is sure to miss.
TEST(MathTypesetter, CachesBySourceStyleColourAndSize) {
    MathTypesetter typesetter;
    const MathTypesetRequest base{QStringLiteral("a^2+b^2=c^2"), true, Qt::black, 16, 1};
    EXPECT_FALSE(typesetter.cached(base).has_value());
    ASSERT_TRUE(typesetOrFail(typesetter, base).ok());
    EXPECT_EQ(typesetter.scriptRuns(), 1);
    ASSERT_TRUE(typesetter.cached(base).has_value());
    // A hit comes back as a finished future, with no event loop turn and no further script run.
    const QFuture<MathTypesetResult> again = typesetter.typeset(base);
    EXPECT_TRUE(again.isFinished());
    EXPECT_EQ(typesetter.scriptRuns(), 1);

    // Each variant differs from the base in a single field. If the cache key left that field out,
    // the lookup below would wrongly find an earlier picture.
    MathTypesetRequest other = base;
    other.color = Qt::blue;
    MathTypesetRequest smaller = base;
    smaller.fontSize = 12;
    MathTypesetRequest inlineStyle = base;
    inlineStyle.display = false;
    MathTypesetRequest edited = base;
    edited.latex += QStringLiteral("+d");
    int expectedRuns = 1;
    for (const MathTypesetRequest &request : {other, smaller, inlineStyle, edited}) {
        EXPECT_FALSE(typesetter.cached(request).has_value());
        ASSERT_TRUE(typesetOrFail(typesetter, request).ok());
        EXPECT_EQ(typesetter.scriptRuns(), ++expectedRuns);
    }
    // Three more requests came after this one, so the lookup also shows that they did not push it
    // out.
    const MathTypesetResult blue = *typesetter.cached(other);
    EXPECT_GT(countInk(blue.image, Qt::blue).ofColour, 20);
    // A cached black picture handed out for the blue request would show up here.
    EXPECT_EQ(countInk(blue.image, Qt::black).ofColour, 0);
}

TEST(MathTypesetter, RunningPastTheTimeLimitGivesAnErrorThatIsNotCached) {
    MathTypesetter::Limits limits;
    limits.timeoutMs = 1; // loading the script alone takes longer
    MathTypesetter typesetter(limits);
    const MathTypesetResult result = typesetOrFail(typesetter, {QStringLiteral("x"), true, Qt::black, 16, 1});
    ASSERT_FALSE(result.ok());
    // The formula itself is fine, so the error must not be presented as a mistake in it.
    EXPECT_FALSE(result.error->isParseError);
    EXPECT_TRUE(result.error->text().startsWith(QStringLiteral("LaTeX: typesetting took longer than 1 ms")))
        << result.error->text().toStdString();
    // The time-out reaches the diagnostics log, on the thread that owns the log.
    EXPECT_TRUE(zd::test::waitUntil(
        [] {
            const QStringList entries = DiagnosticLog::instance().entries();
            // The log is polled because the entry may arrive after the result does. The empty
            // check has to come first, as last() needs at least one entry.
            return !entries.isEmpty() && entries.last().contains(QStringLiteral("Math typesetter: typesetting took longer than 1 ms"));
        }));
    // A time-out is not cached: the next request tries again.
    EXPECT_FALSE(typesetter.cached({QStringLiteral("x"), true, Qt::black, 16, 1}).has_value());
}

} // namespace
