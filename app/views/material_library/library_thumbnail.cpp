/*
 * Shows one library item as a tile with a remove badge, and asks before a removal. The tile reads
 * its bytes in a coroutine that may outlast it or be overtaken by a newer read, so a shared alive
 * flag and a serial number guard what happens after the wait. The badge is a sibling of the tile,
 * not a child, so that it can stick out over the corner; the tile therefore has to place, hide and
 * delete it itself. Hover covers both widgets as one.
 */
#include "views/material_library/library_thumbnail.h"

#include "ui/common/busy_spinner.h"
#include "core/clipboard/editor_colors.h"
#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/lifetime.h"
#include "views/material_library/library_controls.h"
#include "views/material_library/library_glyphs.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zd {

namespace {

// The leading FF is the alpha byte, which QColor::fromRgba takes over.
constexpr QRgb kRemoveRed = 0xFFD93025;

} // namespace

// --- badge ---

RemoveBadge::RemoveBadge(QColor color, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_color(std::move(color)), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("materialLibraryRemoveBadge"));
    setFixedSize(kSide + 6, kSide + 6); // room for the shadow
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

// The cross in paintEvent takes its ink from this colour too, so it stays readable when the hover
// changes the fill.
QColor RemoveBadge::fillColor() const { return m_hovered ? QColor::fromRgba(kHoverRed) : m_color; }

void RemoveBadge::enterEvent(QEnterEvent *) {
    m_hovered = true;
    update();
    emit hoverChanged(true);
}

void RemoveBadge::leaveEvent(QEvent *) {
    m_hovered = false;
    update();
    emit hoverChanged(false);
}

void RemoveBadge::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void RemoveBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Of the 6 spare pixels, 3 lie on either side, 2 above and 4 below, where the shadow falls.
    // placeBadge subtracts the same 3 and 2, so the offsets must change together.
    const QRectF circle(3, 2, kSide, kSide);
    // A soft shadow: black at 18 %, a pixel down, blurred over about 3 pixels.
    for (int i = 3; i >= 1; --i) {
        // The widest ring comes first and is the faintest: alpha 11 at i = 3, then 15, then 22.
        // They overlap, so the shadow darkens towards the circle.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(255 * 0.18 / (i + 1))));
        p.drawEllipse(circle.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5));
    }
    const QColor fill = fillColor();
    p.setBrush(fill);
    p.drawEllipse(circle);
    p.setFont(MaterialIcons::font(12));
    p.setPen(getHighContrastInkColor(fill));
    p.drawText(circle, Qt::AlignCenter, MaterialIcons::text(library_glyphs::kClose));
}

// --- tile ---

MaterialLibraryThumbnail::MaterialLibraryThumbnail(MaterialLibraryService &library, MaterialLibraryItem item,
                                                   QColor inkColor, std::function<void()> onTap,
                                                   std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent), m_library(library), m_item(std::move(item)), m_ink(std::move(inkColor)),
      m_onTap(std::move(onTap)), m_onRemove(std::move(onRemove)),
      m_spinner(new BusySpinner(14, colorWithOpacity(m_ink, 0.6), this)), m_fillAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("materialLibraryThumbnail"));
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_spinner->move((kSide - 14) / 2, (kSide - 14) / 2);
    m_fillAnimation->setDuration(120);
    connect(m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fill = v.toDouble();
        update();
    });
    // A QCoro task runs at once up to its first suspension, so this call stands last, when the
    // spinner that load hides already exists.
    runDetachedTask(load(), QStringLiteral("[MaterialLibraryThumbnail] load"));
}

MaterialLibraryThumbnail::~MaterialLibraryThumbnail() {
    *m_alive = false;
    // The badge belongs to the tile's parent, so Qt's deletion of the tile's children does not
    // reach it.
    delete m_badge;
}

// Derived on each call from the load's results: missing bytes or bytes that do not decode are
// broken, and loading means that neither bytes nor a failure have arrived.
MaterialLibraryThumbnail::Content MaterialLibraryThumbnail::content() const {
    if (m_missing || (m_bytes && m_undecodable))
        return Content::broken;
    return m_bytes ? Content::image : Content::loading;
}

