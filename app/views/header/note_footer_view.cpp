/*
 * Draws the collapsible link strip and answers its taps. Rectangles are not stored: compute()
 * derives them from the width, the values, the chosen tab and a fold flag, and painting, hit
 * testing and measuring call it, so they share one layout. A tap flips m_expanded at once, while
 * m_progress follows through the animation and drives height, opacity and chevron. heightMayChange
 * tells the owner to measure again through heightAt().
 */
#include "views/header/note_footer_view.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace zd {

namespace {

// Folded, the strip is 48 + 2 * 10 + 20 = 88 pixels high; the space above the header is part of
// the widget.
constexpr double kNfvTopSpace = 48;
constexpr double kNfvHeaderPad = 10;
constexpr double kNfvHeaderContent = 20;
constexpr double kNfvRowPad = 6;
constexpr char32_t kNfvLinkGlyph = 0xE157;
constexpr char32_t kNfvChevronGlyph = 0xE5CF; // expand_more
constexpr char32_t kNfvTagGlyph = 0xF05B;
constexpr char32_t kNfvLocationGlyph = 0xE0C8;
constexpr char32_t kNfvArrowGlyph = 0xE5C8;
const QColor kNfvOrange(0xFF, 0x98, 0x00);

// Sizes are pixels, held at 1 or more because Qt rejects a pixel size of zero or less.
QFont nfvFont(double size, int weight, bool italic = false) {
    QFont f = QApplication::font();
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    return f;
}

// Scales the alpha the colour already has instead of replacing it: 0.5 with a factor of 0.6 gives
// 0.3.
QColor nfvAlpha(QColor c, double a) {
    c.setAlphaF(std::clamp(c.alphaF() * a, 0.0, 1.0));
    return c;
}

void nfvGlyph(QPainter &p, const QRectF &box, char32_t glyph, int size, const QColor &colour, double rotation = 0,
              bool mirrored = false) {
    p.save();
    p.setPen(colour);
    p.setFont(MaterialIcons::font(size));
    // Moving the origin to the centre of the box and back makes the glyph turn and mirror in
    // place; save() and restore() keep this from later drawing.
    p.translate(box.center());
    p.rotate(rotation);
    if (mirrored)
        p.scale(-1, 1);
    p.translate(-box.center());
    p.drawText(box, Qt::AlignCenter, MaterialIcons::text(glyph));
    p.restore();
}

} // namespace

NoteFooterView::NoteFooterView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("noteFooter"));
    // Without tracking, Qt sends move events only while a button is held, and hover would not
    // work.
    setMouseTracking(true);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kExpandMs);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    // The progress is stored before the signal goes out, since listeners measure through
    // heightAt(), which reads it.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        updateGeometry();
        update();
        emit heightMayChange();
    });
}

// Starts from the current progress, so a tap in mid-animation turns it round without a jump:
// folding at 0.4 runs from 0.4 to 0. m_expanded already has its new value while the list is still
// moving.
void NoteFooterView::setExpanded(bool expanded) {
    m_expanded = expanded;
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(expanded ? 1.0 : 0.0);
    m_animation->start();
    updateGeometry();
    update();
    emit heightMayChange();
}

// Repaints but does not announce a height change; the footer component calls this while it is
// being built and asks for the height later, in layout().
void NoteFooterView::setValues(NoteFooterViewModel::Values values, OpenNote onOpenNote, OpenNoteBlock onOpenNoteBlock) {
    m_values = std::move(values);
    m_onOpenNote = std::move(onOpenNote);
    m_onOpenNoteBlock = std::move(onOpenNoteBlock);
    update();
}

// A font colour that is empty or only spaces falls back to an ink chosen for contrast with the
// paper.
QColor NoteFooterView::inkColor() const {
    const QColor paper = colorOfHex(m_values.paperColorHex);
    return m_values.fontColorHex.trimmed().isEmpty() ? getHighContrastInkColor(paper) : colorOfHex(m_values.fontColorHex);
}

