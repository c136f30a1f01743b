/*
 * Measures and paints the rows of the note list. Both sizeHint and paint fetch the note from the
 * model and have contentOf work out its title, chips, snippet and score anew; nothing is kept
 * between the two. They also share drawMarkedText, which only measures when it has no painter, so
 * fonts, gaps and line counts must stay equal in both or rows come out too tall or cut off.
 * Painting goes from the background to the check box or badge, then to the score or time at the
 * right, and only then to the title, which gets the width left over. Chips and snippet follow
 * below.
 */
#include "ui/library/note_tile_delegate.h"

#include "models/note/note_tag_resolver.h"
#include "models/note/note_entry.h"
#include "theme/cjk_fallback.h"
#include "theme/status_color.h"
#include "theme/tokens.h"
#include "ui/library/note_tile_content.h"
#include "ui/library/tile_glyphs.h"
#include "ui/library/title_list_model.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace zd {

namespace {

// The margins lie outside the tile and separate it from its neighbours; kInner is the padding
// inside it. Height and painting both build on these values.
constexpr int kNoteMarginX = 8;
constexpr int kNoteMarginY = 3;
constexpr int kInner = 10;
constexpr int kChipHeight = 18;
// The title's 13.5 size at line height 1.2.
constexpr double kTitleLine = 13.5 * 1.2;
// These three colours are fixed and do not follow the colour scheme.
const QColor kNoteAmber(0xFF, 0xC1, 0x07);
const QColor kNoteTeal(0x00, 0x96, 0x88);
const QColor kGrey600(0x75, 0x75, 0x75);

QColor noteOpacity(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

// Sizes are given in pixels at 96 per inch and set as points, so 12 becomes 9 pt. The fallback
// comes last because it works on the font with its size and weight already set.
QFont noteFont(const QFont &base, double px, int weight) {
    QFont f = base;
    f.setPointSizeF(px * 72.0 / 96.0);
    f.setWeight(QFont::Weight(weight));
    return CjkFallback::withQxCjkFallback(f);
}

// Lays `text` out in at most `maxLines` lines of `width`, the last one ending in an
// ellipsis when cut, with the hit runs marked; returns the height used.
double drawMarkedText(QPainter *p, const QPointF &at, double width, const QString &text, const QFont &font,
                      const QColor &color, const QList<NoteTiles::HitRun> &runs, const QColor &highlight, int maxLines,
                      double lineHeight) {
    QList<QTextLayout::FormatRange> formats;
    for (const NoteTiles::HitRun &r : runs) {
        QTextLayout::FormatRange f;
        f.start = r.start;
        f.length = r.length;
        f.format.setFontWeight(500);
        f.format.setBackground(noteOpacity(highlight, 0.35));
        formats << f;
    }
    // Line breaks of the text stay breaks (same length, so the runs keep their places).
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    layout.setFormats(formats);
    QTextOption opt;
    // A single line must not wrap: it runs on past the width, and that excess is what later calls
    // for the ellipsis.
    opt.setWrapMode(maxLines > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    // Lines are spaced evenly by this step and not by their own heights. A font height of 15 at
    // line height 1.3 gives about 16.96, so two lines use about 33.9.
    const double step = QFontMetricsF(font).height() * lineHeight / 1.15;
    double y = 0;
    int lines = 0;
    bool cut = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // One line more than allowed is created on purpose: that it exists proves text is left
        // over. It is neither counted nor drawn.
        if (lines == maxLines) {
            cut = true;
            break;
        }
        // The single line gets four times the room, so that its natural width can be compared with
        // the real width below.
        line.setLineWidth(maxLines > 1 ? width : width * 4);
        line.setPosition(QPointF(0, y));
        y += step;
        ++lines;
    }
    layout.endLayout();
    // Without a painter the call ends here with the height, so sizeHint may pass an empty position
    // and empty colours.
    if (!p)
        return y;
    p->save();
    p->setPen(color);
    p->setClipRect(QRectF(at.x(), at.y(), width, y + 2));
    const QFontMetricsF fm(font);
    const double ellipsis = fm.horizontalAdvance(QStringLiteral("…"));
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.lineAt(i);
        const bool last = i == lines - 1;
        const bool overflow = line.naturalTextWidth() > width;
        if (last && (cut || overflow)) {
            // The narrower clip keeps the text out of the ellipsis's place. It has to be undone
            // before the ellipsis is drawn, or the ellipsis would be clipped away too.
            p->save();
            p->setClipRect(QRectF(at.x(), at.y() + line.y(), width - ellipsis, step + 2));
            line.draw(p, at);
            p->restore();
            // A short last line gets its ellipsis right behind the text, a full one at the edge.
            // With width 200 and an ellipsis of 10, a line of 50 puts it at 50 and a line of 300
            // at 190.
            const double end = std::min(line.naturalTextWidth(), width - ellipsis);
            p->drawText(QPointF(at.x() + end, at.y() + line.y() + line.ascent()), QStringLiteral("…"));
        } else {
            line.draw(p, at);
        }
    }
    p->restore();
    return y;
}

// The blur is imitated by four discs with radii from 10 down to 8.5, each black at alpha 16 and
// one pixel lower than the mark. They overlap most near the mark, so the shadow fades outwards.
void drawMark(QPainter &p, const QPointF &center, const QColor &fill, char32_t glyph, const QColor &ink, bool filled) {
    const double r = 8; // a 12 glyph with 2 around it
    p.setPen(Qt::NoPen);
    for (int i = 4; i >= 1; --i) { // the shadow: black at 26%, blurred 4
        p.setBrush(QColor(0, 0, 0, int(0.26 * 255 / 4)));
        p.drawEllipse(center + QPointF(0, 1), r + i * 0.5, r + i * 0.5);
    }
    p.setBrush(fill);
    p.drawEllipse(center, r, r);
    paintTileGlyph(p, QRectF(center.x() - 6, center.y() - 6, 12, 12), glyph, ink, filled);
}

} // namespace

