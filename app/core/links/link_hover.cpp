/*
 * Finds the link at a text offset and runs the timing of its hover preview. A hit passed to
 * onLinkHover starts a show delay, or shows at once while a modifier is held; showLinkPreviewFor
 * then gives web links a tooltip and asks for a wiki link's content and tags before showing a
 * card. The pending target guards the show timer and the shown target guards the query answers, so
 * clearing them makes late callbacks do nothing. Leaving the link starts a hide delay, which
 * entering the preview cancels.
 */
#include "core/links/link_hover.h"

#include "core/editor/inline_attributions.h"
#include "core/links/web_links.h"
#include "l10n/localization_scope.h"

#include "folivane/model/attribution.h"

#include <QLineF>

#include <algorithm>

namespace zd {

using folivane::DocumentNodePtr;
using folivane::ParagraphNode;
using folivane::TextNode;

std::optional<LinkHit> linkHitAtOffset(const DocumentNodePtr &node, int offset,
                                       const std::function<bool(int, int)> &spanContains) {
    const auto text = nodeAs<TextNode>(node);
    if (!text)
        return std::nullopt;
    const int length = text->text().length();
    // The neighbours catch a pointer at a link's edge. In a five-character text, offset 5 is past
    // the end and is skipped, and 4 is tried next.
    std::vector<int> tries{offset};
    if (offset > 0)
        tries.push_back(offset - 1);
    if (offset + 1 < length)
        tries.push_back(offset + 1);
    for (const int at : tries) {
        if (at < 0 || at >= length)
            continue;
        const std::optional<UniversalLinkSpan> span = findUniversalLinkSpanAtOffset(text->text(), at);
        if (!span || at < span->start || at > span->end)
            continue;
        LinkHit hit;
        hit.node = node;
        hit.start = span->start;
        hit.end = span->end;
        if (const auto *wiki = dynamic_cast<const WikiLinkAttribution *>(span->attribution.get())) {
            hit.kind = LinkHit::Kind::wiki;
            hit.target = wiki->target();
        } else if (const auto *web = dynamic_cast<const folivane::LinkAttribution *>(span->attribution.get())) {
            hit.kind = LinkHit::Kind::web;
            hit.target = web->linkText();
        } else {
            // A span of some other attribution is passed over, and the next offset still gets its
            // turn.
            continue;
        }
        if (spanContains && !spanContains(hit.start, hit.end))
            continue;
        return hit;
    }
    return std::nullopt;
}

QString extractHoverLinkDisplayText(const LinkHit &hit) {
    const auto paragraph = nodeAs<ParagraphNode>(hit.node);
    if (!paragraph || paragraph->text().isEmpty())
        return {};
    const QString &text = paragraph->text().text();
    const int last = int(text.size()) - 1;
    const int start = std::clamp(hit.start, 0, last);
    const int end = std::clamp(hit.end, 0, last);
    if (end < start)
        return {};
    return text.mid(start, end - start + 1);
}

QString buildHoverLinkTooltipLabel(const QString &displayText, const QString &target, LinkHit::Kind kind) {
    const QString d = displayText.trimmed();
    // Repeating the target as its own name would say nothing, so an empty or identical text gets
    // the unnamed label.
    const bool plain = d.isEmpty() || d == target;
    if (kind == LinkHit::Kind::wiki)
        return plain ? S::current().linkhover_wiki(target) : S::current().linkhover_wiki_named(d, target);
    return plain ? S::current().linkhover_url(target) : S::current().linkhover_web_named(d, target);
}

QString linkPreviewCardMarkdown(const QString &content) {
    QString out = content;
    // The limit counts UTF-16 units: 500 stay uncut, while 501 are cut to 500 and followed by the
    // notice as its own paragraph.
    if (out.size() > kLinkPreviewCardMaxChars)
        out = out.left(kLinkPreviewCardMaxChars) + QStringLiteral("\n\n") + S::current().linkhover_more_content();
    if (out.trimmed().isEmpty())
        out = S::current().linkhover_empty_note();
    return out;
}

// An empty mounted function counts as not mounted, so delayed previews and tooltips would not
// appear.
LinkHoverController::LinkHoverController(Clock &clock, std::function<bool()> mounted)
    : m_clock(clock), m_mounted(std::move(mounted)) {}

// Disposal may call the view to remove its overlay, so the view must still exist here or have been
// unset.
LinkHoverController::~LinkHoverController() { dispose(); }

bool LinkHoverController::showDelayRunning() const { return m_showTimer && m_clock.isActive(*m_showTimer); }
bool LinkHoverController::hideDelayRunning() const { return m_hideTimer && m_clock.isActive(*m_hideTimer); }

void LinkHoverController::cancelShowTimer() {
    if (m_showTimer)
        m_clock.cancelTimer(*m_showTimer);
    m_showTimer.reset();
}

void LinkHoverController::cancelHideTimer() {
    if (m_hideTimer)
        m_clock.cancelTimer(*m_hideTimer);
    m_hideTimer.reset();
}

void LinkHoverController::onLinkHover(const std::optional<LinkHit> &hit, QPointF globalPosition) {
    if (m_linkMenuOpen)
        return;
    if (!hit) {
        onLinkHoverLeave();
        return;
    }
    const QString target = hit->target;
    // The pointer is back on a link, so a hide begun by leaving one must not fire.
    cancelHideTimer();
    // Stored before the early returns below, so modifierPressed can show this link even when hover
    // previews are off.
    m_hoveredLink = hit;
    m_hoveredLinkPosition = globalPosition;
    if (m_shownPreviewTarget == target)
        return;
    // A preview for another target goes first, which also invalidates its unanswered queries.
    if (overlayShown() || m_shownPreviewTarget)
        dismissLinkPreview();
    if (modifierHeld && modifierHeld()) {
        showLinkPreviewFor(*hit, globalPosition);
        return;
    }
    if (!hoverPreviewsOn || hoverPreviewsOn()) {
        // Small movements let the running delay continue. The distance is taken from where the
        // delay began: from (100, 100), a move to (102, 101) is about 2.2 and is ignored, but
        // (103, 100) is exactly 3 and restarts it.
        if (m_pendingHoverTarget == target && m_pendingHoverPosition && showDelayRunning() &&
            QLineF(*m_pendingHoverPosition, globalPosition).length() < kJitterPx)
            return;
        cancelShowTimer();
        m_pendingHoverTarget = target;
        m_pendingHoverPosition = globalPosition;
        // The weak pointer expires with the controller, so a late callback can tell before it
        // touches a member.
        std::weak_ptr<int> alive = m_alive;
        const LinkHit shown = *hit;
        m_showTimer = m_clock.startTimer(kShowDelayMs, [this, alive, shown, globalPosition] {
            if (alive.expired())
                return;
            // The timer has fired, so its id is forgotten before showLinkPreviewFor would cancel
            // it.
            m_showTimer.reset();
            if (isMounted() && m_pendingHoverTarget == shown.target)
                showLinkPreviewFor(shown, globalPosition);
        });
        return;
    }
    cancelShowTimer();
    m_pendingHoverTarget.reset();
}

void LinkHoverController::onLinkHoverLeave() {
    cancelShowTimer();
    m_pendingHoverTarget.reset();
    m_pendingHoverPosition.reset();
    m_hoveredLink.reset();
    m_hoveredLinkPosition.reset();
    // With no overlay yet, clearing the shown target is enough: an answer still on its way no
    // longer matches it.
    if (!overlayShown()) {
        m_shownPreviewTarget.reset();
        return;
    }
    // A running hide delay is not restarted, so repeated leave calls cannot postpone the hiding.
    if (m_pointerInPreview || hideDelayRunning())
        return;
    std::weak_ptr<int> alive = m_alive;
    m_hideTimer = m_clock.startTimer(kHideDelayMs, [this, alive] {
        if (alive.expired())
            return;
        m_hideTimer.reset();
        if (isMounted() && !m_pointerInPreview)
            dismissLinkPreview();
    });
}

void LinkHoverController::showLinkPreviewFor(const LinkHit &hit, QPointF globalPosition) {
    if (m_linkMenuOpen)
        return;
    const QString target = hit.target;
    cancelShowTimer();
    // Set before the queries go out, because a query may answer at once and the answer is compared
    // with this value.
    m_shownPreviewTarget = target;
    m_pendingHoverTarget = target;
    const QString label = buildHoverLinkTooltipLabel(extractHoverLinkDisplayText(hit), target, hit.kind);
    const char32_t icon = hit.isWiki() ? kLinkIconWiki : kLinkIconWeb;
    if (!hit.isWiki()) {
        if (m_view && isMounted())
            m_view->showTooltip(label, globalPosition, icon);
        return;
    }
    // The content first, then the tags; the answer counts only while this target is still
    // the one asked for (leaving the link before it arrives clears it).
    std::weak_ptr<int> alive = m_alive;
    auto onTags = [this, alive, target, label, icon, globalPosition](std::optional<QString> content,
                                                                     QStringList tags) {
        if (alive.expired() || !isMounted() || m_shownPreviewTarget != target || m_linkMenuOpen || !m_view)
            return;
        // Missing content falls back to the tooltip, whereas content that is present but blank
        // still gets a card.
        if (!content)
            m_view->showTooltip(label, globalPosition, icon);
        else
            m_view->showCard(target, globalPosition, linkPreviewCardMarkdown(*content), tags);
        m_shownPreviewTarget = target;
        m_pendingHoverTarget = target;
    };
    auto onContent = [this, alive, target, onTags](std::optional<QString> content) {
        if (alive.expired())
            return;
        if (!noteTagsQuery) {
            onTags(std::move(content), {});
            return;
        }
        // The tag callback holds its own copies of onTags and the content, since this call may
        // have returned before the tags arrive.
        noteTagsQuery(target, [onTags, content](QStringList tags) { onTags(content, std::move(tags)); });
    };
    if (noteContentQuery)
        noteContentQuery(target, onContent);
    else
        onContent(std::nullopt);
}

// Clears the targets even when no overlay is up, to stop queries in progress. The show timer may
// keep running, but its callback finds no pending target and shows nothing.
void LinkHoverController::dismissLinkPreview() {
    m_pendingHoverTarget.reset();
    m_shownPreviewTarget.reset();
    cancelHideTimer();
    m_pointerInPreview = false;
    if (m_view && m_view->hasOverlay())
        m_view->removeOverlay();
}

void LinkHoverController::modifierPressed() {
    if (m_linkMenuOpen || !m_hoveredLink || !m_hoveredLinkPosition)
        return;
    // A target asked for but not yet displayed does not count as shown, so the press asks for it
    // again.
    if (overlayShown() && m_shownPreviewTarget == m_hoveredLink->target)
        return;
    const LinkHit hit = *m_hoveredLink;
    showLinkPreviewFor(hit, *m_hoveredLinkPosition);
}

void LinkHoverController::pointerEnteredPreview() {
    m_pointerInPreview = true;
    cancelHideTimer();
}

void LinkHoverController::pointerLeftPreview() {
    // The flag must fall before onLinkHoverLeave, which would otherwise return without starting
    // the hide delay. If a link is hovered again, the overlay stays.
    m_pointerInPreview = false;
    if (!m_hoveredLink)
        onLinkHoverLeave();
}

void LinkHoverController::setLinkMenuOpen(bool open) {
    // Set first, so hovers and query answers are refused while the menu is open. Closing it shows
    // nothing by itself.
    m_linkMenuOpen = open;
    if (open) {
        cancelShowTimer();
        dismissLinkPreview();
    }
}

void LinkHoverController::resetForNewNote() {
    // Dismissing leaves the show timer and the hovered link alone, so both are cleared separately;
    // otherwise a modifier press could preview a link of the previous note.
    dismissLinkPreview();
    cancelShowTimer();
    m_pendingHoverTarget.reset();
    m_pendingHoverPosition.reset();
    m_hoveredLink.reset();
    m_hoveredLinkPosition.reset();
}

// The destructor calls this too; a second run finds the timer ids already reset.
void LinkHoverController::dispose() {
    cancelShowTimer();
    cancelHideTimer();
    dismissLinkPreview();
}

} // namespace zd
