// The library's list body on a real home page state: what the title tiles paint for a
// table of notes, taps that open notes or edit the selection, and the search empty state.
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_scan.h"
#include "models/note/note_entry.h"
#include "services/vault/index_record.h"
#include "support/wait_until.h"
#include "ui/library/library_list_body.h"
#include "ui/library/note_card_grid.h"
#include "main/library/library_sidebar.h"
#include "ui/library/title_list_model.h"
#include "ui/library/title_tile_delegate.h"
#include "utils/clock.h"
#include "theme/theme.h"
#include "theme/tokens.h"

#include <gtest/gtest.h>
#include <array>

#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QLabel>
#include <QPainter>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zd;

namespace {

const qint64 kNow = QDateTime(QDate(2024, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();

struct Spec {
    QString id;
    QString title;
    qint64 updated = 0;
    bool pinned = false;
    bool hasNp = false;
    QStringList tags{};
    QString body{};
};

std::shared_ptr<NoteEntry> make(const Spec &s) {
    auto meta = std::make_shared<NoteMeta>(s.title);
    meta->pinned = s.pinned;
    meta->hasNp = s.hasNp;
    meta->enc = true;
    meta->tags = s.tags;
    meta->updatedMs = s.updated;
    return std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/") + s.id + QStringLiteral(".md.enc"), meta, s.body);
}

qint64 minutesAgo(int m) {
    return kNow - qint64(m) * 60'000;
}

// Note saves are taken as written.
struct WrittenNotesHost : DefaultHomePageHost {
    QCoro::Task<bool> saveNoteEntry(std::shared_ptr<NoteEntry>, bool) override { co_return true; }
};

struct Fixture {
    ManualClock clock{kNow};
    WrittenNotesHost host;
    std::unique_ptr<HomePageState> state;
    std::unique_ptr<QWidget> window;
    LibraryListBody *body = nullptr;
    QStringList opened;
    QStringList menus; // notes whose note menu was asked for

    explicit Fixture(int width = 700) {
        state = std::make_unique<HomePageState>(AppSettings(), host, &clock);
        window = std::make_unique<QWidget>();
        window->resize(width, 600);
        LibraryListBodyHooks h;
        h.openNote = [this](std::shared_ptr<NoteEntry> note) {
            opened << note->id();
            state->switchToNote(std::move(note));
        };
        h.currentNote = [this] { return state->currentNote(); };
        h.vaultOpen = [] { return true; };
        h.now = [] { return QDateTime::fromMSecsSinceEpoch(kNow); };
        h.noteMenu = [this](std::shared_ptr<NoteEntry> note, QPoint) { menus << note->id(); };
        body = new LibraryListBody(*state, h, window.get());
        body->setGeometry(0, 0, width, 600);
        body->setHighlightColor(QColor(255, 0, 0));
        QObject::connect(state.get(), &HomePageState::rebuilt, body, &LibraryListBody::rebuild);
        window->show();
    }

    QStringList titleIds() const {
        QStringList out;
        for (const auto &n : body->titles())
            out << n->id();
        return out;
    }

    int rowOf(const QString &id) const { return int(titleIds().indexOf(id)); }

    QImage rowImage(const QString &id) const {
        const QRect r = body->rowRect(rowOf(id));
        return body->titlesView()->viewport()->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    }

    void click(const QString &id, Qt::KeyboardModifiers mods = {}) {
        const QRect r = body->rowRect(rowOf(id));
        QTest::mouseClick(body->titlesView()->viewport(), Qt::LeftButton, mods, QPoint(r.center().x() + 40, r.center().y()));
    }
};

template <typename Pred> int countPixels(const QImage &img, Pred pred) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (pred(QColor(img.pixel(x, y))))
                ++n;
    return n;
}

bool amber(const QColor &c) {
    return c.red() > 220 && c.green() > 150 && c.green() < 215 && c.blue() < 80;
}
bool teal(const QColor &c) {
    return c.red() < 60 && c.green() > 110 && c.blue() > 100 && std::abs(c.green() - c.blue()) < 40;
}
// The red highlight at 0.35 over the light surface.
bool marked(const QColor &c) {
    return c.red() > 225 && c.green() > 130 && c.green() < 200 && c.blue() > 130 && c.blue() < 200;
}

} // namespace

// Pinned first, then newest; pinned rows carry the pin, locked rows the lock, a search
// marks hits in titles only where the title holds them.
TEST(LibraryListBody, TitleTilesShowOrderMarksAndHits) {
    Fixture f;
    f.state->setNotes({make({"old", "Old plan", minutesAgo(300)}),
                       make({"pin", "Pinned thing", minutesAgo(500), true}),
                       make({"lock", "Secret", minutesAgo(10), false, true}),
                       make({"tag", "Groceries", minutesAgo(20), false, false, {"plan"}}),
                       make({"body", "Meeting", minutesAgo(30), false, false, {}, "the plan for today"})});
    ASSERT_EQ(f.body->shown(), LibraryListBody::Shown::Titles);
    EXPECT_EQ(f.titleIds(), QStringList({"pin", "lock", "tag", "body", "old"}));

    const QString rows[] = {"pin", "lock", "tag", "body", "old"};
    for (const QString &id : rows) {
        const QImage img = f.rowImage(id);
        EXPECT_EQ(countPixels(img, amber) > 4, id == QLatin1String("pin")) << id.toStdString();
        EXPECT_EQ(countPixels(img, teal) > 4, id == QLatin1String("lock")) << id.toStdString();
        EXPECT_EQ(countPixels(img, marked), 0) << id.toStdString();
    }

    f.state->setSearchText(QStringLiteral("Plan"));
    // Title, tag and body hits stay; the title hit comes first by score.
    const QStringList hits = f.titleIds();
    ASSERT_FALSE(hits.isEmpty());
    EXPECT_EQ(hits.first(), QStringLiteral("old"));
    EXPECT_EQ(QSet<QString>(hits.cbegin(), hits.cend()), QSet<QString>({"old", "tag", "body"}));
    // The title line of each row (the snippet's line begins 4 above the title's box ends): the
    // hit of a body shows in its snippet under the title.
    const int titleRows = 1 + TitleTileDelegate::kTileHeight - 4;
    const auto titleLine = [&f, titleRows](const QString &id) {
        return f.rowImage(id).copy(0, 0, f.body->rowRect(f.rowOf(id)).width(), titleRows);
    };
    const auto snippetLine = [&f, titleRows](const QString &id) {
        const QImage row = f.rowImage(id);
        return row.copy(0, titleRows, row.width(), row.height() - titleRows);
    };
    EXPECT_GT(countPixels(titleLine(QStringLiteral("old")), marked), 20);
    EXPECT_EQ(countPixels(titleLine(QStringLiteral("tag")), marked), 0);
    EXPECT_EQ(countPixels(titleLine(QStringLiteral("body")), marked), 0);
    EXPECT_GT(countPixels(snippetLine(QStringLiteral("body")), marked), 20);
    EXPECT_EQ(countPixels(snippetLine(QStringLiteral("tag")), marked), 0);
}

// The time is drawn in the scheme's secondary ink, and in the new scheme's once the scheme
// changes (and back again).
TEST(LibraryListBody, TheTimeFollowsTheColorScheme) {
    Fixture f;
    f.state->setNotes({make({"a", "A note", minutesAgo(90)})});
    ASSERT_EQ(f.body->shown(), LibraryListBody::Shown::Titles);
    const ColorScheme base = Theme::getLightTheme(QColor::fromRgba(kThemeSeedPalette[0].color)).colorScheme;
    ColorScheme reddish = base;
    reddish.onSurface = QColor(200, 0, 0);
    ColorScheme bluish = base;
    bluish.onSurface = QColor(0, 0, 200);
    // Pixels of the row's time (its right end) leaning to red, and to blue.
    const auto timePixels = [&] {
        const QRect row = f.body->rowRect(f.rowOf(QStringLiteral("a")));
        const QRect tile = TitleTileDelegate::tileRect(row);
        const QImage img = f.rowImage(QStringLiteral("a")).copy(tile.right() - 64 - row.left(), 0, 64, row.height());
        return std::pair(countPixels(img, [](const QColor &c) { return c.red() > c.blue() + 40; }),
                         countPixels(img, [](const QColor &c) { return c.blue() > c.red() + 40; }));
    };
    ASSERT_GT(SidebarTokens::secondaryInk(reddish).red(), SidebarTokens::secondaryInk(reddish).blue() + 40);
    ASSERT_GT(SidebarTokens::secondaryInk(bluish).blue(), SidebarTokens::secondaryInk(bluish).red() + 40);
    for (const bool red : {true, false, true}) {
        f.body->setColorScheme(red ? reddish : bluish);
        const auto [reds, blues] = timePixels();
        EXPECT_GT(red ? reds : blues, 5) << (red ? "red" : "blue");
        EXPECT_EQ(red ? blues : reds, 0) << (red ? "red" : "blue");
    }
}

// A delegate keeps what every row shares (fonts, the time's text laid out); each change
// below must still show at the next paint exactly as a delegate that never painted before
// draws it, and must change the row (or the case would prove nothing).
TEST(LibraryListBody, TileDelegateRepaintsWhatChanged) {
    auto note = make({"a", "A note", minutesAgo(90)});
    TitleListModel model;
    model.setNotes({note});
    TileContext ctx;
    ctx.scheme = Theme::getLightTheme(QColor::fromRgba(kThemeSeedPalette[0].color)).colorScheme;
    ctx.now = QDateTime::fromMSecsSinceEpoch(kNow);
    QFont font = QGuiApplication::font();
    int dotsPerMeter = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterY();
    const auto paintWith = [&](const TitleTileDelegate &delegate) {
        QImage img(420, 40, QImage::Format_RGB32);
        img.setDotsPerMeterX(dotsPerMeter);
        img.setDotsPerMeterY(dotsPerMeter);
        img.fill(Qt::white);
        QPainter p(&img);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 420, 40);
        option.font = font;
        delegate.paint(&p, option, model.index(0));
        p.end();
        return img;
    };
    const auto contextOf = [&]() -> const TileContext & { return ctx; };
    TitleTileDelegate kept(contextOf);
    struct Change {
        const char *what;
        std::function<void()> apply;
    };
    const QList<Change> changes{
        {"the clock moves to the next day", [&] { ctx.now = ctx.now.addDays(1); }},
        {"the clock moves a year on", [&] { ctx.now = ctx.now.addDays(400); }},
        {"the note is saved again", [&] { note->meta().updatedMs = ctx.now.toMSecsSinceEpoch() - 60'000; }},
        {"the note is saved at another minute", [&] { note->meta().updatedMs = ctx.now.toMSecsSinceEpoch() - 7 * 60'000; }},
        {"the view's font turns italic", [&] { font.setItalic(true); }},
        {"the title changes", [&] { note->meta().title = QStringLiteral("Another, much longer title"); }},
        // The same font on a device of twice the resolution: its time is another size.
        {"the row is drawn at twice the resolution", [&] { dotsPerMeter *= 2; }},
    };
    QImage before = paintWith(kept);
    for (const Change &c : changes) {
        c.apply();
        const QImage shown = paintWith(kept);
        const TitleTileDelegate fresh(contextOf);
        EXPECT_EQ(shown, paintWith(fresh)) << c.what;
        EXPECT_NE(shown, before) << c.what;
        before = shown;
    }
}

// A click opens the note through the page's note switch; the current row is then tinted
// with a primary bar on its left edge.
TEST(LibraryListBody, ClickOpensTheNote) {
    Fixture f;
    f.state->setNotes({make({"a", "Alpha", minutesAgo(1)}), make({"b", "Beta", minutesAgo(2)})});
    f.click(QStringLiteral("b"));
    ASSERT_TRUE(test::waitUntil([&] { return f.state->currentNote() != nullptr; }));
    EXPECT_EQ(f.state->currentNote()->id(), QStringLiteral("b"));
    EXPECT_EQ(f.opened, QStringList({"b"}));
    EXPECT_FALSE(f.state->isMultiSelectMode());
    EXPECT_FALSE(f.state->sidebarCollapsed());

    const ColorScheme scheme = Theme::getLightTheme(QColor::fromRgba(kThemeSeedPalette[0].color)).colorScheme;
    const QRect tile = TitleTileDelegate::tileRect(f.body->rowRect(f.rowOf("b")));
    const QImage view = f.body->titlesView()->viewport()->grab().toImage();
    const QColor bar(view.pixel(tile.left() + 1, tile.center().y()));
    EXPECT_LT(std::abs(bar.red() - scheme.primary.red()) + std::abs(bar.green() - scheme.primary.green()) +
                  std::abs(bar.blue() - scheme.primary.blue()),
              30);
}

// Below a window width of 684 the sidebar collapses before the note opens.
TEST(LibraryListBody, NarrowWindowCollapsesTheSidebarFirst) {
    Fixture f(683);
    f.state->setNotes({make({"a", "Alpha", minutesAgo(1)})});
    f.click(QStringLiteral("a"));
    ASSERT_TRUE(test::waitUntil([&] { return f.state->currentNote() != nullptr; }));
    EXPECT_TRUE(f.state->sidebarCollapsed());
}

// Control-click starts the selection and sets the anchor; Shift-click then selects the
// range, which flashes until its 150 ms pass; a plain click in the mode toggles a row.
TEST(LibraryListBody, ControlThenShiftSelectsARange) {
    Fixture f;
    f.state->setNotes({make({"a", "A", minutesAgo(1)}), make({"b", "B", minutesAgo(2)}), make({"c", "C", minutesAgo(3)}),
                       make({"d", "D", minutesAgo(4)}), make({"e", "E", minutesAgo(5)})});
    ASSERT_EQ(f.titleIds(), QStringList({"a", "b", "c", "d", "e"}));
    f.click(QStringLiteral("d"), Qt::ControlModifier);
    EXPECT_TRUE(f.state->isMultiSelectMode());
    EXPECT_EQ(f.state->selectionAnchorPath(), std::optional<QString>(QStringLiteral("/vault/notes/d.md.enc")));
    f.click(QStringLiteral("b"), Qt::ShiftModifier);
    QStringList selected;
    for (const QString &p : f.state->selectedNotePaths())
        selected << NoteEntry::idFromFile(p);
    selected.sort();
    EXPECT_EQ(selected, QStringList({"b", "c", "d"}));
    EXPECT_EQ(f.state->currentNote(), nullptr);

    // The flash (0.25) is stronger than the selection tint (0.12) and ends after 150 ms.
    auto tint = [&](const QString &id) {
        const QRect tile = TitleTileDelegate::tileRect(f.body->rowRect(f.rowOf(id)));
        const QImage view = f.body->titlesView()->viewport()->grab().toImage();
        return QColor(view.pixel(tile.right() - 90, tile.top() + 3));
    };
    const QColor flashed = tint(QStringLiteral("c"));
    const QColor plain = tint(QStringLiteral("e"));
    f.clock.advance(HomePageLibrary::kRangeFlashMs);
    ASSERT_TRUE(test::waitUntil([&] { return !f.state->rangeFlashActive(); }));
    const QColor selectedTint = tint(QStringLiteral("c"));
    EXPECT_LT(flashed.lightness(), selectedTint.lightness());
    EXPECT_LT(selectedTint.lightness(), plain.lightness());

    // In the mode a plain click toggles; the checkbox does too.
    f.click(QStringLiteral("e"));
    EXPECT_TRUE(f.state->isPathSelected(QStringLiteral("/vault/notes/e.md.enc")));
    EXPECT_EQ(f.state->selectionAnchorPath(), std::optional<QString>(QStringLiteral("/vault/notes/e.md.enc")));
    const QRect box = TitleTileDelegate::checkboxRect(f.body->rowRect(f.rowOf("c")));
    QTest::mouseClick(f.body->titlesView()->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_FALSE(f.state->isPathSelected(QStringLiteral("/vault/notes/c.md.enc")));
    EXPECT_EQ(f.state->selectionAnchorPath(), std::optional<QString>(QStringLiteral("/vault/notes/e.md.enc")));
}

// A Shift-click outside multi-selection is a plain click: it opens the note.
TEST(LibraryListBody, ShiftClickWithoutSelectionOpens) {
    Fixture f;
    f.state->setNotes({make({"a", "A", minutesAgo(1)}), make({"b", "B", minutesAgo(2)})});
    f.click(QStringLiteral("a"), Qt::ShiftModifier);
    ASSERT_TRUE(test::waitUntil([&] { return f.state->currentNote() != nullptr; }));
    EXPECT_FALSE(f.state->isMultiSelectMode());
}

// A keyword that matches nothing shows the empty state with the text as typed but
// trimmed; its button clears the search and the list comes back.
TEST(LibraryListBody, SearchWithoutMatchesShowsTheEmptyState) {
    Fixture f;
    f.state->setNotes({make({"a", "Alpha", minutesAgo(1)})});
    f.state->setSearchText(QStringLiteral("  Foo "));
    ASSERT_EQ(f.body->shown(), LibraryListBody::Shown::SearchEmpty);
    EXPECT_TRUE(f.body->emptyStateLabel()->isVisible());
    EXPECT_EQ(f.body->emptyStateLabel()->text(), QStringLiteral("No notes match “Foo”"));
    QTest::mouseClick(f.body->clearSearchButton(), Qt::LeftButton);
    EXPECT_EQ(f.state->searchText(), QString());
    EXPECT_EQ(f.body->shown(), LibraryListBody::Shown::Titles);
    EXPECT_EQ(f.titleIds(), QStringList({"a"}));
    // Filtered to nothing without a keyword is an empty list, not the search state.
    f.state->setPinnedOnly(true);
    EXPECT_EQ(f.body->shown(), LibraryListBody::Shown::Titles);
    EXPECT_TRUE(f.titleIds().isEmpty());
}

// A note entry that changes repaints its row without a rebuild of the page.
TEST(LibraryListBody, EntryChangeRepaintsItsRow) {
    Fixture f;
    auto a = make({"a", "Alpha", minutesAgo(1)});
    auto b = make({"b", "Beta", minutesAgo(2)});
    f.state->setNotes({a, b});
    EXPECT_EQ(countPixels(f.rowImage(QStringLiteral("a")), amber), 0);
    // Rebuilds that keep the entry, or drop it and bring it back, keep it listened to.
    f.state->setSearchText(QStringLiteral("a"));
    f.state->setSearchText(QStringLiteral("beta"));
    f.state->setSearchText(QString());
    QSignalSpy changed(f.body->titlesView()->model(), &QAbstractItemModel::dataChanged);
    a->setPinned(true);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), f.rowOf(QStringLiteral("a")));
    EXPECT_GT(countPixels(f.rowImage(QStringLiteral("a")), amber), 4);
    b->setPinned(true);
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][0].toModelIndex().row(), f.rowOf(QStringLiteral("b")));
}

// A rebuild keeps the list where it was scrolled to.
TEST(LibraryListBody, RebuildKeepsTheScrollPosition) {
    Fixture f;
    NoteList notes;
    for (int i = 0; i < 300; ++i)
        notes << make({QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i), minutesAgo(i)});
    f.state->setNotes(notes);
    f.body->titlesView()->verticalScrollBar()->setValue(2000);
    ASSERT_EQ(f.body->titlesView()->verticalScrollBar()->value(), 2000);
    f.state->setSearchText(QStringLiteral("note"));
    EXPECT_EQ(f.body->shown(), LibraryListBody::Shown::Titles);
    EXPECT_EQ(f.body->titlesView()->verticalScrollBar()->value(), 2000);
}

