// The note card grid over a fake preview source: the excerpt and colour readers, what a
// load reads, the layout, which cards (and preview loads) exist as the grid scrolls, what
// the cards show, and the gestures and edits that reach them.
#include "models/note/note_entry.h"
#include "support/wait_until.h"
#include "theme/theme.h"
#include "ui/library/note_card.h"
#include "ui/library/note_card_grid.h"
#include "ui/library/note_card_preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QEnterEvent>
#include <QImageWriter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>

#include <chrono>

using namespace zd;

namespace {

// A fixed noon, handed to the grid through its inputs, keeps the date labels independent of the
// day the tests run.
const QDateTime kCardNow(QDate(2024, 6, 15), QTime(12, 0));

// The note's id comes from its file name: "n1" becomes /vault/notes/n1.md.enc, and id() gives "n1"
// back. A null title means none was given and falls back to the id, while an empty but non-null
// title stays empty. The update time is one hour before kCardNow, so 11:00 on the same day.
std::shared_ptr<NoteEntry> cardNote(const QString &id, const QString &title = {}, bool hasNp = false) {
    auto meta = std::make_shared<NoteMeta>(title.isNull() ? id : title);
    meta->hasNp = hasNp;
    meta->updatedMs = kCardNow.addSecs(-3600).toMSecsSinceEpoch();
    return std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/") + id + QStringLiteral(".md.enc"), meta, QString());
}

// Encodes a real 60 × 80 PNG in memory, because a card has to decode the bytes before it can show
// them as its cover.
QByteArray solidPng(const QColor &color) {
    QImage image(60, 80, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// Builds the stored form of a document: "root" lists block ids in reading order and "blocks" maps
// each id to its type and text. Two pairs give the ids b0 and b1, which tests use to append
// further entries by hand.
Json docOf(const std::vector<std::pair<std::string, std::string>> &blocks, Json meta = Json::object()) {
    Json d = {{"doc", {{"root", Json::array()}, {"blocks", Json::object()}}}, {"meta", std::move(meta)}};
    int i = 0;
    for (const auto &[type, text] : blocks) {
        const std::string id = "b" + std::to_string(i++);
        d["doc"]["root"].push_back(id);
        d["doc"]["blocks"][id] = {{"type", type}, {"content", {{"text", text}}}};
    }
    return d;
}

// Answers from plain containers that a test fills, and records each request in a list before
// answering it. A note missing from a container gets no value, which is different from a failure;
// a failing read has to be asked for through readFails. None of the coroutines suspends, so every
// answer is ready as soon as it is asked for.
struct FakeCardSource : CardPreviewSource {
    QHash<QString, Json> docs;
    QSet<QString> readFails;
    QHash<QString, QByteArray> thumbs;
    QHash<QString, QByteArray> resources;
    QSet<QString> upgradable;
    PreviewStyle style{QStringLiteral("系统默认"), QStringLiteral("#102030"), QStringLiteral("#F0E0D0")};
    QStringList reads, thumbCalls, resourceCalls, styleCalls;

    QCoro::Task<std::optional<Json>> readDocument(QString noteId) override {
        reads << noteId;
        // The exception is kept in the task and thrown again where the loader awaits it, just as a
        // failure of a real asynchronous read would be. The read has already been recorded by
        // then.
        if (readFails.contains(noteId))
            throw std::runtime_error("store is locked");
        if (docs.contains(noteId))
            co_return docs.value(noteId);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QByteArray>> thumbnail(std::shared_ptr<const NoteEntry> note) override {
        thumbCalls << note->id();
        if (thumbs.contains(note->id()))
            co_return thumbs.value(note->id());
        co_return std::nullopt;
    }
    // The grid tests count these calls to learn when loads are done, relying on one style request
    // per load, including loads of notes with their own password.
    QCoro::Task<PreviewStyle> cardStyle(std::shared_ptr<const NoteEntry> note, std::optional<Json>) override {
        styleCalls << note->id();
        // A copy: the compiler moves from a member named in co_return.
        PreviewStyle answer = style;
        co_return answer;
    }
    QCoro::Task<std::optional<QByteArray>> resolveResource(QString noteId, QString resourceId) override {
        resourceCalls << noteId + QLatin1Char('/') + resourceId;
        if (resources.contains(resourceId))
            co_return resources.value(resourceId);
        co_return std::nullopt;
    }
    bool hasUpgradableDiagrams(const QString &noteId) const override { return upgradable.contains(noteId); }
};

// Runs one load to its end and returns the result, turning the event loop while it waits. After
// five seconds it reports a failure and returns an empty PreviewData, so that the caller's checks
// still have something to read.
PreviewData loadNow(std::shared_ptr<NoteEntry> note, FakeCardSource &source) {
    std::optional<PreviewData> out;
    // The note, source and result are passed as parameters, not captured. The lambda object is
    // gone after this statement, and captures would go with it, while parameters live in the
    // coroutine's own frame. The result is a reference, so `out` is declared before the task and
    // outlives it.
    auto task = [](std::shared_ptr<NoteEntry> n, FakeCardSource &s, std::optional<PreviewData> &o) -> QCoro::Task<void> {
        QCoro::Task<PreviewData> loading = PreviewLoader::load(std::move(n), s);
        o = co_await std::move(loading);
    }(std::move(note), source, out);
    EXPECT_TRUE(test::waitUntil([&] { return out.has_value(); }, std::chrono::seconds(5)));
    return out.value_or(PreviewData{});
}

// A window with a grid in it, and lists of the note ids that its actions were called with. The
// window owns the grid as its parent, so the raw pointer is never deleted here; a test that
// replaces the grid must set the pointer again.
struct GridFixture {
    std::shared_ptr<FakeCardSource> source = std::make_shared<FakeCardSource>();
    QWidget window;
    NoteCardGrid *grid = nullptr;
    NoteList notes;
    QStringList opened, menus, longPresses;

    GridFixture(int count, QSize size = QSize(760, 900)) {
        for (int i = 0; i < count; ++i)
            notes << cardNote(QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i));
        window.resize(size);
        grid = new NoteCardGrid(source, &window);
        // There is no layout in the window, so the grid needs its geometry set by hand. It is
        // created before the window is shown and therefore becomes visible with it.
        grid->setGeometry(QRect(QPoint(0, 0), size));
        window.show();
        apply();
    }
    // Hands the grid a complete new set of inputs. It must be called again after `notes` is
    // changed, since the grid gets its list only through setInputs. The actions capture the
    // fixture itself, which therefore has to stay in place while the grid lives.
    void apply() {
        NoteCardGridInputs in;
        in.notes = notes;
        in.onOpenNote = [this](std::shared_ptr<NoteEntry> n) { opened << n->id(); };
        in.onNoteContextMenu = [this](QPoint, std::shared_ptr<NoteEntry> n) { menus << n->id(); };
        in.onNoteLongPress = [this](QPoint, std::shared_ptr<NoteEntry> n) { longPresses << n->id(); };
        in.now = [] { return kCardNow; };
        grid->setInputs(std::move(in));
    }
    // The ids of the notes whose previews were asked for.
    QSet<QString> drawn() const { return QSet<QString>(source->thumbCalls.cbegin(), source->thumbCalls.cend()); }
    // Counts the visible cells from their geometry and not from the cards that were built, so the
    // tests can hold the number of built cards against an independent figure.
    int shownCount() const {
        int n = 0;
        const QRect view = grid->viewport()->rect();
        for (int i = 0; i < notes.size(); ++i)
            if (grid->cellRect(i).intersects(view))
                ++n;
        return n;
    }
    // Waits until every load that was started has asked for its style. The first 20 ms let the
    // event loop start the loads that are due; without them both counts could still be equal
    // simply because nothing had begun.
    void settle() {
        QTest::qWait(20);
        EXPECT_TRUE(test::waitUntil([&] {
            return source->styleCalls.size() == grid->previews().loadsStarted();
        }, std::chrono::seconds(5)));
    }
};

int countCardPixels(const QImage &img, const std::function<bool(const QColor &)> &pred) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += pred(QColor(img.pixel(x, y))) ? 1 : 0;
    return n;
}

} // namespace

TEST(PreviewLoader, ExcerptTakesTextBlocksOnly) {
    struct Case {
        const char *name;
        Json document;
        QString excerpt;
    };
    std::vector<std::pair<std::string, std::string>> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({"paragraph", "p" + std::to_string(i)});
    // Twelve ids without a block stand between the two real ones. If they used up the limit of
    // eight blocks, "two" would never be reached.
    Json missing = docOf({{"paragraph", "one"}});
    for (int i = 0; i < 12; ++i)
        missing["doc"]["root"].push_back("ghost" + std::to_string(i));
    missing["doc"]["root"].push_back("b1");
    missing["doc"]["blocks"]["b1"] = {{"type", "todo_item"}, {"content", {{"text", "two"}}}};
    // Each added entry is wrong in another way: x has a number as its type, y has text where a map
    // belongs, and 42 is no id at all. They must be passed over without losing "kept".
    Json badTypes = docOf({{"paragraph", "kept"}});
    badTypes["doc"]["blocks"]["x"] = {{"type", 7}, {"content", {{"text", "typed by number"}}}};
    badTypes["doc"]["blocks"]["y"] = {{"type", "paragraph"}, {"content", "not a map"}};
    badTypes["doc"]["root"].push_back("x");
    badTypes["doc"]["root"].push_back("y");
    badTypes["doc"]["root"].push_back(42);
    // All the entries point to the same block, so the excerpt repeats it eight times. The size
    // makes a reader that walks the whole list noticeably slow.
    Json huge = docOf({{"paragraph", "first"}});
    for (int i = 0; i < 100'000; ++i)
        huge["doc"]["root"].push_back("b0");
    // Texts are trimmed and joined with two spaces, so " para " and "item" give "para  item". A
    // paragraph of 300 characters keeps 220 and gets an ellipsis. Documents of the wrong shape
    // give an empty excerpt, not an error.
    const Case cases[] = {
        {"100,000 root blocks", huge, "first  first  first  first  first  first  first  first"},
        {"a 1 MB paragraph", docOf({{"paragraph", std::string(1 << 20, 'y')}}), QString(220, 'y') + QChar(0x2026)},
        {"heading skipped", docOf({{"heading", "Title"}, {"paragraph", " para "}, {"list_item", "item"}}), "para  item"},
        {"eight blocks at most", docOf(ten), "p0  p1  p2  p3  p4  p5  p6  p7"},
        {"long paragraph cut", docOf({{"paragraph", std::string(300, 'x')}}), QString(220, 'x') + QChar(0x2026)},
        {"missing ids do not count", missing, "one  two"},
        {"odd types skipped", badTypes, "kept"},
        {"doc not a map", Json{{"doc", "text"}}, ""},
        {"no doc", Json::object(), ""},
        {"root not a list", Json{{"doc", {{"root", "b0"}, {"blocks", Json::object()}}}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PreviewLoader::extractPreview(c.document), c.excerpt);
    }
}

TEST(PreviewLoader, HexColoursReadOrFallBackToThePaper) {
    // The leading # is optional and spaces around the text are dropped. Six digits become opaque,
    // and eight are read with the alpha first. "#123" is neither widened to six digits nor made
    // opaque: it is taken as the plain number 0x00000123. Ten digits are too many, and colour
    // names are not read.
    const std::pair<const char *, QRgb> cases[] = {
        {"#2A3420", 0xFF2A3420}, {"2A3420", 0xFF2A3420}, {" #802A3420 ", 0x802A3420},
        {"#zzz", PreviewLoader::kDefaultPaper}, {"red", PreviewLoader::kDefaultPaper}, {"", PreviewLoader::kDefaultPaper},
        {"#123", 0x00000123}, {"#1234567890", PreviewLoader::kDefaultPaper},
    };
    for (const auto &[text, rgba] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(PreviewLoader::parseHex(QString::fromUtf8(text)).rgba(), rgba);
    }
}

// What one load reads: nothing of a note with its own password; the cover only without a
// thumbnail; a failed read leaves an empty excerpt and still asks for the picture.
TEST(PreviewLoader, LoadReadsOnlyWhatTheCardCanShow) {
    // Each id stands for one path through the loader. The cover c1 has no bytes in the fake on
    // purpose: that path is checked by the list of calls, so a request for it would be noticed
    // even though it found nothing.
    FakeCardSource s;
    s.docs.insert("withBoth", docOf({{"paragraph", "both"}}, Json{{"cover_image_id", "c1"}}));
    s.docs.insert("coverOnly", docOf({{"paragraph", "cover"}}, Json{{"cover_image_id", "c2"}}));
    s.thumbs.insert("withBoth", solidPng(Qt::red));
    s.resources.insert("c2", solidPng(Qt::blue));
    s.readFails.insert("broken");

    const PreviewData locked = loadNow(cardNote("locked", "L", true), s);
    EXPECT_FALSE(s.reads.contains("locked"));
    EXPECT_FALSE(s.thumbCalls.contains("locked"));
    EXPECT_TRUE(locked.excerpt.isEmpty());
    EXPECT_FALSE(locked.thumbnailBytes || locked.coverBytes);
    // The style is still loaded for a locked note, so its card has the right paper, here #F0E0D0
    // with full alpha.
    EXPECT_EQ(locked.paperColor.rgba(), 0xFFF0E0D0);

    const PreviewData both = loadNow(cardNote("withBoth"), s);
    EXPECT_EQ(both.excerpt, "both");
    EXPECT_TRUE(both.thumbnailBytes.has_value());
    EXPECT_FALSE(both.coverBytes.has_value());
    EXPECT_TRUE(s.resourceCalls.isEmpty()) << "the cover of a note with a thumbnail is never read";

    const PreviewData cover = loadNow(cardNote("coverOnly"), s);
    // Comparing the whole list also proves that no load before this one asked for a resource.
    EXPECT_EQ(s.resourceCalls, QStringList({"coverOnly/c2"}));
    EXPECT_TRUE(cover.coverBytes.has_value());
    EXPECT_EQ(cover.inkColor.rgba(), 0xFF102030);
    EXPECT_FALSE(cover.fontFamily.has_value()) << "the system default font is none";

    // Changing the style between loads shows that a real family name passes through, and that a
    // note whose document could not be read still gets its style.
    s.style.fontFamily = QStringLiteral("Serif Sample");
    const PreviewData broken = loadNow(cardNote("broken"), s);
    EXPECT_TRUE(broken.excerpt.isEmpty());
    EXPECT_TRUE(s.thumbCalls.contains("broken"));
    EXPECT_EQ(broken.fontFamily, std::optional<QString>(QStringLiteral("Serif Sample")));
}

TEST(NoteCardGrid, ColumnsAndWidthFollowTheSpace) {
    struct Case {
        int width, columns, gridWidth, left;
    };
    // Two columns start at a width of 280. The grid grows no wider than 716 and is then centred:
    // at 1000 the space left is 284, half of it on each side, so the left edge is 142. Below that
    // limit the grid fills the width and starts at 0.
    const Case cases[] = {{279, 1, 279, 0}, {280, 2, 280, 0}, {364, 2, 364, 0}, {1000, 2, 716, 142}, {200, 1, 200, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        const NoteCardGrid::Geometry g = NoteCardGrid::geometryFor(c.width);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.gridWidth, c.gridWidth);
        EXPECT_EQ(g.left, c.left);
        EXPECT_NEAR(g.cellWidth / g.cellHeight, NoteCardGrid::kAspect, 1e-9);
    }
}

// Of a large list only the cards on screen and half a screen around exist, and only they
// load previews; a scroll to the end loads the end's, never the middle's.
TEST(NoteCardGrid, OnlyCardsAboutToBeSeenAreBuiltAndDrawn) {
    GridFixture f(1000);
    f.settle();
    const int shown = f.shownCount();
    ASSERT_GT(shown, 0);
    const NoteCardGrid::Geometry g = f.grid->geometry();
    // An upper limit for the cards of one more screen: the rows that fit in the viewport, rounded
    // up, plus one for a row cut at the edge, times the columns. Half a screen above and half a
    // screen below together stay within it.
    const int perScreen = g.columns * int(std::ceil(f.grid->viewport()->height() / (g.cellHeight + NoteCardGrid::kGap)) + 1);
    EXPECT_LE(int(f.grid->builtCards().size()), shown + perScreen);
    EXPECT_LE(int(f.drawn().size()), shown + perScreen);
    EXPECT_TRUE(f.drawn().contains("n0"));
    EXPECT_FALSE(f.drawn().contains("n500"));

    QScrollBar *bar = f.grid->verticalScrollBar();
    // The bar jumps to the end in one step, so the notes in between never come near the view and
    // must not be loaded on the way.
    bar->setValue(bar->maximum());
    f.settle();
    EXPECT_TRUE(f.drawn().contains("n999"));
    EXPECT_FALSE(f.drawn().contains("n500"));
    EXPECT_LE(int(f.grid->builtCards().size()), shown + perScreen);
    // Scrolling back reads nothing again.
    const int loads = f.grid->previews().loadsStarted();
    bar->setValue(0);
    f.settle();
    // An equal count means that the previews at the top were still held when their cards were
    // needed again.
    EXPECT_EQ(f.grid->previews().loadsStarted(), loads);
}

// A thumbnail shows as the cover, a note without a picture as its text body (title and
// excerpt), a note with its own password as the lock.
TEST(NoteCardGrid, CardsShowTheirPictureBodyOrLock) {
    // The fixture starts without notes so that the pictures and documents can be put in the source
    // before apply() causes the first load. The fake answers at once, and a load started earlier
    // would have found nothing.
    GridFixture f(0);
    f.notes = {cardNote("pic", "Picture"), cardNote("text", "Words here"), cardNote("lock", "Secret", true)};
    f.source->thumbs.insert("pic", solidPng(QColor(220, 20, 20)));
    f.source->docs.insert("text", docOf({{"paragraph", "An excerpt of the note"}}));
    f.source->style.paperHex = QStringLiteral("#F0E0D0");
    f.apply();
    // cardOf() is asked anew on each try, because the card may not exist yet when the waiting
    // starts.
    ASSERT_TRUE(test::waitUntil([&] { return f.grid->cardOf("pic") && f.grid->cardOf("pic")->face() == NoteCard::Face::Cover; },
                                std::chrono::seconds(5)));
    NoteCard *pic = f.grid->cardOf("pic");
    NoteCard *text = f.grid->cardOf("text");
    NoteCard *lock = f.grid->cardOf("lock");
    ASSERT_TRUE(text && lock);
    // All three loads must be over before the faces are checked. The locked note counts too, since
    // its load also asks for a style.
    ASSERT_TRUE(test::waitUntil([&] { return f.source->styleCalls.size() == 3; }, std::chrono::seconds(5)));
    EXPECT_EQ(text->face(), NoteCard::Face::Body);
    EXPECT_EQ(lock->face(), NoteCard::Face::Lock);
    EXPECT_EQ(pic->objectName(), QStringLiteral("card_pic"));

    // The cover's colour (220, 20, 20) passes. The paper #F0E0D0 has even more red but fails on
    // green, which is 224, so only the picture is counted.
    const auto reddish = [](const QColor &c) { return c.red() > 180 && c.green() < 60 && c.blue() < 60; };
    const QImage picImage = pic->grab().toImage();
    const QImage textImage = text->grab().toImage();
    // A third of the card is enough to tell a real cover from a few stray pixels, and it leaves
    // room for whatever else is drawn on the card.
    EXPECT_GT(countCardPixels(picImage, reddish), picImage.width() * picImage.height() / 3);
    EXPECT_EQ(countCardPixels(textImage, reddish), 0);
    // The text body: dark title ink on the light card, more of it once the excerpt is there.
    const auto inked = [](const QColor &c) { return c.lightness() < 140; };
    EXPECT_GT(countCardPixels(textImage, inked), 40);
    EXPECT_EQ(countCardPixels(lock->grab().toImage(), reddish), 0);
}

// A note's change redraws its card alone and loads its new version; the others stay.
TEST(NoteCardGrid, EditingOneNoteRedrawsItsCardOnly) {
    GridFixture f(6);
    f.settle();
    // Gives repaints that are still queued time to run. Otherwise they would fall after the counts
    // below and look like an effect of the edit.
    QTest::qWait(50);
    NoteCard *edited = f.grid->cardOf("n2");
    NoteCard *other = f.grid->cardOf("n3");
    ASSERT_TRUE(edited && other);
    const int editedPaints = edited->paintCount();
    const int otherPaints = other->paintCount();
    const int loads = f.grid->previews().loadsStarted();
    // The grid holds the same NoteEntry, so setting the title is all that happens here. apply() is
    // not called; the change has to reach the card through the note itself.
    f.notes[2]->setTitle(QStringLiteral("Renamed"));
    ASSERT_TRUE(test::waitUntil([&] { return edited->paintCount() > editedPaints; }, std::chrono::seconds(5)));
    f.settle();
    // A repaint of the neighbour could come late, after the load has finished, so this waits once
    // more before claiming that there was none.
    QTest::qWait(50);
    EXPECT_EQ(other->paintCount(), otherPaints);
    EXPECT_EQ(f.grid->previews().loadsStarted(), loads + 1);
    // One call from the first load and one from the edit. The neighbour stays at its single first
    // call.
    EXPECT_EQ(f.source->thumbCalls.count("n2"), 2);
    EXPECT_EQ(f.source->thumbCalls.count("n3"), 1);
}

// Only the previews of notes whose pictures would show more are loaded again.
TEST(NoteCardGrid, ADiagramRenderReloadsOnlyTheNotesThatShowIt) {
    GridFixture f(4);
    f.settle();
    // The grid learns from the source which notes are affected. Only n1 is named there, so only n1
    // reaches a second thumbnail call.
    f.source->upgradable.insert("n1");
    f.grid->onDiagramCached();
    f.settle();
    EXPECT_EQ(f.source->thumbCalls.count("n1"), 2);
    EXPECT_EQ(f.source->thumbCalls.count("n0"), 1);
    EXPECT_EQ(f.source->thumbCalls.count("n2"), 1);
}

// Taps, secondary clicks and long presses reach the grid's actions with the card's note.
TEST(NoteCardGrid, GesturesReachTheGridsActions) {
    GridFixture f(4);
    NoteCard *card = f.grid->cardOf("n1");
    ASSERT_TRUE(card);
    // The point is in the card's own coordinates, and it is used for n2 as well because the cells
    // of a grid have the same size.
    const QPoint mid = card->rect().center();
    QTest::mouseClick(card, Qt::LeftButton, {}, mid);
    EXPECT_EQ(f.opened, QStringList({"n1"}));
    // Press and release are sent apart so that the menu can be checked between them.
    QTest::mousePress(card, Qt::RightButton, {}, mid);
    EXPECT_EQ(f.menus, QStringList({"n1"})) << "as soon as the button goes down";
    QTest::mouseRelease(card, Qt::RightButton, {}, mid);
    NoteCard *other = f.grid->cardOf("n2");
    QTest::mousePress(other, Qt::LeftButton, {}, mid);
    // The wait has to outlast the platform's press-and-hold interval; the extra 200 ms are a
    // margin for a slow machine. The button stays down meanwhile, and the release that follows
    // must not count as a tap.
    QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200);
    QTest::mouseRelease(other, Qt::LeftButton, {}, mid);
    EXPECT_EQ(f.longPresses, QStringList({"n2"}));
    EXPECT_EQ(f.opened, QStringList({"n1"})) << "a long press is no tap";
}

TEST(NoteCardDate, LabelsFollowTheDaysElapsed) {
    const QDateTime now = kCardNow;
    struct Case {
        QDateTime time;
        QString label;
    };
    const QLocale locale;
    // Days are counted as elapsed spans of 24 hours, not by the calendar. Six days and 23 hours
    // before noon on 15 June is 13:00 on 8 June, seven dates back, yet the label says 6. One hour
    // more makes seven days, and the label turns to month and day. A time in the future on the
    // same day shows as a clock time.
    const Case cases[] = {
        {now.addSecs(-3 * 3600), now.addSecs(-3 * 3600).toString("HH:mm")},
        {now.addSecs(3600), now.addSecs(3600).toString("HH:mm")},
        {now.addSecs(-30 * 3600), QStringLiteral("1 days ago")},
        {now.addSecs(-(6 * 24 + 23) * 3600), QStringLiteral("6 days ago")},
        {now.addDays(-7), locale.toString(now.addDays(-7).date(), QStringLiteral("MMM d"))},
        {now.addYears(-1), locale.toString(now.addYears(-1).date(), QLocale::ShortFormat)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(formatNoteDate(c.time, now), c.label);
    }
}

// The pointer over a card lifts it to 1.02; leaving brings it back.
TEST(NoteCardGrid, HoverLiftsTheCard) {
    GridFixture f(2);
    NoteCard *card = f.grid->cardOf("n0");
    ASSERT_TRUE(card);
    const QPointF inside = card->rect().center();
    // The event is made by hand so that the test does not depend on where the real pointer is. It
    // needs the same point in card, window and screen coordinates.
    QEnterEvent enter(inside, card->mapTo(card->window(), inside), card->mapToGlobal(inside));
    QApplication::sendEvent(card, &enter);
    EXPECT_TRUE(card->hovered());
    // hovered() changes at once, but the scale and the shadow are animated and have to be waited
    // for. The scale is compared with a small tolerance.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(card->scale() - NoteCard::kHoverScale) < 1e-9; },
                                std::chrono::seconds(5)));
    ASSERT_TRUE(test::waitUntil([&] { return card->shadowLevel() == 1.0; }, std::chrono::seconds(5)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    EXPECT_FALSE(card->hovered());
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(card->scale() - 1.0) < 1e-9; }, std::chrono::seconds(5)));
    ASSERT_TRUE(test::waitUntil([&] { return card->shadowLevel() == 0.0; }, std::chrono::seconds(5)));
}

