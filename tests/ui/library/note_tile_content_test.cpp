// What a library tile shows of a note: title, snippet, hits, chips, time, paper colours,
// leading glyph and row tint.
#include "models/note/note_entry.h"
#include "theme/theme.h"
#include "ui/library/hct.h"
#include "ui/library/note_tile_content.h"
#include "utils/date_display.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::NoteTiles;

namespace {

// Every entry has the same path and so the id n1, which the paper test uses as the key of its
// hints. The last argument marks a body that is masked and cannot serve as a snippet.
std::shared_ptr<NoteEntry> entry(const QString &title, const QString &body = {}, bool masked = false) {
    auto meta = std::make_shared<NoteMeta>(title);
    return std::make_shared<NoteEntry>(QStringLiteral("/v/notes/n1.md.enc"), meta, body, std::nullopt, masked);
}

ColorScheme lightScheme() {
    return Theme::getLightTheme(QColor::fromRgba(kThemeSeedPalette[0].color)).colorScheme;
}

} // namespace

TEST(NoteTileTitle, BlankTitlesShowUntitledInTheInterfaceLanguage) {
    struct Case {
        const char *locale;
        const char *expected;
    };
    const Case cases[] = {{"en_US", "(Untitled)"}, {"zh_CN", "(无标题)"}, {"de_DE", "(Ohne Titel)"}, {"fr_FR", "(Untitled)"}};
    // The locale is shared by the whole process, so it is saved here and put back after the loop
    // to keep later tests from seeing the last row's language.
    const QString before = displayLocale();
    for (const Case &c : cases) {
        setDisplayLocale(QString::fromLatin1(c.locale));
        // A title of spaces alone counts as blank. French has no text of its own and shows the
        // English one.
        EXPECT_EQ(titleText(NoteMeta(QStringLiteral("   "))), QString::fromUtf8(c.expected)) << c.locale;
    }
    setDisplayLocale(before);
    EXPECT_EQ(titleText(NoteMeta(QStringLiteral("  Plan  "))), QStringLiteral("Plan"));
}

TEST(NoteTileTitle, CompletedTaskIsFadedAndStruckThrough) {
    const ColorScheme s = lightScheme();
    NoteMeta task;
    task.kind = NoteKind::Task;
    task.taskStatus = QStringLiteral("completed");
    ASSERT_TRUE(isCompletedTask(task));
    const TitleStyle done = titleStyle(s, true, true);
    EXPECT_TRUE(done.strikeOut);
    // Alpha is stored in whole steps inside QColor, so it is compared with a tolerance.
    EXPECT_NEAR(done.color.alphaF(), 0.4, 0.01);
    EXPECT_EQ(done.weight, 500);
    const TitleStyle plain = titleStyle(s, false, false);
    EXPECT_FALSE(plain.strikeOut);
    EXPECT_NEAR(plain.color.alphaF(), 0.9, 0.01);
    EXPECT_EQ(plain.weight, 400);
    // The status is still "completed"; changing the kind alone ends the match, so both are needed.
    task.kind = NoteKind::Note;
    EXPECT_FALSE(isCompletedTask(task));
}

TEST(NoteTileSnippet, FirstHitTakesSixtyCharactersEachSide) {
    QString body(300, QLatin1Char('x'));
    body.replace(10, 3, QStringLiteral("abc"));
    const auto s = firstSnippet(body, QStringLiteral("abc"));
    ASSERT_TRUE(s);
    // The hit starts at 10, so there are fewer than sixty characters before it and the cut begins
    // at 0 without an ellipsis. It ends at 10 + 3 + 60 = 73, and the rest of the body is marked by
    // the ellipsis at the end.
    EXPECT_EQ(*s, body.left(73) + QStringLiteral("…"));
    QString later(300, QLatin1Char('y'));
    later.replace(200, 3, QStringLiteral("ABC"));
    // With the hit at 200 the cut runs from 140 to 263, which is 60 + 3 + 60 = 123 characters,
    // with an ellipsis on both sides. The body holds "ABC" and the search is "abc", so case does
    // not matter.
    EXPECT_EQ(*firstSnippet(later, QStringLiteral("abc")), QStringLiteral("…") + later.mid(140, 123) + QStringLiteral("…"));
    EXPECT_FALSE(firstSnippet(body, QStringLiteral("zzz")));
}

