/*
 * Lets a tag row be dragged by a long press onto another row or the root zone, using plain mouse
 * events inside one window rather than Qt's drag objects. The source wrapper drives the drag: it
 * moves a floating chip, finds the drop target under the pointer and calls dragEntered, dragMoved,
 * and then dragLeft or dropped on it. A target keeps its hover state and passes an accepted drop
 * to its callback. handleTagDrop carries out the change: it checks for cycles, edits the parents
 * in the graph, saves, announces the update and shows a notice.
 */
#include "ui/tags/tag_drag_drop.h"

#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "core/tags/tag_service.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "views/tag_dialogs/tag_chip_label.h"
#include "views/tag_dialogs/tag_edit_dialogs.h"
#include "views/tag_dialogs/tag_ui_support.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace zd {

namespace {

constexpr qint64 kNoticeMs = 2000;

// Shows nothing once the context is gone or hidden, which can happen while handleTagDrop waits for
// the save. Without a duration the choice is left to the toast.
void notice(const QPointer<QWidget> &context, const QString &text, std::optional<qint64> durationMs) {
    if (!context || !context->isVisible())
        return;
    SnackBarDescription bar;
    bar.content = text;
    AppToast::instance().showLegacySnackBar(bar, durationMs);
}

QString movedText(const QString &dragged, const QString &target) {
    return S::current().tags_added_to(dragged, target);
}

QString rootText(const QString &dragged) {
    return S::current().tags_set_as_root(dragged);
}

QString alreadyParentText(const QString &target) {
    return S::current().tags_already_a_membership(target);
}

// findChildren covers all levels, but only widgets that exist now; a row has to be complete before
// it is wrapped, as later children get no filter.
void collectChildren(QWidget *w, QObject *filter) {
    w->installEventFilter(filter);
    for (QWidget *c : w->findChildren<QWidget *>())
        c->installEventFilter(filter);
}

} // namespace

QString tagCenterDragHint() {
    return S::current().tags_drop_onto_a_tag_to();
}

// A row that isn't current gets the same 3 by 20 space without colour, so rows keep their
// alignment when the selection changes.
QWidget *tagCenterSelectionBar(QWidget *parent, const QColor &colour, bool isCurrent) {
    auto *bar = new QWidget(parent);
    bar->setObjectName(isCurrent ? QStringLiteral("tagCurrentBar") : QStringLiteral("tagBar"));
    bar->setFixedSize(3, 20);
    if (isCurrent) {
        const QColor tint = readableTint(colour, tagUiScheme(parent).surface, 3.0, true);
        bar->setStyleSheet(QStringLiteral("background:%1;border-radius:2px").arg(cssColor(tint)));
    }
    return bar;
}

// ---------------------------------------------------------------------------------------
// TagDragWrapper

TagDragWrapper::TagDragWrapper(const TagService &tags, QString tagId, QWidget *child, OnDrop onDrop, QWidget *parent)
    : QWidget(parent), m_tags(tags), m_tagId(std::move(tagId)), m_child(child), m_onDrop(std::move(onDrop)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // Checked once: a row whose tag doesn't exist stays a plain container, with no timer and no
    // filter, so code that touches the timer must test m_active, m_pressed or the pointer first.
    m_active = m_tags.getTag(m_tagId).has_value();
    if (!m_active)
        return;
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressed)
            beginDrag();
    });
    collectChildren(child, this);
}

// The floating chip is a child of the window, so it wouldn't go with a wrapper that is destroyed
// in mid-drag.
TagDragWrapper::~TagDragWrapper() {
    if (m_floating)
        m_floating->deleteLater();
}

// Climbs from the row through its parents, looking for the dragged tag. With task under project
// and project under work, dragging work onto task finds project first, then work, and returns
// true. The visited set ends the climb on loops and skips shared ancestors already searched.
bool TagDragWrapper::isAncestor(const TagGraph &graph, const QString &draggedId, const QString &rowId) {
    QSet<QString> visited;
    std::function<bool(const QString &)> up = [&](const QString &id) {
        if (visited.contains(id))
            return false;
        visited.insert(id);
        const TagNode *node = graph.getNode(id);
        if (!node)
            return false;
        for (const QString &p : node->parents) {
            if (p == draggedId || up(p))
                return true;
        }
        return false;
    };
    return up(rowId);
}

