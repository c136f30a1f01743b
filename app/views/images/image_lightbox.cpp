/*
 * Shows one picture over the whole window, lets the user zoom, pan, turn, straighten or crop it,
 * and hands the new bytes to m_params.persist. Turning and straightening only change m_state;
 * refreshChrome then brings the bars in line and update repaints, and the picture is re-encoded
 * only when applyRotation runs. Zoom and pan live apart in m_view and do not affect what is
 * stored. m_state.busy locks the controls while a result is made or stored. tryClose asks about
 * unsaved turns before closing, closeNow does not, and opening a second lightbox closes the first.
 */
#include "views/images/image_lightbox.h"

#include "core/media/image_decode.h"
#include "l10n/localization_scope.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/overlay_layer.h"
#include "utils/errors.h"
#include "views/images/image_crop_editor.h"
#include "views/images/image_rotation.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace zd {

namespace {

// The QPointer turns null by itself when the lightbox is destroyed, so current() does not return a
// dangling pointer.
QPointer<ImageLightbox> g_openLightbox;

constexpr int kLbTopBarTop = 40;
constexpr int kLbTopBarRight = 20;
constexpr int kLbBottomBarSide = 24;
constexpr int kLbBottomBarBottom = 36;
constexpr int kLbSliderSteps = 10; // tenths of a degree
// The distance, in pixels across plus pixels down, that the mouse may travel before a press counts
// as a drag instead of a tap.
constexpr double kLbTapSlop = 6;

QColor lbWhite(double alpha) {
    QColor c(Qt::white);
    c.setAlphaF(float(alpha));
    return c;
}

// A white icon button of the lightbox's bars; its tooltip names it.
QToolButton *lbIconButton(QWidget *parent, char32_t icon, const QString &tip, const QString &name, bool mirror) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    // Clicking a button leaves the keyboard focus on the lightbox, whose keyPressEvent handles
    // Escape.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 40);
    if (MaterialIcons::available()) {
        button->setFont(MaterialIcons::font(22));
        button->setText(MaterialIcons::text(icon));
    } else {
        // Without the icon font the first letter of the tooltip stands in for the icon.
        button->setText(tip.left(1));
    }
    if (mirror && QApplication::layoutDirection() == Qt::RightToLeft)
        button->setLayoutDirection(Qt::RightToLeft);
    return button;
}

// Sets the enabled state and the colour together, since the style sheet gives one fixed colour
// that would not fade by itself. HexArgb is needed to carry the alpha into the sheet; the default
// name() drops it.
void lbTint(QToolButton *button, bool enabled) {
    button->setEnabled(enabled);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none; }")
                              .arg(lbWhite(enabled ? 1.0 : 0.38).name(QColor::HexArgb)));
}

// A dark frosted bar holding `content`.
QWidget *lbBar(QWidget *parent, QWidget *content, double radius) {
    FrostedPanelOptions options;
    options.borderRadius = radius;
    options.padding = QMarginsF(6, 4, 6, 4);
    QColor black(Qt::black);
    black.setAlphaF(0.4f);
    return FrostedPanel::level(FrostStyle::floating.copyWith(18, 0.4), content, Qt::white, black, options, parent);
}

