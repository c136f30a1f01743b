/*
 * Draws the corner, row and column headers of a table grid and turns mouse input on them into
 * callbacks. A header cell passes its events to its TableHeaderGesture, which goes from press to
 * tap, selection drag or long-press move and calls back through std::function members that are
 * tested before use. The cell answers those with the raised copy, the hit test for a drop target
 * and its own actions. The corner handles its events directly and animates its fill. The free
 * paint functions hold the drawing itself, so a grid can paint the same faces without widgets. A
 * look has to be set before the first paint for colours and sizes to be right.
 */
#include "views/table/table_headers.h"
#include "views/editor/editor_hover_cursor.h"

#include "views/table/table_handles.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {
constexpr int kCornerFillAnimationMs = 200;

QColor headerWithAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// An empty family keeps the application's default font family.
QFont headerFont(const QString &family, double size) {
    QFont f;
    if (!family.isEmpty())
        f.setFamily(family);
    // Qt wants a pixel size above zero, so rounding is floored at 1: 12.5 gives 13, and 0.3 would
    // round to 0 but gives 1.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::DemiBold);
    return f;
}

// Combines the modifiers stored in the event with the keyboard's present state, so Shift counts if
// either one reports it.
bool headerShiftHeld(Qt::KeyboardModifiers eventModifiers) {
    return (eventModifiers | QGuiApplication::queryKeyboardModifiers()).testFlag(Qt::ShiftModifier);
}
} // namespace

// A font size of 12 gives 20; 8 would give 16 and is raised to 18.
double tableColumnHeaderHeight(double headerFontSize) { return std::clamp(headerFontSize + 8, 18.0, 64.0); }
// A font size of 20 gives 18; 12 would give 10.8 and is raised to 14.
double tableCornerIconSize(double fontSize) { return std::clamp(fontSize * 0.9, 14.0, 24.0); }

// Indexes count from 0, so row index 0 is labelled 1.
QString tableHeaderLabel(TableHeaderCell::Kind kind, int index) {
    return kind == TableHeaderCell::Kind::row ? QString::number(index + 1) : columnLabelLocal(index);
}

// ---- Corner

TableCornerHeader::TableCornerHeader(QWidget *parent)
    : QWidget(parent), m_fillAnimation(new QVariantAnimation(this)) {
    // Asks the enclosing editor for the grab hand while hovered (and shows it itself).
    (new EditorHoverCursorRegion(this, Qt::OpenHandCursor))->setParent(this);
    m_fillAnimation->setDuration(kCornerFillAnimationMs);
    // The animation drives only m_shownFill, the colour that paintEvent uses; m_targetFill stays
    // at the colour being approached.
    connect(m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shownFill = v.value<QColor>();
        update();
    });
}

void TableCornerHeader::setLook(const TableHeaderColors &colors, double rowHeaderWidth, double headerFontSize,
                                  double fontSize, bool allSelected) {
    m_colors = colors;
    m_iconSize = tableCornerIconSize(fontSize);
    // Widget sizes are whole pixels, so fractions round up: a header font size of 11.5 gives 19.5
    // and a height of 20.
    setFixedSize(int(std::ceil(rowHeaderWidth)), int(std::ceil(tableColumnHeaderHeight(headerFontSize))));
    const QColor target = headerFillFor(colors, allSelected);
    // The first look has no earlier colour to fade from, so the fill is set at once. Later looks
    // are compared with the target and not with the shown colour, so repeating the same look
    // during a fade doesn't restart it.
    if (!m_targetFill.isValid()) {
        m_targetFill = m_shownFill = target;
    } else if (target != m_targetFill) {
        m_targetFill = target;
        m_fillAnimation->stop();
        // Starting from the colour on screen keeps the change smooth when the target flips in the
        // middle of a fade.
        m_fillAnimation->setStartValue(m_shownFill);
        m_fillAnimation->setEndValue(target);
        m_fillAnimation->start();
    }
    update();
}

void TableCornerHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintTableCornerFace(p, rect(), m_colors, m_iconSize, m_shownFill);
}

// Returns to the state before a press; a release that arrives afterwards no longer counts as a
// tap.
void TableCornerHeader::forgetPress() {
    m_pressPos.reset();
    m_dragged = false;
}

