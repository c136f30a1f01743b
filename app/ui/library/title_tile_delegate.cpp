/*
 * Measures and paints the rows of the titles list. paint takes a header or a note from the model,
 * reads the shared context and works inwards: background, leading checkbox or glyph, time, marks,
 * then the title in the width left over and a snippet beneath it. The rect functions hold the
 * geometry that sizeHint and paint must agree on. Fonts, time texts and the time's ink are cached
 * across rows and renewed when the base font, the minute or the colours change.
 */
#include "ui/library/title_tile_delegate.h"

#include "models/note/note_entry.h"
#include "theme/cjk_fallback.h"
#include "theme/tokens.h"
#include "ui/library/note_tile_content.h"
#include "ui/library/tile_glyphs.h"
#include "ui/library/title_list_model.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace zd {

namespace {

// The margins lie outside the tile's rounded fill and kInnerX inside it, so a row's content starts
// 8 + 10 = 18 pixels from its left edge.
constexpr int kMarginX = 8;
constexpr int kMarginY = 1;
constexpr int kInnerX = 10;
constexpr int kGlyph = 16;
constexpr int kMark = 12;
constexpr int kTimeMinWidth = 56;
const QColor kAmber(0xFF, 0xC1, 0x07);
constexpr char32_t kConflictMarkGlyph = 0xE002;
const QColor kTeal(0x00, 0x96, 0x88);

QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

// Changes only the size and weight of `base`; 12 pixels become 9 points.
QFont pixelFont(const QFont &base, double px, int weight) {
    QFont f = base;
    // Sizes are in logical pixels; a point is 4/3 pixel at the 96 dpi the widgets use.
    f.setPointSizeF(px * 72.0 / 96.0);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Draws `text` on one line in `box` (ellipsis when cut) with the hit runs in weight 500 on
// the highlight colour at 0.35.
void drawMarkedLine(QPainter &p, const QRectF &box, const QString &text, const QFont &font, const QColor &color,
                    const QList<NoteTiles::HitRun> &runs, const QColor &highlight, bool strike,
                    const QColor &strikeColor) {
    QTextLayout layout;
    layOutTitleLine(layout, text, font, box.width(), runs, highlight);
    const QTextLine line = layout.lineAt(0);
    // Centred by the measured height of the line: one 20 high in a box of 30 starts 5 below the
    // top.
    const double y = box.top() + (box.height() - line.height()) / 2.0;
    p.setPen(color);
    layout.draw(&p, QPointF(box.left(), y));
    if (strike) {
        const QFontMetricsF fm(font);
        // strikeOutPos counts upwards from the baseline, so it is taken off the ascent.
        const double mid = y + line.ascent() - fm.strikeOutPos();
        p.setPen(QPen(strikeColor, std::max(1.0, fm.lineWidth())));
        // The strike ends with the text, not with the box, unless the text is the wider of the
        // two.
        p.drawLine(QPointF(box.left(), mid), QPointF(box.left() + std::min(line.naturalTextWidth(), box.width()), mid));
    }
}

// Whether a line laid out of `text` measures what the metrics' eliding measures: no hit runs
// (their weight changes the width) and nothing the eliding or the layout treats apart
// (controls, line and paragraph separators, the alternatives separator).
bool layoutWidthIsElideWidth(const QString &text, const QList<NoteTiles::HitRun> &runs) {
    if (!runs.isEmpty() || text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x9c || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

void setLineLayout(QTextLayout &layout, const QString &shown, const QFont &font,
                   const QList<QTextLayout::FormatRange> &formats, double width) {
    // The layout may still hold the whole title from a first try that did not fit, so it is
    // cleared before the cut text goes in.
    layout.clearLayout();
    layout.setText(shown);
    layout.setFont(font);
    layout.setFormats(formats);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Room to spare: whether the text fits is decided by the caller from its natural width, not by
    // this limit.
    line.setLineWidth(width * 2);
    layout.endLayout();
}

} // namespace

// Leaves one line in `layout`, ready to draw, and returns how many characters of `text` it shows.
// A result below text.size() means the title was cut.
int layOutTitleLine(QTextLayout &layout, const QString &text, const QFont &font, double width,
                    const QList<NoteTiles::HitRun> &runs, const QColor &highlight) {
    // Most titles fit: lay the whole title out once and keep it when its width allows. Titles
    // plainly longer than the box at a narrow letter width of 0.4 em go straight to the eliding
    // (only a guess of which way is cheaper: either way lays out the same line).
    const double em = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    // At 13.5 pixels a title of 40 characters is guessed to be 40 * 0.4 * 13.5 = 216 wide: with
    // 300 to fill it is laid out whole, with 200 it goes to the eliding. A guess that proves too
    // low is caught by the measured width below.
    if (layoutWidthIsElideWidth(text, runs) && double(text.size()) * 0.4 * em <= width) {
        setLineLayout(layout, text, font, {}, width);
        if (layout.lineAt(0).naturalTextWidth() <= width)
            return int(text.size());
    }
    const QFontMetricsF fm(font);
    const QString shown = fm.elidedText(text, Qt::ElideRight, width);
    // The cut text is the kept part and the ellipsis, with a joiner before it in joining
    // scripts, or nothing when not even the ellipsis fits.
    int kept = int(text.size());
    if (shown != text) {
        // Takes off the ellipsis: "Libra…" has 6 characters, so 5 are kept. An empty result would
        // give -1, which is raised to 0.
        kept = std::max(0, int(shown.size()) - 1);
        if (kept > 0 && shown.at(kept - 1) == QChar(0x200D))
            --kept;
    }
    QList<QTextLayout::FormatRange> formats;
    // Runs must be sorted by start, as the first one beyond the cut ends the loop. A run across
    // the cut is shortened so the ellipsis stays unmarked: start 3 and length 6 with 5 kept marks
    // 2 characters.
    for (const NoteTiles::HitRun &r : runs) {
        if (r.start >= kept)
            break;
        QTextLayout::FormatRange f;
        f.start = r.start;
        f.length = std::min(r.length, kept - r.start);
        f.format.setFontWeight(500);
        f.format.setBackground(withOpacity(highlight, 0.35));
        formats << f;
    }
    setLineLayout(layout, shown, font, formats, width);
    return kept;
}

// The current path and the selection callback may be missing, which counts as not current and not
// selected. Selection is reported only in multi-selection mode.
TileRowState tileRowStateOf(const TileContext &context, const QString &path) {
    TileRowState state;
    state.current = context.currentPath && *context.currentPath == path;
    state.selected = context.multiSelect && context.isSelected && context.isSelected(path);
    state.flashed = context.rangeFlashActive && context.rangeFlashPaths.contains(path);
    state.multiSelect = context.multiSelect;
    return state;
}

void paintTileBackground(QPainter &painter, const QRectF &tile, const ColorScheme &scheme, TileRowState state,
                         bool hovered) {
    QPainterPath shape;
    shape.addRoundedRect(tile, 6, 6);
    // In multi-selection the current row gives up its fill, so that fill cannot be taken for a
    // selected one; the bar below still marks it.
    const QColor fill = NoteTiles::rowFill(scheme, state.flashed, state.current && !state.multiSelect, state.selected);
    if (fill.alpha() > 0)
        painter.fillPath(shape, fill);
    // Drawn over the state's fill at 9 percent, so a selected or flashed row keeps its colour
    // under the pointer.
    if (hovered) {
        QColor hover = scheme.primary;
        hover.setAlphaF(0.09f);
        painter.fillPath(shape, hover);
    }
    if (state.current) {
        painter.save();
        // Clipping to the rounded shape makes the 2-pixel bar follow the tile's corners instead of
        // standing out past them.
        painter.setClipPath(shape);
        painter.fillRect(QRectF(tile.left(), tile.top(), 2, tile.height()), scheme.primary);
        painter.restore();
    }
}

// The context is fetched through the callback again in each sizeHint and paint, so a changed one
// takes effect without a new delegate. The callback is called untested and must be set.
TitleTileDelegate::TitleTileDelegate(std::function<const TileContext &()> context, QObject *parent)
    : QStyledItemDelegate(parent), m_context(std::move(context)) {}

QSize TitleTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = qobject_cast<const TitleListModel *>(index.model());
    if (model && model->headerAt(index.row()))
        return QSize(option.rect.width(), kSectionHeaderHeight);
    // The list's rows are of one height: while searching, every row has the snippet's line.
    const bool searching = bool(m_context().snippetOf);
    // tileRect takes the same 2 * kMarginY + kGap off again, so the two must change together.
    return QSize(option.rect.width(), kTileHeight + (searching ? kSnippetHeight : 0) + 2 * kMarginY + kGap);
}

// A section header: its label with the count, then a thin line filling the row.
void TitleTileDelegate::paintHeader(QPainter &p, const QRect &rect, const QString &text, const QFont &font) const {
    const ColorScheme &scheme = m_context().scheme;
    QFont small = font;
    // Never below 7 points: a base of 10 gives 8.5, while a base of 8 would give 6.8 and is held
    // at 7.
    small.setPointSizeF(std::max(7.0, font.pointSizeF() * 0.85));
    p.save();
    p.setFont(small);
    p.setPen(withOpacity(scheme.onSurface, 0.6));
    const QRect textRect = rect.adjusted(kMarginX + kInnerX, 0, -kMarginX, 0);
    const int width = QFontMetrics(small).horizontalAdvance(text);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    const int lineX = textRect.left() + width + 8;
    // A label that reaches the right edge leaves no room for the line, which would otherwise run
    // backwards over the text.
    if (lineX < textRect.right()) {
        p.setPen(QPen(withOpacity(scheme.onSurface, 0.15), 1));
        p.drawLine(lineX, rect.center().y(), textRect.right(), rect.center().y());
    }
    p.restore();
}

// Takes off the spacing that sizeHint added. An item rect too short for a tile still yields one
// kTileHeight high.
QRect TitleTileDelegate::tileRect(const QRect &itemRect) {
    // A row with a snippet is taller: the tile takes the row's height, the title its first line.
    const int height = std::max(kTileHeight, itemRect.height() - 2 * kMarginY - kGap);
    return QRect(itemRect.left() + kMarginX, itemRect.top() + kMarginY, itemRect.width() - 2 * kMarginX, height);
}

// Centred on the title's line, not on the whole tile, so the box stays beside the title when a
// snippet makes the row taller.
QRect TitleTileDelegate::checkboxRect(const QRect &itemRect) {
    const QRect tile = tileRect(itemRect);
    return QRect(tile.left() + kInnerX, tile.top() + kTileHeight / 2 - kCheckboxSize / 2 + 1, kCheckboxSize, kCheckboxSize);
}

// The same square in which paint draws the leading glyph from x and midY; a change to either place
// has to be made in both.
QRect TitleTileDelegate::leadingGlyphRect(const QRect &itemRect) {
    const QRect tile = tileRect(itemRect);
    return QRect(tile.left() + kInnerX, tile.top() + kTileHeight / 2 - kGlyph / 2, kGlyph, kGlyph);
}

// The cached ink is tied to these two colours alone, which holds only as long as secondaryInk
// reads nothing else from the scheme.
QColor TitleTileDelegate::timeInk(const ColorScheme &scheme) const {
    if (!m_timeInk || m_timeInk->onSurface != scheme.onSurface || m_timeInk->surface != scheme.surface)
        m_timeInk = TimeInk{scheme.onSurface, scheme.surface, SidebarTokens::secondaryInk(scheme)};
    return m_timeInk->ink;
}

QFont TitleTileDelegate::titleFont(const QFont &base, int weight) {
    return CjkFallback::withQxCjkFallback(pixelFont(base, 13.5, weight));
}

// QFont's equality ignores the resolve mask, so the mask is compared on its own. A new base font
// drops the title fonts of each weight and the time layouts made with the old one; the time
// strings do not depend on the font and stay.
const TitleTileDelegate::RowFonts &TitleTileDelegate::rowFonts(const QFont &base) const {
    if (!m_fonts || m_fonts->base != base || m_fonts->base.resolveMask() != base.resolveMask()) {
        m_fonts = RowFonts{base, pixelFont(base, 11, 400), {}};
        m_times.clear();
    }
    return *m_fonts;
}

const QFont &TitleTileDelegate::titleFontOf(const QFont &base, int weight) const {
    // Called for its effect: afterwards m_fonts exists and its title fonts belong to this base.
    rowFonts(base);
    auto it = m_fonts->titleByWeight.find(weight);
    if (it == m_fonts->titleByWeight.end())
        it = m_fonts->titleByWeight.insert(weight, titleFont(base, weight));
    return *it;
}

// Looks up in two steps, from the update time to its wording and from the wording to a laid-out
// text, so notes whose times read the same share one layout. The painter's font must already be
// the time font, since the layout is made with it.
const TitleTileDelegate::TimeText &TitleTileDelegate::timeTextOf(const NoteEntry &note, const QDateTime &now,
                                                                  const QPainter &painter) const {
    const qint64 minute = now.toMSecsSinceEpoch() / 60'000;
    // The wording is made from `now`, so both tables are emptied when the minute turns. Times 10
    // and 50 seconds into one minute divide to the same number and keep them.
    if (minute != m_timesMinute) {
        m_timeTexts.clear();
        m_times.clear();
        m_timesMinute = minute;
    }
    const qint64 updated = note.meta().updatedMs.value_or(0);
    auto text = m_timeTexts.constFind(updated);
    if (text == m_timeTexts.constEnd())
        text = m_timeTexts.insert(updated, NoteTiles::absoluteTimeOfMs(updated, now));
    auto it = m_times.find(*text);
    if (it == m_times.end())
        it = m_times.insert(*text, TimeText{*text, {}});
    // Runs on each lookup, not just after an insertion, so that a device of another resolution
    // gets a fresh layout.
    it->shown.prepare(it->text, painter);
    return *it;
}

void TitleTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = qobject_cast<const TitleListModel *>(index.model());
    if (const std::optional<QString> header = model ? model->headerAt(index.row()) : std::nullopt) {
        paintHeader(*painter, option.rect, *header, option.font);
        return;
    }
    // The shared pointer keeps the note alive through the callbacks below. A model of another type
    // yields null, and the row stays unpainted.
    const std::shared_ptr<NoteEntry> note = model ? model->noteAt(index.row()) : nullptr;
    if (!note)
        return;
    const TileContext &ctx = m_context();
    const ColorScheme &scheme = ctx.scheme;
    const NoteMeta &meta = note->meta();
    const QString &path = note->file();
    const TileRowState row = tileRowStateOf(ctx, path);
    const bool current = row.current;
    const bool selected = row.selected;
    const bool rtl = option.direction == Qt::RightToLeft;

    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF tile = tileRect(option.rect);
    paintTileBackground(p, tile, scheme, row, option.state & QStyle::State_MouseOver);

    // x and right close in on each other: the leading item moves x, the time and the marks move
    // right, and the title gets what remains between them.
    double x = tile.left() + kInnerX;
    double right = tile.right() + 1 - kInnerX;
    // The title's line: the whole tile, or its top part above a snippet.
    const QRectF line(tile.left(), tile.top(), tile.width(), kTileHeight);
    const double midY = line.center().y();

    // The checkbox comes first, so in multi-selection neither the conflict mark nor the note's
    // glyph is shown.
    if (ctx.multiSelect) {
        const QRectF box = checkboxRect(option.rect);
        QPainterPath boxPath;
        boxPath.addRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
        if (selected) {
            p.fillPath(boxPath, scheme.primary);
            p.setPen(QPen(scheme.onPrimary, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(box.left() + 4.5, midY + 0.5), QPointF(box.left() + 7.5, midY + 3.5),
                                      QPointF(box.left() + 13.5, midY - 3)}));
        } else {
            p.setPen(QPen(withOpacity(scheme.onSurface, 0.6), 1.5));
            p.drawPath(boxPath);
        }
        x += kCheckboxSize + 8;
    } else if (ctx.hasConflict && ctx.hasConflict(*note)) {
        // The note's sync conflict, in place of its glyph; a click on it opens the compare.
        paintTileGlyph(p, QRectF(x, midY - kGlyph / 2.0, kGlyph, kGlyph), kConflictMarkGlyph, kAmber, true, rtl);
        x += kGlyph + 8;
    } else {
        // A note without a paper, or with one that yields no colour, falls back to the muted text
        // colour.
        const std::optional<QString> hex = NoteTiles::resolveNotePaperHex(*note, ctx.styleHints, ctx.settings);
        const std::optional<QColor> paper = hex ? NoteTiles::paperColorFromHex(*hex) : std::nullopt;
        const QColor glyphColor =
            paper ? NoteTiles::deriveIconColor(*paper, scheme.isDark()) : withOpacity(scheme.onSurface, 0.55);
        paintTileGlyph(p, QRectF(x, midY - kGlyph / 2.0, kGlyph, kGlyph), NoteTiles::titleTileGlyph(meta), glyphColor,
                       false, rtl);
        x += kGlyph + 8;
    }

