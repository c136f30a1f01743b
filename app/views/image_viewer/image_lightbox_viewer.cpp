/*
 * Shows one decoded picture, or an error text, on a dark layer that covers its parent widget and
 * fades in and out. Input changes only a few values, namely the zoom factor, the pan offset and
 * the quarter-turn count, and painting works out the picture's place from them afresh. Closing
 * runs the fade back to transparent, after which the viewer emits closed and deletes itself. The
 * free functions at the end decode the bytes and build the viewer, and one of them wraps this in a
 * task that waits for the viewer's destruction.
 */
#include "views/image_viewer/image_lightbox_viewer.h"

#include "core/media/image_decode.h"
#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"
#include "ui/common/overlay_layer.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

constexpr char32_t kLightboxIconClose = 0xE5CD;
constexpr char32_t kLightboxIconRotateLeft = 0xE419;
constexpr char32_t kLightboxIconRotateRight = 0xE41A;

QToolButton *lightboxButton(QWidget *parent, char32_t codePoint, const QString &standIn, int size, const QString &tip) {
    auto *button = new QToolButton(parent);
    if (MaterialIcons::available()) {
        button->setFont(MaterialIcons::font(size));
        button->setText(MaterialIcons::text(codePoint));
    } else {
        QFont font;
        font.setPixelSize(size * 2 / 3);
        button->setFont(font);
        button->setText(standIn);
    }
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // A button that took the focus on a click would receive the next key press in place of the
    // viewer.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;color:white}"));
    return button;
}

} // namespace

ImageLightboxViewer::ImageLightboxViewer(QImage image, const QString &error, const ImageLightboxOptions &options,
                                         QWidget *overlay)
    : QWidget(overlay), m_image(std::move(image)), m_error(error), m_options(options) {
    setObjectName(QStringLiteral("imageLightboxViewer"));
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent lays down a translucent backdrop, so Qt must not fill the widget beforehand.
    setAttribute(Qt::WA_NoSystemBackground);
    m_close = lightboxButton(this, kLightboxIconClose, QString::fromUtf16(u"\u2715"), 30,
                             S::current().math_image_viewer_close());
    m_close->setFixedSize(40, 40);
    connect(m_close, &QToolButton::clicked, this, &ImageLightboxViewer::close);
    if (options.rotation) {
        m_rotatePill = new QWidget(this);
        m_rotatePill->setAttribute(Qt::WA_StyledBackground);
        m_rotatePill->setStyleSheet(QStringLiteral("background:rgba(255,255,255,51);border-radius:30px"));
        auto *row = new QHBoxLayout(m_rotatePill);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(20);
        m_rotateLeft = lightboxButton(m_rotatePill, kLightboxIconRotateLeft, QString::fromUtf16(u"\u21BA"), 24,
                                      S::current().math_image_rotate_left());
        m_rotateRight = lightboxButton(m_rotatePill, kLightboxIconRotateRight, QString::fromUtf16(u"\u21BB"), 24,
                                       S::current().math_image_rotate_right());
        // The count may run below zero or above three. turnedSize and paintEvent reduce it when
        // they use it, so -1 is drawn as 270 degrees.
        connect(m_rotateLeft, &QToolButton::clicked, this, [this] {
            --m_rotation;
            update();
        });
        connect(m_rotateRight, &QToolButton::clicked, this, [this] {
            ++m_rotation;
            update();
        });
        row->addWidget(m_rotateLeft);
        row->addWidget(m_rotateRight);
        m_rotatePill->adjustSize();
    }
    setGeometry(overlay->rect());
    // The viewer sets its own geometry, so it has to watch the overlay's resizes to go on covering
    // it.
    overlay->installEventFilter(this);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(options.fadeMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        update();
    });
    // One animation serves both directions, and m_closing tells the end of the fade-out from the
    // end of the fade-in. Deletion is deferred because this runs inside a signal of the animation,
    // which is a child of the viewer.
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (m_closing) {
            emit closed();
            deleteLater();
        }
    });
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->start();
    layoutChrome();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

// Starts the fade-out; the object lives on until that ends, so holders of a pointer need a
// QPointer or the closed signal. The guard makes repeated calls harmless to a fade-out already
// running. QWidget::close is not virtual, so a call through a QWidget pointer does not come here.
void ImageLightboxViewer::close() {
    if (m_closing) {
        return;
    }
    m_closing = true;
    m_fade->stop();
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(0.0);
    m_fade->setDuration(std::max(1, static_cast<int>(m_options.fadeMs * m_opacity)));
    // While fading out, the layer and its buttons let clicks through to the widgets beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fade->start();
}

// An odd number of quarter turns swaps width and height. Adding 4 after the remainder keeps
// negative counts right: -1 gives 3, which is odd, and -2 gives 2, which is even.
QSizeF ImageLightboxViewer::turnedSize() const {
    const QSizeF size = m_image.deviceIndependentSize();
    return (((m_rotation % 4) + 4) % 2 == 1) ? size.transposed() : size;
}

// The largest scale at which the turned picture fits, which also enlarges small ones. In an 800 by
// 600 viewer a 400 by 100 picture gets min(2, 6) = 2, and after one quarter turn min(8, 1.5) =
// 1.5. An empty size returns 1 to avoid dividing by zero.
double ImageLightboxViewer::fitScale() const {
    const QSizeF size = turnedSize();
    if (size.isEmpty()) {
        return 1.0;
    }
    return std::min(width() / size.width(), height() / size.height());
}

