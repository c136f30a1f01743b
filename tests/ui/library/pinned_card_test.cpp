// The pinned card over a library list, on a real home page state: which pinned notes show,
// the header's count and button, the footer, and presses that fold, expand and hide it.
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "support/wait_until.h"
#include "theme/theme.h"
#include "ui/library/note_tile_row.h"
#include "ui/library/pinned_card.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zd;

namespace {

struct PinnedHost : DefaultHomePageHost {
    QCoro::Task<bool> saveNoteEntry(std::shared_ptr<NoteEntry>, bool) override { co_return true; }
};

NoteList pinnedNotes(int n) {
    NoteList out;
    for (int i = 0; i < n; ++i) {
        auto meta = std::make_shared<NoteMeta>(QStringLiteral("Pinned %1").arg(i));
        meta->pinned = true;
        meta->updatedMs = 1'700'000'000'000 - i;
        out << std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/p%1.md.enc").arg(i), meta, QString());
    }
    return out;
}

// A page whose rebuild lays the card out anew from its flags, as a list would.
struct PinnedFixture {
    ManualClock clock{1'700'000'000'000};
    PinnedHost host;
    std::unique_ptr<HomePageState> state;
    QWidget window;
    PinnedCard *card = nullptr;
    NoteList pinned;

    explicit PinnedFixture(int n) : pinned(pinnedNotes(n)) {
        state = std::make_unique<HomePageState>(AppSettings(), host, &clock);
        window.resize(400, 600);
        auto *column = new QVBoxLayout(&window);
        card = new PinnedCard(&window);
        column->addWidget(card);
        column->addStretch(1);
        QObject::connect(state.get(), &HomePageState::rebuilt, card, [this] { layOut(); });
        layOut();
        window.show();
    }
    void layOut() {
        const ColorScheme scheme = Theme::getLightTheme(QColor(0x3F, 0x51, 0xB5)).colorScheme;
        card->setParts(PinnedCard::partsFor(*state, pinned,
                                            [](const std::shared_ptr<NoteEntry> &note, QWidget *parent) {
                                                auto *row = new QLabel(note->meta().title, parent);
                                                row->setFixedHeight(40);
                                                return row;
                                            }),
                       scheme);
    }
    QStringList rowTitles() const {
        QStringList out;
        for (QWidget *row : card->rows())
            out << static_cast<QLabel *>(row)->text();
        return out;
    }
};

} // namespace

// What shows for a number of pinned notes before any press: every note up to one, else the
// first; the count and the footer only with more than one.
TEST(PinnedCard, FoldedCardShowsTheFirstNoteAndTheRest) {
    struct Case {
        int pinned;
        QStringList rows;
        bool more;
        QString footer;
    };
    const Case cases[] = {
        {0, {}, false, {}},
        {1, {"Pinned 0"}, false, {}},
        {5, {"Pinned 0"}, true, QStringLiteral("Expand More (4)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pinned);
        PinnedFixture f(c.pinned);
        EXPECT_EQ(f.rowTitles(), c.rows);
        EXPECT_EQ(f.card->countLabel()->isVisible(), c.more);
        EXPECT_EQ(f.card->footerButton()->isVisible(), c.more);
        if (c.more) {
            EXPECT_EQ(f.card->countLabel()->text(), QString::number(c.pinned));
            EXPECT_EQ(f.card->footerButton()->text(), c.footer);
        }
        EXPECT_EQ(f.card->hideButton()->toolTip(), QStringLiteral("Hide Pinned"));
    }
}

// The footer expands to every note and folds back; hiding leaves the header, and showing
// again comes back folded.
TEST(PinnedCard, PressesExpandFoldHideAndShow) {
    PinnedFixture f(5);
    QTest::mouseClick(f.card->footerButton(), Qt::LeftButton);
    EXPECT_TRUE(f.state->pinnedExpanded());
    EXPECT_EQ(f.rowTitles(), QStringList({"Pinned 0", "Pinned 1", "Pinned 2", "Pinned 3", "Pinned 4"}));
    EXPECT_EQ(f.card->footerButton()->text(), QStringLiteral("Fold Up"));

    QTest::mouseClick(f.card->hideButton(), Qt::LeftButton);
    EXPECT_TRUE(f.state->pinnedHidden());
    EXPECT_FALSE(f.state->pinnedExpanded());
    EXPECT_TRUE(f.rowTitles().isEmpty());
    EXPECT_FALSE(f.card->countLabel()->isVisible());
    EXPECT_FALSE(f.card->footerButton()->isVisible());
    EXPECT_EQ(f.card->hideButton()->toolTip(), QStringLiteral("Show Pinned"));

    QTest::mouseClick(f.card->hideButton(), Qt::LeftButton);
    EXPECT_FALSE(f.state->pinnedHidden());
    EXPECT_EQ(f.rowTitles(), QStringList({"Pinned 0"}));
    EXPECT_EQ(f.card->footerButton()->text(), QStringLiteral("Expand More (4)"));
}

// The rows' block slides to its new height over the animation instead of jumping.
TEST(PinnedCard, RowsSlideToTheirNewHeight) {
    PinnedFixture f(3);
    ASSERT_TRUE(test::waitUntil([&] { return f.card->findChild<QWidget *>("pinnedCardRows")->height() == 40; },
                                std::chrono::seconds(5)));
    QWidget *block = f.card->findChild<QWidget *>(QStringLiteral("pinnedCardRows"));
    QTest::mouseClick(f.card->footerButton(), Qt::LeftButton);
    QTest::qWait(PinnedCard::kAnimationMs / 3);
    EXPECT_GT(block->height(), 40);
    EXPECT_LT(block->height(), 120);
    ASSERT_TRUE(test::waitUntil([&] { return block->height() == 120; }, std::chrono::seconds(5)));
}

// With note tiles as its rows, a tap on a row reaches that note's gesture.
TEST(PinnedCard, NoteTileRowsTapTheirNote) {
    PinnedFixture f(3);
    TileContext context;
    context.scheme = Theme::getLightTheme(QColor(0x3F, 0x51, 0xB5)).colorScheme;
    QStringList tapped;
    f.state->togglePinnedExpanded();
    f.card->setParts(PinnedCard::partsFor(*f.state, f.pinned,
                                          PinnedCard::noteTileRows([&context]() -> const TileContext & { return context; },
                                                                   {},
                                                                   [&tapped](const std::shared_ptr<NoteEntry> &note) {
                                                                       NoteTileRow::Hooks h;
                                                                       h.onTap = [&tapped, note](Qt::KeyboardModifiers) {
                                                                           tapped << note->meta().title;
                                                                       };
                                                                       return h;
                                                                   })),
                     context.scheme);
    ASSERT_EQ(f.card->rows().size(), 3);
    auto *second = qobject_cast<NoteTileRow *>(f.card->rows().at(1));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return second->isVisible() && second->height() > 10; }, std::chrono::seconds(5)));
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    EXPECT_EQ(tapped, QStringList({"Pinned 1"}));
}