// The list's scroll bar draws its thumb, brighter than the track, where the scroll position
// puts it (near the top, then near the bottom), and dragging the thumb scrolls the list.
TEST(LibraryListBody, ScrollBarDrawsItsThumbWhereTheListIsScrolled) {
    Fixture f;
    NoteList notes;
    for (int i = 0; i < 300; ++i)
        notes << make({QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i), minutesAgo(i)});
    f.state->setNotes(notes);
    QScrollBar *bar = f.body->titlesView()->verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible() && bar->height() > 200; }));
    ASSERT_GT(bar->maximum(), 0);
    // The rows of the bar's middle column brighter than its track, past the
    // arrow buttons at both ends: the thumb's rows.
    const auto thumbRows = [&] {
        const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int x = image.width() / 2;
        const int end = image.width() + 2; // the square arrow buttons, and their edge
        QList<int> rows;
        // The track's lightness: the one most rows of the column have.
        std::array<int, 256> count{};
        for (int y = end; y < image.height() - end; ++y)
            ++count[size_t(QColor(image.pixel(x, y)).lightness())];
        const int track = int(std::max_element(count.begin(), count.end()) - count.begin());
        for (int y = end; y < image.height() - end; ++y)
            if (QColor(image.pixel(x, y)).lightness() > track + 4)
                rows << y;
        return rows;
    };
    bar->setValue(0);
    const QList<int> atTop = thumbRows();
    ASSERT_FALSE(atTop.isEmpty());
    EXPECT_LT(atTop.first(), bar->height() / 4);
    bar->setValue(bar->maximum());
    const QList<int> atBottom = thumbRows();
    ASSERT_FALSE(atBottom.isEmpty());
    EXPECT_GT(atBottom.last(), bar->height() * 3 / 4);
    // A drag of the thumb from the top halfway down the bar scrolls the list there.
    bar->setValue(0);
    const QPoint grip(bar->width() / 2, (atTop.first() + atTop.last()) / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(bar, grip + QPoint(0, bar->height() / 2));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(0, bar->height() / 2));
    EXPECT_GT(bar->value(), bar->maximum() / 4);
    EXPECT_EQ(f.body->titlesView()->verticalScrollBar(), bar);
}