// Zoom grows the box about its own centre, and the pan shifts that centre in widget pixels, so
// zooming leaves the pan as it is. The result is also the hit area for taps.
QRectF ImageLightboxViewer::imageRect() const {
    const QSizeF shown = turnedSize() * fitScale() * m_scale;
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_pan;
    return QRectF(centre - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

void ImageLightboxViewer::zoomBy(double factor) {
    m_scale = std::clamp(m_scale * factor, m_options.minScale, m_options.maxScale);
    update();
}

void ImageLightboxViewer::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // This opacity covers the backdrop, the picture and the error text, but not the buttons, which
    // are child widgets and paint themselves.
    painter.setOpacity(m_opacity);
    painter.fillRect(rect(), QColor(0, 0, 0, 242));
    if (m_image.isNull()) {
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_error);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = imageRect();
    painter.translate(box.center());
    painter.rotate(90.0 * (((m_rotation % 4) + 4) % 4));
    // The painter is already rotated, so the unturned size is drawn here, while fitScale still
    // measures the turned one. Using turnedSize here would stretch the picture at odd turns.
    const QSizeF drawn = m_image.deviceIndependentSize() * fitScale() * m_scale;
    painter.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), m_image);
}

void ImageLightboxViewer::keyPressEvent(QKeyEvent *event) {
    // The keypad modifier is masked out, so it does not stop Escape from closing; with Shift, Ctrl
    // or Alt held the key goes to the base class.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        close(); // key repeats too
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImageLightboxViewer::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position();
        m_dragged = false;
    }
    event->accept();
}

void ImageLightboxViewer::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPointF delta = event->position() - *m_pressAt;
    // Movement under 4 pixels, horizontal plus vertical, still counts as a tap. m_pressAt is not
    // moved meanwhile, so slow small steps add up: (2, 1) is 3 and ignored, and reaching (3, 1)
    // starts the drag with the whole distance.
    if (!m_dragged && delta.manhattanLength() < 4) {
        return;
    }
    m_dragged = true;
    m_pan += delta;
    m_pressAt = event->position();
    update();
}

void ImageLightboxViewer::mouseReleaseEvent(QMouseEvent *event) {
    // A release without a left press recorded here is ignored, so it cannot close the viewer.
    if (event->button() != Qt::LeftButton || !m_pressAt) {
        return;
    }
    const bool tap = !m_dragged;
    m_pressAt.reset();
    if (!tap) {
        return;
    }
    // With a null picture nothing counts as the image, so a tap on the error text closes the
    // viewer whatever the options say.
    const bool onImage = !m_image.isNull() && imageRect().contains(event->position());
    if (!onImage || m_options.tapOnImageCloses) {
        close();
    }
}

void ImageLightboxViewer::wheelEvent(QWheelEvent *event) {
    const int steps = event->angleDelta().y();
    if (steps != 0) {
        // A standard wheel notch is 120 units and zooms by 1.1; two notches give 1.21. The power
        // makes finer steps add up to the same factor, and scrolling back undoes it unless a limit
        // was hit.
        zoomBy(std::pow(1.1, steps / 120.0));
    }
    event->accept();
}

void ImageLightboxViewer::resizeEvent(QResizeEvent *) { layoutChrome(); }

bool ImageLightboxViewer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // Changing the geometry leads to resizeEvent, which puts the buttons back in place.
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void ImageLightboxViewer::layoutChrome() {
    m_close->move(width() - 20 - m_close->width(), 40);
    if (m_rotatePill) {
        m_rotatePill->move((width() - m_rotatePill->width()) / 2, height() - 40 - m_rotatePill->height());
    }
}

ImageLightboxOptions previewImageLightboxOptions() {
    ImageLightboxOptions options;
    options.minScale = 0.1;
    options.maxScale = 5;
    options.tapOnImageCloses = true;
    options.rotation = true;
    options.fadeMs = 300;
    return options;
}

// Returns null when there is no overlay to show on. A failed decode still opens a viewer, with a
// null image and a message. The viewer belongs to the overlay and deletes itself after closing, so
// the pointer must not be kept unguarded.
ImageLightboxViewer *openImageLightbox(QWidget *context, const QByteArray &bytes, const ImageLightboxOptions &options) {
    QWidget *overlay = overlayFor(context);
    if (!overlay) {
        return nullptr;
    }
    // Outside bytes: the header is read first and a picture beyond the limits is refused.
    ImageDecodeLimits limits;
    limits.maxPixels = 40ll * 1000 * 1000;
    limits.allocationLimitMb = 256;
    const DecodedImage decoded = decodeImageBytes(bytes, limits);
    QString error;
    if (!decoded.ok()) {
        error = decoded.status == DecodedImage::Status::tooLarge && decoded.headerSize
                    ? S::current().math_image_too_large(decoded.headerSize->width(), decoded.headerSize->height())
                    : S::current().math_image_unreadable();
    }
    return new ImageLightboxViewer(decoded.image, error, options, overlay);
}

QCoro::Task<void> showImageLightboxViewer(QWidget *context, QByteArray bytes, QString tag) {
    ImageLightboxOptions options;
    options.tag = tag;
    QPointer<ImageLightboxViewer> viewer = openImageLightbox(context, bytes, options);
    if (!viewer) {
        co_return;
    }
    // Completed by the viewer's closing (or its going away with its window).
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // destroyed fires both after the fade-out and when the overlay takes the viewer down with it,
    // whereas closed would miss the second case and leave the task waiting.
    QObject::connect(viewer.data(), &QObject::destroyed, [promise] { promise->finish(); });
    QFuture<void> closing = promise->future();
    co_await closing;
}

} // namespace zd
