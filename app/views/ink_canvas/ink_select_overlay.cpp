/*
 * Turns mouse and touch input over an ink canvas into selection gestures and draws the selection's
 * chrome above the canvas content. Pointer positions go through toCanvas into canvas units and on
 * to the shared InkSelection; refresh then reads the result back, rebuilds the painter snapshot
 * and places or hides the action bar. Buttons on the bar run their operation through act, whose
 * onActed callback leads back to refresh. Mouse and touch share m_pointerDown, while m_touchId
 * holds the one finger being followed. Host and selection are held by reference, so both must
 * outlive the overlay and its bar.
 */
#include "views/ink_canvas/ink_select_overlay.h"

#include "core/ink/ink_selection.h"
#include "core/ink/ink_stroke_clipboard.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

constexpr char32_t kIconCopy = 0xE14D;
constexpr char32_t kIconCut = 0xE14E;
constexpr char32_t kIconDelete = 0xE92E;
constexpr char32_t kIconPaste = 0xE14F;
constexpr char32_t kIconConvert = 0xF41F;
// Side of the hover square centred on each handle, in canvas units: a handle at (100, 100) is hit
// from 88 to 112 on both axes.
constexpr double kCursorSquare = 24;
constexpr int kToastMs = 2'000;


QString deleteLabel() { return S::current().ink_delete(); }

QColor buttonInk(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QRectF cursorSquare(const QPointF &centre, double size) {
    return QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size);
}

// Opposite corners lie on the same diagonal and share a cursor, as do opposite edges. The choice
// depends on the handle alone, not on any rotation of the selection.
Qt::CursorShape handleCursor(SelectionHandle handle) {
    switch (handle) {
    case SelectionHandle::scaleTopLeft:
    case SelectionHandle::scaleBottomRight: return Qt::SizeFDiagCursor;
    case SelectionHandle::scaleTopRight:
    case SelectionHandle::scaleBottomLeft: return Qt::SizeBDiagCursor;
    case SelectionHandle::scaleTopEdge:
    case SelectionHandle::scaleBottomEdge: return Qt::SizeVerCursor;
    case SelectionHandle::scaleLeftEdge:
    case SelectionHandle::scaleRightEdge: return Qt::SizeHorCursor;
    case SelectionHandle::rotate: return Qt::OpenHandCursor;
    case SelectionHandle::none: break;
    }
    return Qt::ArrowCursor;
}

} // namespace

// ---- Host defaults and texts -------------------------------------------------------------

bool InkSelectOverlayHost::shiftHeld() const {
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
}

void InkSelectOverlayHost::announce(InkSelectionNotice notice, int count) {
    if (!isMounted())
        return;
    ToastOptions options;
    options.durationMs = kToastMs;
    AppToast::instance().show(inkSelectionNoticeText(notice, count), options);
}

QString inkSelectionNoticeText(InkSelectionNotice notice, int count) {
    switch (notice) {
    case InkSelectionNotice::copied:
        return S::current().ink_copied_strokes(count);
    case InkSelectionNotice::deleted:
        return S::current().ink_deleted_strokes(count);
    case InkSelectionNotice::pasted:
        return S::current().ink_pasted_strokes(count);
    }
    // Fallback for a value outside the enumerators above: the bare count.
    return QString::number(count);
}

// ---- Action button -----------------------------------------------------------------------