void TableCornerHeader::mousePressEvent(QMouseEvent *event) {
    // The secondary button acts on the press and leaves m_pressPos alone, so its release has
    // nothing to finish and is ignored.
    if (event->button() == Qt::RightButton) {
        if (onSelectAll)
            onSelectAll(event->globalPosition());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The grab hand stays while the corner is dragged out of the table.
    holdCursorUntilUp(this, *event, Qt::OpenHandCursor);
    m_pressPos = event->globalPosition();
    m_dragged = false;
    event->accept();
}

void TableCornerHeader::mouseMoveEvent(QMouseEvent *event) {
    // Once a drag-out has fired, m_pressPos is empty and m_dragged is set, so further moves of the
    // same press stop here and onDragOut runs once per press.
    if (!m_pressPos || m_dragged || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    const QPointF d = event->globalPosition() - *m_pressPos;
    // The slop is tested on each axis by itself: a move of (5, 5) isn't a drag yet, while (6, 0)
    // is.
    if (std::abs(d.x()) >= kDragOutSlop || std::abs(d.y()) >= kDragOutSlop) {
        m_dragged = true;
        // The press is dropped before the callback runs, so code called from onDragOut already
        // sees pressed() as false and dragged() as true.
        m_pressPos.reset();
        if (onDragOut)
            onDragOut();
    }
    event->accept();
}

void TableCornerHeader::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Must be worked out before forgetPress clears the state it reads. A release outside the
    // corner is no tap, even if the pointer never reached the drag slop.
    const bool tap = m_pressPos.has_value() && !m_dragged && rect().contains(event->position().toPoint());
    forgetPress();
    if (tap && onSelectAll)
        onSelectAll(std::nullopt);
    event->accept();
}

bool TableCornerHeader::event(QEvent *event) {
    // When the corner is hidden or its window loses activation, the release may not arrive here,
    // and a stale press would let a later move count as a drag-out.
    if (event->type() == QEvent::Hide || event->type() == QEvent::WindowDeactivate)
        forgetPress();
    return QWidget::event(event);
}

// ---- Header gestures

TableHeaderGesture::TableHeaderGesture(bool rows, QObject *parent)
    : QObject(parent), m_rows(rows), m_longPress(new QTimer(this)) {
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, &TableHeaderGesture::pickUp);
}

// Clears the press and the selection drag but not m_moving; a running move has to go through
// endMove, which tells the listeners.
void TableHeaderGesture::reset() {
    m_longPress->stop();
    m_index = -1;
    m_selecting = false;
}

void TableHeaderGesture::press(int index, Qt::MouseButton button, QPointF global, bool shift) {
    // A press of another button during a move lands here and ends the move without a drop.
    if (m_moving)
        endMove(false);
    // Runs before the button is examined, so a secondary press also stops a long-press wait begun
    // by the primary button.
    reset();
    if (button == Qt::RightButton) {
        if (actions.select)
            actions.select(index, shift, global);
        return;
    }
    if (button != Qt::LeftButton)
        return;
    m_index = index;
    m_pressGlobal = global;
    // From here the timer and the pointer compete: whichever comes first, the timeout or a move
    // past kDragSlop, decides between a move and a selection drag.
    m_longPress->start();
}

// Handles the pointer by state: a move in progress follows it, a press waits for the slop, and a
// selection drag extends.
bool TableHeaderGesture::move(QPointF global, Qt::MouseButtons buttons, bool shift) {
    if (m_moving) {
        updateMove(global);
        return true;
    }
    if (m_index < 0 || !(buttons & Qt::LeftButton))
        return false;
    if (!m_selecting) {
        // Only travel along the header's axis counts. For a row, 20 sideways and 3 down is still
        // below the slop of 4, so the event is used up and the long press keeps waiting.
        if (std::abs(along(global) - along(m_pressGlobal)) < kDragSlop)
            return true;
        // A drag that starts before the long press selects.
        m_longPress->stop();
        // Set once per press, so select runs a single time with the starting header, and the same
        // event goes on to extendDrag below.
        m_selecting = true;
        if (actions.select)
            actions.select(m_index, shift, std::nullopt);
    }
    if (actions.extendDrag)
        actions.extendDrag(m_index, global);
    return true;
}