// A busy ring that advances 30 degrees every 80 ms, so a full turn takes 12 steps or 960 ms. The
// timer is a child of the widget and ends with it.
class LbSpinner : public QWidget {
public:
    explicit LbSpinner(QWidget *parent) : QWidget(parent) {
        setFixedSize(24, 24);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        timer->start(80);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree and counter-clockwise, so the negated start
        // angle makes the ring turn clockwise. The span of 270 degrees leaves a quarter open,
        // which makes the motion visible.
        p.drawArc(QRectF(3, 3, 18, 18), -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

} // namespace

// Keeps the angle either at 0 or between 1 and 45 degrees in size: 60 becomes 45, 0.9 becomes 0
// and -1 stays. The finite test comes first because clamp would let a NaN through and would turn
// an infinity into 45 instead of 0.
void ImageLightboxState::setStraighten(double degrees) {
    if (!std::isfinite(degrees))
        degrees = 0;
    degrees = std::clamp(degrees, -45.0, 45.0);
    straightenAngle = std::abs(degrees) < 1 ? 0 : degrees;
}

ImageLightbox *ImageLightbox::current() { return g_openLightbox.data(); }

// Builds, shows and focuses the lightbox in one go, so a caller needs no show(). It becomes a
// child of the context's window and covers it.
ImageLightbox::ImageLightbox(QWidget *context, ImageLightboxParams params)
    : QWidget(context ? context->window() : nullptr), m_params(std::move(params)) {
    setObjectName(QStringLiteral("imageLightbox"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // The picture for showing, decoded within the shared limits (a refused one shows nothing).
    const DecodedImage decoded = decodeImageBytes(m_params.bytes);
    if (decoded.ok())
        m_picture = decoded.image;
    else
        qWarning().noquote() << QStringLiteral("[Lightbox] picture not shown: ") + decoded.error;
    buildChrome();
    // A child widget does not follow its parent's size by itself; the filter passes the window's
    // resizes to eventFilter.
    if (QWidget *window = parentWidget()) {
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
    // This must run before the pointer is overwritten, as the older lightbox is reached only
    // through it here. closeNow does not ask, so unsaved turns in the older one are dropped.
    if (g_openLightbox && g_openLightbox != this)
        g_openLightbox->closeNow();
    g_openLightbox = this;
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    m_fade = new QPropertyAnimation(effect, "opacity", this);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    // Drawn without the effect once shown: it would render every frame off screen.
    connect(m_fade, &QAbstractAnimation::finished, this, [this] {
        if (!m_closing)
            setGraphicsEffect(nullptr);
    });
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

ImageLightbox::~ImageLightbox() {
    // The coroutines hold weak pointers to m_alive; dropping it here makes their expired() tests
    // true.
    m_alive.reset();
    if (QWidget *window = parentWidget())
        window->removeEventFilter(this);
}

// Returns null without a context. The lightbox deletes itself after closing, so the caller must
// not delete it and should hold it, if at all, in a QPointer.
ImageLightbox *openImageLightbox(QWidget *context, ImageLightboxParams params) {
    if (!context || !context->window())
        return nullptr;
    return new ImageLightbox(context, std::move(params));
}

// Creates both bars and wires their controls. The closing refreshChrome call sets visibility,
// colours and positions from the initial state, and it needs every widget of both bars to exist.
void ImageLightbox::buildChrome() {
    const auto &t = S::current();
    auto *top = new QWidget;
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(0);
    m_rotateLeft = lbIconButton(top, 0xE419, t.image_lightbox_rotate_left(), QStringLiteral("imageLightboxRotateLeft"), true);
    m_rotateRight = lbIconButton(top, 0xE41A, t.image_lightbox_rotate_right(), QStringLiteral("imageLightboxRotateRight"), true);
    m_crop = lbIconButton(top, 0xE3BE, t.image_lightbox_crop(), QStringLiteral("imageLightboxCrop"), false);
    m_save = lbIconButton(top, 0xE668, t.image_lightbox_save(), QStringLiteral("imageLightboxSave"), false);
    m_spinner = new LbSpinner(top);
    m_spinner->setObjectName(QStringLiteral("imageLightboxBusy"));
    m_close = lbIconButton(top, 0xE5CD, t.image_lightbox_close(), QStringLiteral("imageLightboxClose"), false);
    for (QWidget *w : {static_cast<QWidget *>(m_rotateLeft), static_cast<QWidget *>(m_rotateRight),
                       static_cast<QWidget *>(m_crop), static_cast<QWidget *>(m_save), m_spinner})
        topRow->addWidget(w);
    topRow->addSpacing(8);
    topRow->addWidget(m_close);
    m_topBar = lbBar(this, top, 26);
    m_topBar->setObjectName(QStringLiteral("imageLightboxTopBar"));

    auto *bottom = new QWidget;
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(8, 0, 8, 0);
    bottomRow->setSpacing(8);
    auto *icon = new QLabel(bottom);
    icon->setToolTip(t.image_lightbox_straighten());
    if (MaterialIcons::available()) {
        icon->setFont(MaterialIcons::font(20));
        icon->setText(MaterialIcons::text(0xE41C));
    }
    icon->setStyleSheet(QStringLiteral("color: white;"));
    m_slider = new QSlider(Qt::Horizontal, bottom);
    m_slider->setObjectName(QStringLiteral("imageLightboxStraighten"));
    // The slider counts tenths of a degree, so the range is -450 to 450 and the value 123 means
    // 12.3 degrees.
    m_slider->setRange(-45 * kLbSliderSteps, 45 * kLbSliderSteps);
    m_slider->setValue(0);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_angle = new QLabel(bottom);
    m_angle->setObjectName(QStringLiteral("imageLightboxAngle"));
    m_angle->setStyleSheet(QStringLiteral("color: white;"));
    m_angle->setMinimumWidth(40);
    m_resetAngle = lbIconButton(bottom, 0xF053, t.image_lightbox_reset_angle(), QStringLiteral("imageLightboxResetAngle"), false);
    bottomRow->addWidget(icon);
    bottomRow->addWidget(m_slider, 1);
    bottomRow->addWidget(m_angle);
    bottomRow->addWidget(m_resetAngle);
    m_bottomBar = lbBar(this, bottom, 22);
    m_bottomBar->setObjectName(QStringLiteral("imageLightboxBottomBar"));

    connect(m_rotateLeft, &QToolButton::clicked, this, [this] { rotateLeft(); });
    connect(m_rotateRight, &QToolButton::clicked, this, [this] { rotateRight(); });
    connect(m_crop, &QToolButton::clicked, this, [this] { openCrop(); });
    // The returned task is dropped on purpose-built ground: a QCoro task starts at once and runs
    // on without its handle, so the click handler need not wait.
    connect(m_save, &QToolButton::clicked, this, [this] { applyRotation(); });
    connect(m_close, &QToolButton::clicked, this, [this] { tryClose(); });
    connect(m_resetAngle, &QToolButton::clicked, this, [this] { setStraighten(0); });
    // The state is not written back to the slider here. At value 7 the angle of 0.7 degrees falls
    // in the dead zone and becomes 0, while the handle stays under the user's mouse.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        m_state.setStraighten(double(value) / kLbSliderSteps);
        refreshChrome();
        update();
    });
    refreshChrome();
}

// Derives the look of both bars from m_state, so it has to be called after every change to that
// state. It also places the bars again, because hiding buttons changes their size.
void ImageLightbox::refreshChrome() {
    const bool busy = m_state.busy;
    for (QToolButton *b : {m_rotateLeft, m_rotateRight, m_crop, m_save})
        b->setVisible(!busy);
    m_spinner->setVisible(busy);
    lbTint(m_rotateLeft, true);
    lbTint(m_rotateRight, true);
    // Cropping works on the stored bytes, which do not contain the pending turns, so it is offered
    // only while there are none. Save is the exact opposite.
    lbTint(m_crop, !m_state.isDirty());
    lbTint(m_save, m_state.isDirty());
    lbTint(m_close, !busy);
    // setStraighten yields 0 or at least 1 degree in size, so this small tolerance simply tells
    // straightened from not straightened.
    lbTint(m_resetAngle, std::abs(m_state.straightenAngle) >= 0.01);
    m_bottomBar->setVisible(!busy);
    m_angle->setText(S::current().image_lightbox_angle(int(std::lround(m_state.straightenAngle))));
    placeChrome();
}

void ImageLightbox::placeChrome() {
    if (!m_topBar)
        return;
    m_topBar->adjustSize();
    // The top bar is anchored at its right edge, so its position depends on the width adjustSize
    // has just given it; the order matters.
    m_topBar->move(width() - kLbTopBarRight - m_topBar->width(), kLbTopBarTop);
    m_topBar->raise();
    // The bottom bar spans the window less its side margins: a width of 800 gives 752. Below 148
    // it stays at 100.
    const int barWidth = std::max(100, width() - 2 * kLbBottomBarSide);
    m_bottomBar->adjustSize();
    m_bottomBar->setGeometry(kLbBottomBarSide, height() - kLbBottomBarBottom - m_bottomBar->height(), barWidth,
                             m_bottomBar->height());
    m_bottomBar->raise();
}

// Ignored while busy, because applyRotation has already read the angle it will store.
void ImageLightbox::rotateLeft() {
    if (m_state.busy)
        return;
    m_state.rotateLeft();
    refreshChrome();
    update();
}

void ImageLightbox::rotateRight() {
    if (m_state.busy)
        return;
    m_state.rotateRight();
    refreshChrome();
    update();
}

void ImageLightbox::setStraighten(double degrees) {
    if (m_state.busy)
        return;
    // Without the blocker, setValue would run the slider's own handler and replace the exact angle
    // by the slider's step: 12.34 degrees gives step 123, which would come back as 12.3.
    const QSignalBlocker block(m_slider);
    m_state.setStraighten(degrees);
    // Read back from the state, not from the argument, so the slider shows the clamped value: a
    // request for 60 puts it at 450.
    m_slider->setValue(int(std::lround(m_state.straightenAngle * kLbSliderSteps)));
    refreshChrome();
    update();
}

// The box of the picture in widget coordinates before zoom and pan; painting and hit testing apply
// m_view on top. It is empty when there is no picture or no room.
QRectF ImageLightbox::imageRect() const {
    if (m_picture.isNull() || width() <= 0 || height() <= 0)
        return {};
    // Without straightening the quarter turns turn the picture as a whole: its box takes the
    // turned size.
    QSizeF natural(m_picture.size());
    if (std::abs(m_state.straightenAngle) < 0.01 && m_state.quarterTurns % 2 == 1)
        natural.transpose();
    QSizeF fitted = natural;
    // Only shrinks, so a small picture keeps its own size. A picture of 1000 by 3000 with one
    // quarter turn counts as 3000 by 1000; in a window of 1200 by 800 it becomes 1200 by 400,
    // placed at (0, 200).
    if (natural.width() > width() || natural.height() > height())
        fitted = natural.scaled(size(), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void ImageLightbox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QColor backdrop(Qt::black);
    backdrop.setAlphaF(float(kBackdropOpacity));
    p.fillRect(rect(), backdrop);
    const QRectF box = imageRect();
    if (box.isEmpty())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // Set after the backdrop is filled, so zoom and pan move the picture but not the dark
    // background.
    p.setTransform(m_view);
    const QPointF centre = box.center();
    if (std::abs(m_state.straightenAngle) >= 0.01) {
        // Turned about the centre and clipped to the largest upright rectangle inside it, as
        // the saved picture will be.
        const QSizeF inside = largestInscribedRect(box.width(), box.height(), m_state.totalDegrees() * M_PI / 180.0);
        const QSizeF clip(std::clamp(inside.width(), 0.0, box.width()), std::clamp(inside.height(), 0.0, box.height()));
        // The clip is set before the rotation, so it stays upright while the picture turns beneath
        // it.
        p.setClipRect(QRectF(centre - QPointF(clip.width() / 2, clip.height() / 2), clip));
        p.translate(centre);
        p.rotate(m_state.totalDegrees());
        p.translate(-centre);
        p.drawImage(box, m_picture);
        return;
    }
    p.translate(centre);
    p.rotate(m_state.quarterTurns * 90);
    QSizeF drawn = box.size();
    // The painter's axes are already turned here, so the box is swapped back to the picture's own
    // proportions: a box of 1200 by 400 is drawn as 400 by 1200 and covers 1200 by 400 once
    // rotated.
    if (m_state.quarterTurns % 2 == 1)
        drawn.transpose();
    p.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), m_picture);
}

void ImageLightbox::resizeEvent(QResizeEvent *) { placeChrome(); }

// Follows the window's size, and the resulting resizeEvent places the bars again. The event goes
// on to the base class, so the window still handles it.
bool ImageLightbox::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ImageLightbox::wheelEvent(QWheelEvent *event) {
    // A turn away from the user (up) enlarges; down, or no vertical turn, shrinks.
    const int dy = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
    const double factor = dy > 0 ? 1.1 : 0.9;
    // m_view holds only scaling and shifts, so m11 is the current zoom. Clamping the target and
    // dividing by the current zoom gives the step still allowed: 1.1 from a zoom of 1 within the
    // limits, and 1 once the limit is reached.
    const double scale = std::clamp(m_view.m11() * factor, kMinScale, kMaxScale) / m_view.m11();
    m_view = QTransform(m_view).scale(scale, scale);
    event->accept();
    update();
}

void ImageLightbox::mousePressEvent(QMouseEvent *event) {
    m_pressAt = event->position();
    m_lastDrag = event->position();
    m_dragging = false;
    // The box is mapped through m_view because the user presses on the zoomed and shifted picture.
    // The answer is kept for the release, which decides whether the tap was beside it.
    const QRectF box = m_view.mapRect(imageRect());
    m_pressOnImage = box.contains(event->position());
    event->accept();
}

void ImageLightbox::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // A shift of (3, 3) sums to 6 and is still a tap; (4, 3) sums to 7 and starts a drag. Once
    // started, a drag stays one until the button is released, even if the mouse returns.
    if (!m_dragging && (event->position() - m_pressAt).manhattanLength() > kLbTapSlop)
        m_dragging = true;
    if (m_dragging) {
        const QPointF delta = event->position() - m_lastDrag;
        // Multiplying on the right applies the shift after the zoom, so the picture follows the
        // mouse pixel for pixel at every scale.
        m_view = m_view * QTransform::fromTranslate(delta.x(), delta.y());
        update();
    }
    // Updated before the drag starts too, so the picture does not jump by the distance already
    // travelled within the slop.
    m_lastDrag = event->position();
}

void ImageLightbox::mouseReleaseEvent(QMouseEvent *event) {
    // Only a left tap that began beside the picture closes, and through tryClose, so unsaved turns
    // are asked about. The end of a pan does not count.
    if (event->button() == Qt::LeftButton && !m_dragging && !m_pressOnImage && !m_state.busy)
        tryClose();
    m_dragging = false;
}

void ImageLightbox::keyPressEvent(QKeyEvent *event) {
    // The back action asks first, as a tap beside the picture does.
    if (event->key() == Qt::Key_Escape) {
        if (!m_state.busy)
            tryClose();
        // Accepted even while busy, so that Escape does not travel on to the window underneath.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Closes without asking, and a repeated call does nothing. closed() is emitted at the start of the
// fade, when current() no longer returns this lightbox; a handler must not delete the widget
// directly, because the method goes on using it.
void ImageLightbox::closeNow() {
    if (m_closing)
        return;
    m_closing = true;
    if (g_openLightbox == this)
        g_openLightbox.clear();
    emit closed();
    // Gone for input at once; the page fades out and then goes.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    clearFocus();
    if (m_fade)
        m_fade->stop();
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    // The finished fade-in has removed its effect, and setGraphicsEffect(nullptr) deletes it, so a
    // new one is needed then. During the fade-in the existing one is still there and is used
    // again.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    // A hidden widget has nothing to fade, so it goes without the animation.
    if (!isVisible()) {
        deleteLater();
        return;
    }
    m_fade = new QPropertyAnimation(effect, "opacity", this);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(effect->opacity());
    m_fade->setEndValue(0.0);
    m_fade->setEasingCurve(QEasingCurve::InCubic);
    connect(m_fade, &QAbstractAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Gives "save", "discard" or none. A handler in m_params replaces the built-in dialog, and its
// answer is passed on as it is.
QCoro::Task<std::optional<QString>> ImageLightbox::askDiscard() {
    if (m_params.askDiscard) {
        QCoro::Task<std::optional<QString>> asking = m_params.askDiscard(this);
        co_return co_await asking;
    }
    // Copied to locals so that the builder captures plain colours and does not depend on the
    // lightbox.
    const QColor paper = m_params.paper;
    const QColor ink = m_params.ink;
    const DialogBuilder builder = [paper, ink](QWidget *parent) -> QWidget * {
        const auto &t = S::current();
        auto *box = new QWidget;
        box->setMaximumWidth(400);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(20, 18, 20, 16);
        column->setSpacing(12);
        auto *title = new QLabel(t.image_lightbox_discard_title(), box);
        QFont f = title->font();
        f.setPixelSize(17);
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
        column->addWidget(title);
        auto *text = new QLabel(t.image_lightbox_discard_text(), box);
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
        column->addWidget(text);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        QColor faint = ink;
        faint.setAlphaF(0.75f);
        struct Choice {
            QString label, answer, name;
            QColor color;
        };
        for (const Choice &c : {Choice{t.image_menu_cancel(), QStringLiteral("cancel"), QStringLiteral("imageLightboxAskCancel"), faint},
                                Choice{t.image_lightbox_discard(), QStringLiteral("discard"), QStringLiteral("imageLightboxAskDiscard"), QColor(0xE5, 0x39, 0x35)},
                                Choice{t.image_lightbox_save(), QStringLiteral("save"), QStringLiteral("imageLightboxAskSave"), ink}}) {
            auto *button = new QPushButton(c.label, box);
            button->setObjectName(c.name);
            button->setFlat(true);
            button->setStyleSheet(QStringLiteral("color: %1;").arg(c.color.name(QColor::HexArgb)));
            // The answer is copied into the lambda because c refers to a temporary list that is
            // gone after the loop, long before a click.
            QObject::connect(button, &QPushButton::clicked, box, [box, answer = c.answer] { DialogRoute::pop(box, QVariant(answer)); });
            row->addWidget(button);
        }
        column->addLayout(row);
        FrostedPanelOptions options;
        options.borderRadius = 16;
        options.padding = QMarginsF();
        FrostedPanel *panel = FrostedPanel::level(FrostStyle::menu, box, ink, paper, options, parent);
        panel->setObjectName(QStringLiteral("imageLightboxAsk"));
        return panel;
    };
    FixedDialogOptions options;
    options.barrierDismissible = true;
    QCoro::Task<std::optional<QVariant>> asking = showFixedDialog(this, builder, options);
    const std::optional<QVariant> answer = co_await asking;
    // Dismissing the dialog and pressing Cancel mean the same to the caller: stay open.
    if (!answer || answer->toString() == QLatin1String("cancel"))
        co_return std::nullopt;
    co_return answer->toString();
}

// Closes at once when nothing has changed, otherwise acts on the user's answer. An answer other
// than "save" or "discard" leaves the lightbox open with its turns kept.
QCoro::Task<void> ImageLightbox::tryClose() {
    if (m_closing || m_state.busy)
        co_return;
    if (!m_state.isDirty()) {
        closeNow();
        co_return;
    }
    const std::weak_ptr<int> alive = m_alive;
    QCoro::Task<std::optional<QString>> asking = askDiscard();
    const std::optional<QString> answer = co_await asking;
    // expired() must be tested first, since m_closing may be read only while the object exists.
    // m_closing can have become true during the wait, for example when another lightbox was
    // opened.
    if (alive.expired() || m_closing || !answer)
        co_return;
    if (*answer == QLatin1String("save")) {
        QCoro::Task<void> saving = applyRotation();
        co_await saving;
    } else if (*answer == QLatin1String("discard")) {
        closeNow();
    }
}

// Turns the picture by the total angle, stores it and closes. A failure is logged and the lightbox
// closes all the same.
QCoro::Task<void> ImageLightbox::applyRotation() {
    const double degrees = m_state.totalDegrees();
    if (m_state.busy || m_closing)
        co_return;
    // A full circle leaves the picture as it was, so nothing is encoded or stored: four quarter
    // turns give 360 and fmod returns 0. A result of -0 compares equal as well.
    if (std::fmod(degrees, 360.0) == 0 || m_params.bytes.isEmpty()) {
        closeNow();
        co_return;
    }
    const std::weak_ptr<int> alive = m_alive;
    const bool resetWidth = m_state.resetsWidth();
    // Set before the first wait, so a second click on Save meets the guard above and cannot store
    // twice.
    m_state.busy = true;
    refreshChrome();
    try {
        // Decoding, turning and encoding run on a worker, on a copy of the bytes.
        QFuture<QByteArray> turning = rotateAndCropInBackground(m_params.bytes, degrees);
        const QByteArray turned = co_await turning;
        if (!m_params.persist)
            throw StateError(QStringLiteral("nowhere to store the picture"));
        QCoro::Task<void> storing = m_params.persist(turned, resetWidth);
        co_await storing;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("image rotate failed: ") + errorMessage(e);
    }
    if (alive.expired())
        co_return;
    m_state.busy = false;
    closeNow();
}

// Lets the user crop the stored picture and then persists the result. The guard repeats the
// button's disabled state, so a direct call with pending turns does nothing either.
QCoro::Task<void> ImageLightbox::openCrop() {
    if (m_params.bytes.isEmpty() || m_state.busy || m_state.isDirty() || m_closing)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    std::optional<QByteArray> cropped;
    if (m_params.crop) {
        QCoro::Task<std::optional<QByteArray>> cropping = m_params.crop(this, m_params.bytes);
        cropped = co_await cropping;
    } else {
        QCoro::Task<std::optional<QByteArray>> cropping = showImageCropEditor(this, m_params.bytes);
        cropped = co_await cropping;
    }
    // No result means the crop was cancelled or changed nothing; the lightbox stays open as it
    // was.
    if (alive.expired() || !cropped)
        co_return;
    m_state.busy = true;
    refreshChrome();
    try {
        if (!m_params.persist)
            throw StateError(QStringLiteral("nowhere to store the picture"));
        // A crop passes true for the width reset every time, whereas applyRotation takes it from
        // the state.
        QCoro::Task<void> storing = m_params.persist(*cropped, true);
        co_await storing;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("image crop failed: ") + errorMessage(e);
    }
    if (alive.expired())
        co_return;
    m_state.busy = false;
    // Closing also after a successful crop means that m_params.bytes, which still holds the
    // uncropped picture, is not edited again.
    closeNow();
}

} // namespace zd
