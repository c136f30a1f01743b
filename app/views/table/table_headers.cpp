#include "views/table/table_headers.h"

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

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QFont headerFont(const QString &family, double size) {
    QFont f;
    if (!family.isEmpty())
        f.setFamily(family);
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::DemiBold);
    return f;
}

bool shiftHeld(Qt::KeyboardModifiers eventModifiers) {
    return (eventModifiers | QGuiApplication::queryKeyboardModifiers()).testFlag(Qt::ShiftModifier);
}
} // namespace

double tableColumnHeaderHeight(double headerFontSize) { return std::clamp(headerFontSize + 8, 18.0, 64.0); }
double tableCornerIconSize(double fontSize) { return std::clamp(fontSize * 0.9, 14.0, 24.0); }

QString tableHeaderLabel(QXTableHeaderCell::Kind kind, int index) {
    return kind == QXTableHeaderCell::Kind::row ? QString::number(index + 1) : columnLabelLocal(index);
}

// ---- Corner

QXTableCornerHeader::QXTableCornerHeader(QWidget *parent)
    : QWidget(parent), m_fillAnimation(new QVariantAnimation(this)) {
    setCursor(Qt::OpenHandCursor);
    m_fillAnimation->setDuration(kCornerFillAnimationMs);
    connect(m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shownFill = v.value<QColor>();
        update();
    });
}

void QXTableCornerHeader::setLook(const QXTableHeaderColors &colors, double rowHeaderWidth, double headerFontSize,
                                  double fontSize, bool allSelected) {
    m_colors = colors;
    m_iconSize = tableCornerIconSize(fontSize);
    setFixedSize(int(std::ceil(rowHeaderWidth)), int(std::ceil(tableColumnHeaderHeight(headerFontSize))));
    const QColor target = headerFillFor(colors, allSelected);
    if (!m_targetFill.isValid()) {
        m_targetFill = m_shownFill = target;
    } else if (target != m_targetFill) {
        m_targetFill = target;
        m_fillAnimation->stop();
        m_fillAnimation->setStartValue(m_shownFill);
        m_fillAnimation->setEndValue(target);
        m_fillAnimation->start();
    }
    update();
}

void QXTableCornerHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRectF r = rect();
    p.fillRect(r, m_shownFill);
    const QColor border = m_colors.border();
    p.fillRect(QRectF(r.right(), 0, 1, r.height()), border);
    p.fillRect(QRectF(0, r.bottom(), r.width(), 1), border);
    // The select-all mark: a small grid of four squares.
    p.setRenderHint(QPainter::Antialiasing);
    const double s = m_iconSize;
    const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    QPen pen(withAlpha(m_colors.text, 0.8), std::max(1.0, s / 12));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF inner = box.adjusted(s * 0.15, s * 0.15, -s * 0.15, -s * 0.15);
    p.drawRoundedRect(inner, s * 0.08, s * 0.08);
    p.drawLine(QPointF(inner.center().x(), inner.top()), QPointF(inner.center().x(), inner.bottom()));
    p.drawLine(QPointF(inner.left(), inner.center().y()), QPointF(inner.right(), inner.center().y()));
}

void QXTableCornerHeader::forgetPress() {
    m_pressPos.reset();
    m_dragged = false;
}

void QXTableCornerHeader::mousePressEvent(QMouseEvent *event) {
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
    m_pressPos = event->globalPosition();
    m_dragged = false;
    event->accept();
}

void QXTableCornerHeader::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressPos || m_dragged || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    const QPointF d = event->globalPosition() - *m_pressPos;
    if (std::abs(d.x()) >= kDragOutSlop || std::abs(d.y()) >= kDragOutSlop) {
        m_dragged = true;
        m_pressPos.reset();
        if (onDragOut)
            onDragOut();
    }
    event->accept();
}

void QXTableCornerHeader::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool tap = m_pressPos.has_value() && !m_dragged && rect().contains(event->position().toPoint());
    forgetPress();
    if (tap && onSelectAll)
        onSelectAll(std::nullopt);
    event->accept();
}

bool QXTableCornerHeader::event(QEvent *event) {
    if (event->type() == QEvent::Hide || event->type() == QEvent::WindowDeactivate)
        forgetPress();
    return QWidget::event(event);
}

// ---- Row and column header cells