bool TableHeaderGesture::release(Qt::MouseButton button, QPointF global, bool shift) {
    if (button != Qt::LeftButton)
        return false;
    if (m_moving) {
        // Brings the target up to date with the release point, since the last move event may have
        // been somewhere else.
        updateMove(global);
        endMove(true);
        return true;
    }
    // No press is held, for instance because cancel ran before the button came up.
    if (m_index < 0)
        return false;
    // Both values are copied first because reset clears them, and the gesture is idle again before
    // select runs.
    const int index = m_index;
    const bool tap = !m_selecting;
    reset();
    if (tap && actions.select)
        actions.select(index, shift, std::nullopt);
    return true;
}

// Harmless when idle: endMove is skipped and reset only restores the resting values.
void TableHeaderGesture::cancel() {
    if (m_moving)
        endMove(false);
    reset();
}

// Runs when the long press times out. The gesture is marked as moving before any callback, so a
// cell asked to repaint from pickedUp already draws itself dimmed.
void TableHeaderGesture::pickUp() {
    if (m_index < 0)
        return;
    m_moving = true;
    m_moveTarget = -1;
    if (pickedUp)
        pickedUp();
    if (actions.moveStart)
        actions.moveStart(m_index);
}

void TableHeaderGesture::updateMove(QPointF global) {
    // The offset is measured from the press, not from the last event, and is cut down to the axis:
    // a row dragged by (15, 40) moves its copy by (0, 40).
    const QPointF d = global - m_pressGlobal;
    if (followPointer)
        followPointer(m_rows ? QPointF(0, d.y()) : QPointF(d.x(), 0));
    const int under = headerIndexAt ? headerIndexAt(global) : -1;
    // A header refuses its own index; any other under the pointer becomes the target.
    const int target = (under >= 0 && under != m_index) ? under : -1;
    // Listeners hear only of changes, so moving about within one header sends nothing.
    if (target == m_moveTarget)
        return;
    m_moveTarget = target;
    if (actions.moveTarget)
        actions.moveTarget(target);
}

// Ends a move in a fixed order: state cleared, moveFinished, then either moveDrop or moveEnd.
// Header 2 released over header 5 gives moveDrop(2, 5); released over itself its target is -1, so
// moveEnd runs instead.
void TableHeaderGesture::endMove(bool drop) {
    // Copied out because the lines below set both members back to -1.
    const int from = m_index;
    const int target = m_moveTarget;
    m_moving = false;
    m_moveTarget = -1;
    reset();
    if (moveFinished)
        moveFinished();
    if (drop && target >= 0) {
        if (actions.moveDrop)
            actions.moveDrop(from, target);
    } else if (actions.moveEnd) {
        actions.moveEnd();
    }
}

// ---- Row and column header cells

