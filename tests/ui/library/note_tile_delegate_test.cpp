// The note tile as painted: badge corner marks, chips, snippet with its hits, the score
// or the time, and the row heights by content.
#include "models/note/note_entry.h"
#include "theme/theme.h"
#include "ui/library/note_tile_delegate.h"
#include "ui/library/title_list_model.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListView>

using namespace zd;

namespace {

// The tests fill this by position, so field order matters: {"lock", "Locked", {}, {}, false, true}
// sets locked and leaves pinned false.
struct TileRow {
    QString id;
    QString title;
    QStringList tags{};
    QString body{};
    bool pinned = false;
    bool locked = false;
    bool hidden = false;
};

// Each note gets the same update time, the day before the `now` set in TileView, so the painted
// time does not hang on the real clock. `enc` is true throughout, so `hasNp` alone tells a locked
// note from the rest.
std::shared_ptr<NoteEntry> noteOf(const TileRow &r) {
    auto meta = std::make_shared<NoteMeta>(r.title);
    meta->tags = r.tags;
    meta->pinned = r.pinned;
    meta->enc = true;
    meta->hasNp = r.locked;
    meta->hidden = r.hidden;
    meta->updatedMs = QDateTime(QDate(2024, 3, 9), QTime(8, 0)).toMSecsSinceEpoch();
    return std::make_shared<NoteEntry>(QStringLiteral("/v/notes/") + r.id + QStringLiteral(".md.enc"), meta, r.body);
}

// The delegate asks for ctx through a callback, so a test can change ctx after construction and a
// later paint can pick it up. The view is declared last and so destroyed first, while the model
// and ctx still exist.
struct TileView {
    TileContext ctx;
    NoteTileInputs inputs;
    TitleListModel model;
    QListView view;

    explicit TileView(const NoteList &notes, NoteTileInputs in = {}) : inputs(std::move(in)) {
        ctx.scheme = Theme::getLightTheme(QColor::fromRgba(kThemeSeedPalette[0].color)).colorScheme;
        ctx.highlightColor = QColor(255, 0, 0);
        ctx.now = QDateTime(QDate(2024, 3, 10), QTime(12, 0));
        view.setItemDelegate(new NoteTileDelegate([this]() -> const TileContext & { return ctx; }, inputs, &view));
        view.setModel(&model);
        model.setNotes(notes);
        view.resize(420, 700);
        view.show();
    }
    // `part` is in the row's own coordinates and is shifted to where the row lies in the viewport;
    // a null rect takes the whole row.
    QImage image(int row, const QRect &part = {}) {
        const QRect r = view.visualRect(model.index(row));
        return view.viewport()->grab(part.isNull() ? r : part.translated(r.topLeft())).toImage().convertToFormat(QImage::Format_RGB32);
    }
    int height(int row) { return view.visualRect(model.index(row)).height(); }
};

template <typename Pred> int pixelCount(const QImage &img, Pred pred) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += pred(QColor(img.pixel(x, y))) ? 1 : 0;
    return n;
}

bool amberish(const QColor &c) { return c.red() > 220 && c.green() > 150 && c.green() < 215 && c.blue() < 80; }
bool tealish(const QColor &c) { return c.red() < 60 && c.green() > 110 && c.blue() > 100 && std::abs(c.green() - c.blue()) < 40; }
// 0x75 is 117, so each channel may run from 110 to 124.
bool grey600(const QColor &c) { return std::abs(c.red() - 0x75) < 8 && std::abs(c.green() - 0x75) < 8 && std::abs(c.blue() - 0x75) < 8; }
// Fits the red highlight colour mixed into a light ground: at 0.4 over white it gives 255, 153,
// 153. Pure red fails, as its green and blue are 0.
bool hitMarked(const QColor &c) { return c.red() > 225 && c.green() > 130 && c.green() < 200 && c.blue() > 130 && c.blue() < 200; }

} // namespace