InkSelectActionButton::InkSelectActionButton(char32_t icon, QString label, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_label(std::move(label)) {
    setToolTip(m_label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

void InkSelectActionButton::setLabel(const QString &label) {
    m_label = label;
    setToolTip(label);
    update();
}

void InkSelectActionButton::setColor(const QColor &color) {
    // The bar's sync passes the colour on at every refresh with the chrome shown, so an unchanged
    // one returns early.
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void InkSelectActionButton::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void InkSelectActionButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(buttonInk(m_color, m_active ? 1.0 : 0.3));
    if (MaterialIcons::available()) {
        p.setFont(MaterialIcons::font(18));
        p.drawText(rect(), Qt::AlignCenter, MaterialIcons::text(m_icon));
    } else {
        // Without the icon font, the label's first letter stands in.
        QFont f = font();
        f.setPixelSize(14);
        f.setBold(true);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, m_label.left(1));
    }
}

void InkSelectActionButton::mousePressEvent(QMouseEvent *event) {
    // buttons() holds everything pressed at this moment, so a left press while the right button is
    // down is refused too. The ignored event goes on to the bar, which swallows it.
    if (event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // A disabled button has already accepted the press, so nothing below it reacts.
    if (!m_active || !onPress)
        return;
    // The action may rebuild the overlay and delete this button: touch nothing after it.
    const std::function<void()> action = onPress;
    // Runs the local copy, because deleting the button would destroy onPress in the middle of its
    // own call.
    action();
}

// ---- Action bar --------------------------------------------------------------------------

InkSelectActionBar::InkSelectActionBar(InkSelectOverlayHost &host, InkSelection &selection, QWidget *parent)
    : QWidget(parent), m_host(host), m_selection(selection) {
    setObjectName(QStringLiteral("inkSelectActionBar"));
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);

    // Each action is wrapped in act, so onActed follows whatever the button did. The label starts
    // empty and is filled in by sync.
    const auto make = [this](char32_t icon, const char *name, std::function<void()> action) {
        auto *b = new InkSelectActionButton(icon, QString(), this);
        b->setObjectName(QString::fromLatin1(name));
        b->onPress = [this, action = std::move(action)] { act(action); };
        return b;
    };
    m_copy = make(kIconCopy, "inkSelectCopyBtn", [this] {
        // A count of zero means nothing was copied and gives no toast.
        const int n = m_selection.copySelectionToClipboard();
        if (n > 0 && m_host.isMounted())
            m_host.announce(InkSelectionNotice::copied, n);
    });
    m_cut = make(kIconCut, "inkSelectCutBtn", [this] { m_selection.cutSelection(); });
    m_delete = make(kIconDelete, "inkSelectDeleteBtn", [this] { m_selection.deleteSelectedStrokes(true); });
    m_paste = make(kIconPaste, "inkSelectPasteBtn", [this] { m_selection.pasteFromClipboard(); });
    m_convert = make(kIconConvert, "inkToText_selectionBtn", [this] { m_host.convertSelectionToText(); });
    // Gives the buttons labels, positions and a first colour; the owner's refresh supplies the
    // real colour later.
    sync(QColor(Qt::black), false);
}

// Two paddings of 8 plus 32 for each button: 16 + 5 × 32 = 176 with convert, 16 + 4 × 32 = 144
// without.
QSizeF InkSelectActionBar::cardSize(bool withConvert) {
    return {2 * kHorizontalPadding + (withConvert ? 5 : 4) * kButtonWidth, kHeight};
}

QPointF InkSelectActionBar::placement(const QRectF &frame, const QSizeF &canvas, bool withConvert) {
    const QSizeF size = cardSize(withConvert);
    // 88 and 72 are half the two card widths, which centres the card on the frame; they must
    // change together with cardSize.
    const double left = frame.center().x() - (withConvert ? 88 : 72);
    // The card is 36 high, so 76 leaves 40 units between its bottom edge and the frame: a frame
    // top at 200 puts the card at 124 to 160.
    const double top = frame.top() - 76;
    // Clamped to the canvas; a canvas narrower than the card pins it to the left or top.
    const double x = std::max(0.0, std::min(left, canvas.width() - size.width()));
    // Near the top the card slides over the frame instead of leaving the canvas: a frame top at 20
    // gives -56, which is clamped to 0, and the card covers 0 to 36.
    const double y = std::max(0.0, std::min(top, canvas.height() - size.height()));
    return {x, y};
}

void InkSelectActionBar::sync(const QColor &color, bool withConvert) {
    m_color = color;
    const struct {
        InkSelectActionButton *button;
        QString label;
    } buttons[] = {
        {m_copy, S::current().ink_copy()},
        {m_cut, S::current().ink_cut()},
        {m_delete, deleteLabel()},
        {m_paste, S::current().ink_paste()},
        {m_convert, S::current().ink_convert_to_text()},
    };
    // Counts only the shown buttons, so they stay packed from the left: copy at x = 8, cut at 40,
    // delete at 72, paste at 104 and convert at 136.
    int i = 0;
    for (const auto &b : buttons) {
        const bool shown = b.button != m_convert || withConvert;
        b.button->setVisible(shown);
        if (!shown)
            continue;
        b.button->setColor(color);
        b.button->setLabel(b.label);
        b.button->setGeometry(int(kHorizontalPadding + i * kButtonWidth), 0, int(kButtonWidth), int(kHeight));
        ++i;
    }
    // Read anew on each sync, so a clipboard that was filled or emptied shows at the next refresh
    // of the bar.
    m_paste->setActive(InkStrokeClipboard::hasContent());
    const QSizeF size = cardSize(withConvert);
    setFixedSize(int(size.width()), int(size.height()));
    update();
}

void InkSelectActionBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(card, m_host.paperColor());
}

void InkSelectActionBar::mousePressEvent(QMouseEvent *event) { event->accept(); }

bool InkSelectActionBar::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::TouchBegin: {
        // A finger on a button presses it at once, like the mouse; the touch never reaches
        // the overlay underneath.
        auto *touch = static_cast<QTouchEvent *>(event);
        // Accepted before the fingers are counted, so a touch that starts with several is
        // swallowed as well, without pressing anything.
        touch->accept();
        if (touch->points().size() != 1)
            return true;
        // childAt finds visible children only, so a hidden convert button cannot be pressed.
        // Between buttons there is no match and the touch does nothing.
        auto *button = qobject_cast<InkSelectActionButton *>(childAt(touch->points().first().position().toPoint()));
        if (button && button->isActive() && button->onPress) {
            // Copied first, as for the mouse: the action may delete the button along with its
            // onPress.
            const std::function<void()> action = button->onPress;
            action();
        }
        return true;
    }
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // The press already happened at TouchBegin, so the rest of the sequence is only consumed.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void InkSelectActionBar::act(const std::function<void()> &action) {
    // The action may delete this bar, so the QPointer is checked before the member onActed is
    // read.
    const QPointer<InkSelectActionBar> self(this);
    action();
    if (self && onActed)
        onActed();
}