TableHeaderCell::TableHeaderCell(Kind kind, int index, const void *group, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_index(index), m_group(group),
      m_gesture(new TableHeaderGesture(kind == Kind::row, this)) {
    (new EditorHoverCursorRegion(this, Qt::PointingHandCursor))->setParent(this);
    // The gesture calls whatever actions the cell holds at that moment.
    m_gesture->actions.select = [this](int i, bool shift, std::optional<QPointF> menu) {
        if (actions.select)
            actions.select(i, shift, menu);
    };
    m_gesture->actions.extendDrag = [this](int i, QPointF g) {
        if (actions.extendDrag)
            actions.extendDrag(i, g);
    };
    m_gesture->actions.moveStart = [this](int i) {
        if (actions.moveStart)
            actions.moveStart(i);
    };
    m_gesture->actions.moveTarget = [this](int t) {
        if (actions.moveTarget)
            actions.moveTarget(t);
    };
    m_gesture->actions.moveDrop = [this](int from, int to) {
        if (actions.moveDrop)
            actions.moveDrop(from, to);
    };
    m_gesture->actions.moveEnd = [this] {
        if (actions.moveEnd)
            actions.moveEnd();
    };
    m_gesture->headerIndexAt = [this](QPointF g) { return cellIndexUnder(g); };
    m_gesture->pickedUp = [this] { showDragImage(); };
    // The place is computed from the origin each time and not added to the last one, so rounding
    // to whole pixels doesn't build up.
    m_gesture->followPointer = [this](QPointF offset) {
        if (m_dragImage)
            m_dragImage->move((m_dragImageOrigin + offset).toPoint());
    };
    m_gesture->moveFinished = [this] {
        if (m_dragImage)
            m_dragImage->deleteLater();
        // deleteLater leaves the label alive until the event loop runs, so the pointer is cleared
        // by hand to make dragImage() null at once.
        m_dragImage = nullptr;
        update();
    };
    // Both kinds of band get the same four callbacks, which read actions and m_index when they
    // run; actions assigned after construction are therefore found.
    auto wire = [this](ResizeHandleBase *handle) {
        handle->onResizeStart = [this] {
            if (actions.resizeStart)
                actions.resizeStart(m_index);
        };
        handle->onResizeUpdate = [this](double d) {
            if (actions.resizeUpdate)
                actions.resizeUpdate(m_index, d);
        };
        handle->onResizeEnd = [this] {
            if (actions.resizeEnd)
                actions.resizeEnd(m_index);
        };
        handle->onDoubleTap = [this] {
            if (actions.autoFit)
                actions.autoFit(m_index);
        };
    };
    // The band lives beside the cell so that it can overhang into the next header.
    if (kind == Kind::row) {
        // Without a parent the band becomes a child of the cell, and placeHandle then uses the
        // cell's own coordinates.
        m_rowHandle = new RowResizeHandle(parent ? parent : this);
        m_rowHandle->hitHeight = kResizeBand;
        wire(m_rowHandle);
    } else {
        m_colHandle = new ColumnResizeHandle(parent ? parent : this);
        m_colHandle->hitWidth = kResizeBand;
        wire(m_colHandle);
    }
}

TableHeaderCell::~TableHeaderCell() {
    // A band placed beside the cell belongs to the cell's parent and would outlive the cell. If
    // the parent has already deleted it, the QPointer is null and nothing is done.
    if (QWidget *handle = resizeHandle(); handle && handle->parent() != this)
        handle->deleteLater();
    // The raised copy is a child of the window, so a cell destroyed during a move has to remove it
    // itself.
    if (m_dragImage)
        m_dragImage->deleteLater();
}

bool TableHeaderCell::moving() const { return m_gesture->moving(); }
int TableHeaderCell::moveTarget() const { return m_gesture->moveTarget(); }

QString TableHeaderCell::key() const {
    return (m_kind == Kind::row ? QStringLiteral("rowHeader_") : QStringLiteral("colHeader_")) +
           QString::number(m_index);
}

QString TableHeaderCell::label() const { return tableHeaderLabel(m_kind, m_index); }

// Only the handle matching the kind is ever created; the result is null once that widget is gone.
QWidget *TableHeaderCell::resizeHandle() const {
    return m_kind == Kind::row ? static_cast<QWidget *>(m_rowHandle.data()) : static_cast<QWidget *>(m_colHandle.data());
}

// Stores the look for painting and passes the text colour and the resizing state on to the band,
// which is a widget of its own and has to be repainted separately.
void TableHeaderCell::setLook(const TableHeaderLook &look) {
    m_look = look;
    if (m_kind == Kind::row && m_rowHandle) {
        m_rowHandle->color = look.colors.text;
        m_rowHandle->showIdleLine = true;
        m_rowHandle->active = look.resizing;
        m_rowHandle->update();
    } else if (m_colHandle) {
        m_colHandle->color = look.colors.text;
        m_colHandle->showIdleLine = true;
        m_colHandle->active = look.resizing;
        m_colHandle->update();
    }
    placeHandle();
    update();
}

QColor TableHeaderCell::faceFill() const { return tableHeaderFaceFill(m_look); }

// Centres the band on the trailing edge. A row cell at y 60 with height 30 ends at 90, so its band
// of 8 covers 86 to 94 and lies half over the next row header.
void TableHeaderCell::placeHandle() {
    QWidget *handle = resizeHandle();
    if (!handle)
        return;
    const bool beside = handle->parent() != this;
    const QPoint origin = beside ? pos() : QPoint(0, 0);
    const int band = int(kResizeBand);
    if (m_kind == Kind::row)
        handle->setGeometry(origin.x(), origin.y() + height() - band / 2, width(), band);
    else
        handle->setGeometry(origin.x() + width() - band / 2, origin.y(), band, height());
    // A band beside the cell isn't hidden along with it by Qt, so its visibility is copied from
    // the cell.
    handle->setVisible(isVisible() || !beside);
    // Keeps the overhanging half above the neighbouring header, which would otherwise take its
    // mouse events.
    handle->raise();
}

void TableHeaderCell::resizeEvent(QResizeEvent *event) {
    placeHandle();
    QWidget::resizeEvent(event);
}

// A band beside the cell is placed in the parent's coordinates and doesn't travel with the cell.
void TableHeaderCell::moveEvent(QMoveEvent *event) {
    placeHandle();
    QWidget::moveEvent(event);
}

void TableHeaderCell::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The header left in place is dimmed while its raised copy follows the pointer.
    if (moving())
        p.setOpacity(0.3);
    paintTableHeaderFace(p, rect(), m_kind, m_index, m_look);
}

