/*
 * Shows a picture full-window and lets the user choose the part to keep. ImageCropEditorState
 * holds the crop as fractions of the picture from 0 to 1, so drags and aspect choices do not
 * depend on the window's size; imageRect() and cropViewRect() turn it into widget coordinates for
 * painting and hit testing. The picture is decoded in the background, and until its size is in
 * m_state neither handles nor Save respond. confirm() turns the fractions into pixels, waits for
 * the cut and closes the route with the bytes, which showImageCropEditor() is awaiting.
 */
#include "views/images/image_crop_editor.h"
#include "utils/errors.h"

#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/overlay_layer.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QDebug>
#include <QFuture>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

constexpr char32_t kCropSaveIcon = 0xe5ca; // check
constexpr char32_t kCropCancelIcon = 0xe5cd; // close

// A clamp that stays defined when the bounds cross: the lower bound wins.
double cropClampD(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// A white arc turning in place while something loads.
class CropSpinner : public QWidget {
public:
    CropSpinner(int size, QWidget *parent) : QWidget(parent) {
        setFixedSize(size, size);
        // Lets clicks through to whatever lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *turn = new QVariantAnimation(this);
        turn->setStartValue(0.0);
        turn->setEndValue(360.0);
        turn->setDuration(900);
        // Runs without end; 360 degrees looks the same as 0, so the restart does not show. As a
        // child of the spinner, the animation goes with it.
        turn->setLoopCount(-1);
        connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_angle = v.toDouble();
            update();
        });
        turn->start();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A twelfth of the size but at least 2: the 36 pixel spinner gets a pen of 3, the 22 pixel
        // one gets 2. The inset of 3 below leaves room for the half of the stroke that falls
        // outside the arc's line.
        QPen pen(Qt::white, std::max(2.0, width() / 12.0));
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        // Qt counts arcs in sixteenths of a degree, anticlockwise, so the negated angle turns the
        // three-quarter arc clockwise.
        p.drawArc(r, int(-m_angle * 16), 270 * 16);
    }

private:
    double m_angle = 0;
};

QToolButton *cropChromeButton(char32_t icon, const QString &tooltip, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setText(MaterialIcons::text(icon));
    b->setFont(MaterialIcons::font(22));
    b->setToolTip(tooltip);
    // The button's text is just an icon glyph, so screen readers need the words given here.
    b->setAccessibleName(tooltip);
    b->setFixedSize(40, 40);
    b->setStyleSheet(QStringLiteral("QToolButton { color: white; } QToolButton:disabled { color: rgba(255,255,255,90); }"));
    return b;
}

QFrame *cropPill(QWidget *parent) {
    auto *pill = new QFrame(parent);
    pill->setObjectName(QStringLiteral("cropPill"));
    // The selector names the pill itself, so the buttons and scroll area inside do not inherit its
    // background and round corners.
    pill->setStyleSheet(QStringLiteral("#cropPill { background: rgba(40,40,40,200); border-radius: 22px; }"));
    return pill;
}

} // namespace

void DimPainter::paint(QPainter &painter, const QRectF &area) const {
    QPainterPath dim;
    // With the odd-even rule a point inside both rectangles counts twice and is left unpainted,
    // which cuts the crop out of the dimming.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(area);
    dim.addRect(cropRect);
    painter.fillPath(dim, QColor(0, 0, 0, int(std::lround(kOpacity * 255))));
}

void GridBorderPainter::paint(QPainter &painter, const QRectF &crop) const {
    painter.save();
    painter.setPen(QPen(QColor(255, 255, 255, int(std::lround(kLineOpacity * 255))), 0.5));
    // Lines at one and two thirds: a crop from x = 100 that is 300 wide gets them at 200 and 300.
    for (int i = 1; i <= 2; ++i) {
        const double x = crop.left() + crop.width() * i / 3.0;
        const double y = crop.top() + crop.height() * i / 3.0;
        painter.drawLine(QPointF(x, crop.top()), QPointF(x, crop.bottom()));
        painter.drawLine(QPointF(crop.left(), y), QPointF(crop.right(), y));
    }
    painter.setPen(QPen(Qt::white, 1.5));
    // Without this a brush left in the painter would fill the crop and hide the picture.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(crop);
    painter.restore();
}

