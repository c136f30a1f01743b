#pragma once
// What the pointer resting on a link shows: the hit under the pointer, the 700 ms delay
// before a tooltip or a preview card of the linked note appears, the 300 ms delay before it
// goes, and the texts of both. The overlays themselves are drawn by a view behind
// `LinkPreviewView`; the controller keeps the timers and decides when to show and hide.
#include "folivane/model/document_node.h"
#include "utils/clock.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

// A link under the pointer: its kind, target (the wiki target or the address), the text node
// holding it and its span, both ends inclusive.
struct LinkHit {
    enum class Kind { wiki, web };
    Kind kind = Kind::web;
    QString target;
    folivane::DocumentNodePtr node;
    int start = 0;
    int end = 0;
    bool isWiki() const { return kind == Kind::wiki; }
};

// The link whose span covers the character at `offset`, else one beside it (offset - 1, then
// offset + 1); a wiki link wins over a web link on the same character. `spanContains` tells
// whether the painted box of [start, end] holds the pointer; a span it refuses is no hit.
std::optional<LinkHit> linkHitAtOffset(const folivane::DocumentNodePtr &node, int offset,
                                       const std::function<bool(int start, int end)> &spanContains);

// The linked text of a hit in a paragraph; empty for other blocks.
QString extractHoverLinkDisplayText(const LinkHit &hit);
// The one- to three-line tooltip of a link.
QString buildHoverLinkTooltipLabel(const QString &displayText, const QString &target, LinkHit::Kind kind);
// The Markdown the preview card shows for a note's preview text: at most 500 characters and
// a note that more follows; a blank text shows that the note is empty.
QString linkPreviewCardMarkdown(const QString &content);
inline constexpr int kLinkPreviewCardMaxChars = 500;

// Icon code points of the tooltip and the card.
inline constexpr char32_t kLinkIconWiki = 59770;
inline constexpr char32_t kLinkIconWeb = 59550;
inline constexpr char32_t kLinkIconDocument = 57936;

// The overlays of the hover preview. Positions are global.
class LinkPreviewView {
public:
    virtual ~LinkPreviewView() = default;
    virtual void showTooltip(const QString &label, QPointF globalPosition, char32_t icon) = 0;
    virtual void showCard(const QString &target, QPointF globalPosition, const QString &markdown,
                          const QStringList &tagIds) = 0;
    // Removes the overlay shown (after the current frame); nothing when none is.
    virtual void removeOverlay() = 0;
    virtual bool hasOverlay() const = 0;
};

class LinkHoverController {
public:
    static constexpr qint64 kShowDelayMs = 700;
    static constexpr qint64 kHideDelayMs = 300;
    static constexpr double kJitterPx = 3;

    LinkHoverController(Clock &clock, std::function<bool()> mounted);
    ~LinkHoverController();
    LinkHoverController(const LinkHoverController &) = delete;
    LinkHoverController &operator=(const LinkHoverController &) = delete;

    void setView(LinkPreviewView *view) { m_view = view; }

    // What the host lends: the hover-preview setting, the linked note's preview Markdown
    // (none: the note cannot be previewed) and its first tags. Each query answers once; an
    // absent query answers none or no tags.
    std::function<bool()> hoverPreviewsOn;
    using ContentDone = std::function<void(std::optional<QString>)>;
    std::function<void(const QString &target, ContentDone)> noteContentQuery;
    using TagsDone = std::function<void(QStringList)>;
    std::function<void(const QString &target, TagsDone)> noteTagsQuery;
    // Control or Command held now.
    std::function<bool()> modifierHeld;

    void onLinkHover(const std::optional<LinkHit> &hit, QPointF globalPosition);
    void onLinkHoverLeave();
    void showLinkPreviewFor(const LinkHit &hit, QPointF globalPosition);
    void dismissLinkPreview();
    // Control or Command went down: the resting link's overlay shows now (no menu open, none
    // shown for it yet).
    void modifierPressed();
    // The overlay's pointer region: entered or left.
    void pointerEnteredPreview();
    void pointerLeftPreview();
    // A link menu opens (no overlay shows meanwhile) or closed.
    void setLinkMenuOpen(bool open);
    bool linkMenuOpen() const { return m_linkMenuOpen; }
    // The editor shows another note, or goes away.
    void resetForNewNote();
    void dispose();

    bool overlayShown() const { return m_view && m_view->hasOverlay(); }
    const std::optional<QString> &shownPreviewTarget() const { return m_shownPreviewTarget; }
    const std::optional<QString> &pendingHoverTarget() const { return m_pendingHoverTarget; }
    const std::optional<LinkHit> &hoveredLink() const { return m_hoveredLink; }
    std::optional<QPointF> hoveredLinkPosition() const { return m_hoveredLinkPosition; }
    bool showDelayRunning() const;
    bool hideDelayRunning() const;
    bool pointerInPreview() const { return m_pointerInPreview; }

private:
    void cancelShowTimer();
    void cancelHideTimer();
    bool isMounted() const { return m_mounted && m_mounted(); }

    Clock &m_clock;
    std::function<bool()> m_mounted;
    LinkPreviewView *m_view = nullptr;
    std::optional<Clock::TimerId> m_showTimer;
    std::optional<Clock::TimerId> m_hideTimer;
    std::optional<QString> m_pendingHoverTarget;
    std::optional<QPointF> m_pendingHoverPosition;
    std::optional<LinkHit> m_hoveredLink;
    std::optional<QPointF> m_hoveredLinkPosition;
    std::optional<QString> m_shownPreviewTarget;
    bool m_pointerInPreview = false;
    bool m_linkMenuOpen = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
