/*
 * Draws stickers as clickable square tiles and keeps each tile in the filled or outline style of
 * the nearest scope above it. A tile finds its scope by walking up the parent chain, listens for
 * the scope's change signal, and repeats the search when it is shown or reparented. Painting and
 * tapping use the same styled copy of the spec, so the callback receives the sticker as displayed.
 * Sticky notes take another path: a child widget paints their square and no decoration painter is
 * created.
 */
#include "views/stickers/sticker_tile.h"

#include "core/stickers/sticker_decorations.h"
#include "theme/colors.h"
#include "views/decoration/decoration_visual.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <nlohmann/json.hpp>

namespace zd {

bool stickerSpecSupportsOutline(const StickerSpec &spec) {
    if (!spec.icon)
        return false;
    // A "render" key holding null counts as no special renderer; only a non-null value rules out
    // the outline.
    if (spec.defaultExtras && spec.defaultExtras->is_object()) {
        const auto render = spec.defaultExtras->find("render");
        if (render != spec.defaultExtras->end() && !render->is_null())
            return false;
    }
    return !spec.resourceId.startsWith(QLatin1String("sticky-note-"));
}

StickerSpec styledStickerSpec(const StickerSpec &spec, bool outline) {
    if (!outline || !stickerSpecSupportsOutline(spec))
        return spec;
    StickerSpec styled = spec;
    // Works on a copy of the extras, so the given spec keeps its own. Anything but a JSON object
    // is replaced by an empty one, because setting a string key on an array or a number throws.
    Json extras = spec.defaultExtras && spec.defaultExtras->is_object() ? *spec.defaultExtras : Json::object();
    extras["sticker_style"] = "outline";
    styled.defaultExtras = makeDecorationExtras(std::move(extras));
    return styled;
}

// ---- the style scope

StickerStyleScope::StickerStyleScope(bool outline, QWidget *parent) : QWidget(parent), m_outline(outline) {}

void StickerStyleScope::setOutline(bool outline) {
    if (outline == m_outline)
        return;
    m_outline = outline;
    emit outlineChanged(outline);
}

StickerStyleScope *StickerStyleScope::nearest(const QWidget *widget) {
    // The walk starts at the parent, so a scope asked about itself gets the next scope outwards,
    // or null.
    for (const QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *scope = qobject_cast<StickerStyleScope *>(const_cast<QWidget *>(w)))
            return scope;
    return nullptr;
}

bool StickerStyleScope::of(const QWidget *widget) {
    const StickerStyleScope *scope = nearest(widget);
    return scope && scope->outline();
}

// ---- the sticky-note square

StickyNoteTilePreview::StickyNoteTilePreview(QString resourceId, QColor ink, QWidget *parent)
    : QWidget(parent), m_resourceId(std::move(resourceId)), m_ink(ink) {
    // Presses and hover fall through to the tile underneath, which would otherwise not react over
    // its middle 36 px.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(36, 36);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 26));
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(3);
    setGraphicsEffect(shadow);
}

QColor StickyNoteTilePreview::fillColor() const { return colorOfHex(stickyNoteColorForResourceId(m_resourceId)); }

void StickyNoteTilePreview::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colorWithOpacity(m_ink, 0.18), 1));
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

// ---- the frame

StickerTileFrame::StickerTileFrame(QColor ink, QWidget *parent)
    : QWidget(parent), m_ink(ink), m_animation(new QVariantAnimation(this)) {
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_animation->setDuration(120);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hoverAmount = v.toDouble();
        update();
    });
}

void StickerTileFrame::setHovered(bool hovered) {
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_animation->stop();
    // Starts from the amount reached so far, so a change of direction midway does not jump:
    // leaving at 0.4 runs from 0.4 down to 0.
    m_animation->setStartValue(m_hoverAmount);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
}