// A corner belongs to two edges, so `tl` is both left and top; `move` belongs to none. drag()
// relies on this to treat corners and edges with the same code.
bool cropHandleIsLeft(CropHandle h) { return h == CropHandle::tl || h == CropHandle::bl || h == CropHandle::l; }
bool cropHandleIsRight(CropHandle h) { return h == CropHandle::tr || h == CropHandle::br || h == CropHandle::r; }
bool cropHandleIsTop(CropHandle h) { return h == CropHandle::tl || h == CropHandle::tr || h == CropHandle::t; }
bool cropHandleIsBottom(CropHandle h) { return h == CropHandle::bl || h == CropHandle::br || h == CropHandle::b; }

// ---- the state

std::vector<CropAspect> ImageCropEditorState::aspects() {
    // The free choice must stay first, since activeHandles() takes index 0 to mean free. The
    // positions also number the chips.
    return {{S::current().imgcrop_free(), std::nullopt},
            {QStringLiteral("1:1"), 1.0},
            {QStringLiteral("4:3"), 4.0 / 3.0},
            {QStringLiteral("3:2"), 1.5},
            {QStringLiteral("16:9"), 16.0 / 9.0}};
}

// Turns a ratio in pixels into one in fractions of the picture. For 1:1 on a 4000 x 3000 picture
// it is 1 * 3000 / 4000 = 0.75: a crop 0.75 wide and 1 high is 3000 pixels each way. None means
// free: the first choice, an index out of range, or a size not yet known.
std::optional<double> ImageCropEditorState::normAspect() const {
    const std::vector<CropAspect> list = aspects();
    if (aspectIndex < 0 || aspectIndex >= int(list.size()) || !list[aspectIndex].ratio || !imageWidth ||
        !imageHeight || *imageWidth <= 0 || *imageHeight <= 0)
        return std::nullopt;
    return *list[aspectIndex].ratio * double(*imageHeight) / double(*imageWidth);
}

void ImageCropEditorState::applyAspect() {
    const std::optional<double> aspect = normAspect();
    if (!aspect)
        return;
    const double a = *aspect;
    const double cx = (cropRect.left + cropRect.right) / 2;
    const double cy = (cropRect.top + cropRect.bottom) / 2;
    // Keeps the width and derives the height, shrinking both if the height does not fit. From the
    // full picture with an aspect of 0.75, the height would be 1.33, so it becomes 1 and the width
    // 0.75. The width never grows here, so going through several ratios can leave a smaller crop
    // than the first one.
    double w = cropRect.width();
    double h = w / a;
    if (h > 1) {
        h = 1;
        w = a;
    }
    if (w > 1) {
        w = 1;
        h = 1 / a;
    }
    // Keeps the old centre unless that would cross a border, in which case the crop is pushed back
    // inside. In the example above, 0.5 - 0.375 puts the left edge at 0.125.
    const double left = cropClampD(cx - w / 2, 0, 1 - w);
    const double top = cropClampD(cy - h / 2, 0, 1 - h);
    cropRect = {left, top, left + w, top + h};
}