// ---- Overlay -----------------------------------------------------------------------------

class InkSelectOverlay::PaintLayer : public QWidget {
public:
    explicit PaintLayer(InkSelectOverlay *overlay) : QWidget(overlay), m_overlay(overlay) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setTransform(m_overlay->m_host.viewTransform());
        // Set after the transform, so the clip is in canvas units. Chrome that reaches past the
        // canvas, such as half of a handle on its edge, is cut off.
        p.setClipRect(QRectF(QPointF(0, 0), m_overlay->m_host.canvasSize()));
        m_overlay->m_painter.paint(p);
    }

private:
    InkSelectOverlay *m_overlay;
};

InkSelectOverlay::InkSelectOverlay(InkSelectOverlayHost &host, InkSelection &selection, QWidget *content,
                                   const QColor &color, QWidget *parent)
    : QWidget(parent), m_host(host), m_selection(selection), m_content(content), m_color(color) {
    setObjectName(QStringLiteral("inkSelectOverlay"));
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    if (m_content) {
        // Remembered so that takeContent can give the widget back with the flag it came with.
        m_contentWasTransparent = m_content->testAttribute(Qt::WA_TransparentForMouseEvents);
        m_content->setParent(this);
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // setParent hides a widget, so the content needs an explicit show.
        m_content->show();
    }
    m_layer = new PaintLayer(this);
    m_bar = new InkSelectActionBar(host, selection, this);
    m_bar->onActed = [this] { refresh(); };
    m_bar->hide();
    // refresh uses both m_layer and m_bar, so it can run only once they exist.
    refresh();
}

InkSelectOverlay::~InkSelectOverlay() = default;