// Selecting a shown card eases its border to the primary one over 200 ms.
TEST(NoteCardGrid, TheBorderEasesToTheSelectedLook) {
    GridFixture f(2);
    NoteCard *card = f.grid->cardOf("n1");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->markLevel(), 0.0);
    NoteCardGridInputs in;
    in.notes = f.notes;
    // Selection goes by the note's file path, not by its id. These inputs replace the earlier
    // ones, so the actions set by the fixture are gone from here on.
    in.selectedNotePaths = {f.notes[1]->file()};
    in.multiSelectMode = true;
    f.grid->setInputs(std::move(in));
    // No events have run since setInputs, so the animation cannot have reached its end yet.
    EXPECT_LT(card->markLevel(), 1.0) << "not at once";
    ASSERT_TRUE(test::waitUntil([&] { return card->markLevel() == 1.0; }, std::chrono::seconds(5)));
    EXPECT_EQ(f.grid->cardOf("n0")->markLevel(), 0.0);
}

namespace {

// Turns the mouse wheel over the grid, `notches` steps towards the end of the list.
void wheelDown(NoteCardGrid *grid, int notches) {
    // A scroll area takes wheel events on its viewport, so they are sent there and not to the
    // grid.
    QWidget *viewport = grid->viewport();
    for (int i = 0; i < notches; ++i) {
        const QPointF at = QRectF(viewport->rect()).center();
        // An angle of 120 is one notch of a common wheel; the negative sign moves towards the end
        // of the list.
        QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &e);
    }
}