// `dx` and `dy` are fractions of the picture, not pixels. The work is done on a copy and stored at
// the end.
void ImageCropEditorState::drag(CropHandle handle, double dx, double dy) {
    NormRect r = cropRect;
    if (handle == CropHandle::move) {
        const double w = r.width();
        const double h = r.height();
        // The limits hold the size, so a crop stops at the border instead of being squeezed: 0.4
        // wide at 0.5 and moved by 0.3, it stops at 0.6.
        r.left = cropClampD(r.left + dx, 0, 1 - w);
        r.top = cropClampD(r.top + dy, 0, 1 - h);
        r.right = r.left + w;
        r.bottom = r.top + h;
        cropRect = r;
        return;
    }
    const bool left = cropHandleIsLeft(handle);
    const bool right = cropHandleIsRight(handle);
    const bool top = cropHandleIsTop(handle);
    const bool bottom = cropHandleIsBottom(handle);
    // Each moving edge is held between the picture's border and kMinEdge from the opposite edge,
    // so the crop can neither turn inside out nor vanish.
    if (left)
        r.left = cropClampD(r.left + dx, 0, r.right - kMinEdge);
    if (right)
        r.right = cropClampD(r.right + dx, r.left + kMinEdge, 1);
    if (top)
        r.top = cropClampD(r.top + dy, 0, r.bottom - kMinEdge);
    if (bottom)
        r.bottom = cropClampD(r.bottom + dy, r.top + kMinEdge, 1);
    // With a fixed ratio the horizontal movement leads and the height set above is replaced. At
    // 0.75, pulling the right edge of a crop from 0.725 to 0.6 wide makes it 0.6 / 0.75 = 0.8
    // high. A corner's vertical movement therefore has no effect.
    if (const std::optional<double> aspect = normAspect()) {
        const double a = *aspect;
        // The height follows the width ...
        const double d = (r.right - r.left) / a;
        if (top) {
            r.top = cropClampD(r.bottom - d, 0, r.bottom - kMinEdge);
        } else if (bottom) {
            r.bottom = cropClampD(r.top + d, r.top + kMinEdge, 1);
        } else {
            // Neither top nor bottom is held by a side handle, so the height changes evenly about
            // the middle.
            const double c = (r.top + r.bottom) / 2;
            r.top = cropClampD(c - d / 2, 0, 1);
            r.bottom = cropClampD(c + d / 2, 0, 1);
        }
        // ... and the width the height, should a border have stopped it.
        const double n = (r.bottom - r.top) * a;
        // Example at 0.75: a crop with left 0.1 and top 0.5 is pulled out to a width of 0.6, which
        // asks for a height of 0.8, but the border stops it at 0.5. The width then falls back to
        // 0.5 * 0.75 = 0.375, and the right edge ends at 0.475. The small tolerance ignores
        // rounding noise.
        if (std::abs(n - (r.right - r.left)) > 0.000001) {
            if (left && !right) {
                r.left = cropClampD(r.right - n, 0, r.right - kMinEdge);
            } else if (right && !left) {
                r.right = cropClampD(r.left + n, r.left + kMinEdge, 1);
            } else {
                const double c = (r.left + r.right) / 2;
                r.left = cropClampD(c - n / 2, 0, 1);
                r.right = cropClampD(c + n / 2, 0, 1);
            }
        }
    }
    cropRect = r;
}

// ---- the editor

ImageCropEditor::ImageCropEditor(QByteArray bytes, QWidget *parent) : QWidget(parent), m_bytes(std::move(bytes)) {
    setObjectName(QStringLiteral("imageCropEditor"));
    // Tells Qt not to clear the background first, so paintEvent() must cover the whole widget, as
    // its black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    const auto &t = S::current();

    m_spinner = new CropSpinner(36, this);
    m_spinner->setObjectName(QStringLiteral("cropSpinner"));

    auto *actions = cropPill(this);
    m_actions = actions;
    auto *actionsRow = new QHBoxLayout(actions);
    actionsRow->setContentsMargins(4, 2, 4, 2);
    actionsRow->setSpacing(0);
    m_save = cropChromeButton(kCropSaveIcon, t.imgcrop_save(), actions);
    m_save->setObjectName(QStringLiteral("cropSave"));
    connect(m_save, &QToolButton::clicked, this, [this] { confirm(); });
    actionsRow->addWidget(m_save);
    m_saveSpinner = new CropSpinner(22, actions);
    m_saveSpinner->setObjectName(QStringLiteral("cropSaveSpinner"));
    m_saveSpinner->hide();
    actionsRow->addWidget(m_saveSpinner);
    m_cancel = cropChromeButton(kCropCancelIcon, t.imgcrop_cancel(), actions);
    m_cancel->setObjectName(QStringLiteral("cropCancel"));
    // Closes without a value, which the awaiting caller receives as none.
    connect(m_cancel, &QToolButton::clicked, this, [this] { DialogRoute::pop(this); });
    actionsRow->addWidget(m_cancel);

    auto *chipsPill = cropPill(this);
    auto *chipsScroll = new QScrollArea(chipsPill);
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *chipsRow = new QWidget(chipsScroll);
    auto *chipsLayout = new QHBoxLayout(chipsRow);
    chipsLayout->setContentsMargins(6, 6, 6, 6);
    chipsLayout->setSpacing(6);
    const std::vector<CropAspect> list = ImageCropEditorState::aspects();
    for (int i = 0; i < int(list.size()); ++i) {
        auto *chip = new QPushButton(list[i].label, chipsRow);
        chip->setObjectName(QStringLiteral("cropAspect%1").arg(i));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        // The index is captured by value and must equal the chip's place in m_chipButtons, which
        // chooseAspect() and refreshChrome() count by.
        connect(chip, &QPushButton::clicked, this, [this, i] { chooseAspect(i); });
        chipsLayout->addWidget(chip);
        m_chipButtons << chip;
    }
    chipsScroll->setWidget(chipsRow);
    auto *chipsOuter = new QHBoxLayout(chipsPill);
    chipsOuter->setContentsMargins(0, 0, 0, 0);
    chipsOuter->addWidget(chipsScroll);
    m_chips = chipsPill;
    m_chips->hide();

    // Needs all the widgets above. It shows the spinner and hides the chips before the decoding
    // starts.
    refreshChrome();
    loadSize();
}