QXTableHeaderCell::QXTableHeaderCell(Kind kind, int index, const void *group, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_index(index), m_group(group), m_longPress(new QTimer(this)) {
    setCursor(Qt::PointingHandCursor);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, &QXTableHeaderCell::pickUp);
    if (kind == Kind::row) {
        m_rowHandle = new RowResizeHandle(parent ? parent : this);
        m_rowHandle->hitHeight = kResizeBand;
        m_rowHandle->onResizeStart = [this] {
            if (actions.resizeStart)
                actions.resizeStart(m_index);
        };
        m_rowHandle->onResizeUpdate = [this](double d) {
            if (actions.resizeUpdate)
                actions.resizeUpdate(m_index, d);
        };
        m_rowHandle->onResizeEnd = [this] {
            if (actions.resizeEnd)
                actions.resizeEnd(m_index);
        };
        m_rowHandle->onDoubleTap = [this] {
            if (actions.autoFit)
                actions.autoFit(m_index);
        };
    } else {
        m_colHandle = new ColumnResizeHandle(parent ? parent : this);
        m_colHandle->hitWidth = kResizeBand;
        m_colHandle->onResizeStart = [this] {
            if (actions.resizeStart)
                actions.resizeStart(m_index);
        };
        m_colHandle->onResizeUpdate = [this](double d) {
            if (actions.resizeUpdate)
                actions.resizeUpdate(m_index, d);
        };
        m_colHandle->onResizeEnd = [this] {
            if (actions.resizeEnd)
                actions.resizeEnd(m_index);
        };
        m_colHandle->onDoubleTap = [this] {
            if (actions.autoFit)
                actions.autoFit(m_index);
        };
    }
}

QXTableHeaderCell::~QXTableHeaderCell() {
    // The band lives beside the cell so that it can overhang into the next header.
    if (QWidget *handle = resizeHandle(); handle && handle->parent() != this)
        handle->deleteLater();
    if (m_dragImage)
        m_dragImage->deleteLater();
}

QString QXTableHeaderCell::key() const {
    return (m_kind == Kind::row ? QStringLiteral("rowHeader_") : QStringLiteral("colHeader_")) +
           QString::number(m_index);
}

QString QXTableHeaderCell::label() const { return tableHeaderLabel(m_kind, m_index); }

QWidget *QXTableHeaderCell::resizeHandle() const {
    return m_kind == Kind::row ? static_cast<QWidget *>(m_rowHandle.data()) : static_cast<QWidget *>(m_colHandle.data());
}

void QXTableHeaderCell::setLook(const QXTableHeaderLook &look) {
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

QColor QXTableHeaderCell::faceFill() const {
    QColor fill = headerFillFor(m_look.colors, m_look.selected);
    if (m_look.dragSource)
        fill.setAlphaF(fill.alphaF() * 0.5f);
    return fill;
}

void QXTableHeaderCell::placeHandle() {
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
    handle->setVisible(isVisible() || !beside);
    handle->raise();
}

void QXTableHeaderCell::resizeEvent(QResizeEvent *event) {
    placeHandle();
    QWidget::resizeEvent(event);
}

void QXTableHeaderCell::moveEvent(QMoveEvent *event) {
    placeHandle();
    QWidget::moveEvent(event);
}

void QXTableHeaderCell::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRectF r = rect();
    if (m_moving)
        p.setOpacity(0.3);
    p.fillRect(r, faceFill());
    const QColor line = m_look.colors.border();
    const double w = r.width();
    const double h = r.height();
    if (m_kind == Kind::row) {
        p.fillRect(QRectF(w - 1, 0, 1, h), line);
        if (!m_look.last)
            p.fillRect(QRectF(0, h - 1, w, 1), line);
        if (m_look.dragTarget)
            p.fillRect(QRectF(0, 0, w, 2), m_look.colors.primary);
    } else {
        p.fillRect(QRectF(0, h - 1, w, 1), line);
        if (!m_look.last)
            p.fillRect(QRectF(w - 1, 0, 1, h), line);
        if (m_look.dragTarget)
            p.fillRect(QRectF(0, 0, 2, h), m_look.colors.primary);
    }
    p.setFont(headerFont(m_look.fontFamily, m_look.headerFontSize));
    p.setPen(withAlpha(m_look.colors.text, 0.9));
    p.setClipRect(r);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, label());
}

double QXTableHeaderCell::along(QPointF p) const { return m_kind == Kind::row ? p.y() : p.x(); }

void QXTableHeaderCell::resetPress() {
    m_longPress->stop();
    m_pressGlobal.reset();
    m_selecting = false;
}