// The note of the card whose cell holds the viewport's top centre.
QString topNoteOf(const NoteCardGrid &grid) {
    // The point lies 10 pixels left of the centre so that with two columns it falls in the left
    // card and not in the gap between them. Each cell is also stretched upwards by one gap below,
    // so a point between two rows counts for the lower card. The result is empty if no built card
    // is there.
    const QPoint probe(grid.viewport()->width() / 2 - 10, NoteCardGrid::kPadding + 1);
    for (auto it = grid.builtCards().cbegin(); it != grid.builtCards().cend(); ++it)
        if (grid.cellRect(it.key()).adjusted(0, -NoteCardGrid::kGap, 0, 0).contains(probe))
            return it.value()->inputs().note->id();
    return {};
}

} // namespace

// Wheeling down the grid moves it; a list too short for that place clamps it only until the
// long list is back, and a grid made anew in the same window starts where the user left the
// old one, while a grid in another window starts at the top.
TEST(NoteCardGrid, TheScrollPositionOutlivesRebuildsAndNewGridsInItsWindow) {
    GridFixture f(200);
    QScrollBar *bar = f.grid->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    wheelDown(f.grid, 12);
    const int left = bar->value();
    // More than two rows must have gone by, or the comparisons below could pass without the place
    // having been kept.
    ASSERT_GT(left, 2 * int(f.grid->geometry().cellHeight)) << "the wheel did not scroll the grid";
    const QString topNote = topNoteOf(*f.grid);
    ASSERT_FALSE(topNote.isEmpty());
    EXPECT_NE(topNote, QStringLiteral("n0"));

    const NoteList all = f.notes;
    // Two notes make a single row, so the bar's range shrinks to nothing and its value is forced
    // to 0. The grid must remember the user's place apart from the bar, or it would be lost at
    // this point.
    f.notes = all.mid(0, 2);
    f.apply();
    EXPECT_EQ(bar->value(), 0) << "one row of cards cannot scroll";
    f.notes = all;
    f.apply();
    EXPECT_EQ(bar->value(), left) << "the long list came back at another place";
    EXPECT_EQ(topNoteOf(*f.grid).toStdString(), topNote.toStdString());

    // Deleting the grid also deletes its scroll bar, so `bar` must not be used after this line.
    // The checks below ask the new grid for its own.
    delete f.grid;
    f.grid = new NoteCardGrid(f.source, &f.window);
    f.grid->setGeometry(QRect(QPoint(0, 0), f.window.size()));
    // A child added to a window that is already visible stays hidden until it is shown itself.
    f.grid->show();
    f.apply();
    EXPECT_EQ(f.grid->verticalScrollBar()->value(), left) << "a grid made anew did not come back";
    EXPECT_EQ(topNoteOf(*f.grid).toStdString(), topNote.toStdString());

    // The first fixture is still alive with its position, so this shows that the place is kept per
    // window.
    GridFixture other(200);
    EXPECT_EQ(other.grid->verticalScrollBar()->value(), 0) << "another window took this window's position";
}
