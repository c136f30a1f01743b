// A note opened from a search shows where the search text is: its matches highlighted, or
// the block a locator names when the text is not in it; it gives up when the user moved on
// or the editor never got ready.
#include "main/home/search_hit_reveal.h"
#include "support/vault_window.h"

#include <QElapsedTimer>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Supplies the three things a reveal is given besides the query: a way to get the current editor,
// a locator that names a block, and a check whether the user is still on this search. The result
// is a word: find, block, none or abandoned.
class SearchReveal : public test::VaultWindowTest {
protected:
    // The note has to be in the list after the scan before it can be made current, and current
    // before text can be typed into it. A failed ASSERT leaves only this function, so the tests
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    void openNoteWith(const QString &text) {
        openWindow(QSize(1200, 800));
        const auto note = createNote(QStringLiteral("Reveal note"));
        QCoro::waitFor(m_page->state().scan());
        ASSERT_TRUE(test::waitUntil([&] { return listed(note.record.id) != nullptr; }, 10s));
        ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(note.record.id)));
        type(text);
    }
    // Looks the pane up again on each call instead of keeping a pointer from the start.
    SearchHitReveal::CurrentPane thePane() {
        return [this]() -> EditorPane * { return pane(); };
    }
    // Answers with a fixed block id, or with none for text found nowhere. When asked is given it
    // counts the calls and has to live until the run is over.
    static SearchHitReveal::LocateBlock locator(std::optional<QString> id, int *asked = nullptr) {
        return [id, asked](QString) -> QCoro::Task<std::optional<QString>> {
            if (asked)
                ++*asked;
            co_return id;
        };
    }
    static SearchHitReveal::StillCurrent always() {
        return [] { return true; };
    }
};

TEST_F(SearchReveal, TextInTheNoteIsHighlighted) {
    ASSERT_NO_FATAL_FAILURE(openNoteWith(QStringLiteral("alpha beta gamma")));
    // The spaces around the query are ignored, and although the locator offers b1 the result is
    // "find": a match in the text wins over the named block.
    const QString result =
        QCoro::waitFor(SearchHitReveal::run(locator(QStringLiteral("b1")), thePane(), QStringLiteral("  beta "), always()));
    EXPECT_EQ(result, QStringLiteral("find"));
}

TEST_F(SearchReveal, TextOnlyTheLocatorKnowsScrollsToItsBlockAfterTheTextSearch) {
    ASSERT_NO_FATAL_FAILURE(openNoteWith(QStringLiteral("alpha beta gamma")));
    int asked = 0;
    QElapsedTimer clock;
    clock.start();
    const QString result = QCoro::waitFor(
        SearchHitReveal::run(locator(QStringLiteral("inkBlock"), &asked), thePane(), QStringLiteral("handwritten"), always()));
    EXPECT_EQ(result, QStringLiteral("block"));
    // The block is used only after the text search has had its full time, since the text might
    // still turn up.
    EXPECT_GE(clock.elapsed(), SearchHitReveal::kTextSearchMs);
    EXPECT_EQ(asked, 1);

    // Nowhere at all: nothing to show.
    EXPECT_EQ(QCoro::waitFor(SearchHitReveal::run(locator(std::nullopt), thePane(), QStringLiteral("nowhere"), always())),
              QStringLiteral("none"));
}

TEST_F(SearchReveal, ANewSearchTextWhileTheNoteOpensAbandonsTheReveal) {
    ASSERT_NO_FATAL_FAILURE(openNoteWith(QStringLiteral("alpha beta gamma")));
    int checks = 0;
    // The first two checks say the search is current and the third says it is not, so the reveal
    // is dropped while under way. The query is not in the note, which keeps a match from ending
    // the run first.
    auto moved = [&checks] { return ++checks < 3; };
    EXPECT_EQ(QCoro::waitFor(SearchHitReveal::run(locator(QStringLiteral("b")), thePane(), QStringLiteral("absent"), moved)),
              QStringLiteral("abandoned"));
    // Moved on before the editor was even looked at.
    EXPECT_EQ(QCoro::waitFor(SearchHitReveal::run(locator(std::nullopt), thePane(), QStringLiteral("beta"),
                                                  [] { return false; })),
              QStringLiteral("abandoned"));
}

// Needs no window, because the pane is null throughout and the locator is empty. A query of blanks
// alone gives "none", as does a real one with no editor.
TEST(SearchRevealWithoutEditor, AnEditorThatNeverGetsReadyOrAnEmptyQueryShowsNothing) {
    EXPECT_EQ(QCoro::waitFor(SearchHitReveal::run({}, [] { return static_cast<EditorPane *>(nullptr); }, QStringLiteral("  "),
                                                  [] { return true; })),
              QStringLiteral("none"));
    // Started after the blank query, so only the run with real text is timed; that one has to wait
    // the full time for an editor before it gives up.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(QCoro::waitFor(SearchHitReveal::run({}, [] { return static_cast<EditorPane *>(nullptr); },
                                                  QStringLiteral("beta"), [] { return true; })),
              QStringLiteral("none"));
    EXPECT_GE(clock.elapsed(), SearchHitReveal::kEditorWaitMs);
}

} // namespace
} // namespace zd
