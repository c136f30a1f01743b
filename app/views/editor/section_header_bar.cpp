/*
 * Lays out, paints and serves the pointer for a small bar above each section. Painting and hit
 * testing take their rectangles from the same layout function, so what is drawn and what reacts
 * agree. The visibility rule is worked out afresh on each query; refresh asks for a repaint where
 * the answer differs from the last painted one, and the paint records the change and runs the
 * fade. Pointer events go to the grip while it tracks a press, otherwise through hover, cursor and
 * tooltip to the action under the press. Hover and drag flags feed back into visibility.
 */
#include "views/editor/section_header_bar.h"

#include "views/editor/editor_hover_cursor.h"
#include "views/editor/section_commands.h"
#include "views/editor/section_grip_drag.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/material_icons.h"

#include "folivane/view/folivane_view.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QDateTime>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace zd {

namespace {

// These widths and the measured texts add up to the bar's width in sectionBarParts; the glyph
// sizes only affect the drawing.
constexpr double kGripWidth = 30;
constexpr double kGripGlyph = 15;
constexpr double kButtonGlyph = 18;
constexpr double kMenuWidth = 32;
constexpr double kOverviewWidth = 44;
constexpr double kGap = 8;
constexpr double kTitleMaxWidth = 220;

// Used for measuring as well as painting; a different font in either place would make the text
// miss its rectangle.
QFont titleFont() {
    QFont f;
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont countFont() {
    QFont f;
    f.setPixelSize(11);
    return f;
}

// Leaves its own font and pen set on the painter, so text drawn afterwards has to set both again.
void drawIcon(QPainter &painter, const QRectF &box, char32_t icon, double size, const QColor &color) {
    painter.setFont(MaterialIcons::font(int(size)));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, MaterialIcons::text(icon));
}

} // namespace

QString sectionBarCountText(const SectionHeaderInfo &info) {
    const auto &t = S::current();
    return info.isFree ? t.section_count_chip_cards(info.cardCount, info.edgeCount)
                       : t.section_count_chip(info.memberCount, info.edgeCount);
}

// Sums the widths, then walks x from the grip to the menu. With a band from 0 to 400, a title 50
// wide, counts 60 wide, no note and no overview button, the width is 30 + 52 + 8 + 62 + 32 = 184.
// The grip then starts at 216, the title at 246, the counts at 306 and the menu at 368, ending at
// 400.
SectionBarParts sectionBarParts(const SectionHeaderInfo &info, bool narrowDetail, bool connectorsHidden, const QRectF &band) {
    SectionBarParts parts;
    const QString title = info.title.value_or(QString()).trimmed();
    parts.untitled = title.isEmpty();
    parts.titleText = parts.untitled ? S::current().section_pill_untitled() : title;
    parts.countText = sectionBarCountText(info);
    if (connectorsHidden && info.edgeCount > 0)
        parts.linksNoteText = S::current().section_pill_links_hidden(info.edgeCount);
    const QFontMetricsF titleMetrics(titleFont()), countMetrics(countFont());
    // Rounding up and adding 2 leaves slack so the text is not cut by a fraction. A title 300 wide
    // is held to 220 and elided when painted.
    const double titleWidth = std::min(kTitleMaxWidth, std::ceil(titleMetrics.horizontalAdvance(parts.titleText)) + 2);
    const double countWidth = std::ceil(countMetrics.horizontalAdvance(parts.countText)) + 2;
    // The note's width includes the gap before it, which is taken off again when its rectangle is
    // made; without a note neither takes room.
    const double noteWidth =
        parts.linksNoteText.isEmpty() ? 0 : std::ceil(countMetrics.horizontalAdvance(parts.linksNoteText)) + 2 + kGap;
    const double overviewWidth = narrowDetail ? kOverviewWidth : 0;
    const double width = kGripWidth + titleWidth + kGap + countWidth + noteWidth + overviewWidth + kMenuWidth;
    const double h = band.height();
    // In a band narrower than the bar, the bar starts at the band's left end instead of sticking
    // out before it.
    double x = std::max(band.left(), band.right() - width);
    parts.pill = QRectF(x, band.top(), std::min(width, band.width()), h);
    parts.grip = QRectF(x, band.top(), kGripWidth, h);
    x += kGripWidth;
    parts.title = QRectF(x, band.top(), titleWidth, h);
    x += titleWidth + kGap;
    parts.counts = QRectF(x, band.top(), countWidth, h);
    x += countWidth;
    if (noteWidth > 0) {
        parts.linksNote = QRectF(x + kGap, band.top(), noteWidth - kGap, h);
        x += noteWidth;
    }
    // Without narrow detail the overview rectangle stays empty, which painting and hit testing
    // read as no button.
    if (narrowDetail) {
        parts.overview = QRectF(x, band.top(), kOverviewWidth, h);
        x += kOverviewWidth;
    }
    parts.menu = QRectF(x, band.top(), kMenuWidth, h);
    return parts;
}