// The answer is kept in m_accepted, which decides whether dropped passes the tag on. A row refuses
// its own tag; a move that would make a cycle is left for handleTagDrop to refuse.
bool TagDragWrapper::dragEntered(const TagDragData &data) {
    if (!m_active || data.tagId == m_tagId)
        m_accepted = false;
    else if (!m_appendAtLastMove)
        m_accepted = true;
    else
        m_accepted = !isAncestor(m_tags.graph(), data.tagId, m_tagId);
    return m_accepted;
}

void TagDragWrapper::dragMoved(const TagDragData &, bool appendHeld) {
    if (appendHeld == m_appendAtLastMove && m_hovering)
        return;
    m_appendAtLastMove = appendHeld;
    m_hovering = true;
    update();
}

void TagDragWrapper::dragLeft() {
    if (!m_hovering)
        return;
    m_hovering = false;
    update();
}

// The callback runs last because it can lead to a rebuild that discards this wrapper.
void TagDragWrapper::dropped(const TagDragData &data, bool appendMode) {
    m_hovering = false;
    update();
    if (m_accepted && m_onDrop)
        m_onDrop(data.tagId, appendMode);
}

void TagDragWrapper::paintEvent(QPaintEvent *) {
    if (!hoverAccepted())
        return;
    const QColor colour = tagUiPrimaryColor(m_tags, m_tagId, this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2));
    p.setBrush(tagUiWithAlpha(colour, 0.15));
    // Inset by 1 so the 2 pixel pen stays inside the widget. Qt paints children after their
    // parent, so the row is drawn over this frame.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void TagDragWrapper::mousePressEvent(QMouseEvent *event) {
    if (m_active && event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPos = event->globalPosition().toPoint();
        m_longPress->start();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TagDragWrapper::mouseMoveEvent(QMouseEvent *event) {
    if (m_dragging) {
        moveDrag(event->globalPosition().toPoint(), event->modifiers().testFlag(Qt::ControlModifier));
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TagDragWrapper::mouseReleaseEvent(QMouseEvent *event) {
    // When a child's release comes up here, eventFilter has already cleared m_pressed, so one
    // click isn't reported twice.
    if (event->button() == Qt::LeftButton && (m_pressed || m_dragging)) {
        m_pressed = false;
        if (m_longPress)
            m_longPress->stop();
        if (m_dragging)
            endDrag(event->globalPosition().toPoint(), event->modifiers().testFlag(Qt::ControlModifier), true);
        else
            emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Watches the row and its children without taking their events, so buttons in the row keep
// working; only moves and the release during a drag are consumed.
bool TagDragWrapper::eventFilter(QObject *watched, QEvent *event) {
    if (!m_active)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton) {
            m_pressed = true;
            m_pressPos = me->globalPosition().toPoint();
            m_longPress->start();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (m_dragging) {
            moveDrag(me->globalPosition().toPoint(), me->modifiers().testFlag(Qt::ControlModifier));
            return true;
        }
        // Moving away before the timer fires cancels the long press: with a start distance of 10,
        // 6 across and 5 down makes 11 and stops it. m_pressed stays set, so the release can still
        // count as a click.
        if (m_pressed && (me->globalPosition().toPoint() - m_pressPos).manhattanLength() > QApplication::startDragDistance())
            m_longPress->stop();
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            break;
        const bool wasPressed = m_pressed;
        m_pressed = false;
        m_longPress->stop();
        if (m_dragging) {
            endDrag(me->globalPosition().toPoint(), me->modifiers().testFlag(Qt::ControlModifier), true);
            return true;
        }
        // A click on the row itself; its buttons and chips act on their own.
        if (wasPressed && watched == m_child && m_child->rect().contains(me->position().toPoint()))
            emit clicked();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TagDragWrapper::beginDrag() {
    QWidget *top = window();
    const std::optional<TagNode> node = m_tags.getTag(m_tagId);
    if (!top || !node)
        return;
    m_dragging = true;
    auto *fade = new QGraphicsOpacityEffect(m_child);
    fade->setOpacity(0.4);
    m_child->setGraphicsEffect(fade);
    // The window is the parent, so the chip isn't clipped by a scroll area around the row.
    auto *chip = new TagChipLabel(m_tagId, node->name, m_tags.getStyle(m_tagId), top,
                                  {.dense = false, .selected = false, .scale = 1.05});
    chip->setObjectName(QStringLiteral("tagDragFloating"));
    // Lets childAt look past the chip to the row beneath it; otherwise the chip could hide the
    // target.
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *shadow = new QGraphicsDropShadowEffect(chip);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    chip->setGraphicsEffect(shadow);
    chip->setWindowOpacity(0.9);
    chip->adjustSize();
    m_grabOffset = mapFromGlobal(m_pressPos);
    m_floating = chip;
    chip->show();
    chip->raise();
    moveDrag(m_pressPos, false);
}

// Climbs from the deepest widget at the point to the nearest enclosing target, so an inner target
// wins over an outer one. Outside the window, or with no target around, the result is null and a
// drop changes nothing.
TagDropTarget *TagDragWrapper::targetAt(const QPoint &globalPos) const {
    QWidget *top = window();
    QWidget *w = top->childAt(top->mapFromGlobal(globalPos));
    while (w) {
        if (w == m_floating)
            return nullptr;
        if (auto *t = dynamic_cast<TagDropTarget *>(w))
            return t;
        w = w->parentWidget();
    }
    return nullptr;
}

void TagDragWrapper::moveDrag(const QPoint &globalPos, bool appendHeld) {
    m_lastGlobal = globalPos;
    if (m_floating) {
        // The chip keeps the offset at which the row was grabbed, but at most 40 to the left, as
        // it can be narrower than the row. Grabbed at (200, 12), it starts 40 left of the pointer
        // and 12 above.
        const QPoint local = window()->mapFromGlobal(globalPos) - QPoint(qMin(m_grabOffset.x(), 40), m_grabOffset.y());
        m_floating->move(local);
    }
    TagDropTarget *target = targetAt(globalPos);
    auto *targetWidget = dynamic_cast<QWidget *>(target);
    const TagDragData data{m_tagId};
    if (targetWidget != m_currentTarget.data()) {
        if (auto *old = dynamic_cast<TagDropTarget *>(m_currentTarget.data()))
            old->dragLeft();
        m_currentTarget = targetWidget;
        if (target)
            target->dragEntered(data);
    }
    if (target)
        target->dragMoved(data, appendHeld);
}

void TagDragWrapper::endDrag(const QPoint &globalPos, bool appendMode, bool drop) {
    m_dragging = false;
    m_child->setGraphicsEffect(nullptr);
    if (m_floating)
        m_floating->deleteLater();
    m_floating = nullptr;
    TagDropTarget *target = targetAt(globalPos);
    // The release can land on a target that no move has reached; entering it first gives dropped a
    // fresh m_accepted.
    if (target && dynamic_cast<QWidget *>(target) != m_currentTarget.data())
        target->dragEntered(TagDragData{m_tagId});
    if (auto *old = dynamic_cast<TagDropTarget *>(m_currentTarget.data()); old && old != target)
        old->dragLeft();
    // Cleared before the drop, which may rebuild the view and its rows.
    m_currentTarget = nullptr;
    if (target && drop)
        target->dropped(TagDragData{m_tagId}, appendMode);
}

// ---------------------------------------------------------------------------------------
// TagRootDropZone

TagRootDropZone::TagRootDropZone(std::function<void(QString)> onDrop, QWidget *parent)
    : QWidget(parent), m_onDrop(std::move(onDrop)) {
    setObjectName(QStringLiteral("tagRootDropZone"));
    // A QWidget subclass needs this attribute to draw a stylesheet background.
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    m_icon = new QLabel(MaterialIcons::text(0xE25A), this);
    m_icon->setFont(MaterialIcons::font(16));
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("tagRootDropZoneText"));
    QFont f = m_label->font();
    f.setPixelSize(12);
    m_label->setFont(f);
    row->addWidget(m_icon);
    row->addWidget(m_label);
    row->addStretch(1);
    restyle();
}

QString TagRootDropZone::text() const { return m_label->text(); }

// Sets text and style together; the id selector keeps border and background off the two labels.
void TagRootDropZone::restyle() {
    const ColorScheme s = tagUiScheme(this);
    if (m_hovering) {
        m_label->setText(S::current().tags_drop_to_set_as_root());
        setStyleSheet(QStringLiteral("#tagRootDropZone{background:%1;border:2px solid %2;border-radius:8px}QLabel{color:%2}")
                          .arg(cssColor(tagUiWithAlpha(s.primaryContainer, 0.5)), cssColor(s.primary)));
    } else {
        m_label->setText(tagCenterDragHint());
        const QColor high = s.surfaceContainerHigh.value_or(s.surface);
        const QColor line = tagUiWithAlpha(s.outlineVariant.value_or(s.outline), 0.3);
        setStyleSheet(QStringLiteral("#tagRootDropZone{background:%1;border:1px solid %2;border-radius:8px}QLabel{color:%3}")
                          .arg(cssColor(tagUiWithAlpha(high, 0.3)), cssColor(line), cssColor(s.onSurfaceVariant)));
    }
}

// Accepts every tag, even one that has no parents already; holding Ctrl makes no difference here.
bool TagRootDropZone::dragEntered(const TagDragData &) { return true; }

void TagRootDropZone::dragMoved(const TagDragData &, bool) {
    if (m_hovering)
        return;
    m_hovering = true;
    restyle();
}

void TagRootDropZone::dragLeft() {
    if (!m_hovering)
        return;
    m_hovering = false;
    restyle();
}

void TagRootDropZone::dropped(const TagDragData &data, bool) {
    m_hovering = false;
    restyle();
    if (m_onDrop)
        m_onDrop(data.tagId);
}

// ---------------------------------------------------------------------------------------

QCoro::Task<void> handleTagDrop(TagService &service, QWidget *contextWidget, QString draggedId,
                                std::optional<QString> targetId, std::function<void()> done, bool appendMode) {
    QPointer<QWidget> context(contextWidget);
    if (draggedId.trimmed().isEmpty())
        co_return;
    const QString dragged = service.resolveNodeIdOrAdopt(draggedId);
    std::optional<QString> target;
    if (targetId)
        target = service.resolveNodeIdOrAdopt(*targetId);
    TagGraph &graph = service.graph();
    const TagNode *node = graph.getNode(dragged);
    if (!node)
        co_return;
    QString text;
    if (!target) {
        // Iterates over a copy, because removeParent changes the list.
        for (const QString &p : QStringList(node->parents))
            graph.removeParent(dragged, p);
        text = rootText(dragged);
    } else if (appendMode) {
        // Adding keeps the present parents: a tag under A and B dropped on C ends under A, B and
        // C. A refusal returns before saving and before done.
        if (node->parents.contains(*target)) {
            notice(context, alreadyParentText(*target), kNoticeMs);
            co_return;
        }
        if (graph.wouldCreateCycle(dragged, *target).hasCycle) {
            notice(context, tagCycleRefusalText(), std::nullopt);
            co_return;
        }
        graph.addParent(dragged, *target);
        text = movedText(dragged, *target);
    } else {
        // Checked before a parent is removed, so a refused move leaves the tag where it was. An
        // allowed move replaces the whole set: A and B become C alone.
        if (graph.wouldCreateCycle(dragged, *target).hasCycle) {
            notice(context, tagCycleRefusalText(), std::nullopt);
            co_return;
        }
        for (const QString &p : QStringList(node->parents))
            graph.removeParent(dragged, p);
        graph.addParent(dragged, *target);
        text = movedText(dragged, *target);
    }
    // The update signal, done and the notice wait for the save. The service must survive it, since
    // it is held by reference.
    co_await service.saveStyles();
    emit service.updated(TagUpdateEvent::tagUpdated(dragged));
    if (done)
        done();
    notice(context, text, kNoticeMs);
}

} // namespace zd