void TableHeaderCell::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        event->ignore();
        return;
    }
    // The pointing hand stays through a selection drag or a move, off the header too.
    holdCursorUntilUp(this, *event, Qt::PointingHandCursor);
    m_gesture->press(m_index, event->button(), event->globalPosition(), headerShiftHeld(event->modifiers()));
    event->accept();
}

void TableHeaderCell::mouseMoveEvent(QMouseEvent *event) {
    if (m_gesture->move(event->globalPosition(), event->buttons(), headerShiftHeld(event->modifiers())))
        event->accept();
    else
        event->ignore();
}

void TableHeaderCell::mouseReleaseEvent(QMouseEvent *event) {
    m_gesture->release(event->button(), event->globalPosition(), headerShiftHeld(event->modifiers()));
    event->accept();
}

// Hiding or losing the window's activation cancels the gesture without a drop. Hide and Show also
// carry the band along, and the base class still gets the event.
bool TableHeaderCell::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::Hide:
        m_gesture->cancel();
        if (QWidget *handle = resizeHandle(); handle && handle->parent() != this)
            handle->hide();
        break;
    case QEvent::Show:
        placeHandle();
        break;
    case QEvent::WindowDeactivate:
        m_gesture->cancel();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TableHeaderCell::showDragImage() {
    // The raised copy: the undimmed fill with the label in the full text colour.
    QWidget *host = window();
    auto *image = new QLabel(host);
    image->setObjectName(QStringLiteral("tableHeaderDragImage"));
    // Mouse events go through the copy to what lies under it.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    image->setAlignment(Qt::AlignCenter);
    image->setText(label());
    image->setFont(headerFont(m_look.fontFamily, m_look.headerFontSize));
    QPalette pal = image->palette();
    pal.setColor(QPalette::WindowText, m_look.colors.text);
    const QColor paper = m_look.colors.lightTheme ? QColor(Qt::white) : QColor(30, 30, 30);
    pal.setColor(QPalette::Window, blendOver(headerFillFor(m_look.colors, m_look.selected), paper));
    image->setPalette(pal);
    // The Window colour set above is painted only with this switched on.
    image->setAutoFillBackground(true);
    auto *shadow = new QGraphicsDropShadowEffect(image);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 80));
    image->setGraphicsEffect(shadow);
    image->resize(size());
    // Window and screen coordinates differ only by a shift, so the offset the gesture computes
    // from global points can be added to this origin directly.
    m_dragImageOrigin = mapTo(host, QPoint(0, 0));
    image->move(m_dragImageOrigin.toPoint());
    image->show();
    image->raise();
    m_dragImage = image;
    update();
}