const std::vector<BacklinkEntry> &NoteFooterView::shownList() const {
    return m_direction == LinkDirection::incoming ? m_values.incoming : m_values.outgoing;
}

QString NoteFooterView::shownBlockId(const QString &blockId) {
    return blockId.size() > 17 ? blockId.left(8) + QStringLiteral("…") : blockId;
}

// Lays the strip out from top to bottom with y as the running edge. The fold is a parameter so
// that heightAt() can measure both ends and paintEvent() can keep the list while it folds. With no
// links in either direction the result stays empty with height 0.
NoteFooterView::Geometry NoteFooterView::compute(int width, bool expanded) const {
    Geometry g;
    if (m_values.incoming.empty() && m_values.outgoing.empty())
        return g;
    const auto &t = S::current();
    double y = kNfvTopSpace;
    g.header = QRectF(0, y, width, kNfvHeaderPad * 2 + kNfvHeaderContent);
    const double cy = y + kNfvHeaderPad;
    // Link icon and its gap, the chevron at the end.
    const double tabsLeft = 14 + 8;
    g.chevron = QRectF(width - 18, cy + 1, 18, 18);
    // At a width of 300 the chevron starts at 282, which leaves 282 - 8 - 22 = 252 for the tabs,
    // or (252 - 6) / 2 = 123 for one of them.
    const double tabsRoom = std::max(0.0, g.chevron.left() - 8 - tabsLeft);
    // Labels are measured at the heavier weight of the selected tab, so a tab keeps its width when
    // the selection moves.
    const QFontMetricsF labelFm(nfvFont(10, 600));
    const QFontMetricsF countFm(nfvFont(9, 700));
    double x = tabsLeft;
    for (const LinkDirection d : {LinkDirection::incoming, LinkDirection::outgoing}) {
        Tab tab;
        tab.direction = d;
        tab.label = d == LinkDirection::incoming ? t.footer_incoming() : t.footer_outgoing();
        tab.count = int(d == LinkDirection::incoming ? m_values.incoming.size() : m_values.outgoing.size());
        tab.selected = d == m_direction;
        const double w = countFm.horizontalAdvance(QString::number(tab.count));
        // Each tab may take half the room between the icon and the chevron.
        const double room = (tabsRoom - 6) / 2;
        // Left padding, label, gap, count badge with 4 on either side of its number, right
        // padding.
        const double natural = 8 + labelFm.horizontalAdvance(tab.label) + 4 + (w + 8) + 8;
        double tabW = 0;
        // The fixed parts of a full tab take w + 28, so this bound leaves the label at least 9
        // pixels; the badge alone takes w + 24. With a count 10 wide, a tab is full from 47, only
        // a badge from 35, and hidden below that.
        if (room >= w + 37) {
            tab.form = TabForm::full;
            tabW = std::min(natural, room);
        } else if (room >= w + 25) {
            tab.form = TabForm::badgeOnly;
            tabW = 8 + w + 8 + 8;
        } else {
            tab.form = TabForm::hidden;
        }
        // A hidden tab stays in the list with zero width and does not move x, so users of the list
        // must check its form.
        tab.rect = QRectF(x, cy, tabW, kNfvHeaderContent);
        if (tab.form != TabForm::hidden)
            x += tabW + 6;
        g.tabs.push_back(tab);
    }
    y = g.header.bottom();
    // Folded, text and rows stay empty, so there is no row for a tap to hit.
    if (!expanded) {
        g.height = int(std::ceil(y));
        return g;
    }
    const std::vector<BacklinkEntry> &list = shownList();
    // Reached when only the other direction has links: a single line of text takes the place of
    // the rows.
    if (list.empty()) {
        g.text = QRectF(0, y + 12, width, QFontMetricsF(nfvFont(11, 400, true)).height());
        g.height = int(std::ceil(g.text.bottom() + 12));
        return g;
    }
    g.text = QRectF(0, y, width, QFontMetricsF(nfvFont(10, 400)).height());
    y = g.text.bottom() + 8;
    const double rowH = kNfvRowPad * 2 + QFontMetricsF(nfvFont(11, 400)).height();
    // Rows keep the order of shownList(); mousePressEvent() finds the entry of a row by its index.
    for (const BacklinkEntry &e : list) {
        Row row;
        row.title = e.title.isEmpty() ? t.footer_untitled() : e.title;
        row.missing = !e.exists;
        // Only the drawn chip is shortened; a tap passes on the full block id.
        if (e.targetBlockId)
            row.chip = shownBlockId(*e.targetBlockId);
        row.locationIcon = e.targetBlockId.has_value();
        row.rect = QRectF(0, y, width, rowH);
        y += rowH;
        g.rows.push_back(row);
    }
    // Rounded up, so that fractional font heights do not cut the bottom.
    g.height = int(std::ceil(y + 16));
    return g;
}