void QXTableHeaderCell::mousePressEvent(QMouseEvent *event) {
    const bool shift = shiftHeld(event->modifiers());
    if (event->button() == Qt::RightButton) {
        resetPress();
        if (actions.select)
            actions.select(m_index, shift, event->globalPosition());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressGlobal = event->globalPosition();
    m_selecting = false;
    m_longPress->start();
    event->accept();
}

void QXTableHeaderCell::mouseMoveEvent(QMouseEvent *event) {
    if (m_moving) {
        updateMove(event->globalPosition());
        event->accept();
        return;
    }
    if (!m_pressGlobal || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    if (!m_selecting) {
        if (std::abs(along(event->globalPosition()) - along(*m_pressGlobal)) < kDragSlop)
            return;
        // A drag that starts before the long press selects.
        m_longPress->stop();
        m_selecting = true;
        if (actions.select)
            actions.select(m_index, shiftHeld(event->modifiers()), std::nullopt);
    }
    if (actions.extendDrag)
        actions.extendDrag(m_index, event->globalPosition());
    event->accept();
}

void QXTableHeaderCell::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (m_moving) {
        updateMove(event->globalPosition());
        endMove(true);
        event->accept();
        return;
    }
    const bool tap = m_pressGlobal.has_value() && !m_selecting;
    resetPress();
    if (tap && actions.select)
        actions.select(m_index, shiftHeld(event->modifiers()), std::nullopt);
    event->accept();
}

bool QXTableHeaderCell::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::Hide:
        if (m_moving)
            endMove(false);
        resetPress();
        if (QWidget *handle = resizeHandle(); handle && handle->parent() != this)
            handle->hide();
        break;
    case QEvent::Show:
        placeHandle();
        break;
    case QEvent::WindowDeactivate:
        if (m_moving)
            endMove(false);
        resetPress();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void QXTableHeaderCell::pickUp() {
    if (!m_pressGlobal)
        return;
    m_moving = true;
    m_moveTarget = -1;
    // The raised copy: the undimmed fill with the label in the full text colour.
    QWidget *host = window();
    auto *image = new QLabel(host);
    image->setObjectName(QStringLiteral("tableHeaderDragImage"));
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    image->setAlignment(Qt::AlignCenter);
    image->setText(label());
    image->setFont(headerFont(m_look.fontFamily, m_look.headerFontSize));
    QPalette pal = image->palette();
    pal.setColor(QPalette::WindowText, m_look.colors.text);
    QColor fill = blendOver(headerFillFor(m_look.colors, m_look.selected), QColor(Qt::white));
    if (!m_look.colors.lightTheme)
        fill = blendOver(headerFillFor(m_look.colors, m_look.selected), QColor(30, 30, 30));
    pal.setColor(QPalette::Window, fill);
    image->setPalette(pal);
    image->setAutoFillBackground(true);
    auto *shadow = new QGraphicsDropShadowEffect(image);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 80));
    image->setGraphicsEffect(shadow);
    image->resize(size());
    m_dragImageOrigin = mapTo(host, QPoint(0, 0));
    image->move(m_dragImageOrigin.toPoint());
    image->show();
    image->raise();
    m_dragImage = image;
    if (actions.moveStart)
        actions.moveStart(m_index);
    update();
}

QXTableHeaderCell *QXTableHeaderCell::cellUnder(QPointF globalPos) const {
    const QList<QXTableHeaderCell *> cells = window()->findChildren<QXTableHeaderCell *>();
    for (QXTableHeaderCell *cell : cells) {
        if (cell->m_group != m_group || cell->m_kind != m_kind || !cell->isVisible())
            continue;
        const QRect global(cell->mapToGlobal(QPoint(0, 0)), cell->size());
        // Confined to the axis: only the coordinate along it decides.
        if (m_kind == Kind::row ? (globalPos.y() >= global.top() && globalPos.y() < global.top() + global.height())
                                : (globalPos.x() >= global.left() && globalPos.x() < global.left() + global.width()))
            return cell;
    }
    return nullptr;
}

void QXTableHeaderCell::updateMove(QPointF globalPos) {
    if (m_dragImage && m_pressGlobal) {
        const QPointF d = globalPos - *m_pressGlobal;
        const QPointF offset = m_kind == Kind::row ? QPointF(0, d.y()) : QPointF(d.x(), 0);
        m_dragImage->move((m_dragImageOrigin + offset).toPoint());
    }
    QXTableHeaderCell *under = cellUnder(globalPos);
    // A header refuses its own index; anything else under the pointer becomes the target.
    const int target = (under && under->m_index != m_index) ? under->m_index : -1;
    if (target == m_moveTarget)
        return;
    m_moveTarget = target;
    if (actions.moveTarget)
        actions.moveTarget(target);
}

void QXTableHeaderCell::endMove(bool drop) {
    const int target = m_moveTarget;
    m_moving = false;
    m_moveTarget = -1;
    m_pressGlobal.reset();
    m_selecting = false;
    if (m_dragImage)
        m_dragImage->deleteLater();
    m_dragImage = nullptr;
    update();
    if (drop && target >= 0) {
        if (actions.moveDrop)
            actions.moveDrop(m_index, target);
    } else if (actions.moveEnd) {
        actions.moveEnd();
    }
}

} // namespace zd