// Searches all header cells below the window, so cells of other tables and of the other kind are
// filtered out by group and kind. Hidden cells are passed over.
int TableHeaderCell::cellIndexUnder(QPointF globalPos) const {
    const QList<TableHeaderCell *> cells = window()->findChildren<TableHeaderCell *>();
    for (TableHeaderCell *cell : cells) {
        if (cell->m_group != m_group || cell->m_kind != m_kind || !cell->isVisible())
            continue;
        // The range is half open: a cell at 100 with size 30 takes 100 up to but not including
        // 130, so 129.5 still hits and neighbours don't overlap.
        const QRect global(cell->mapToGlobal(QPoint(0, 0)), cell->size());
        // Confined to the axis: only the coordinate along it decides.
        if (m_kind == Kind::row ? (globalPos.y() >= global.top() && globalPos.y() < global.top() + global.height())
                                : (globalPos.x() >= global.left() && globalPos.x() < global.left() + global.width()))
            return cell->m_index;
    }
    return -1;
}

// ---- Painted faces

QColor tableHeaderFaceFill(const TableHeaderLook &look) {
    QColor fill = headerFillFor(look.colors, look.selected);
    // Halves the alpha the fill already has, so 0.2 becomes 0.1.
    if (look.dragSource)
        fill.setAlphaF(fill.alphaF() * 0.5f);
    return fill;
}

// Draws fill, edge lines, target mark and label in that order, so the lines lie over the fill.
// Lines are filled strips inside the rectangle: a cell at x 40 with width 100 has its right line
// from 139 to 140.
void paintTableHeaderFace(QPainter &p, const QRectF &r, TableHeaderCell::Kind kind, int index,
                          const TableHeaderLook &look) {
    // The painter may be shared by many headers, so font, pen and clip are put back at the end.
    p.save();
    p.fillRect(r, tableHeaderFaceFill(look));
    const QColor line = look.colors.border();
    const double w = r.width();
    const double h = r.height();
    const double x = r.x();
    const double y = r.y();
    if (kind == TableHeaderCell::Kind::row) {
        p.fillRect(QRectF(x + w - 1, y, 1, h), line);
        if (!look.last)
            p.fillRect(QRectF(x, y + h - 1, w, 1), line);
        if (look.dragTarget)
            p.fillRect(QRectF(x, y, w, 2), look.colors.primary);
    } else {
        p.fillRect(QRectF(x, y + h - 1, w, 1), line);
        if (!look.last)
            p.fillRect(QRectF(x + w - 1, y, 1, h), line);
        if (look.dragTarget)
            p.fillRect(QRectF(x, y, 2, h), look.colors.primary);
    }
    p.setFont(headerFont(look.fontFamily, look.headerFontSize));
    p.setPen(headerWithAlpha(look.colors.text, 0.9));
    // Intersecting keeps a clip the caller has set; a label wider than the cell is cut at its
    // edge.
    p.setClipRect(r, Qt::IntersectClip);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, tableHeaderLabel(kind, index));
    p.restore();
}

void paintTableCornerFace(QPainter &p, const QRectF &r, const TableHeaderColors &colors, double iconSize,
                          const QColor &fill) {
    p.save();
    p.fillRect(r, fill);
    const QColor border = colors.border();
    p.fillRect(QRectF(r.x() + r.width() - 1, r.y(), 1, r.height()), border);
    p.fillRect(QRectF(r.x(), r.y() + r.height() - 1, r.width(), 1), border);
    // The select-all mark: a rounded square split in four.
    p.setRenderHint(QPainter::Antialiasing);
    // The mark scales with the icon size. At 20 the inset is 3 on each side, leaving a square of
    // 14 with corner radius 1.6 and a pen about 1.67 wide; the pen never gets thinner than 1.
    const double s = iconSize;
    const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    p.setPen(QPen(headerWithAlpha(colors.text, 0.8), std::max(1.0, s / 12)));
    p.setBrush(Qt::NoBrush);
    const QRectF inner = box.adjusted(s * 0.15, s * 0.15, -s * 0.15, -s * 0.15);
    p.drawRoundedRect(inner, s * 0.08, s * 0.08);
    p.drawLine(QPointF(inner.center().x(), inner.top()), QPointF(inner.center().x(), inner.bottom()));
    p.drawLine(QPointF(inner.left(), inner.center().y()), QPointF(inner.right(), inner.center().y()));
    p.restore();
}

} // namespace zd