// With the same resource id only the item's data is replaced, and the picture stays without a new
// read or a flicker.
void MaterialLibraryThumbnail::setItem(const MaterialLibraryItem &item) {
    const bool other = item.resourceId != m_item.resourceId;
    m_item = item;
    if (!other)
        return;
    // The old state is cleared before load starts, since a read that finishes at once would
    // otherwise have its result wiped.
    m_bytes.reset();
    m_missing = false;
    m_picture = QImage();
    m_undecodable = false;
    m_spinner->show();
    update();
    runDetachedTask(load(), QStringLiteral("[MaterialLibraryThumbnail] load"));
}

QCoro::Task<void> MaterialLibraryThumbnail::load() {
    const std::weak_ptr<bool> alive = m_alive;
    // Each load takes the next number, so only the latest may write. If load 1 waits for item A
    // and setItem starts load 2 for item B, A's bytes arrive to find 1 != 2 and are dropped, even
    // when they come last.
    const int serial = ++m_loadSerial;
    const QString id = m_item.resourceId;
    const std::optional<QByteArray> bytes = co_await m_library.readBytes(id);
    // The alive test must come first: m_loadSerial is a member and may not be read once the tile
    // is gone.
    if (!stillAlive(alive) || serial != m_loadSerial)
        co_return;
    m_bytes = bytes;
    m_missing = !bytes;
    if (bytes) {
        QImage picture;
        // Library images are at most 2048 pixels a side (the store checks it on the way in).
        m_undecodable = !picture.loadFromData(*bytes);
        // Scaled once here rather than at each paint; the 12 is the inset of 6 on both sides that
        // paintEvent uses.
        if (!m_undecodable)
            m_picture = picture.scaled(kSide - 12, kSide - 12, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    m_spinner->hide();
    update();
    emit loaded();
}

void MaterialLibraryThumbnail::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_fillAnimation->stop();
    m_fillAnimation->setStartValue(m_fill);
    m_fillAnimation->setEndValue(hovered ? 0.06 : 0.0);
    m_fillAnimation->start();
    if (hovered) {
        // The badge is made on the first hover, so tiles never pointed at have none. Without a
        // parent there is nowhere to put it and the tile goes without.
        if (!m_badge && parentWidget()) {
            m_badge = new RemoveBadge(m_ink, m_onRemove, parentWidget());
            connect(m_badge, &RemoveBadge::hoverChanged, this, [this] { QTimer::singleShot(0, this, [this] { refreshHover(); }); });
        }
        if (m_badge) {
            // Placed before it is shown, so it does not flash at an old position, and raised
            // because neighbouring tiles are its siblings and could cover it.
            placeBadge();
            m_badge->show();
            m_badge->raise();
        }
    } else if (m_badge) {
        m_badge->hide();
    }
    update();
}

// Called through a zero timer after a leave or a badge hover change, when Qt has also delivered
// the enter of the widget the pointer went to. Decided at once, a move from tile to badge would
// hide the badge before it could be clicked.
void MaterialLibraryThumbnail::refreshHover() {
    setHovered(underMouse() || (m_badge && m_badge->isVisible() && m_badge->underMouse()));
}

void MaterialLibraryThumbnail::placeBadge() {
    if (!m_badge)
        return;
    // The circle's top-right corner 4 pixels above and right of the tile's (3 pixels of shadow room at the left).
    const QPoint topRight = geometry().topRight() + QPoint(1, 0);
    // QRect's right edge is x + width - 1, which the added pixel above corrects. For a tile whose
    // right edge is 100 and top is 50, the circle ends at 104 and starts at 46, whatever the
    // badge's side.
    m_badge->move(topRight.x() + 4 - RemoveBadge::kSide - 3, topRight.y() - 4 - 2);
}

// A layout moves the tile alone, so the badge has to be brought along.
void MaterialLibraryThumbnail::moveEvent(QMoveEvent *) { placeBadge(); }

// As a sibling the badge would stay on screen when the tile is hidden.
void MaterialLibraryThumbnail::hideEvent(QHideEvent *) {
    if (m_badge)
        m_badge->hide();
}

void MaterialLibraryThumbnail::enterEvent(QEnterEvent *) { setHovered(true); }

void MaterialLibraryThumbnail::leaveEvent(QEvent *) {
    // The pointer may have gone onto the badge, whose enter comes after this leave.
    QTimer::singleShot(0, this, [this] { refreshHover(); });
}

void MaterialLibraryThumbnail::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void MaterialLibraryThumbnail::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_fill > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(colorWithOpacity(m_ink, m_fill));
        p.drawRoundedRect(r, 8, 8);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colorWithOpacity(m_ink, m_hovered ? 0.20 : 0.18), 1));
    p.drawRoundedRect(r, 8, 8);
    switch (content()) {
    case Content::broken:
        p.setFont(MaterialIcons::font(20));
        p.setPen(colorWithOpacity(m_ink, 0.6));
        p.drawText(rect(), Qt::AlignCenter, MaterialIcons::text(library_glyphs::kBrokenImage));
        break;
    case Content::image: {
        const QRectF inner = QRectF(rect()).adjusted(6, 6, -6, -6);
        QRectF target(QPointF(0, 0), QSizeF(m_picture.size()));
        // The picture keeps its own proportions and may be narrower or lower than the inset area,
        // so it is centred there.
        target.moveCenter(inner.center());
        p.drawImage(target, m_picture);
        break;
    }
    case Content::loading:
        break;
    }
}