// Blends the two heights by progress: 88 folded and 200 open at 0.25 give 88 + 112 * 0.25 = 116.
// Just after a tap on a folded strip this can still be the folded height, as the progress has yet
// to move.
int NoteFooterView::heightAt(int width) const {
    const int folded = compute(width, false).height;
    if (m_progress <= 0)
        return folded;
    const int open = compute(width, true).height;
    return int(std::lround(folded + (open - folded) * m_progress));
}

// These follow m_expanded, not the progress: once folding begins rows() is empty, though the list
// is still fading on screen.
std::vector<NoteFooterView::Tab> NoteFooterView::tabs() const { return compute(width()).tabs; }
std::vector<NoteFooterView::Row> NoteFooterView::rows() const { return compute(width()).rows; }
QRectF NoteFooterView::headerRect() const { return compute(width()).header; }

QString NoteFooterView::listText() const { return listTextFor(m_expanded); }

// The flag is passed in because paintEvent() needs the text during folding, when m_expanded is
// already false.
QString NoteFooterView::listTextFor(bool expanded) const {
    if (!expanded || (m_values.incoming.empty() && m_values.outgoing.empty()))
        return QString();
    const auto &t = S::current();
    const bool incoming = m_direction == LinkDirection::incoming;
    if (shownList().empty())
        return incoming ? t.footer_no_incoming() : t.footer_no_outgoing();
    return incoming ? t.footer_referencing_caption() : t.footer_referenced_caption();
}