    // The time, right-aligned and at least 56 wide.
    p.setFont(rowFonts(option.font).time);
    const TimeText &time = timeTextOf(*note, ctx.now.isValid() ? ctx.now : QDateTime::currentDateTime(), p);
    const double timeWidth = std::max<double>(kTimeMinWidth, time.shown.width());
    p.setPen(timeInk(scheme));
    time.shown.draw(p, QPointF(right - time.shown.width(), line.top() + (line.height() - time.shown.height()) / 2.0));
    // The reserved width, not the drawn one, is taken off: a time 40 wide moves the edge by 56 +
    // 12 = 68, so short times leave the titles ending at the same place.
    right -= timeWidth + 12;

    // The marks, right to left so they end 12 before the time.
    struct Mark {
        char32_t glyph;
        QColor color;
        bool filled;
    };
    QList<Mark> marks;
    if (meta.pinned)
        marks << Mark{TileGlyph::pinned, kAmber, true};
    if (meta.hasNp)
        marks << Mark{TileGlyph::lock, kTeal, true};
    if (meta.hidden)
        marks << Mark{TileGlyph::hidden, withOpacity(scheme.onSurface, 0.4), false};
    // Going backwards puts the last mark next to the time and the pin leftmost. Each takes 12
    // pixels and a gap of 4, so three marks take 48 from the title.
    for (qsizetype i = marks.size() - 1; i >= 0; --i) {
        right -= kMark;
        paintTileGlyph(p, QRectF(right, midY - kMark / 2.0, kMark, kMark), marks[i].glyph, marks[i].color,
                       marks[i].filled, rtl);
        right -= 4;
    }