// The life token is kept beside the raw cursor pointer so that later uses can tell whether the
// controller still exists. Without a drag object there is no grip, and the pointer code checks for
// that.
SectionHeaderBars::SectionHeaderBars(SectionBarHost &host, EditorHoverCursorController *cursor, SectionPillDragOps *pillDrag)
    : m_host(host), m_cursor(cursor), m_cursorLife(cursor ? cursor->life() : std::weak_ptr<const bool>()) {
    if (pillDrag)
        m_grip = std::make_unique<SectionGripDrag>(*pillDrag, [this] { gripDragChanged(); });
}

SectionHeaderBars::~SectionHeaderBars() {
    // The token has to be tested before the pointer is followed, as the controller may be gone
    // before the bars. Passing none ends the hold made under this object's address.
    if (m_cursor && !m_cursorLife.expired() && !m_cursor->disposed())
        m_cursor->hold(this, std::nullopt);
}

bool SectionHeaderBars::visible(const QString &sectionId) const {
    const SectionHeaderInfoMap *infos = m_host.headerInfo();
    if (!infos || !infos->contains(sectionId))
        return false;
    // A lookup by value gives a default state for a section not seen before and adds no entry.
    const BarState state = m_bars.value(sectionId);
    const std::optional<bool> narrow = m_host.narrowOverviewOf(sectionId);
    // The optional has three cases here: `narrow == false` is narrow detail, which always shows
    // the bar, while `!narrow` means not narrow at all. A section narrow as an overview therefore
    // does not show its bar just for being active; it needs the pointer or a drag.
    return state.dragging || narrow == false || state.hovered || (!narrow && m_host.activeSectionId() == sectionId) ||
           m_host.hoveredSectionId() == sectionId;
}

// Says nothing about whether the bar shows; callers that care, such as barAt, ask visible first.
std::optional<SectionBarParts> SectionHeaderBars::partsOf(const QString &sectionId) const {
    const SectionHeaderInfoMap *infos = m_host.headerInfo();
    const auto rect = m_host.headerRect(sectionId);
    if (!infos || !infos->contains(sectionId) || !rect)
        return std::nullopt;
    return sectionBarParts(infos->value(sectionId), m_host.narrowOverviewOf(sectionId) == false,
                           m_host.connectorsHiddenFor(sectionId), SectionHeaderComponent::pillBand(*rect));
}

void SectionHeaderBars::paintPill(const QString &sectionId, QPainter &painter, const QRectF &band) {
    const SectionHeaderInfoMap *infos = m_host.headerInfo();
    const bool shown = visible(sectionId);
    BarState &state = m_bars[sectionId];
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Only this paint updates shownLast, and the time noted here is where the fade counts from.
    if (state.shownLast != shown) {
        state.shownLast = shown;
        state.changedAtMs = now;
    }
    // The bar fades in and out; it takes the pointer only while it is shown.
    const double progress = state.changedAtMs ? std::clamp(double(now - state.changedAtMs) / kSectionBarFadeMs, 0.0, 1.0) : 1.0;
    // 60 ms after a change progress is 60 / 150 = 0.4, so a bar coming in has opacity 0.4 and one
    // going out 0.6. A bar that never changed has progress 1 and, being hidden, opacity 0.
    const double opacity = shown ? progress : 1 - progress;
    // Each paint during a fade asks for the next one about 16 ms later, until progress reaches 1.
    // This has to come before the early return below: the first frame of a fade-in has opacity 0,
    // and returning first would stop the fade there. The weak pointer covers bars destroyed before
    // the timer fires.
    if (progress < 1)
        QTimer::singleShot(16, [this, alive = std::weak_ptr<bool>(m_alive), band] {
            if (!alive.expired())
                m_host.repaintDocumentRect(band);
        });
    if (opacity <= 0 || !infos || !infos->contains(sectionId))
        return;
    const SectionBarParts parts = sectionBarParts(infos->value(sectionId), m_host.narrowOverviewOf(sectionId) == false,
                                                  m_host.connectorsHiddenFor(sectionId), band);
    const QColor paper = m_host.paper();
    const QColor ink = getHighContrastInkColor(paper);
    QColor faint = ink;
    faint.setAlphaF(0.45f);
    painter.save();
    // Multiplying keeps an opacity the caller has already set on the painter.
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel centres the 1-wide outline on whole pixels. Only the drawing is inset
    // vertically; the rectangles for the pointer keep the band's full height.
    const QRectF pill = parts.pill.adjusted(0.5, 3.5, -0.5, -3.5);
    painter.setPen(QPen(colorWithOpacity(ink, 0.12), 1));
    painter.setBrush(paper);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const SectionHeaderInfo &info = infos->value(sectionId);
    drawIcon(painter, parts.grip, info.isFree ? kSectionIconFree : kSectionIconTwoColumns, kGripGlyph, faint);
    painter.setFont(titleFont());
    painter.setPen(parts.untitled ? faint : ink);
    painter.drawText(parts.title, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(titleFont()).elidedText(parts.titleText, Qt::ElideRight, parts.title.width()));
    painter.setFont(countFont());
    painter.setPen(faint);
    painter.drawText(parts.counts, Qt::AlignVCenter | Qt::AlignLeft, parts.countText);
    if (!parts.linksNoteText.isEmpty())
        painter.drawText(parts.linksNote, Qt::AlignVCenter | Qt::AlignLeft, parts.linksNoteText);
    if (!parts.overview.isEmpty())
        drawIcon(painter, parts.overview, kSectionPillOverviewIcon, kButtonGlyph, faint);
    drawIcon(painter, parts.menu, kSectionPillMenuIcon, kButtonGlyph, faint);
    painter.restore();
}