void NoteFooterView::paintEvent(QPaintEvent *) {
    // The list is drawn while it shows at all: fading out as it folds, in as it unfolds.
    const Geometry g = compute(width(), m_progress > 0 || m_expanded);
    if (g.height == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = inkColor();
    const QColor subtle = getSubtleInkColor(colorOfHex(m_values.paperColorHex));
    if (m_hover && g.header.contains(*m_hover))
        p.fillRect(g.header, nfvAlpha(ink, 0.05));
    nfvGlyph(p, QRectF(0, g.header.top() + kNfvHeaderPad + 3, 14, 14), kNfvLinkGlyph, 14, nfvAlpha(subtle, 0.6));
    for (const Tab &tab : g.tabs) {
        if (tab.form == TabForm::hidden)
            continue;
        QPainterPath body;
        body.addRoundedRect(tab.rect, 4, 4);
        p.fillPath(body, nfvAlpha(ink, tab.selected ? 0.12 : 0.06));
        const QString count = QString::number(tab.count);
        const QFontMetricsF countFm(nfvFont(9, 700));
        const double badgeW = countFm.horizontalAdvance(count) + 8;
        // The badge is placed from the right edge and the label gets what is left, so a narrow tab
        // shortens its label and not its count.
        const QRectF badge(tab.rect.right() - 8 - badgeW, tab.rect.center().y() - 7, badgeW, 14);
        if (tab.form == TabForm::full) {
            p.setFont(nfvFont(10, tab.selected ? 600 : 400));
            p.setPen(nfvAlpha(ink, 0.7));
            const QRectF label(tab.rect.left() + 8, tab.rect.top(), std::max(0.0, badge.left() - 4 - tab.rect.left() - 8),
                               tab.rect.height());
            p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetricsF(p.font()).elidedText(tab.label, Qt::ElideRight, label.width()));
        }
        QPainterPath pill;
        pill.addRoundedRect(badge, 6, 6);
        p.fillPath(pill, nfvAlpha(ink, 0.15));
        p.setFont(nfvFont(9, 700));
        p.setPen(nfvAlpha(ink, 0.7));
        p.drawText(badge, Qt::AlignCenter, count);
    }
    // The chevron points sideways (-90 degrees) when folded and down when open; at half progress
    // it stands at -45.
    nfvGlyph(p, g.chevron, kNfvChevronGlyph, 18, nfvAlpha(subtle, 0.6), -90 * (1 - m_progress));
    if (m_progress <= 0)
        return;
    // Set only after the header is drawn, which must stay opaque. The clip is the blended height,
    // so rows do not show below the edge while it moves.
    p.setOpacity(m_progress);
    p.setClipRect(QRectF(0, 0, width(), heightAt(width())));
    const QString text = listTextFor(true);
    if (g.rows.empty()) {
        p.setFont(nfvFont(11, 400, true));
        p.setPen(nfvAlpha(subtle, 0.5));
        p.drawText(g.text, Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    p.setFont(nfvFont(10, 400));
    p.setPen(nfvAlpha(ink, 0.4));
    p.drawText(g.text, Qt::AlignLeft | Qt::AlignVCenter, text);
    for (const Row &row : g.rows) {
        // Rows of missing notes get no highlight, matching mousePressEvent(), which ignores taps
        // on them.
        if (m_hover && row.rect.contains(*m_hover) && !row.missing)
            p.fillRect(row.rect, nfvAlpha(ink, 0.05));
        double x = row.rect.left();
        const double cy = row.rect.center().y();
        p.setPen(Qt::NoPen);
        p.setBrush(row.missing ? nfvAlpha(kNfvOrange, 0.7) : nfvAlpha(subtle, 0.5));
        p.drawEllipse(QRectF(x, cy - 2, 4, 4));
        x += 4 + 12;
        // What follows the title, measured from the right.
        double tail = row.missing ? 0 : 12 + 6;
        QFont badgeFont = nfvFont(9, 400);
        const QString notCreated = S::current().footer_not_created();
        const double badgeW = row.missing ? QFontMetricsF(badgeFont).horizontalAdvance(notCreated) + 8 : 0;
        if (row.missing)
            tail += 6 + badgeW;
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(9);
        // Padding 4, icon 9 and gap 2 make the 15 pixels at which the chip's text starts below;
        // change them together.
        const double chipW = row.chip ? 4 + 9 + 2 + QFontMetricsF(mono).horizontalAdvance(*row.chip) + 4 : 0;
        if (row.chip)
            tail += 6 + chipW;
        QFont titleFont = nfvFont(11, 400);
        titleFont.setStrikeOut(row.missing);
        p.setFont(titleFont);
        p.setPen(nfvAlpha(ink, row.missing ? 0.4 : 0.8));
        // In a very narrow row the reserved tail can exceed the width, so the room stops at zero.
        const double titleRoom = std::max(0.0, row.rect.right() - tail - x);
        const QString title = QFontMetricsF(titleFont).elidedText(row.title, Qt::ElideRight, titleRoom);
        const double titleW = QFontMetricsF(titleFont).horizontalAdvance(title);
        p.drawText(QRectF(x, row.rect.top(), titleRoom, row.rect.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        // Advances by the width of the shortened title, not by its room, so chip and badge follow
        // the text closely.
        x += titleW;
        if (row.chip) {
            x += 6;
            const QRectF chip(x, cy - 7, chipW, 14);
            QPainterPath path;
            path.addRoundedRect(chip, 3, 3);
            p.fillPath(path, nfvAlpha(ink, 0.08));
            nfvGlyph(p, QRectF(chip.left() + 4, cy - 4.5, 9, 9), kNfvTagGlyph, 9, nfvAlpha(ink, 0.4));
            p.setFont(mono);
            p.setPen(nfvAlpha(ink, 0.5));
            p.drawText(QRectF(chip.left() + 15, chip.top(), chip.width() - 15, chip.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       *row.chip);
            x = chip.right();
        }
        if (row.missing) {
            x += 6;
            const QRectF badge(x, cy - 7, badgeW, 14);
            QPainterPath path;
            path.addRoundedRect(badge, 3, 3);
            p.fillPath(path, nfvAlpha(kNfvOrange, 0.15));
            p.setFont(badgeFont);
            p.setPen(nfvAlpha(kNfvOrange, 0.8));
            p.drawText(badge, Qt::AlignCenter, notCreated);
        } else {
            // Only the arrow is mirrored in right-to-left layouts, as it shows a direction; the
            // location mark does not.
            nfvGlyph(p, QRectF(row.rect.right() - 12, cy - 6, 12, 12), row.locationIcon ? kNfvLocationGlyph : kNfvArrowGlyph, 12,
                     nfvAlpha(subtle, 0.3), 0, !row.locationIcon && layoutDirection() == Qt::RightToLeft);
        }
    }
}

void NoteFooterView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Hit testing uses m_expanded, so rows that are still fading out no longer take taps.
    const Geometry g = compute(width());
    const QPointF at = event->position();
    event->accept();
    // Tabs lie inside the header rectangle and must be tried first, or a tap on one would fold the
    // strip.
    for (const Tab &tab : g.tabs) {
        if (tab.form == TabForm::hidden || !tab.rect.contains(at))
            continue;
        // A tap on the selected tab of an open footer changes nothing.
        if (tab.direction == m_direction && m_expanded)
            return;
        // The other list may have a different length, so an open strip announces a new height; a
        // folded one opens on the chosen tab.
        m_direction = tab.direction;
        if (m_expanded) {
            updateGeometry();
            update();
            emit heightMayChange();
        } else {
            setExpanded(true);
        }
        return;
    }
    if (g.header.contains(at)) {
        setExpanded(!m_expanded);
        return;
    }
    const std::vector<BacklinkEntry> &list = shownList();
    for (size_t i = 0; i < g.rows.size() && i < list.size(); ++i) {
        if (!g.rows[i].rect.contains(at))
            continue;
        const BacklinkEntry &e = list[i];
        if (!e.exists)
            return;
        // A link that names a block goes only to the block callback, a plain link only to the
        // other. Without the matching callback the tap does nothing. The title is passed as
        // stored, so it may be empty.
        if (e.targetBlockId && m_onOpenNoteBlock)
            m_onOpenNoteBlock(e.noteId, e.title, *e.targetBlockId);
        else if (!e.targetBlockId && m_onOpenNote)
            m_onOpenNote(e.noteId, e.title);
        return;
    }
}

void NoteFooterView::mouseMoveEvent(QMouseEvent *event) {
    m_hover = event->position();
    update();
    QWidget::mouseMoveEvent(event);
}

// Builds a new event because the local position must be in the target's coordinates; the global
// one stays. sendEvent() returns after delivery, so an event on the stack is enough, and accepting
// the original keeps it from also reaching the parent.
void NoteFooterView::wheelEvent(QWheelEvent *event) {
    if (!wheelTarget) {
        QWidget::wheelEvent(event);
        return;
    }
    QWheelEvent forwarded(wheelTarget->mapFromGlobal(event->globalPosition()), event->globalPosition(), event->pixelDelta(),
                          event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                          event->source(), event->pointingDevice());
    QApplication::sendEvent(wheelTarget, &forwarded);
    event->accept();
}

// Clearing the position removes the highlight, which would otherwise stay where the pointer left.
void NoteFooterView::leaveEvent(QEvent *event) {
    m_hover.reset();
    update();
    QWidget::leaveEvent(event);
}

} // namespace zd