void ImageCropEditor::loadSize() {
    QPointer<ImageCropEditor> self(this);
    // No captures, as the temporary lambda is gone by the time the coroutine resumes; editor and
    // bytes live on as its parameters.
    [](QPointer<ImageCropEditor> editor, QByteArray bytes) -> QCoro::Task<void> {
        // Runs on a pool thread with its own reference to the bytes and touches no member of the
        // editor, so the editor may be destroyed meanwhile.
        QFuture<QImage> decoding = QtConcurrent::run([bytes] {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // The format is recognised from the data itself.
            reader.setDecideFormatFromContent(true);
            return reader.read();
        });
        QImage image = co_await decoding;
        if (!editor || image.isNull())
            co_return; // undecodable: the spinner stays and Save does nothing
        editor->m_image = std::move(image);
        // A set width is what the other methods take as the sign that the picture is ready, so
        // image and size are stored together before the chrome is refreshed.
        editor->m_state.imageWidth = editor->m_image.width();
        editor->m_state.imageHeight = editor->m_image.height();
        editor->refreshChrome();
        editor->update();
        emit editor->sizeLoaded();
    }(self, m_bytes);
}

QRectF ImageCropEditor::imageRect() const {
    // Leaves a margin all round and extra room at the bottom for the chips. In a tiny window the
    // area becomes empty rather than negative, which mouseMoveEvent() checks for.
    const QRectF area(kMargin, kMargin, std::max(0, width() - 2 * kMargin),
                      std::max(0, height() - kBottomReserve - 2 * kMargin));
    const QSizeF size = m_state.imageWidth ? QSizeF(*m_state.imageWidth, *m_state.imageHeight) : QSizeF();
    return fitContainRect(size, area.size()).translated(area.topLeft());
}

QRectF ImageCropEditor::cropViewRect() const {
    const QRectF img = imageRect();
    const NormRect &c = m_state.cropRect;
    // With the picture drawn from x = 100 and 400 wide, fractions of 0.25 and 0.75 become 200 and
    // 400.
    return QRectF(QPointF(img.left() + c.left * img.width(), img.top() + c.top * img.height()),
                  QPointF(img.left() + c.right * img.width(), img.top() + c.bottom * img.height()));
}

QPointF ImageCropEditor::handlePoint(CropHandle handle) const {
    const QRectF c = cropViewRect();
    switch (handle) {
    case CropHandle::tl:
        return c.topLeft();
    case CropHandle::tr:
        return c.topRight();
    case CropHandle::bl:
        return c.bottomLeft();
    case CropHandle::br:
        return c.bottomRight();
    case CropHandle::t:
        return {c.center().x(), c.top()};
    case CropHandle::b:
        return {c.center().x(), c.bottom()};
    case CropHandle::l:
        return {c.left(), c.center().y()};
    case CropHandle::r:
        return {c.right(), c.center().y()};
    case CropHandle::move:
        return c.center();
    }
    return c.center();
}

QList<CropHandle> ImageCropEditor::activeHandles() const {
    QList<CropHandle> handles{CropHandle::tl, CropHandle::tr, CropHandle::bl, CropHandle::br};
    // Edge handles are offered only when free: under a fixed ratio drag() would undo a pure top or
    // bottom movement.
    if (m_state.aspectIndex == 0)
        handles << CropHandle::t << CropHandle::b << CropHandle::l << CropHandle::r;
    return handles;
}