// Ten thousand notes make ten thousand rows but only the visible ones are painted.
TEST(LibraryListBody, LargeLibraryIsOneModelOfRows) {
    Fixture f;
    NoteList notes;
    for (int i = 0; i < 10'000; ++i)
        notes << make({QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i), minutesAgo(i)});
    f.state->setNotes(notes);
    EXPECT_EQ(f.body->titles().size(), 10'000);
    EXPECT_LT(f.body->titlesView()->findChildren<QWidget *>().size(), 20);
    f.body->titlesView()->scrollToBottom();
    const QRect last = f.body->rowRect(9'999);
    EXPECT_TRUE(f.body->titlesView()->viewport()->rect().intersects(last));
}

// The rows follow each other at one height across the list's width beside its scroll bar
// (the tiles' times are not cut under it): scrolled to the end,
// the last row ends at the list's bottom; scrolled anywhere, a click opens the note whose row
// is drawn under the pointer. The row under the pointer is tinted until the pointer leaves,
// and the arrow keys move through the rows without opening any.
TEST(LibraryListBody, RowsFollowEachOtherAndTheOneUnderThePointerIsTheOneTapped) {
    Fixture f;
    NoteList notes;
    for (int i = 0; i < 300; ++i)
        notes << make({QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i), minutesAgo(i)});
    f.state->setNotes(notes);
    QAbstractItemView *view = f.body->titlesView();
    QWidget *viewport = view->viewport();
    // The scroll bar comes once the list knows its length, and takes its share of the width.
    ASSERT_TRUE(test::waitUntil([&] { return view->verticalScrollBar()->isVisible(); }));
    const int h = f.body->rowRect(0).height();
    ASSERT_GT(h, 0);
    for (int row : {1, 2, 150})
        EXPECT_EQ(f.body->rowRect(row), f.body->rowRect(0).translated(0, row * h)) << row;
    EXPECT_EQ(f.body->rowRect(0).width(), viewport->width()) << "the rows fit beside the scroll bar";
    view->scrollToBottom();
    EXPECT_EQ(f.body->rowRect(299).bottom(), viewport->height() - 1);

    // Scrolled by three and a half rows: the row drawn at the top is the fourth, half shown.
    view->verticalScrollBar()->setValue(h * 7 / 2);
    const QImage fourth = viewport->grab(f.body->rowRect(3)).toImage();
    view->verticalScrollBar()->setValue(0);
    const QImage fourthAtTop = viewport->grab(f.body->rowRect(3)).toImage();
    EXPECT_EQ(fourth.copy(0, h / 2, fourth.width(), h - h / 2), fourthAtTop.copy(0, h / 2, fourth.width(), h - h / 2));
    view->verticalScrollBar()->setValue(h * 7 / 2);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, h * 2 + 2));
    EXPECT_EQ(f.opened, QStringList{QStringLiteral("n5")});

    view->verticalScrollBar()->setValue(0);
    const QImage plain = f.rowImage(QStringLiteral("n2"));
    QTest::mouseMove(viewport, f.body->rowRect(2).center());
    EXPECT_TRUE(test::waitUntil([&] { return f.rowImage(QStringLiteral("n2")) != plain; })) << "tinted under the pointer";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(viewport, &leave);
    EXPECT_TRUE(test::waitUntil([&] { return f.rowImage(QStringLiteral("n2")) == plain; })) << "plain once the pointer left";

    view->setFocus(Qt::OtherFocusReason);
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->currentIndex().row(), 299);
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(view->currentIndex().row(), 0);
    EXPECT_EQ(f.opened, QStringList{QStringLiteral("n5")});
}