// The whole band is repainted, not just the pill, because new texts can change the pill's width
// and leave old pixels to its left. Parts exist only if the header has a rectangle, so the
// rectangle can be dereferenced.
void SectionHeaderBars::sectionInfoChanged(const QString &sectionId) {
    // The header's component may stay while its record changed: its bar is painted anew.
    if (const auto parts = partsOf(sectionId))
        m_host.repaintDocumentRect(SectionHeaderComponent::pillBand(*m_host.headerRect(sectionId)));
}

// Leaves shownLast untouched: if it were updated here, the paint would see no change and the bar
// would appear or vanish without a fade.
void SectionHeaderBars::refresh() {
    const SectionHeaderInfoMap *infos = m_host.headerInfo();
    if (!infos)
        return;
    for (auto it = infos->cbegin(); it != infos->cend(); ++it) {
        const bool shown = visible(it.key());
        if (m_bars.value(it.key()).shownLast == shown)
            continue;
        // The paint that follows starts the fade.
        if (const auto rect = m_host.headerRect(it.key()))
            m_host.repaintDocumentRect(SectionHeaderComponent::pillBand(*rect));
    }
}

std::optional<QString> SectionHeaderBars::barAt(QPointF documentOffset) const {
    const SectionHeaderInfoMap *infos = m_host.headerInfo();
    if (!infos)
        return std::nullopt;
    for (auto it = infos->cbegin(); it != infos->cend(); ++it) {
        // A hidden bar is skipped even though its parts can be computed, so the pointer falls
        // through to what lies beneath.
        if (!visible(it.key()))
            continue;
        if (const auto parts = partsOf(it.key()); parts && parts->pill.contains(documentOffset))
            return it.key();
    }
    return std::nullopt;
}

// Called by the grip after its dragging flag has changed, at the start and the end alike. Clearing
// all the flags first leaves at most one bar marked as dragged.
void SectionHeaderBars::gripDragChanged() {
    const bool dragging = m_grip->dragging();
    for (auto it = m_bars.begin(); it != m_bars.end(); ++it)
        it->dragging = false;
    if (dragging)
        m_bars[m_grip->sectionId()].dragging = true;
    if (auto *cursor = m_cursor && !m_cursorLife.expired() && !m_cursor->disposed() ? m_cursor : nullptr)
        cursor->hold(this, dragging ? std::optional(Qt::ClosedHandCursor) : std::nullopt);
    refresh();
}