std::optional<CropHandle> ImageCropEditor::handleAt(QPointF point) const {
    if (!m_state.imageWidth)
        return std::nullopt;
    const double half = kHandleHitBox / 2.0;
    // Handles are tried before the inside, because their boxes reach into the crop. Corners come
    // first in the list, so they win where boxes overlap on a small crop.
    for (CropHandle h : activeHandles()) {
        const QPointF at = handlePoint(h);
        if (QRectF(at.x() - half, at.y() - half, kHandleHitBox, kHandleHitBox).contains(point))
            return h;
    }
    if (cropViewRect().contains(point))
        return CropHandle::move;
    return std::nullopt;
}

void ImageCropEditor::mousePressEvent(QMouseEvent *event) {
    // While a cut is running the crop must stay as it was sent, so no drag may begin.
    if (event->button() != Qt::LeftButton || m_state.busy) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Is none for a press outside the crop, and the moves that follow are then passed on.
    m_dragging = handleAt(event->position());
    m_lastPos = event->position();
    event->accept();
}

void ImageCropEditor::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QRectF img = imageRect();
    // Avoids dividing by zero when the window leaves no room for the picture.
    if (img.width() <= 0 || img.height() <= 0)
        return;
    const QPointF delta = event->position() - m_lastPos;
    // Each step is measured from the previous event: 40 pixels on a picture drawn 400 wide are
    // 0.1. Movement beyond a border is not saved up, so the edge comes back as soon as the pointer
    // turns.
    m_lastPos = event->position();
    m_state.drag(*m_dragging, delta.x() / img.width(), delta.y() / img.height());
    update();
    event->accept();
}

void ImageCropEditor::mouseReleaseEvent(QMouseEvent *event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        // Applies the last stretch up to the release point before the drag ends.
        mouseMoveEvent(event);
        m_dragging.reset();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ImageCropEditor::chooseAspect(int index) {
    if (index < 0 || index >= m_chipButtons.size())
        return;
    m_state.aspectIndex = index;
    // Choosing free leaves the rectangle as it is; a ratio reshapes it at once.
    m_state.applyAspect();
    refreshChrome();
    update();
}

void ImageCropEditor::confirm() {
    if (!m_state.imageWidth || !m_state.imageHeight || m_state.busy)
        return;
    const QRect px = cropNormToPixels(m_state.cropRect, *m_state.imageWidth, *m_state.imageHeight);
    // A crop that covers the whole picture closes like Cancel, without a value, so the picture is
    // not cut for nothing.
    if (px.x() == 0 && px.y() == 0 && px.width() == *m_state.imageWidth && px.height() == *m_state.imageHeight) {
        DialogRoute::pop(this);
        return;
    }
    // Set before the work starts: it turns away a second Save and new drags, and refreshChrome()
    // disables Cancel and swaps the check mark for a spinner.
    m_state.busy = true;
    refreshChrome();
    QPointer<ImageCropEditor> self(this);
    [](QPointer<ImageCropEditor> editor, CropMessage message) -> QCoro::Task<void> {
        std::optional<QByteArray> cropped;
        // An exception is logged and leaves `cropped` empty. The editor then stays open with its
        // crop intact and the buttons back, so the user can try again.
        try {
            QCoro::Task<QByteArray> cutting = cropInBackground(std::move(message));
            cropped = co_await cutting;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[ImageCrop] the crop worker failed: ") + errorMessage(e);
        }
        if (!editor)
            co_return;
        if (!cropped) {
            editor->m_state.busy = false;
            editor->refreshChrome();
            co_return;
        }
        // The value must hold a QByteArray, the one type showImageCropEditor() accepts.
        DialogRoute::pop(editor, QVariant(*cropped));
    }(self, CropMessage{m_bytes, px.x(), px.y(), px.width(), px.height()});
}

// Derives what is visible and enabled from m_state alone, so it has to be called after each change
// of the size, the busy flag or the aspect.
void ImageCropEditor::refreshChrome() {
    const bool sized = m_state.imageWidth.has_value();
    m_spinner->setVisible(!sized);
    m_chips->setVisible(sized);
    m_save->setVisible(!m_state.busy);
    m_saveSpinner->setVisible(m_state.busy);
    m_cancel->setEnabled(!m_state.busy);
    for (int i = 0; i < m_chipButtons.size(); ++i) {
        QPushButton *chip = m_chipButtons[i];
        const bool chosen = i == m_state.aspectIndex;
        // A click toggles a checkable button by itself; this sets it back, so clicking the chosen
        // chip again does not leave it unchecked.
        chip->setChecked(chosen);
        chip->setStyleSheet(chosen ? QStringLiteral("QPushButton { background: white; color: black; font-weight: 600;"
                                                    " border-radius: 14px; padding: 4px 12px; }")
                                   : QStringLiteral("QPushButton { background: rgba(255,255,255,40); color: white;"
                                                    " border-radius: 14px; padding: 4px 12px; }"));
    }
    // Showing or hiding Save and its spinner can change the pill's size, so the positions are
    // worked out anew.
    relayoutChrome();
}

void ImageCropEditor::relayoutChrome() {
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    // Must come before the move, which uses the new width to keep the pill 16 pixels from the
    // right edge.
    m_actions->adjustSize();
    m_actions->move(width() - m_actions->width() - 16, 16);
    m_actions->raise();
    const QSize chipsHint = m_chips->sizeHint();
    // The chips take the width they ask for, up to 16 pixels from either side; a window 360 wide
    // allows 328, and the rest is reached by scrolling.
    const int chipsWidth = std::min(chipsHint.width() + 4, std::max(0, width() - 32));
    const int chipsHeight = chipsHint.height() + 4;
    m_chips->setGeometry((width() - chipsWidth) / 2, height() - 28 - chipsHeight, chipsWidth, chipsHeight);
    m_chips->raise();
}

void ImageCropEditor::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Only the chrome needs placing; the picture and crop rectangles are worked out afresh each
    // time they are used.
    relayoutChrome();
}