// Every sort order lists pinned notes first, then the notes as the library's comparison of
// that order puts them, ties in the order the page holds them; for lists that come in order
// (as the scan sorts them) and for lists that do not.
TEST(LibraryListBody, TitlesFollowTheSortOrderPinnedFirst) {
    const NoteSortBy before = noteSortBy;
    // Updated times with ties; creation times on some notes only (the others count from
    // their updated time); pins spread over both.
    struct Row {
        const char *id;
        const char *title;
        int updatedMinutesAgo;
        std::optional<int> createdMinutesAgo;
        bool pinned;
    };
    const QList<Row> rows{{"a", "delta", 5, 50, false},  {"b", "Alpha", 1, std::nullopt, false}, {"c", "charlie", 5, 2, true},
                          {"d", "bravo", 3, 3, false},   {"e", "Echo", 5, std::nullopt, false},  {"f", "alpha", 9, 1, true},
                          {"g", "golf", 1, 60, false},   {"h", "hotel", 3, std::nullopt, true}};
    NoteList notes;
    for (const Row &r : rows) {
        auto n = make({r.id, r.title, minutesAgo(r.updatedMinutesAgo), r.pinned});
        if (r.createdMinutesAgo)
            n->meta().createdMs = minutesAgo(*r.createdMinutesAgo);
        notes << n;
    }
    for (const NoteSortBy order : {NoteSortBy::updated, NoteSortBy::created, NoteSortBy::title}) {
        noteSortBy = order;
        Fixture f;
        // The expected order from the library's own comparison, in a stable sort.
        const auto expectedOf = [&](NoteList list) {
            std::stable_sort(list.begin(), list.end(), [&](const auto &x, const auto &y) {
                if (x->meta().pinned != y->meta().pinned)
                    return x->meta().pinned;
                return f.state->compareBySort(*x, *y) < 0;
            });
            QStringList ids;
            for (const auto &n : list)
                ids << n->id();
            return ids;
        };
        f.state->setNotes(notes);
        EXPECT_EQ(f.titleIds(), expectedOf(notes)) << int(order);
        // The same notes handed over in another order (reversed, then already sorted).
        NoteList reversed(notes.rbegin(), notes.rend());
        f.state->setNotes(reversed);
        EXPECT_EQ(f.titleIds(), expectedOf(reversed)) << int(order) << " reversed";
        NoteList sorted = f.body->titles();
        f.state->setNotes(sorted);
        EXPECT_EQ(f.titleIds(), expectedOf(sorted)) << int(order) << " sorted";
    }
    noteSortBy = before;
}