bool SectionHeaderBars::handleGripPointer(QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseMove:
        m_grip->move(static_cast<QMouseEvent *>(event)->globalPosition());
        return true;
    case QEvent::MouseButtonRelease:
        // Releasing another button during the press is swallowed and does not drop the section.
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return true;
        // This release never reaches the check in handlePointer, so the flag is cleared here;
        // otherwise a later, unrelated release would be taken as the bar's.
        m_pressTaken = false;
        m_grip->release();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

bool SectionHeaderBars::handlePointer(QEvent *event, folivane::FolivaneView &view) {
    const auto type = event->type();
    // From a press on a grip to its release the pointer belongs to the grip.
    if (m_grip && m_grip->tracking())
        return handleGripPointer(event);
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease && type != QEvent::Leave)
        return false;
    const bool leaving = type == QEvent::Leave;
    // A leave event carries no mouse position and must not be cast to a mouse event; the far-off
    // point lies on no bar, so the hover flags are cleared the usual way.
    const QPointF doc = leaving ? QPointF(-1e9, -1e9) : view.viewportToDocument(static_cast<QMouseEvent *>(event)->position());
    const std::optional<QString> over = barAt(doc);
    // Hover: only a shown bar can be hovered.
    bool hoverChanged = false;
    for (auto it = m_bars.begin(); it != m_bars.end(); ++it) {
        const bool now = over == it.key();
        if (it->hovered != now) {
            it->hovered = now;
            hoverChanged = true;
        }
    }
    // A visible bar may have no state entry yet, in which case the loop above could not mark it.
    if (over && !m_bars.contains(*over)) {
        m_bars[*over].hovered = true;
        hoverChanged = true;
    }
    // Looked up only after the grip and event type checks, and null once the controller is gone,
    // in which case the cursor is left alone.
    auto *cursor = m_cursor && !m_cursorLife.expired() && !m_cursor->disposed() ? m_cursor : nullptr;
    if (cursor) {
        const auto parts = over ? partsOf(*over) : std::nullopt;
        const bool overGrip = m_grip && parts && parts->grip.contains(doc);
        cursor->hold(this, !over ? std::nullopt : std::optional(overGrip ? Qt::OpenHandCursor : Qt::ArrowCursor));
    }
    if (hoverChanged)
        refresh();
    // The release of a press the bar took is the bar's too.
    if (type == QEvent::MouseButtonRelease)
        return std::exchange(m_pressTaken, false);
    const bool overOverview = [&] {
        const auto parts = over ? partsOf(*over) : std::nullopt;
        return parts && !parts->overview.isEmpty() && parts->overview.contains(doc);
    }();
    // The tip is shown or hidden only when the pointer enters or leaves the button, not on each
    // move. A leave event cannot get into the first branch, since no bar is under its point.
    if (overOverview && !m_overviewTip)
        QToolTip::showText(static_cast<QMouseEvent *>(event)->globalPosition().toPoint(), S::current().section_pill_overview(),
                           view.viewport());
    else if (!overOverview && m_overviewTip)
        QToolTip::hideText();
    m_overviewTip = overOverview;
    // Moves are reported as not taken even over a bar, so the caller can go on handling them.
    if (!over || leaving || type == QEvent::MouseMove)
        return false;
    // Set for any button, so that the matching release is taken too. It also outlives a grip drag
    // cancelled by Escape: the grip no longer tracks by then, and the late release is still kept
    // from the editor.
    m_pressTaken = true;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return true;
    const auto parts = partsOf(*over);
    if (!parts)
        return true;
    const QString id = *over;
    // A press on the counts, the links note or a gap matches no branch: it is taken but does
    // nothing.
    if (m_grip && parts->grip.contains(doc)) {
        m_grip->press(id, mouse->globalPosition(), view.viewport());
    } else if (parts->menu.contains(doc)) {
        openMenu(id);
    } else if (!parts->overview.isEmpty() && parts->overview.contains(doc)) {
        m_host.toggleNarrowMode(id);
    } else if (parts->title.contains(doc)) {
        m_host.rememberSection(id);
        m_host.runSectionCommand(id, SectionMenuAction::rename);
    }
    return true;
}

// Does nothing unless the section has its info, its header is laid out and there is a widget to
// open from.
void SectionHeaderBars::openMenu(const QString &sectionId) {
    const SectionHeaderInfoMap *infos = m_host.headerInfo();
    const auto parts = partsOf(sectionId);
    QWidget *context = m_host.menuContext();
    if (!infos || !infos->contains(sectionId) || !parts || !context)
        return;
    const SectionHeaderInfo info = infos->value(sectionId);
    SectionCommandMenu menu;
    // The action travels through the menu as an integer and is cast back in the callback below, so
    // both ends have to keep the same form.
    menu.valueOf = [](SectionMenuAction action) { return QVariant(int(action)); };
    menu.isFree = info.isFree;
    menu.freeLayoutEnabled = m_host.freeLayoutEnabled();
    menu.columnCount = info.columnCount;
    menu.appearance = info.appearance;
    FrostedMenuOptions options;
    options.alignRight = true;
    // The menu's right edge lines up with the menu button's, 2 below its bottom.
    options.globalPosition = m_host.documentToGlobal(parts->menu.bottomRight()).toPoint();
    options.offset = QPointF(0, 2);
    const QColor paper = m_host.paper();
    openFrostedMenu(context, buildSectionCommandEntries(menu), getHighContrastInkColor(paper), paper, options,
                    [this, alive = std::weak_ptr<bool>(m_alive), sectionId](std::optional<QVariant> chosen) {
                        if (alive.expired() || !chosen)
                            return;
                        const auto action = static_cast<SectionMenuAction>(chosen->toInt());
                        m_host.rememberSection(sectionId);
                        m_host.runSectionCommand(sectionId, action);
                    });
}

} // namespace zd