InkSelectOverlay *buildSelectOverlay(InkSelectOverlayHost &host, InkSelection &selection, QWidget *content,
                                     const QColor &color, QWidget *parent) {
    return new InkSelectOverlay(host, selection, content, color, parent);
}

void InkSelectOverlay::setColor(const QColor &color) {
    m_color = color;
    refresh();
}

// Returns null when there is no content or it was taken already. Unparenting also hides the
// widget, so the caller owns it from here on and has to show it again.
QWidget *InkSelectOverlay::takeContent() {
    QWidget *content = m_content;
    if (!content)
        return nullptr;
    m_content = nullptr;
    content->setAttribute(Qt::WA_TransparentForMouseEvents, m_contentWasTransparent);
    content->setParent(nullptr);
    return content;
}

// Falls back to the unchanged point when the view transform has no inverse, as with a zoom of
// zero.
QPointF InkSelectOverlay::toCanvas(const QPointF &overlayPoint) const {
    bool invertible = false;
    const QTransform inverse = m_host.viewTransform().inverted(&invertible);
    return invertible ? inverse.map(overlayPoint) : overlayPoint;
}

// Decides for both the action bar and the cursor regions, so neither is offered while a transform
// is running.
bool InkSelectOverlay::chromeShown() const {
    return !m_selection.isEmpty() && m_selection.selectedUnionBounds().has_value() && !m_selection.isTransforming();
}

std::optional<Qt::CursorShape> InkSelectOverlay::cursorAt(const QPointF &p) const {
    if (!chromeShown())
        return std::nullopt;
    const std::optional<QRectF> frame = m_selection.frameRect();
    if (!frame)
        return std::nullopt;
    static constexpr SelectionHandle handles[] = {
        SelectionHandle::rotate,          SelectionHandle::scaleTopLeft,    SelectionHandle::scaleTopRight,
        SelectionHandle::scaleBottomRight, SelectionHandle::scaleBottomLeft, SelectionHandle::scaleTopEdge,
        SelectionHandle::scaleRightEdge,  SelectionHandle::scaleBottomEdge, SelectionHandle::scaleLeftEdge};
    // The first match wins, so the list order settles overlaps. On a frame 20 wide, the top-left
    // corner and the middle of the top edge are only 10 apart and their squares overlap; the
    // corner's cursor is shown there.
    for (const SelectionHandle h : handles) {
        if (cursorSquare(handlePosition(h, *frame), kCursorSquare).contains(p))
            return handleCursor(h);
    }
    // Tested after the handles, whose squares reach into the frame; the other way round, the move
    // cursor would hide those parts of them.
    const double slop = InkSelectionGeometry::kBoundsSlop;
    if (frame->adjusted(-slop, -slop, slop, slop).contains(p))
        return m_selection.isMoving() ? Qt::ClosedHandCursor : Qt::SizeAllCursor;
    return std::nullopt;
}

void InkSelectOverlay::updateCursor(const QPointF &canvasPoint) {
    if (const std::optional<Qt::CursorShape> shape = cursorAt(canvasPoint))
        setCursor(*shape);
    else
        unsetCursor();
}

void InkSelectOverlay::refresh() {
    SelectionOverlayPainter next = SelectionOverlayPainter::fromSelection(m_selection, m_color);
    // Compared before m_painter is replaced, since m_painter still holds what the paint layer last
    // had to draw.
    const bool repaint = next.shouldRepaint(m_painter);
    m_painter = std::move(next);
    if (repaint)
        m_layer->update();
    if (chromeShown()) {
        const bool withConvert = m_host.canConvertToText();
        m_bar->sync(m_color, withConvert);
        const QPointF at = InkSelectActionBar::placement(*m_selection.frameRect(), m_host.canvasSize(), withConvert);
        // placement answers in canvas units, so the corner is mapped to overlay pixels before the
        // move.
        m_bar->move(m_host.viewTransform().map(at).toPoint());
        m_bar->raise();
        m_bar->show();
    } else {
        m_bar->hide();
    }
    // Drops a cursor left over from a region that is gone. While the chrome is shown, the mouse
    // handlers pick the cursor through updateCursor.
    if (!chromeShown())
        unsetCursor();
}