// Mixes of pinned and unpinned notes as the page may hold them: pinned first but not newest
// first (the scan lists them in pin order), pinned among the rest, all or none pinned, ties.
// Each lists as a stable sort by the library's comparison (pinned first) puts it.
TEST(LibraryListBody, PinnedAndUnpinnedMixesListAsTheComparisonSortsThem) {
    const NoteSortBy before = noteSortBy;
    // Each row: "p" pinned or "u" unpinned, then its updated time in minutes ago.
    const QList<QStringList> mixes{
        {"p9", "p1", "p5", "u1", "u2", "u3"},   // pinned in pin order, the rest in order
        {"p1", "p5", "p9", "u1", "u2", "u3"},   // both sides in order
        {"p1", "p5", "p9", "u3", "u1", "u2"},   // the rest out of order
        {"u1", "p9", "u2", "p1", "u3", "p5"},   // pins spread among the rest
        {"u4", "u2", "u2", "p3", "p3", "u1"},   // ties on both sides, pins last
        {"p4", "p2", "p7", "p1"},               // all pinned
        {"u4", "u2", "u7", "u1"},               // none pinned
        {"p2", "p2", "p1", "u2", "u2", "u0"},   // ties kept in their order
        {},
    };
    for (const NoteSortBy order : {NoteSortBy::updated, NoteSortBy::created}) {
        noteSortBy = order;
        for (const QStringList &mix : mixes) {
            Fixture f;
            NoteList notes;
            for (qsizetype i = 0; i < mix.size(); ++i) {
                const QString id = QStringLiteral("n%1").arg(i);
                auto n = make({id, id, minutesAgo(mix[i].mid(1).toInt()), mix[i].startsWith(QLatin1Char('p'))});
                // Creation times run against the updated ones, so the two orders differ.
                n->meta().createdMs = minutesAgo(100 - mix[i].mid(1).toInt());
                notes << n;
            }
            NoteList expected = notes;
            std::stable_sort(expected.begin(), expected.end(), [&](const auto &x, const auto &y) {
                if (x->meta().pinned != y->meta().pinned)
                    return x->meta().pinned;
                return f.state->compareBySort(*x, *y) < 0;
            });
            QStringList expectedIds;
            for (const auto &n : expected)
                expectedIds << n->id();
            f.state->setNotes(notes);
            EXPECT_EQ(f.titleIds(), expectedIds) << int(order) << " " << mix.join(' ').toStdString();
        }
    }
    noteSortBy = before;
}