// What one row shows, worked out once per call. An absent snippet or score means that no room is
// kept for it, so a snippet must be none and never empty.
struct NoteTileDelegate::Content {
    QString title;
    NoteTiles::TagChips chips;
    std::optional<QString> snippet;
    std::optional<double> score;
};

// `context` is called again for each measurement and each paint, so changed settings or search
// text show up without a new delegate. It is called untested and must be set, whereas the
// callbacks in `inputs` are tested and may be left empty.
NoteTileDelegate::NoteTileDelegate(std::function<const TileContext &()> context, NoteTileInputs inputs, QObject *parent)
    : QStyledItemDelegate(parent), m_context(std::move(context)), m_inputs(std::move(inputs)) {}

QRect NoteTileDelegate::tileRect(const QRect &itemRect) {
    return itemRect.adjusted(kNoteMarginX, kNoteMarginY, -kNoteMarginX, -kNoteMarginY);
}

// Starts from the whole item rectangle and applies the tile margins itself, so callers must not
// pass a rectangle that is already inset.
QRect NoteTileDelegate::badgeRect(const QRect &itemRect) {
    const QRect tile = tileRect(itemRect);
    return QRect(tile.left() + kInner, tile.top() + kInner, kBadgeDiameter, kBadgeDiameter);
}

NoteTileDelegate::Content NoteTileDelegate::contentOf(const NoteEntry &note) const {
    const TileContext &ctx = m_context();
    Content c;
    c.title = NoteTiles::titleText(note.meta());
    c.chips = NoteTiles::tagChips(note.meta().displayTags(m_inputs.tags ? m_inputs.tags() : unloadedTagResolver()), m_inputs.hideTag, m_inputs.showTags);
    // Trimmed and lower-cased as firstSnippet expects. A search text of blanks alone becomes empty
    // here, and the row then shows its resting snippet.
    const QString keyword = ctx.searchText.trimmed().toLower();
    const QString id = NoteEntry::idFromFile(note.file());
    const auto derived = m_inputs.derivedSnippet ? m_inputs.derivedSnippet(id) : std::nullopt;
    const auto plain = m_inputs.indexedPlainText ? m_inputs.indexedPlainText(id) : std::nullopt;
    c.snippet = NoteTiles::noteSnippet(note, !keyword.isEmpty(), keyword, derived, plain);
    // A derived snippet can be an empty text; dropping it keeps sizeHint from reserving lines for
    // nothing.
    if (c.snippet && c.snippet->isEmpty())
        c.snippet.reset();
    if (m_inputs.semanticScore)
        c.score = m_inputs.semanticScore(id);
    return c;
}

// The minimum applies to the tile before the outer margins are added. A title alone needs 20 +
// 16.2 = 36.2, rounded up to 37, raised to 40 and returned as 46; with chips it is 58.2, rounded
// up to 59 and returned as 65. A row without a note gets an invalid size, and paint draws nothing
// for it.
QSize NoteTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = qobject_cast<const TitleListModel *>(index.model());
    const std::shared_ptr<NoteEntry> note = model ? model->noteAt(index.row()) : nullptr;
    if (!note)
        return {};
    const Content c = contentOf(*note);
    const int min = c.snippet ? 72 : (c.chips.shown.isEmpty() ? 40 : 48);
    const double titleLine = kTitleLine;
    double h = 2 * kInner + titleLine;
    if (!c.chips.shown.isEmpty())
        h += 4 + kChipHeight;
    if (c.snippet) {
        // The text column is what remains beside the badge and its gap of 8. In a very narrow view
        // this can turn negative, hence the floor of 40 below.
        const double width = option.rect.width() - 2 * kNoteMarginX - 2 * kInner - kBadgeDiameter - 8;
        // Size 12, weight 400, two lines and line height 1.3 must match the snippet call at the
        // end of paint.
        h += 4 + drawMarkedText(nullptr, {}, std::max(40.0, width), *c.snippet, noteFont(option.font, 12, 400), {}, {},
                                {}, 2, 1.3);
    }
    return QSize(option.rect.width(), std::max(min, int(std::ceil(h))) + 2 * kNoteMarginY);
}

void NoteTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = qobject_cast<const TitleListModel *>(index.model());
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
    const Content c = contentOf(*note);

    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF tile = tileRect(option.rect);
    paintTileBackground(p, tile, scheme, row, option.state & QStyle::State_MouseOver);

    double x = tile.left() + kInner;
    const double right = tile.right() + 1 - kInner;
    const double top = tile.top() + kInner;
    // In multi-select mode the check box takes the badge's place, and the priority dot and the
    // corner marks go with it. The text then starts 26 to the right of the padding.
    if (ctx.multiSelect) {
        const QRectF box(x, top, 18, 18);
        QPainterPath boxPath;
        boxPath.addRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
        if (selected) {
            p.fillPath(boxPath, scheme.primary);
            p.setPen(QPen(scheme.onPrimary, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({box.topLeft() + QPointF(4.5, 9.5), box.topLeft() + QPointF(7.5, 12.5),
                                      box.topLeft() + QPointF(13.5, 6)}));
        } else {
            p.setPen(QPen(noteOpacity(scheme.onSurface, 0.6), 1.5));
            p.drawPath(boxPath);
        }
        x += 18 + 8;
    } else {
        const QRectF badge = badgeRect(option.rect);
        // A paper text that is missing or does not parse gives no colour, and leadingFor then
        // falls back to its neutral ink unless a task status sets one.
        const std::optional<QString> hex = NoteTiles::resolveNotePaperHex(*note, ctx.styleHints, ctx.settings);
        const NoteTiles::Leading lead =
            NoteTiles::leadingFor(meta, scheme, hex ? NoteTiles::paperColorFromHex(*hex) : std::nullopt);
        p.setPen(Qt::NoPen);
        p.setBrush(lead.circleColor);
        p.drawEllipse(badge);
        paintTileGlyph(p, QRectF(badge.center().x() - 8, badge.center().y() - 8, 16, 16), lead.glyph, lead.glyphColor,
                       lead.filled, option.direction == Qt::RightToLeft);
        if (meta.kind == NoteKind::Task &&
            (meta.taskPriority == QLatin1String("urgent") || meta.taskPriority == QLatin1String("high"))) {
            const QColor dot = meta.taskPriority == QLatin1String("urgent")
                                   ? scheme.error
                                   : StatusColor::warning(scheme, scheme.surface, 3.0);
            // The dark disc lies one pixel lower and is drawn first, so only its lower rim shows
            // as a shadow.
            p.setBrush(QColor(0, 0, 0, 40));
            p.drawEllipse(QRectF(badge.left() - 4, badge.top() - 3, 8, 8));
            p.setBrush(dot);
            p.drawEllipse(QRectF(badge.left() - 4, badge.top() - 4, 8, 8));
        }
        // Each mark has a radius of 8 and its centre 2 inside the badge edges, so it sticks out by
        // 6. Pin, lock and hidden mark use three different corners and the priority dot the
        // fourth, so all can show together.
        if (meta.pinned)
            drawMark(p, QPointF(badge.right() + 6 - 8, badge.top() - 6 + 8), noteOpacity(kNoteAmber, 0.95),
                     TileGlyph::pinned, QColor(0, 0, 0, int(0.87 * 255)), true);
        if (meta.enc && meta.hasNp)
            drawMark(p, QPointF(badge.left() - 6 + 8, badge.bottom() + 6 - 8), noteOpacity(kNoteTeal, 0.95),
                     TileGlyph::lock, Qt::white, true);
        if (meta.hidden)
            drawMark(p, QPointF(badge.right() + 6 - 8, badge.bottom() + 6 - 8), kGrey600, TileGlyph::hidden, Qt::white,
                     false);
        x += kBadgeDiameter + 8;
    }

    // First row: title, then 12 and the score badge or the time.
    const QFont titleFont = noteFont(option.font, 13.5, current ? 500 : 400);
    const double titleLine = kTitleLine;
    // Everything at the right end moves this edge to the left, and the title is drawn only when it
    // is final.
    double endOfTitle = right;
    // The score takes the place of the time; a row never shows both.
    if (c.score) {
        const QString pct = QString::number(NoteTiles::scorePercent(*c.score)) + QLatin1Char('%');
        QFont f = noteFont(option.font, 10, 600);
        const double w = QFontMetricsF(f).horizontalAdvance(pct) + 8;
        const QRectF box(right - w, top + (titleLine - 16) / 2, w, 16);
        QPainterPath pill;
        pill.addRoundedRect(box, 4, 4);
        p.fillPath(pill, noteOpacity(scheme.primary, 0.1));
        p.setFont(f);
        p.setPen(scheme.primary);
        p.drawText(box, Qt::AlignCenter, pct);
        endOfTitle = box.left() - 12;
    } else {
        const QFont timeFont = noteFont(option.font, 11, 400);
        // The reference stays good only until the next call of absoluteTimeOfMs, so it is used up
        // within this block. A shared `ctx.now` lets all rows of a paint reuse one local time; the
        // current time is read only when the context has none.
        const QString &time = NoteTiles::absoluteTimeOfMs(note->meta().updatedMs.value_or(0),
                                                          ctx.now.isValid() ? ctx.now : QDateTime::currentDateTime());
        const double w = QFontMetricsF(timeFont).horizontalAdvance(time);
        p.setFont(timeFont);
        p.setPen(SidebarTokens::secondaryInk(scheme));
        p.drawText(QRectF(right - w, top, w, titleLine), Qt::AlignRight | Qt::AlignVCenter, time);
        endOfTitle = right - w - 12;
    }
    if (m_inputs.hasConflict && m_inputs.hasConflict(*note)) {
        // The 12 taken from the title hold a gap of 4 and the dot of 8, which therefore ends where
        // the title would have ended.
        endOfTitle -= 12;
        p.setPen(Qt::NoPen);
        p.setBrush(kNoteAmber);
        p.drawEllipse(QRectF(endOfTitle + 4, top + titleLine / 2 - 4, 8, 8));
    }
    const bool completed = NoteTiles::isCompletedTask(meta);
    const NoteTiles::TitleStyle style = NoteTiles::titleStyle(scheme, current, completed);
    QFont tf = titleFont;
    tf.setStrikeOut(style.strikeOut);
    // The runs are searched in the very text being drawn, so their positions fit. The width is
    // held at 0 when the right side leaves no room.
    drawMarkedText(&p, QPointF(x, top), std::max(0.0, endOfTitle - x), c.title, tf, style.color,
                   NoteTiles::highlightRuns(c.title, ctx.searchText), ctx.highlightColor, 1, 1.2);
    // Moves down by the fixed title line that sizeHint counts, not by the height drawMarkedText
    // returns.
    double y = top + titleLine;

    // Tag chips: plain soft pills until tag styles exist, then "+N".
    if (!c.chips.shown.isEmpty()) {
        y += 4;
        const QFont chipFont = noteFont(option.font, 10, 500);
        const QFontMetricsF fm(chipFont);
        double cx = x;
        // A chip that would pass the right edge is left out, except the first, which is drawn at
        // any width. From 50 to 150, chips of 60 and 50 give one at 50 and none at 114, since that
        // would end at 164; a later one of 30 still fits there.
        auto chip = [&](const QString &text, const QColor &bg, const QColor &ink) {
            const double w = fm.horizontalAdvance(text) + 12;
            if (cx + w > right && cx > x)
                return;
            QPainterPath pill;
            pill.addRoundedRect(QRectF(cx, y, w, kChipHeight), 9, 9);
            p.fillPath(pill, bg);
            p.setFont(chipFont);
            p.setPen(ink);
            p.drawText(QRectF(cx, y, w, kChipHeight), Qt::AlignCenter, text);
            cx += w + 4;
        };
        for (const QString &t : c.chips.shown)
            chip(t, noteOpacity(scheme.primary, completed ? 0.05 : 0.1), noteOpacity(scheme.onSurface, 0.75));
        if (c.chips.hiddenCount > 0)
            chip(QStringLiteral("+%1").arg(c.chips.hiddenCount), noteOpacity(scheme.surface, 0.5),
                 noteOpacity(scheme.onSurface, 0.5));
        y += kChipHeight;
    }
    if (c.snippet) {
        y += 4;
        // The hits are looked up again in the snippet, because its cut and its leading ellipsis
        // shift every position against the body.
        drawMarkedText(&p, QPointF(x, y), std::max(0.0, right - x), *c.snippet, noteFont(option.font, 12, 400),
                       SidebarTokens::secondaryInk(scheme), NoteTiles::highlightRuns(*c.snippet, ctx.searchText),
                       ctx.highlightColor, 2, 1.3);
    }
    p.restore();
}

} // namespace zd