TEST(NoteTile, CornerMarksSitAroundTheBadge) {
    TileView v({noteOf({"pin", "Pinned", {}, {}, true}), noteOf({"lock", "Locked", {}, {}, false, true}),
            noteOf({"hide", "Hidden", {}, {}, false, false, true}), noteOf({"plain", "Plain"})});
    // The badge and its marks: the first 60 × 50 of the row.
    const QRect badgeArea(0, 0, 60, 50);
    struct Expect {
        int row;
        bool amberish, tealish, grey;
    } cases[] = {{0, true, false, false}, {1, false, true, false}, {2, false, false, true}, {3, false, false, false}};
    for (const Expect &e : cases) {
        const QImage img = v.image(e.row, badgeArea);
        // Comparing with the flag checks absence as well as presence; up to 6 stray pixels still
        // count as absent.
        EXPECT_EQ(pixelCount(img, amberish) > 6, e.amberish) << e.row;
        EXPECT_EQ(pixelCount(img, tealish) > 6, e.tealish) << e.row;
        EXPECT_EQ(pixelCount(img, grey600) > 6, e.grey) << e.row;
    }
}

TEST(NoteTile, HeightFollowsSnippetAndChips) {
    TileView v({noteOf({"plain", "Plain"}), noteOf({"tags", "Tagged", {"a", "b", "c", "d"}}),
            noteOf({"body", "With body", {}, "Some words of the body"})});
    EXPECT_EQ(v.height(0), 40 + 6);
    EXPECT_GE(v.height(1), 48 + 6);
    EXPECT_GT(v.height(1), v.height(0));
    EXPECT_GE(v.height(2), 72 + 6);
}

TEST(NoteTile, SearchMarksHitsInTitleAndSnippet) {
    // The word is only in the first note's title and only in the second note's body, so each row's
    // count stands for one place.
    TileView v({noteOf({"t", "Project plan", {}, "nothing"}), noteOf({"b", "Meeting", {}, "we agreed on the plan today"})});
    v.ctx.searchText = QStringLiteral("plan");
    v.model.setNotes(v.model.notes());
    EXPECT_GT(pixelCount(v.image(0), hitMarked), 20);
    EXPECT_GT(pixelCount(v.image(1), hitMarked), 20);
    // With the search cleared the same rows must have no such pixel, so the counts above can only
    // come from the hits.
    v.ctx.searchText.clear();
    v.view.viewport()->repaint();
    EXPECT_EQ(pixelCount(v.image(0), hitMarked), 0);
    EXPECT_EQ(pixelCount(v.image(1), hitMarked), 0);
}

TEST(NoteTile, ScoreReplacesTheTimeOnlyForScoredNotes) {
    NoteTileInputs in;
    // The return type is spelled out because a double and nullopt would not deduce to one type.
    in.semanticScore = [](const QString &id) -> std::optional<double> {
        if (id == QLatin1String("s"))
            return 0.876;
        return std::nullopt;
    };
    TileView v({noteOf({"s", "Scored"}), noteOf({"u", "Unscored"})}, in);
    const ColorScheme &s = v.ctx.scheme;
    // The score pill is the primary colour at 0.1 over the surface at the right end.
    auto pill = [&](const QColor &c) {
        // The 0.9 is the surface's share, taken as white: a primary channel of 0.2 gives 0.02 +
        // 0.9 = 0.92, or 235. Plain white is 20 away there, outside the tolerance.
        const QColor want = QColor::fromRgbF(s.primary.redF() * 0.1f + 0.9f, s.primary.greenF() * 0.1f + 0.9f,
                                             s.primary.blueF() * 0.1f + 0.9f);
        return std::abs(c.red() - want.red()) < 6 && std::abs(c.green() - want.green()) < 6 &&
               std::abs(c.blue() - want.blue()) < 6;
    };
    const QRect rightEnd(300, 0, 120, 30);
    EXPECT_GT(pixelCount(v.image(0, rightEnd), pill), 30);
    EXPECT_LT(pixelCount(v.image(1, rightEnd), pill), 3);
}