// A list the scan hands over, with what it knows of it (its pinned notes lead, the rest newest
// first, so many hidden), shows as the same notes handed over plainly do, in both time orders,
// with and without hidden notes shown. What the scan knew holds only while it hands the list
// over: a note hidden or touched afterwards is filtered and sorted as any other change.
TEST(LibraryListBody, ScannedListsShowAsThePlainListDoes) {
    const NoteSortBy before = noteSortBy;
    // Each row: pinned, hidden, updated and created times in minutes ago.
    struct Row {
        bool pinned;
        bool hidden;
        int updated;
        int created;
    };
    const QList<Row> rows{{false, false, 5, 50}, {true, false, 90, 10}, {false, true, 2, 70}, {true, false, 30, 80},
                          {false, false, 40, 20}, {true, true, 1, 60}, {false, false, 40, 30}, {false, false, 7, 90}};
    for (const NoteSortBy order : {NoteSortBy::updated, NoteSortBy::created})
        for (const bool withHidden : {true, false})
            for (const bool showHidden : {false, true}) {
                noteSortBy = order;
                QList<IndexRecord> records;
                QMap<QString, qint64> pinOrder;
                for (qsizetype i = 0; i < rows.size(); ++i) {
                    const QString id = QStringLiteral("s%1").arg(i);
                    records << IndexRecord::make(id, QStringLiteral("note"), id, {}, rows[i].pinned,
                                                 withHidden && rows[i].hidden, false, minutesAgo(rows[i].created),
                                                 minutesAgo(rows[i].updated), std::nullopt);
                    if (rows[i].pinned)
                        pinOrder.insert(libraryNotePath(QStringLiteral("/vault"), id), i); // against their times
                }
                const std::string what = std::to_string(int(order)) + (withHidden ? " hidden" : "") + (showHidden ? " shown" : "");
                Fixture scanned;
                Fixture plain;
                scanned.state->setShowHidden(showHidden);
                plain.state->setShowHidden(showHidden);
                ScannedLibraryEntries made = scannedLibraryEntries(records, QStringLiteral("/vault"), {}, pinOrder);
                EXPECT_EQ(made.pinned, 3) << what;
                EXPECT_EQ(made.hidden, withHidden ? 2 : 0) << what;
                scanned.state->setScannedNotes(made.notes, made.pinned, made.hidden);
                plain.state->setNotes(scannedLibraryEntries(records, QStringLiteral("/vault"), {}, pinOrder).notes);
                const auto rowTitles = [](const Fixture &f) {
                    QStringList out;
                    const QAbstractItemModel *model = f.body->titlesView()->model();
                    for (int r = 0; r < model->rowCount(); ++r)
                        out << model->data(model->index(r, 0), Qt::ToolTipRole).toString();
                    return out;
                };
                EXPECT_EQ(rowTitles(scanned), rowTitles(plain)) << what << " the rows as drawn";
                ASSERT_EQ(scanned.titleIds(), plain.titleIds()) << what;
                EXPECT_EQ(scanned.titleIds().size(), withHidden && !showHidden ? 6 : 8) << what;
                // A rebuild that changes nothing keeps the rows, however they were handed over.
                QSignalSpy resets(scanned.body->titlesView()->model(), &QAbstractItemModel::modelReset);
                scanned.state->setPinnedOnly(false);
                EXPECT_EQ(resets.size(), 0) << what << " the rows kept";
                EXPECT_EQ(rowTitles(scanned), rowTitles(plain)) << what << " the rows after a rebuild";

                // Afterwards: the newest note hidden, the oldest unpinned one touched now.
                const auto byId = [&](const QString &id) {
                    for (const auto &n : scanned.state->notes())
                        if (n->id() == id)
                            return n;
                    return std::shared_ptr<NoteEntry>();
                };
                byId(QStringLiteral("s0"))->meta().hidden = true;
                byId(QStringLiteral("s4"))->meta().updatedMs = kNow;
                scanned.state->setPinnedOnly(false); // a rebuild
                EXPECT_EQ(scanned.titleIds().contains(QStringLiteral("s0")), showHidden) << what;
                const int pinnedShown = withHidden && !showHidden ? 2 : 3; // one pinned note is hidden
                if (order == NoteSortBy::updated)
                    EXPECT_EQ(scanned.titleIds().at(pinnedShown), QStringLiteral("s4")) << what << " the first unpinned row";
            }
    noteSortBy = before;
}

// A rebuild that leaves the rows as they are (a note opened, a setting changed) keeps the
// model; one that changes the order or the rows resets it, and the list shows the change.
TEST(LibraryListBody, RebuildsThatKeepTheRowsKeepTheModel) {
    Fixture f;
    auto a = make({"a", "Alpha", minutesAgo(1)});
    auto b = make({"b", "Beta", minutesAgo(2)});
    auto c = make({"c", "Gamma", minutesAgo(3)});
    f.state->setNotes({a, b, c});
    QSignalSpy resets(f.body->titlesView()->model(), &QAbstractItemModel::modelReset);
    QCoro::waitFor(f.state->switchToNote(b));
    ASSERT_EQ(f.state->currentNote(), b);
    f.state->setSettings(AppSettings());
    f.state->rebuildWith({});
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(f.titleIds(), (QStringList{"a", "b", "c"}));
    // Pinned in place: the next rebuild moves it up.
    c->setPinned(true);
    f.state->rebuildWith({});
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(f.titleIds(), (QStringList{"c", "a", "b"}));
    f.state->setNotes({a, c});
    EXPECT_EQ(resets.size(), 2);
    EXPECT_EQ(f.titleIds(), (QStringList{"c", "a"}));
}

// The home page shows the list beside the editor area once a vault is open.
TEST(LibraryListBody, HomePageShowsTheListOfTheOpenVault) {
    QTemporaryDir vault;
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>());
    page.resize(900, 600);
    page.show();
    EXPECT_FALSE(page.libraryList()->isVisible());
    page.state().setVaultFolder(vault.path());
    page.state().setNotes({make({"a", "Alpha", minutesAgo(1)}), make({"b", "Beta", minutesAgo(2), true})});
    ASSERT_EQ(page.body(), HomePage::Body::Vault);
    EXPECT_TRUE(page.libraryList()->isVisible());
    ASSERT_EQ(page.libraryList()->titles().size(), 2);
    EXPECT_EQ(page.libraryList()->titles().first()->id(), QStringLiteral("b"));
    page.state().setVaultFolder(std::nullopt);
    EXPECT_EQ(page.libraryList()->shown(), LibraryListBody::Shown::None);
}

