/*
 * Shows a single note tile as a standalone widget by feeding a one-entry model to the delegate
 * that measures and paints it. A left press records where the tile was grabbed and, in a wide
 * enough window, starts the hold timer. If the timer fires while the button is still down, a drag
 * begins; a release before that counts as a tap. The drag carries the note's file path under one
 * MIME type, which a drop target reads back with `notePathOf`, and a card rendered as an image
 * travels under the pointer.
 */
#include "ui/library/note_tile_row.h"

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "theme/colors.h"
#include "ui/library/title_list_model.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace zd {

// The returned object has no parent, so the caller must hand it on to whatever runs the drag.
QMimeData *NoteDrag::mimeFor(const NoteEntry &note) {
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kMimeType), note.file().toUtf8());
    return data;
}

// Null data and data of another type both give an empty path, so a drop target can test the result
// alone.
QString NoteDrag::notePathOf(const QMimeData *data) {
    if (!data || !data->hasFormat(QString::fromLatin1(kMimeType)))
        return {};
    return QString::fromUtf8(data->data(QString::fromLatin1(kMimeType)));
}

QImage NoteDrag::ghost(const QString &title, const ColorScheme &scheme, qreal pixelRatio) {
    QFont titleFont;
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::Bold);
    QFont movingFont;
    movingFont.setPixelSize(10);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF movingMetrics(movingFont);
    const double width = 260;
    const double height = 10 + titleMetrics.height() + 4 + movingMetrics.height() + 10;
    const double shadow = 6;
    // The shadow margin is added on both sides, so the image is 272 logical pixels wide, which is
    // 544 real pixels at a ratio of 2.
    QImage image(QSizeF(width + 2 * shadow, height + 2 * shadow).toSize() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(shadow, shadow, width, height);
    // The soft shadow is six stacked rounded rectangles of alpha 0.075 each, darkest where they
    // overlap. The largest reaches 3 pixels past the card and is shifted down by 2, so it ends 5
    // pixels below and still fits the 6 pixel margin.
    for (int i = int(shadow); i >= 1; --i) {
        QColor c(0, 0, 0);
        c.setAlphaF(float(0.45 / shadow));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(card.adjusted(-i / 2.0, -i / 2.0 + 2, i / 2.0, i / 2.0 + 2), 6 + i / 2.0, 6 + i / 2.0);
    }
    p.setPen(QPen(colorWithOpacity(scheme.primary, 0.5), 1));
    p.setBrush(scheme.surfaceContainer.value_or(scheme.surface));
    p.drawRoundedRect(card, 6, 6);
    const double textWidth = width - 28;
    p.setFont(titleFont);
    p.setPen(scheme.onSurface);
    p.drawText(QRectF(card.left() + 14, card.top() + 10, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(title, Qt::ElideRight, textWidth));
    p.setFont(movingFont);
    p.setPen(scheme.primary);
    p.drawText(QRectF(card.left() + 14, card.top() + 10 + titleMetrics.height() + 4, textWidth, movingMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, S::current().cards_moving_note());
    return image;
}

// The context is copied into its member before the delegate takes the parameter by move; this
// relies on `m_context` being declared ahead of `m_delegate`.
NoteTileRow::NoteTileRow(std::shared_ptr<NoteEntry> note, std::function<const TileContext &()> context,
                         NoteTileInputs inputs, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_note(std::move(note)), m_context(context), m_model(new TitleListModel(this)),
      m_delegate(new NoteTileDelegate(std::move(context), std::move(inputs), this)), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("noteTileRow"));
    // Makes Qt repaint when the pointer enters or leaves, which the hover state set in
    // `paintEvent` depends on.
    setAttribute(Qt::WA_Hover);
    m_model->setNotes({m_note});
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { update(); });
    m_hold.setSingleShot(true);
    m_hold.setInterval(kDragHoldMs);
    connect(&m_hold, &QTimer::timeout, this, [this] {
        if (m_pressed)
            startDrag();
    });
}

NoteTileRow::~NoteTileRow() = default;

QSize NoteTileRow::sizeHint() const {
    QStyleOptionViewItem option;
    option.initFrom(this);
    // The height is asked for at the current width, but at no less than 200, so a row not yet laid
    // out is not measured as a very narrow one.
    option.rect = QRect(0, 0, std::max(width(), 200), 0);
    return m_delegate->sizeHint(option, m_model->index(0));
}

void NoteTileRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The tile stays in its place, faded, while it is dragged.
    if (m_dragging)
        p.setOpacity(kDraggedOpacity);
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.rect = rect();
    option.state.setFlag(QStyle::State_MouseOver, underMouse());
    m_delegate->paint(&p, option, m_model->index(0));
}

void NoteTileRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        if (m_hooks.onMenu)
            m_hooks.onMenu(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_dragStarted = false;
        m_pressPos = event->position().toPoint();
        const QWidget *top = window();
        // Narrow windows get the tile without dragging.
        if (top && top->width() >= kDragMinWindowWidth)
            m_hold.start();
    }
    event->accept();
}

void NoteTileRow::mouseReleaseEvent(QMouseEvent *event) {
    m_hold.stop();
    // A tap needs a left press that began on this row, no drag since then, and a release inside
    // the tile. The hook runs last, when the press state is already cleared.
    const bool tap = m_pressed && !m_dragStarted && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap && m_hooks.onTap)
        m_hooks.onTap(event->modifiers());
}

void NoteTileRow::startDrag() {
    // Marking the drag and dropping the press keeps a release that arrives afterwards from
    // counting as a tap.
    m_dragStarted = true;
    m_pressed = false;
    m_dragging = true;
    update();
    QMimeData *data = NoteDrag::mimeFor(*m_note);
    // The hot spot below is clamped to the card in logical pixels: a grab at x = 400 on a wide
    // tile becomes 271 on the 272 wide card.
    const QImage card = NoteDrag::ghost(m_note->meta().title, m_context().scheme, devicePixelRatioF());
    // The card follows the pointer at the point where the tile was grabbed.
    const QPoint hotSpot(std::clamp(m_pressPos.x(), 0, int(card.width() / card.devicePixelRatio()) - 1),
                         std::clamp(m_pressPos.y(), 0, int(card.height() / card.devicePixelRatio()) - 1));
    // The drag can run its own event loop, in which the row may be deleted, so the members are
    // touched afterwards only if the guard still holds.
    QPointer<NoteTileRow> self(this);
    if (m_hooks.runDrag) {
        m_hooks.runDrag(data, card, hotSpot);
    } else {
        auto *drag = new QDrag(this);
        // The drag object takes ownership of the data here; on the other branch the hook takes it.
        drag->setMimeData(data);
        drag->setPixmap(QPixmap::fromImage(card));
        drag->setHotSpot(hotSpot);
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    }
    // A drop elsewhere does nothing: the tile returns to normal.
    if (self) {
        m_dragging = false;
        update();
    }
}

} // namespace zd