void StickerTileFrame::enterEvent(QEnterEvent *event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void StickerTileFrame::leaveEvent(QEvent *event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void StickerTileFrame::mousePressEvent(QMouseEvent *event) {
    // Pressing another button while the left one is held clears the flag, so the later left
    // release is no tap.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void StickerTileFrame::mouseReleaseEvent(QMouseEvent *event) {
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap)
        emit clicked();
}

void StickerTileFrame::paintFrame(QPainter &p) const {
    p.setRenderHint(QPainter::Antialiasing);
    // Border opacity goes from 0.18 to 0.20 and the fill from 0 to 0.06; halfway they are 0.19 and
    // 0.03.
    const double border = 0.18 + 0.02 * m_hoverAmount;
    p.setPen(QPen(colorWithOpacity(m_ink, border), 1));
    p.setBrush(m_hoverAmount > 0 ? QBrush(colorWithOpacity(m_ink, 0.06 * m_hoverAmount)) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- the tile

StickerTile::StickerTile(StickerSpec spec, QColor ink, QString paperColorHex,
                         std::function<void(const StickerSpec &)> onTap, QWidget *parent)
    : StickerTileFrame(ink, parent), m_spec(std::move(spec)), m_paperColorHex(std::move(paperColorHex)),
      m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("sticker-tile-") + m_spec.resourceId);
    setToolTip(QString());
    if (m_spec.resourceId.startsWith(QLatin1String("sticky-note-"))) {
        m_sticky = new StickyNoteTilePreview(m_spec.resourceId, ink, this);
        m_sticky->move((kSize - m_sticky->width()) / 2, (kSize - m_sticky->height()) / 2);
    } else {
        m_painter = new DecorationPainter(nullptr, this);
        m_painter->setPage(m_paperColorHex, QString());
        connect(m_painter, &DecorationPainter::repaintNeeded, this, qOverload<>(&QWidget::update));
    }
    connect(this, &StickerTileFrame::clicked, this, [this] {
        if (m_onTap)
            m_onTap(styledSpec());
    });
    followScope();
}

StickerTile::~StickerTile() = default;

StickerSpec StickerTile::styledSpec() const { return styledStickerSpec(m_spec, m_outlineShown); }

bool StickerTile::event(QEvent *event) {
    // When an ancestor is moved into another scope, the tile itself gets no ParentChange; the
    // check on Show catches up with that.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        followScope();
    return StickerTileFrame::event(event);
}

void StickerTile::followScope() {
    StickerStyleScope *scope = StickerStyleScope::nearest(this);
    if (scope != m_scope) {
        // Without this the former scope would go on switching the tile's style beside the new one.
        if (m_scope)
            disconnect(m_scope, nullptr, this, nullptr);
        m_scope = scope;
        if (scope)
            connect(scope, &StickerStyleScope::outlineChanged, this, [this](bool outline) {
                if (outline != m_outlineShown) {
                    m_outlineShown = outline;
                    update();
                }
            });
    }
    // Read even when the scope is unchanged, and after rewiring, because a newly found scope sends
    // no signal for the style it already has.
    const bool outline = scope && scope->outline();
    if (outline != m_outlineShown) {
        m_outlineShown = outline;
        update();
    }
}

void StickerTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintFrame(p);
    if (!m_painter)
        return;
    // The preview decoration, scaled down (never up) to fit inside a 4 px margin.
    const Decoration preview = previewDecoration(styledSpec());
    const QRectF natural = DecorationPainter::visualRect(preview, QPointF(), 1.0);
    if (natural.width() <= 0 || natural.height() <= 0)
        return;
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    // The box is 48 × 48: a preview of 96 × 48 gives min(1, 0.5, 1) = 0.5, while one of 24 × 24
    // stays at 1.
    const double scale = std::min({1.0, box.width() / natural.width(), box.height() / natural.height()});
    const QRectF fitted = DecorationPainter::visualRect(preview, QPointF(), scale);
    // The fitted rectangle is measured around an anchor at the origin, so the difference of the
    // centres is the anchor that centres it. With the box centre at (28, 28) and a fitted centre
    // of (10, -4), the anchor is (18, 32).
    const QPointF anchor = box.center() - fitted.center();
    p.save();
    p.setClipRect(box);
    m_painter->paint(p, preview, anchor, scale);
    p.restore();
}

} // namespace zd