// A long press starts multi-selection with the note on a window at least 600 wide; on a
// narrower one it opens the note menu and selects nothing.
TEST(LibraryListBody, LongPressStartsMultiSelectionOnWideWindows) {
    for (int width : {600, 599}) {
        Fixture f(width);
        f.state->setNotes({make({"a", "A", minutesAgo(1)}), make({"b", "B", minutesAgo(2)})});
        const QPoint at = f.body->rowRect(f.rowOf(QStringLiteral("b"))).center();
        QTest::mousePress(f.body->titlesView()->viewport(), Qt::LeftButton, {}, at);
        QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200);
        QTest::mouseRelease(f.body->titlesView()->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(f.state->isMultiSelectMode(), width >= 600) << width;
        EXPECT_EQ(f.state->selectedNotePaths(),
                  width >= 600 ? QStringList{QStringLiteral("/vault/notes/b.md.enc")} : QStringList{})
            << width;
        EXPECT_EQ(f.menus, width >= 600 ? QStringList{} : QStringList{QStringLiteral("b")}) << width;
        // The release after a long press is no tap: nothing opens.
        EXPECT_EQ(f.state->currentNote(), nullptr) << width;
        EXPECT_TRUE(f.opened.isEmpty()) << width;
    }
}

// During multi-selection a long press opens the note menu, also on wide windows.
TEST(LibraryListBody, LongPressDuringMultiSelectionOpensTheNoteMenu) {
    Fixture f(800);
    f.state->setNotes({make({"a", "A", minutesAgo(1)}), make({"b", "B", minutesAgo(2)})});
    f.state->enterMultiSelectMode(*f.state->notes().first());
    const QPoint at = f.body->rowRect(f.rowOf(QStringLiteral("b"))).center();
    QTest::mousePress(f.body->titlesView()->viewport(), Qt::LeftButton, {}, at);
    QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200);
    QTest::mouseRelease(f.body->titlesView()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(f.menus, QStringList{QStringLiteral("b")});
    EXPECT_EQ(f.state->selectedCount(), 1);
}

// The rows drawn unseen before a vault opens leave the list as it was: nothing listed, and
// the vault's rows, once listed, show the same order, titles, times and marks as on a list
// that never drew them.
TEST(LibraryListBody, RowsPreparedUnseenChangeNothingTheListShows) {
    Fixture prepared;
    Fixture plain;
    prepared.body->prepareRows();
    EXPECT_EQ(prepared.body->shown(), LibraryListBody::Shown::None);
    EXPECT_TRUE(prepared.body->titles().isEmpty());
    EXPECT_EQ(prepared.body->titlesView()->model()->rowCount(), 0);
    const auto notes = [] {
        return NoteList{make({"today", "Written today", minutesAgo(5)}),
                        make({"pin", "Pinned thing", minutesAgo(500), true}),
                        make({"lock", "Secret", minutesAgo(60 * 24 * 40), false, true}),
                        make({"old", "Last year's plan", minutesAgo(60 * 24 * 400)})};
    };
    prepared.state->setNotes(notes());
    plain.state->setNotes(notes());
    ASSERT_EQ(prepared.titleIds(), plain.titleIds());
    EXPECT_EQ(prepared.titleIds(), QStringList({"pin", "today", "lock", "old"}));
    for (const QString &id : prepared.titleIds()) {
        const QImage shown = prepared.rowImage(id);
        EXPECT_FALSE(shown.isNull());
        EXPECT_EQ(shown, plain.rowImage(id)) << id.toStdString();
    }
}

// Entries listed from index records (their file names made when first asked for) list as
// the records say, and a rename shows in its row at once.
TEST(LibraryListBody, EntriesFromRecordsListAndARenameUpdatesItsRow) {
    Fixture f;
    QList<IndexRecord> records;
    const auto record = [](const QString &id, const QString &title, qint64 updated, bool pinned) {
        return IndexRecord::make(id, QStringLiteral("note"), title, {}, pinned, false, false, updated, updated,
                                 std::nullopt);
    };
    records << record(QStringLiteral("r-1"), QStringLiteral("First"), minutesAgo(30), false)
            << record(QStringLiteral("r-2"), QStringLiteral("Second"), minutesAgo(3), false)
            << record(QStringLiteral("r-3"), QStringLiteral("Third"), minutesAgo(300), true);
    f.state->setNotes(libraryEntriesFromRecords(records, QStringLiteral("/vault"), {}));
    ASSERT_EQ(f.titleIds(), QStringList({"r-3", "r-2", "r-1"}));
    const QAbstractItemModel *model = f.body->titlesView()->model();
    const QStringList titles{"Third", "Second", "First"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(model->data(model->index(row, 0), Qt::DisplayRole).toString(), titles[row]);
        EXPECT_EQ(f.body->titles()[row]->file(), QStringLiteral("/vault/notes/%1.md.enc").arg(f.titleIds()[row]));
    }
    EXPECT_GT(countPixels(f.rowImage(QStringLiteral("r-3")), amber), 4);

    const QImage before = f.rowImage(QStringLiteral("r-1"));
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    f.body->titles()[f.rowOf(QStringLiteral("r-1"))]->setTitle(QStringLiteral("Renamed first"));
    ASSERT_EQ(changed.size(), 1);
    const int row = f.rowOf(QStringLiteral("r-1"));
    EXPECT_EQ(changed[0][0].toModelIndex().row(), row);
    EXPECT_EQ(model->data(model->index(row, 0), Qt::DisplayRole).toString(), QStringLiteral("Renamed first"));
    EXPECT_NE(f.rowImage(QStringLiteral("r-1")), before);
    EXPECT_EQ(f.body->titles()[row]->id(), QStringLiteral("r-1"));
}

namespace {

// The rows the view shows, headers as "# text".
QStringList shownRows(const LibraryListBody &body) {
    QStringList out;
    QAbstractItemModel *model = body.titlesView()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const auto *titles = qobject_cast<const TitleListModel *>(model);
        if (const std::optional<QString> h = titles->headerAt(r))
            out << QStringLiteral("# ") + *h;
        else
            out << titles->noteAt(r)->id();
    }
    return out;
}

} // namespace