TEST(NoteTileSnippet, SearchFallsBackToTheDerivedSnippet) {
    auto n = entry(QStringLiteral("t"), QStringLiteral("nothing here"));
    // The body does not contain the word, so the snippet that came with the search result is used.
    // Without one there is no snippet at all; the search does not show the start of an unrelated
    // body instead.
    EXPECT_EQ(noteSnippet(*n, true, QStringLiteral("word"), QStringLiteral("…the word…"), std::nullopt),
              std::optional<QString>(QStringLiteral("…the word…")));
    EXPECT_FALSE(noteSnippet(*n, true, QStringLiteral("word"), std::nullopt, std::nullopt));
}

TEST(NoteTileSnippet, RestingSnippetStripsMarkdownInItsOrder) {
    struct Case {
        const char *body;
        const char *expected;
    };
    // The rules run one after another on the text, so an earlier one can take away what a later
    // one would need. Line breaks end up as single spaces.
    const Case cases[] = {
        {"# Title\n**bold** and _it_ ~~gone~~ `code`", "Title bold and it gone code"},
        {"- item\n1. first\n> quoted", "item first quoted"},
        {"see [site](http://x) now", "see site now"},
        // The link rule runs first, so an image keeps its "!".
        {"![alt](img.png)", "!alt"},
        // The bullet rule runs first, so a task line keeps the box's brackets.
        {"- [ ] todo", "[ ] todo"},
    };
    for (const Case &c : cases) {
        auto n = entry(QStringLiteral("t"), QString::fromUtf8(c.body));
        EXPECT_EQ(restingSnippet(*n, std::nullopt), std::optional<QString>(QString::fromUtf8(c.expected))) << c.body;
    }
    auto longBody = entry(QStringLiteral("t"), QString(200, QLatin1Char('w')));
    EXPECT_EQ(restingSnippet(*longBody, std::nullopt)->size(), 80);
    // A masked body is only a placeholder, so it gives no snippet. Text from the index may stand
    // in for it, and its white space is then reduced to single spaces.
    auto masked = entry(QStringLiteral("t"), QStringLiteral("(Encrypted)"), true);
    EXPECT_FALSE(restingSnippet(*masked, std::nullopt));
    auto np = entry(QStringLiteral("t"), QStringLiteral("secret"));
    // A password of the note's own is stricter than masking: even the indexed text is held back.
    np->meta().hasNp = true;
    EXPECT_FALSE(restingSnippet(*np, QStringLiteral("indexed")));
    EXPECT_EQ(restingSnippet(*masked, QStringLiteral("  from\n\nindex  ")), std::optional<QString>(QStringLiteral("from index")));
}