void ImageCropEditor::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF img = imageRect();
    p.drawImage(img, m_image);
    const QRectF crop = cropViewRect();
    // Dims the whole widget except the crop, so it must follow the picture; the grid and handles
    // come later to stay bright.
    DimPainter{crop}.paint(p, QRectF(rect()));
    GridBorderPainter{}.paint(p, crop);
    // The handles.
    for (CropHandle h : activeHandles()) {
        const QPointF at = handlePoint(h);
        const QRectF box(at.x() - kHandleSize / 2.0, at.y() - kHandleSize / 2.0, kHandleSize, kHandleSize);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 60));
        // A faint copy one pixel lower serves as a shadow, keeping the white handle visible on a
        // light picture.
        p.drawRoundedRect(box.translated(0, 1), 4, 4);
        p.setPen(QPen(QColor(0, 0, 0, 90), 0.8));
        p.setBrush(Qt::white);
        p.drawRoundedRect(box, 4, 4);
    }
}

QCoro::Task<std::optional<QByteArray>> showImageCropEditor(QWidget *context, QByteArray bytes) {
    // Shared because the callback must be copyable and QPromise is not.
    auto promise = std::make_shared<QPromise<std::optional<QVariant>>>();
    QFuture<std::optional<QVariant>> future = promise->future();
    promise->start();
    auto finish = [promise](std::optional<QVariant> value) {
        promise->addResult(std::move(value));
        promise->finish();
    };
    QWidget *overlay = overlayFor(context);
    if (!overlay) {
        // With nothing to show the editor on, the future is finished at once and the caller gets
        // none.
        finish(std::nullopt);
    } else {
        auto *route = new DialogRoute(overlay, false, QColor(Qt::black), finish);
        auto *editor = new ImageCropEditor(std::move(bytes), route);
        route->setBody(editor, false);
        editor->setFocus(Qt::OtherFocusReason);
    }
    const std::optional<QVariant> closed = co_await future;
    // Cancel and an unchanged crop both arrive without bytes, so the caller cannot tell them
    // apart: none means keep the picture as it is.
    if (!closed || closed->typeId() != QMetaType::QByteArray)
        co_return std::nullopt;
    co_return closed->toByteArray();
}

} // namespace zd