// --- removal question ---

QCoro::Task<bool> confirmLibraryRemoval(QWidget *context, QString paperColorHex) {
    // Without a widget to show the dialog on, the removal counts as not confirmed.
    if (!context)
        co_return false;
    const QColor paper = colorFromHex(paperColorHex);
    const QColor ink = getHighContrastInkColor(paper);
    // The colours are captured by value, so the builder does not depend on this function's locals.
    const DialogBuilder builder = [paper, ink](QWidget *parent) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("materialLibraryRemoveDialog"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        const auto label = [content](const QString &text, int px, bool bold, const QColor &color) {
            auto *l = new QLabel(text, content);
            QFont f = l->font();
            f.setPixelSize(px);
            if (bold)
                f.setWeight(QFont::DemiBold);
            l->setFont(f);
            l->setWordWrap(true);
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, color);
            l->setPalette(pal);
            return l;
        };
        QLabel *title = label(S::current().material_library_remove_title(), 15, true, ink);
        title->setObjectName(QStringLiteral("materialLibraryRemoveTitle"));
        column->addWidget(title);
        column->addSpacing(8);
        QLabel *text = label(S::current().material_library_remove_explanation(), 13, false, colorWithOpacity(ink, 0.7));
        text->setObjectName(QStringLiteral("materialLibraryRemoveText"));
        column->addWidget(text);
        column->addSpacing(16);
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        row->addStretch(1);
        const auto button = [content](const QString &text, const QColor &color, const QString &name) {
            auto *b = new QPushButton(text, content);
            b->setObjectName(name);
            b->setFlat(true);
            b->setCursor(Qt::PointingHandCursor);
            // HexArgb keeps the alpha in the style sheet; without it the cancel label would lose
            // its 0.7 opacity and look as strong as the title.
            b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 10px; background: transparent; }")
                                 .arg(color.name(QColor::HexArgb)));
            return b;
        };
        QPushButton *cancel = button(S::current().material_library_remove_cancel(), colorWithOpacity(ink, 0.7),
                                     QStringLiteral("materialLibraryRemoveCancel"));
        QPushButton *remove = button(S::current().material_library_remove_confirm(), QColor::fromRgba(kRemoveRed),
                                     QStringLiteral("materialLibraryRemoveConfirm"));
        QObject::connect(cancel, &QPushButton::clicked, content, [content] { DialogRoute::pop(content, QVariant(false)); });
        QObject::connect(remove, &QPushButton::clicked, content, [content] { DialogRoute::pop(content, QVariant(true)); });
        row->addWidget(cancel);
        row->addWidget(remove);
        column->addLayout(row);
        FrostedPanelOptions options;
        options.borderRadius = 12;
        options.padding = QMarginsF(20, 18, 20, 12);
        FrostedPanel *panel = FrostedPanel::level(FrostStyle::dialog, content, ink, paper, options, parent);
        panel->setMaximumWidth(360);
        return panel;
    };
    FixedDialogOptions options;
    options.barrierDismissible = true;
    const std::optional<QVariant> answer = co_await showFixedDialog(context, builder, options);
    // Only the confirm button yields true: cancel pops false, and a dialog closed without an
    // answer, as by a click on the barrier, gives an empty optional.
    co_return answer && answer->toBool();
}

} // namespace zd
