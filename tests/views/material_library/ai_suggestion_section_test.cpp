// "AI Pick": a press asks the suggester (here its local scoring, no model being configured)
// for stickers of the packs, shows them as tiles with their reasons, hands a tapped one on in
// the sticker style in force, and goes back to its button when dismissed.
#include "views/material_library/ai_suggestion_section.h"

#include "core/ai/ai_service.h"
#include "core/ai/scripted_provider.h"
#include "core/stickers/sticker_pack.h"
#include "core/decorations/decoration_suggester.h"
#include "support/english_texts.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "views/material_library/library_controls.h"
#include "views/stickers/sticker_tile.h"

#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd::test {
namespace {

// Holds a suggester and a window with a StickerStyleScope inside, whose outline setting decides
// the form in which a tapped sticker is handed on. Each test adds the layouts it needs, builds a
// section and reads what onPick collected in `picked`.
class AiSuggestionSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service outlives a single test, so it is put back to its defaults before and after
        // each one.
        wait(AiService::instance().init(AiConfig::defaults()));
        // Takes the random part out of the scoring, so the same note gives the same order on each
        // run.
        suggester.setJitterForTesting([] { return 0; });
        window.resize(420, 200);
        // Constructed with a widget, the layout installs itself there and is owned by it, so
        // nobody keeps the pointer.
        new QVBoxLayout(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        wait(AiService::instance().init(AiConfig::defaults()));
        // An empty factory removes the scripted provider that the model test installs.
        AiService::instance().setProviderFactoryForTesting({});
    }
    // Needs a layout on `holder`, so a test must create one before calling this. The section is a
    // child of `holder` and is deleted with it; the returned pointer is not owned.
    AiSuggestionSection *build() {
        AiSuggestionInputs in;
        in.paperColorHex = QStringLiteral("#FFFFFF");
        in.noteTitle = QStringLiteral("Sunny picnic");
        in.noteContent = QStringLiteral("We went to the beach, the sun was hot and we ate cake and ice cream.");
        in.noteKind = QStringLiteral("note");
        in.onPick = [this](const StickerSpec &spec) { picked << spec; };
        auto *section = new AiSuggestionSection(in, suggester, &holder);
        holder.layout()->addWidget(section);
        return section;
    }
    // Goes by object name through all levels below the section. Tiles appear in the order of their
    // suggestions, which the tests rely on when they pair the two.
    QList<QWidget *> tiles(AiSuggestionSection *section) const {
        return section->findChildren<QWidget *>(QStringLiteral("aiSuggestionTile"));
    }

    EnglishTexts english;
    // Declared before `window`, so it is destroyed after the window and the sections in it that
    // use it.
    DecorationSuggester suggester;
    QWidget window;
    // A reference to a heap object owned by `window` through its parent, so it must be declared
    // after the window and never deleted here. It starts with outline off.
    StickerStyleScope &holder = *new StickerStyleScope(false, &window);
    QList<StickerSpec> picked;
};

TEST_F(AiSuggestionSectionTest, SuggestsShowsAndHandsOnInTheStyleInForce) {
    // `holder` is already a child of the window; this gives it its place in the layout. Its own
    // layout, created next, is the one build() adds the section to.
    window.layout()->addWidget(&holder);
    new QVBoxLayout(&holder);
    EXPECT_EQ(AiSuggestionSection::interfaceLanguageCode(), "en");
    AiSuggestionSection *section = build();
    auto *pick = section->findChild<QToolButton *>("aiSuggestionPick");
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->text(), "AI Pick");
    EXPECT_EQ(pick->toolTip(), "Picks from your stickers — not generated");
    QTest::mouseClick(pick, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return section->status() == AiSuggestionSection::AiSuggestStatus::results; }));
    const QList<DecorationSuggestion> suggestions = section->suggestions();
    ASSERT_FALSE(suggestions.isEmpty());
    // kCount is an upper bound: the local scoring may find fewer stickers that suit the note.
    EXPECT_LE(suggestions.size(), AiSuggestionSection::kCount);
    int withIcon = 0;
    for (const DecorationSuggestion &s : suggestions)
        withIcon += s.spec.icon ? 1 : 0;
    // The number of tiles is compared with the suggestions that have an icon, not with all of
    // them. The tiles are waited for separately, since they need not be there at the moment the
    // status changes.
    ASSERT_TRUE(waitUntil([&] { return tiles(section).size() == withIcon; }));
    ASSERT_GT(withIcon, 0);

    // Filled style: the sticker as the pack has it.
    QWidget *first = tiles(section).first();
    EXPECT_FALSE(first->property("reason").toString().isEmpty());
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_EQ(picked.size(), 1);
    // The first suggestion with an icon is the one behind the first tile, because suggestions
    // without one get no tile. The fallback at the end merely gives the lambda a return value;
    // `withIcon` was checked to be above zero.
    const DecorationSuggestion shown = [&] {
        for (const DecorationSuggestion &s : suggestions)
            if (s.spec.icon)
                return s;
        return suggestions.first();
    }();
    EXPECT_EQ(picked[0].resourceId, shown.resourceId);
    EXPECT_FALSE(decorationStickerIsOutline(picked[0].defaultExtras));

    // Outline style on the panel: a supporting sticker arrives outlined; the results stay.
    holder.setOutline(true);
    // The tile is looked up again rather than reused, so the test holds even if the style change
    // builds new tiles.
    QTest::mouseClick(tiles(section).first(), Qt::LeftButton);
    ASSERT_EQ(picked.size(), 2);
    // Compares with what the sticker supports instead of plain true, so the check fits whichever
    // sticker comes first: one without an outline form must arrive filled.
    EXPECT_EQ(decorationStickerIsOutline(picked[1].defaultExtras), stickerSpecSupportsOutline(shown.spec));
    EXPECT_EQ(section->status(), AiSuggestionSection::AiSuggestStatus::results);

    QTest::mouseClick(section->findChild<QToolButton *>("aiSuggestionDismiss"), Qt::LeftButton);
    // The button is found through the widget tree, so its return is waited for before the state is
    // read.
    ASSERT_TRUE(waitUntil([&] { return section->findChild<QToolButton *>("aiSuggestionPick") != nullptr; }));
    EXPECT_EQ(section->status(), AiSuggestionSection::AiSuggestStatus::idle);
    EXPECT_TRUE(section->suggestions().isEmpty());
}