void InkSelectOverlay::cancelPointer() {
    // With the flag cleared, a mouse release that still arrives is ignored, so no pointerUp
    // follows the pointerCancel.
    m_pointerDown = false;
    m_selection.pointerCancel();
    refresh();
}

bool InkSelectOverlay::shift(const QMouseEvent *event) const {
    return event->modifiers().testFlag(Qt::ShiftModifier) || m_host.shiftHeld();
}

bool InkSelectOverlay::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        // touch accepts the event, which keeps Qt from synthesizing mouse events from it and
        // running the gesture a second time.
        touch(static_cast<QTouchEvent *>(event));
        return true;
    case QEvent::TouchCancel:
        m_touchId.reset();
        cancelPointer();
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void InkSelectOverlay::touch(QTouchEvent *event) {
    event->accept();
    const QList<QEventPoint> &points = event->points();
    if (event->type() == QEvent::TouchBegin) {
        // One finger selects; a gesture that starts with more is not the overlay's.
        if (points.size() != 1)
            return;
        m_touchId = points.first().id();
        const QPointF p = toCanvas(points.first().position());
        m_pointerDown = true;
        m_selection.pointerDown(p);
        refresh();
        return;
    }
    // No finger is being followed, because the touch began with several or a second one ended the
    // gesture. Everything up to the next TouchBegin is then ignored.
    if (!m_touchId)
        return;
    if (points.size() > 1) {
        // A second finger landed: the selection gesture is abandoned.
        m_touchId.reset();
        cancelPointer();
        return;
    }
    const QEventPoint *point = nullptr;
    for (const QEventPoint &candidate : points) {
        if (candidate.id() == *m_touchId)
            point = &candidate;
    }
    if (!point)
        return;
    const QPointF p = toCanvas(point->position());
    if (event->type() == QEvent::TouchEnd || point->state() == QEventPoint::Released) {
        m_touchId.reset();
        m_pointerDown = false;
        // pointerUp takes no position, so the gesture ends where the last pointerMove left it.
        m_selection.pointerUp();
        refresh();
        return;
    }
    m_selection.pointerMove(p, event->modifiers().testFlag(Qt::ShiftModifier) || m_host.shiftHeld());
    refresh();
}

void InkSelectOverlay::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    const QPointF p = toCanvas(event->position());
    m_pointerDown = true;
    m_selection.pointerDown(p);
    refresh();
    // The press may have started a move, so the cursor is chosen again: inside the frame it can
    // change from the move cursor to the closed hand.
    updateCursor(p);
}

void InkSelectOverlay::mouseMoveEvent(QMouseEvent *event) {
    const QPointF p = toCanvas(event->position());
    // Mouse tracking also delivers moves with no button held; those only update the cursor.
    if (m_pointerDown && event->buttons().testFlag(Qt::LeftButton)) {
        event->accept();
        m_selection.pointerMove(p, shift(event));
        refresh();
    }
    updateCursor(p);
}

void InkSelectOverlay::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_pointerDown) {
        event->ignore();
        return;
    }
    event->accept();
    m_pointerDown = false;
    m_selection.pointerUp();
    refresh();
    updateCursor(toCanvas(event->position()));
}

void InkSelectOverlay::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    m_layer->setGeometry(rect());
    // Each lower() sends its widget to the very bottom, so the last call ends up lowest: content,
    // then the chrome layer, with the action bar on top.
    m_layer->lower();
    if (m_content)
        m_content->lower();
    // The bar's place depends on the host's canvas size and view transform, which may have changed
    // with the resize.
    refresh();
}

void InkSelectOverlay::hideEvent(QHideEvent *event) {
    // A hidden widget may not get the release that would end the gesture, so it is cancelled here.
    if (m_pointerDown)
        cancelPointer();
    QWidget::hideEvent(event);
}

} // namespace zd