    const bool completed = NoteTiles::isCompletedTask(meta);
    const NoteTiles::TitleStyle style = NoteTiles::titleStyle(scheme, current, completed);
    const QString title = NoteTiles::titleText(meta);
    // In a narrow row x may have passed right; the width is then held at 0. The hit runs are
    // computed on the same string that is drawn, as their positions index into it.
    drawMarkedLine(p, QRectF(x, line.top(), std::max(0.0, right - x), line.height()), title,
                   titleFontOf(option.font, style.weight), style.color, NoteTiles::highlightRuns(title, ctx.searchText),
                   ctx.highlightColor, style.strikeOut, style.strikeColor);
    // A hit in the body shows the text around it on the line under the title.
    if (const std::optional<QString> snippet = ctx.snippetOf ? ctx.snippetOf(*note) : std::nullopt) {
        // Starts 4 pixels up inside the title's line to sit close under it, and runs to the tile's
        // inner edge, since the time and the marks take no room on this line.
        const QRectF under(x, line.bottom() - 4, std::max(0.0, tile.right() + 1 - kInnerX - x), kSnippetHeight);
        drawMarkedLine(p, under, *snippet, pixelFont(option.font, 12, 400), timeInk(scheme),
                       NoteTiles::highlightRuns(*snippet, ctx.searchText), ctx.highlightColor, false, QColor());
    }
    p.restore();
}

} // namespace zd