TEST_F(AiSuggestionSectionTest, AsksTheModelForFourAndLeavesImageStickersOut) {
    window.layout()->addWidget(&holder);
    new QVBoxLayout(&holder);
    // Installed before the section is built and pressed, so that the request goes to the scripted
    // provider and not to the local scoring.
    const std::shared_ptr<ScriptedCompletionProvider> provider = useScriptedProvider(AiService::instance());
    StickerSpec icon;
    // Takes the id from the pack itself, so the scripted answer names a sticker that exists
    // whatever the pack contains. The check after the loop catches a pack with no icon at all.
    for (const StickerSpec &spec : stickersPack().items)
        if (spec.icon) {
            icon = spec;
            break;
        }
    ASSERT_FALSE(icon.resourceId.isEmpty());
    // Three suggestions answer a request for four, so a shorter answer must be accepted. They
    // cover the three cases: a sticker with an icon, a sticky note and a packaged image.
    provider->replies.push_back(QStringLiteral(R"({"suggestions":[{"resourceId":"%1","reason":"sunny day"},)"
                                               R"({"resourceId":"sticky-note-yellow","reason":"a memo"},)"
                                               R"({"resourceId":"fl-star-struck","reason":"wow"}]})")
                                    .arg(icon.resourceId));
    AiSuggestionSection *section = build();
    QTest::mouseClick(section->findChild<QToolButton *>("aiSuggestionPick"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return section->status() == AiSuggestionSection::AiSuggestStatus::results; }));
    ASSERT_EQ(provider->requests.size(), 1);
    const QString asked = provider->requests[0].prompt;
    // On failure the last 300 characters of the prompt are printed.
    EXPECT_TRUE(asked.contains("Recommend exactly 4 decorations")) << asked.right(300).toStdString();
    // All three suggestions are kept, including the packaged image; it is left out when the tiles
    // are made, not when the answer is read.
    ASSERT_EQ(section->suggestions().size(), 3);
    // The packaged image sticker has no glyph: two tiles, the sticky note drawn as its colour.
    ASSERT_TRUE(waitUntil([&] { return tiles(section).size() == 2; }));
    EXPECT_EQ(tiles(section)[0]->property("reason").toString(), "sunny day");
    EXPECT_FALSE(tiles(section)[0]->property("stickyPreview").toBool());
    EXPECT_EQ(tiles(section)[1]->property("reason").toString(), "a memo");
    EXPECT_TRUE(tiles(section)[1]->property("stickyPreview").toBool());
    QTest::mouseClick(section->findChild<QToolButton *>("aiSuggestionDismiss"), Qt::LeftButton);
    EXPECT_EQ(section->status(), AiSuggestionSection::AiSuggestStatus::idle);
}

TEST_F(AiSuggestionSectionTest, TheGenerateTileIgnoresTapsWhileBusy) {
    int taps = 0;
    // Lives on the stack although it has a parent: it is destroyed before the window and takes
    // itself out of the parent's children, so it is not deleted twice. `taps` is declared earlier
    // and so outlives the callback that counts in it.
    AiGenerateTile tile(QColor(0, 0, 0), [&] { ++taps; }, &window);
    tile.show();
    EXPECT_EQ(tile.tooltipText(), "AI Generate");
    QTest::mouseClick(&tile, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(tile.cursor().shape(), Qt::PointingHandCursor);
    // Busy drops the click without disabling the visible feedback: the count stays at 1 and the
    // cursor changes to the waiting one.
    tile.setBusy(true);
    QTest::mouseClick(&tile, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(tile.cursor().shape(), Qt::WaitCursor);
}

} // namespace
} // namespace zd::test