TEST(NoteTileHighlight, HitsAreMarkedLeftToRightWithoutOverlap) {
    struct Case {
        const char *text;
        const char *search;
        QList<HitRun> runs;
    };
    // Each run is a start and a length. In "aaa" the search goes on after the first hit, at 2,
    // where a single letter is left, so the overlapping hit at 1 is not marked. In "foo and  foo"
    // the two spaces belong to the search, so the run starts at 7 and is 5 long, and the first
    // word stays plain. A blank search marks nothing.
    const Case cases[] = {
        {"aaa", "aa", {{0, 2}}},
        {"Foo foo FOO", "foo", {{0, 3}, {4, 3}, {8, 3}}},
        // Spaces typed before the word mark only where they precede it.
        {"foo and  foo", "  foo", {{7, 5}}},
        {"anything", "   ", {}},
        {"anything", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(highlightRuns(QString::fromUtf8(c.text), QString::fromUtf8(c.search)), c.runs) << c.text << " / " << c.search;
}

TEST(NoteTileTags, ThreeChipsAndACountSkippingDateLabelsAndTheHiddenTag) {
    const QStringList four{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    // Four tags fill the three chips and leave one for the count.
    TagChips chips = tagChips(four, std::nullopt, true);
    EXPECT_EQ(chips.shown, QStringList({"a", "b", "c"}));
    EXPECT_EQ(chips.hiddenCount, 1);
    // The date label is dropped before the chips are counted, so three tags remain and nothing is
    // hidden. If it were dropped afterwards, the count would wrongly be 1.
    chips = tagChips({"a", "Today", "b", "c"}, std::nullopt, true);
    EXPECT_EQ(chips.shown, QStringList({"a", "b", "c"}));
    EXPECT_EQ(chips.hiddenCount, 0);
    // The hidden tag is taken out in the same way, and d moves up into the free place.
    chips = tagChips(four, QStringLiteral("b"), true);
    EXPECT_EQ(chips.shown, QStringList({"a", "c", "d"}));
    EXPECT_EQ(chips.hiddenCount, 0);
    // With chips switched off the count is 0 too, so no lone "+4" can appear.
    chips = tagChips(four, std::nullopt, false);
    EXPECT_TRUE(chips.shown.isEmpty());
    EXPECT_EQ(chips.hiddenCount, 0);
}

// The time texts kept across lists show exactly what formatting anew shows, as the clock
// crosses midnight and the year and as the display locale changes; each step changes at
// least one text, so a text kept too long cannot pass.
TEST(NoteTileTime, KeptTimeTextsFollowTheDayTheYearAndTheLocale) {
    const QString before = displayLocale();
    // Two instants share a day, one lies a month earlier and one two years earlier, so together
    // they cover the clock time, the date and the date with its year.
    const QList<qint64> instants{QDateTime(QDate(2024, 3, 10), QTime(9, 5)).toMSecsSinceEpoch(),
                                 QDateTime(QDate(2024, 3, 10), QTime(23, 59)).toMSecsSinceEpoch(),
                                 QDateTime(QDate(2024, 2, 3), QTime(9, 5)).toMSecsSinceEpoch(),
                                 QDateTime(QDate(2022, 2, 3), QTime(9, 5)).toMSecsSinceEpoch()};
    struct Step {
        const char *what;
        QDateTime now;
        QString locale;
    };
    // On the first day the first two instants show as times, and after midnight as dates. In 2025
    // the instants of 2024 gain their year. The fourth step changes only the language within the
    // same day, and the last goes back in time, so kept texts may not rely on a clock that only
    // moves forward.
    const QList<Step> steps{
        {"a morning", QDateTime(QDate(2024, 3, 10), QTime(11, 0)), QStringLiteral("en_US")},
        {"midnight passed", QDateTime(QDate(2024, 3, 11), QTime(0, 1)), QStringLiteral("en_US")},
        {"a year on", QDateTime(QDate(2025, 1, 2), QTime(8, 0)), QStringLiteral("en_US")},
        {"another locale", QDateTime(QDate(2025, 1, 2), QTime(8, 30)), QStringLiteral("de_DE")},
        {"back on the first day", QDateTime(QDate(2024, 3, 10), QTime(12, 0)), QStringLiteral("de_DE")},
    };
    QStringList previous;
    for (const Step &step : steps) {
        setDisplayLocale(step.locale);
        QStringList shown;
        for (const qint64 ms : instants) {
            // absoluteTime() is the yardstick for the kept texts of absoluteTimeOfMs().
            const QString fresh = absoluteTime(QDateTime::fromMSecsSinceEpoch(ms), step.now);
            EXPECT_EQ(absoluteTimeOfMs(ms, step.now), fresh) << step.what << " " << ms;
            // Asked again: the same text.
            EXPECT_EQ(absoluteTimeOfMs(ms, step.now), fresh) << step.what;
            shown << fresh;
        }
        // The list of the step before is empty on the first pass, so the comparison says something
        // from the second step on.
        EXPECT_NE(shown, previous) << step.what;
        previous = shown;
    }
    setDisplayLocale(before);
}

TEST(NoteTileTime, TodayShowsTheTimeEarlierDaysTheDate) {
    const QString before = displayLocale();
    setDisplayLocale(QStringLiteral("en_US"));
    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0));
    // The expected time is built with timeText(), while the dates below are written out: the year
    // is left out within the current year and has two digits otherwise.
    EXPECT_EQ(absoluteTime(QDateTime(QDate(2024, 3, 10), QTime(9, 5)), now), timeText(QDateTime(QDate(2024, 3, 10), QTime(9, 5))));
    EXPECT_EQ(absoluteTime(QDateTime(QDate(2024, 2, 3), QTime(9, 5)), now), QStringLiteral("2/3"));
    EXPECT_EQ(absoluteTime(QDateTime(QDate(2022, 2, 3), QTime(9, 5)), now), QStringLiteral("2/3/22"));
    setDisplayLocale(before);
}

TEST(NoteTilePaper, PaperColourComesFromTheFirstSetSource) {
    // The sources are set from the weakest to the strongest and none is removed again: the general
    // setting, the theme of the note's kind, the hint for its id, and the note's own style. Each
    // answer therefore shows that the new source beats all those before it.
    AppSettings settings;
    settings.editorPaperColorHex = QStringLiteral("#EFF3E8");
    auto n = entry(QStringLiteral("t"));
    QHash<QString, QString> hints;
    EXPECT_EQ(resolveNotePaperHex(*n, hints, settings), std::optional<QString>(QStringLiteral("#EFF3E8")));
    settings.kindThemes.insert(QStringLiteral("note"), JsonBox(Json::parse(R"({"paper_color":"#112233"})")));
    EXPECT_EQ(resolveNotePaperHex(*n, hints, settings), std::optional<QString>(QStringLiteral("#112233")));
    hints.insert(QStringLiteral("n1"), QStringLiteral("#445566"));
    EXPECT_EQ(resolveNotePaperHex(*n, hints, settings), std::optional<QString>(QStringLiteral("#445566")));
    NoteStyleOverride own;
    own.paperColorHex = QStringLiteral("#778899");
    n->meta().styleOverride = own;
    EXPECT_EQ(resolveNotePaperHex(*n, hints, settings), std::optional<QString>(QStringLiteral("#778899")));

    // Six digits give an opaque colour, hence the leading FF. Text that cannot be read gives no
    // colour, so the caller can tell it from a real one.
    EXPECT_EQ(paperColorFromHex(QStringLiteral("#FFEEDD"))->rgba(), 0xFFFFEEDDu);
    EXPECT_FALSE(paperColorFromHex(QStringLiteral("#zzzzzz")));
    EXPECT_FALSE(paperColorFromHex(QString()));
}

TEST(NoteTileColours, HctRoundTripKeepsHueChromaAndTone) {
    // White, black and grey are among the samples because they have almost no chroma, where the
    // hue carries little meaning. One step per channel is allowed for rounding to 8 bits.
    for (QRgb rgb : {0xFFE0708Au, 0xFF339D82u, 0xFF6495EDu, 0xFF84503Eu, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u}) {
        const Hct h = Hct::fromColor(QColor::fromRgba(rgb));
        const QColor back = h.toColor();
        EXPECT_LE(std::abs(back.red() - qRed(rgb)), 1) << std::hex << rgb;
        EXPECT_LE(std::abs(back.green() - qGreen(rgb)), 1) << std::hex << rgb;
        EXPECT_LE(std::abs(back.blue() - qBlue(rgb)), 1) << std::hex << rgb;
    }
    // Pure white is tone 100 and has (almost) no chroma; mid grey is about tone 53.6.
    EXPECT_NEAR(Hct::fromColor(Qt::white).tone, 100.0, 0.01);
    EXPECT_LT(Hct::fromColor(Qt::white).chroma, 3.0);
    EXPECT_NEAR(Hct::fromColor(QColor(0x80, 0x80, 0x80)).tone, 53.59, 0.05);
    // A chroma beyond the gamut keeps hue and tone and takes the largest chroma that fits.
    // (The reference gives #6D7F00: hue 120.1, chroma 52.8, tone 50.0.)
    const Hct wanted{120.0, 200.0, 50.0};
    const QColor clipped = wanted.toColor();
    // The differences of the three channels are added up, so the whole colour may be off by two
    // steps, not each channel.
    EXPECT_LE(std::abs(clipped.red() - 0x6D) + std::abs(clipped.green() - 0x7F) + std::abs(clipped.blue() - 0x00), 2);
}

// Expected colours were computed once with the reference HCT implementation (npm
// @material/material-color-utilities), which is not part of the build.
TEST(NoteTileColours, IconAndBadgeTakeThePapersHueOrTurnGrey) {
    // The paper's own values are checked first, since the four derived colours start from them. A
    // failure here explains failures further down.
    const QColor peach = QColor::fromRgba(0xFFE0708A);
    const Hct paper = Hct::fromColor(peach);
    EXPECT_NEAR(paper.hue, 6.5114, 0.01);
    EXPECT_NEAR(paper.chroma, 51.9482, 0.01);
    EXPECT_NEAR(paper.tone, 61.0197, 0.01);
    const struct Case {
        bool dark;
        bool badge;
        QRgb expected;
    } cases[] = {
        {true, false, 0xFFED99AA},  // icon: chroma 0.5 × 51.9 + 12 clamped to 36, tone 72
        {false, false, 0xFFB06676}, // tone 52
        {true, true, 0xFF332124},   // badge: chroma 0.3 × 51.9 clamped to 12, tone 15
        {false, true, 0xFFFFE5E8},  // tone 93, where chroma 12 leaves the gamut (9.55 fits)
    };
    for (const Case &c : cases) {
        const QColor got = c.badge ? deriveBadgeBg(peach, c.dark) : deriveIconColor(peach, c.dark);
        EXPECT_LE(std::abs(got.red() - qRed(c.expected)), 1) << std::hex << c.expected;
        EXPECT_LE(std::abs(got.green() - qGreen(c.expected)), 1) << std::hex << c.expected;
        EXPECT_LE(std::abs(got.blue() - qBlue(c.expected)), 1) << std::hex << c.expected;
    }
    // A near-grey paper (chroma 2.63 under 3) gives greys.
    const QColor grey(0xF0, 0xF0, 0xEF);
    // The sample must really lie under the limit, or the checks below would say nothing about the
    // grey case; hence the assertion.
    ASSERT_LT(Hct::fromColor(grey).chroma, 3.0);
    const QColor icon = deriveIconColor(grey, false);
    EXPECT_EQ(icon.red(), icon.green());
    EXPECT_EQ(icon.green(), icon.blue());
    // The tolerance is wider here because a grey has only 256 levels, and neighbouring ones lie
    // almost half a tone apart.
    EXPECT_NEAR(Hct::fromColor(icon).tone, 52.0, 0.6);
}

TEST(NoteTileLeading, GlyphAndColoursFollowKindStatusAndPaper) {
    const ColorScheme s = lightScheme();
    const QColor paper = QColor::fromRgba(0xFFEFF3E8);
    struct Case {
        NoteKind kind;
        std::optional<QString> status;
        bool deck;
        char32_t glyph;
        bool filled;
        std::optional<QColor> status_color;
    };
    // The status glyph counts only for tasks: the completed reference keeps the glyph of its kind.
    // A task that is also a deck keeps its status glyph, while a deck that is a plain note shows
    // the slides. A pending task has a glyph of its own but no status colour, so its colours come
    // from the paper.
    const Case cases[] = {
        {NoteKind::Task, QStringLiteral("completed"), false, TileGlyph::taskCompleted, true, s.tertiary},
        {NoteKind::Task, QStringLiteral("pending"), false, TileGlyph::taskOpen, false, std::nullopt},
        {NoteKind::Task, std::nullopt, false, TileGlyph::kindTask, false, std::nullopt},
        {NoteKind::Task, QStringLiteral("in_progress"), true, TileGlyph::taskInProgress, false, s.primary},
        {NoteKind::Note, std::nullopt, true, TileGlyph::slideDeck, false, std::nullopt},
        {NoteKind::Journal, std::nullopt, false, TileGlyph::kindJournal, false, std::nullopt},
        {NoteKind::Reference, QStringLiteral("completed"), false, TileGlyph::kindReference, false, std::nullopt},
    };
    for (const Case &c : cases) {
        NoteMeta m;
        m.kind = c.kind;
        m.taskStatus = c.status;
        m.isDeck = c.deck;
        const Leading l = leadingFor(m, s, paper);
        EXPECT_EQ(l.glyph, c.glyph) << int(c.kind);
        EXPECT_EQ(l.filled, c.filled) << int(c.kind);
        EXPECT_EQ(l.statusColor, c.status_color) << int(c.kind);
        // A status colour overrides the paper: the glyph takes it in full and the circle at a
        // tenth of its strength. Otherwise both are derived from the paper, with `false` because
        // the scheme is the light one.
        if (c.status_color) {
            EXPECT_EQ(l.glyphColor, *c.status_color);
            EXPECT_NEAR(l.circleColor.alphaF(), 0.1, 0.01);
        } else {
            EXPECT_EQ(l.glyphColor, deriveIconColor(paper, false));
            EXPECT_EQ(l.circleColor, deriveBadgeBg(paper, false));
        }
    }
    NoteMeta plain;
    // Without a paper colour the glyph and circle fall back to faint neutral shades.
    const Leading neutral = leadingFor(plain, s, std::nullopt);
    EXPECT_NEAR(neutral.glyphColor.alphaF(), 0.55, 0.01);
    EXPECT_NEAR(neutral.circleColor.alphaF(), 0.06, 0.01);
    NoteMeta deckTask;
    deckTask.isDeck = true;
    deckTask.kind = NoteKind::Task;
    deckTask.taskStatus = QStringLiteral("completed");
    // The title tile ranks the other way round from the leading glyph: here being a deck wins over
    // the completed task.
    EXPECT_EQ(titleTileGlyph(deckTask), TileGlyph::slideDeck);
}

TEST(NoteTileRow, FillPrecedenceFlashThenCurrentThenSelected) {
    const ColorScheme s = lightScheme();
    // All three states are on at first and are taken away from the strongest down, so each value
    // shows which one wins. Current (0.10) and selected (0.12) lie close together, so the
    // tolerance of 0.01 must not be widened.
    EXPECT_NEAR(rowFill(s, true, true, true).alphaF(), 0.25, 0.01);
    EXPECT_NEAR(rowFill(s, false, true, true).alphaF(), 0.10, 0.01);
    EXPECT_NEAR(rowFill(s, false, false, true).alphaF(), 0.12, 0.01);
    EXPECT_EQ(rowFill(s, false, false, false).alpha(), 0);
    EXPECT_EQ(scorePercent(0.876), 88);
    // 0.125 is exact in binary, so this is a true tie at 12.5 and shows that halves round up.
    EXPECT_EQ(scorePercent(0.125), 13);
}