TEST(LibraryListBody, KeywordAndMeaningHitsShowInTwoCountedSections) {
    Fixture f;
    bool semantic = true;
    LibraryServices seams = f.state->libraryServices();
    seams.embeddingsAvailable = [&] { return semantic; };
    f.state->setLibraryServices(seams);
    f.state->setNotes({make({"k1", "Cat food", minutesAgo(1)}), make({"s1", "Whiskers", minutesAgo(2)}),
                       make({"k2", "Cat toys", minutesAgo(3)}), make({"n1", "Bread", minutesAgo(4)}),
                       make({"s2", "Feline", minutesAgo(5)})});
    f.state->setSearchText(QStringLiteral("cat"));
    // s1 also keyword-matches nothing; k2 is both a keyword and a meaning hit: keyword section.
    f.state->setSemanticResults({QStringLiteral("s2"), QStringLiteral("k2"), QStringLiteral("s1")});
    f.body->rebuild();
    const QStringList rows = shownRows(*f.body);
    ASSERT_EQ(rows.size(), 6) << rows.join(", ").toStdString();
    EXPECT_EQ(rows[0], QStringLiteral("# Keyword search (2)"));
    EXPECT_EQ(QSet<QString>({rows[1], rows[2]}), QSet<QString>({QStringLiteral("k1"), QStringLiteral("k2")}));
    EXPECT_EQ(rows[3], QStringLiteral("# Semantic search (AI) (2)"));
    EXPECT_EQ(QSet<QString>({rows[4], rows[5]}), QSet<QString>({QStringLiteral("s1"), QStringLiteral("s2")}));
    // A header is no note: clicking the notes still opens them, by their titles index.
    const int s1 = int(f.body->titles().indexOf(f.body->titles()[3]));
    QTest::mouseClick(f.body->titlesView()->viewport(), Qt::LeftButton, {},
                      QPoint(f.body->rowRect(s1).center().x() + 40, f.body->rowRect(s1).center().y()));
    ASSERT_EQ(f.opened.size(), 1);
    EXPECT_EQ(f.opened[0], f.body->titles()[3]->id());
    // Without search by meaning the list is plain.
    semantic = false;
    f.body->rebuild();
    EXPECT_FALSE(shownRows(*f.body).join(QLatin1Char(',')).contains(QLatin1Char('#')));
}

// The titles model gives an index to each of its rows (headers too) in its one column under
// the root, and none past them, in another column or under a row.
TEST(TitleListModelIndex, RowsInRangeHaveIndexesOthersNone) {
    TitleListModel model;
    model.setNotes({make({"a", "A", minutesAgo(1)}), make({"b", "B", minutesAgo(2)})}, {{1, QStringLiteral("Header")}});
    ASSERT_EQ(model.rowCount(), 3);
    const QModelIndex under = model.index(0);
    const struct {
        int row;
        int column;
        QModelIndex parent;
        bool valid;
    } cases[] = {{0, 0, {}, true},  {1, 0, {}, true},     {2, 0, {}, true},    {3, 0, {}, false},
                 {-1, 0, {}, false}, {0, 1, {}, false},   {0, -1, {}, false},  {0, 0, under, false}};
    for (const auto &c : cases) {
        const QModelIndex i = model.index(c.row, c.column, c.parent);
        EXPECT_EQ(i.isValid(), c.valid) << c.row << "," << c.column;
        if (c.valid) {
            EXPECT_EQ(i.row(), c.row);
            EXPECT_EQ(i.column(), 0);
            EXPECT_EQ(i.model(), &model);
            EXPECT_EQ(i.data(Qt::DisplayRole).toString().isEmpty(), false);
        }
    }
    EXPECT_EQ(model.index(1).data(Qt::DisplayRole).toString(), QStringLiteral("Header"));
}

// The cards list mode shows the card grid in the list's place, in the list's order; the
// titles mode brings the list back.
TEST(LibraryListBody, CardsModeShowsTheNoteCardGrid) {
    QTemporaryDir vault;
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>());
    page.resize(900, 600);
    page.show();
    page.state().setVaultFolder(vault.path());
    page.state().setNotes({make({"a", "Alpha", minutesAgo(1)}), make({"b", "Beta", minutesAgo(2), true}),
                           make({"c", "Gamma", minutesAgo(3)})});
    auto *grid = page.findChild<NoteCardGrid *>(QStringLiteral("noteCardGrid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(grid->isVisible());
    page.sidebar()->switchToListMode(ListMode::cardGrid);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_FALSE(page.libraryList()->isVisible());
    QStringList ids;
    for (const auto &n : grid->notes())
        ids << n->id();
    EXPECT_EQ(ids, QStringList({"b", "a", "c"}));
    ASSERT_NE(grid->cardOf(QStringLiteral("c")), nullptr);
    // A tap on a card opens its note.
    QTest::mouseClick(grid->cardOf(QStringLiteral("c")), Qt::LeftButton, {}, grid->cardOf(QStringLiteral("c"))->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return page.state().currentNote() != nullptr; }));
    EXPECT_EQ(page.state().currentNote()->id(), QStringLiteral("c"));
    EXPECT_TRUE(grid->cardOf(QStringLiteral("c"))->inputs().isCurrent);

    // In multi-selection a tap selects the card's note, which then carries the check badge.
    page.state().enterMultiSelectMode(*grid->cardOf(QStringLiteral("c"))->inputs().note);
    NoteCard *a = grid->cardOf(QStringLiteral("a"));
    ASSERT_NE(a, nullptr);
    QTest::mouseClick(a, Qt::LeftButton, {}, a->rect().center());
    EXPECT_TRUE(page.state().isPathSelected(QStringLiteral("/vault/notes/a.md.enc")));
    EXPECT_TRUE(grid->cardOf(QStringLiteral("a"))->inputs().isSelected);
    EXPECT_TRUE(grid->cardOf(QStringLiteral("a"))->inputs().multiSelectMode);
    EXPECT_FALSE(grid->cardOf(QStringLiteral("b"))->inputs().isSelected);
    EXPECT_TRUE(grid->cardOf(QStringLiteral("c"))->inputs().isSelected);
    page.state().exitMultiSelectMode();

    page.sidebar()->switchToListMode(ListMode::titles);
    EXPECT_FALSE(grid->isVisible());
    EXPECT_TRUE(page.libraryList()->isVisible());
}
