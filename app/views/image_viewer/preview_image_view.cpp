/*
 * Shows an attachment of a note inside the preview, scaled to the width the layout offers, with a
 * caption below. Construction lays out a placeholder and starts a detached load that reads the
 * bytes through the resolver, decodes them on a worker thread and hands the picture to the image
 * area. A left click reads the bytes again and opens them in the lightbox. Both tasks can outlive
 * the view, so they carry a weak token and check it after each wait before touching members.
 */
#include "views/image_viewer/preview_image_view.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/media/image_decode.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/image_viewer/image_lightbox_viewer.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cmath>

namespace zd {

namespace {

constexpr char32_t kPreviewIconImage = 0xE3F4;
// A picture larger than this is refused before any pixel is decoded.
constexpr qint64 kPreviewMaxPixels = 40ll * 1000 * 1000;
constexpr int kPreviewMaxSide = 20000;
constexpr int kPreviewAllocationLimitMb = 128;

// The image area: the picture scaled to its width (rounded corners), or the placeholder.
class PreviewImageArea : public QWidget {
public:
    // Starts at the placeholder height of 100, which holds until a picture is set.
    PreviewImageArea(QColor text, QWidget *parent) : QWidget(parent), m_text(text) {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(100);
    }
    void setMessage(const QString &message) {
        m_message = message;
        update();
    }
    void setImage(const QImage &image) {
        m_image = image;
        fit();
    }
    // The height follows from the width and the picture's proportions: 400 wide with a 1600 by
    // 1200 picture gives 300. Very flat pictures keep at least one pixel. Without a picture or a
    // width, the placeholder height applies.
    void fit() {
        if (m_image.isNull() || width() <= 0) {
            setFixedHeight(100);
        } else {
            const QSizeF size = m_image.deviceIndependentSize();
            setFixedHeight(std::max(1, static_cast<int>(std::lround(width() * size.height() / size.width()))));
        }
        update();
    }

protected:
    // The layout may change the width after fit has run, so the height is worked out again here.
    // Setting it causes another resize event, but the width is then unchanged, the wanted height
    // already matches and the recursion ends.
    void resizeEvent(QResizeEvent *) override {
        if (!m_image.isNull()) {
            const QSizeF size = m_image.deviceIndependentSize();
            const int wanted = std::max(1, static_cast<int>(std::lround(width() * size.height() / size.width())));
            if (wanted != height())
                setFixedHeight(wanted);
        }
    }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!m_image.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(rect()), 4, 4);
            painter.setClipPath(clip);
            // The picture fills the whole widget, so one narrower than the box is enlarged.
            painter.drawImage(QRectF(rect()), m_image);
            return;
        }
        // The placeholder's colours are all faint versions of the text colour, so it follows
        // whatever colour the view was given.
        QColor fill = m_text;
        fill.setAlphaF(0.05F);
        painter.fillRect(rect(), fill);
        QColor icon = m_text;
        icon.setAlphaF(0.3F);
        painter.setPen(icon);
        if (MaterialIcons::available()) {
            painter.setFont(MaterialIcons::font(32));
            painter.drawText(rect(), Qt::AlignCenter, MaterialIcons::text(kPreviewIconImage));
        } else {
            painter.drawRect(QRectF(width() / 2.0 - 14, height() / 2.0 - 10, 28, 20));
        }
        if (!m_message.isEmpty()) {
            QColor text = m_text;
            text.setAlphaF(0.6F);
            painter.setPen(text);
            // The painter may still hold the icon font, in which the message would not be readable
            // text.
            painter.setFont(font());
            painter.drawText(rect().adjusted(8, 0, -8, -6), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, m_message);
        }
    }

private:
    QColor m_text;
    QImage m_image;
    QString m_message;
};

} // namespace

// Returns null when the source does not name an attachment, so the caller has to handle that case.
// An invalid colour becomes black, and a font size of zero or less becomes 14.
PreviewImageView *PreviewImageView::build(const QString &src, const QString &alt, const QString &noteFileName,
                                          Resolver resolver, QColor textColor, qreal fontSize, QWidget *parent) {
    const std::optional<QString> name = previewImageResourceName(src);
    if (!name) {
        return nullptr;
    }
    return new PreviewImageView(parsePreviewImageAlt(alt), *name, previewImageNoteId(noteFileName), std::move(resolver),
                                textColor.isValid() ? textColor : QColor(Qt::black), fontSize > 0 ? fontSize : 14,
                                parent);
}

PreviewImageView::PreviewImageView(PreviewImageOptions options, QString resourceName, QString noteId, Resolver resolver,
                                   QColor textColor, qreal fontSize, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_resourceName(std::move(resourceName)),
      m_noteId(std::move(noteId)), m_resolver(std::move(resolver)), m_text(textColor) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 12);
    m_box = new QWidget(this);
    auto *column = new QVBoxLayout(m_box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_area = new PreviewImageArea(textColor, m_box);
    // Only the image area is watched, so a click on the caption does not open the viewer.
    m_area->installEventFilter(this);
    column->addWidget(m_area);
    m_caption = new QLabel(m_options.caption, m_box);
    // The caption comes from the note's text, and plain format keeps Qt from reading markup in it.
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setWordWrap(true);
    QFont font = m_caption->font();
    // A font size of 14 gives 12.6, rounded to 13. The lower bound is there because Qt accepts
    // only pixel sizes above zero.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize * 0.9))));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    m_caption->setFont(font);
    QColor captionColour = textColor;
    captionColour.setAlphaF(0.8F);
    m_caption->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(captionColour)));
    m_caption->setVisible(!m_options.caption.isEmpty());
    column->addWidget(m_caption);
    const Qt::Alignment align = m_options.alignment == PreviewImageAlignment::centre ? Qt::AlignHCenter
                                : m_options.alignment == PreviewImageAlignment::right ? Qt::AlignRight
                                                                                      : Qt::AlignLeft;
    row->addWidget(m_box, 0, align | Qt::AlignTop);
    relayout();
    // Loading starts last because it ends by writing to the image area built above.
    startLoad();
}

ImageLightboxViewer *PreviewImageView::viewer() const { return m_viewer; }

// No value means an unbounded width, for which the box falls back to 800. A later resize of the
// view replaces the value given here with the view's own width.
void PreviewImageView::setAvailableWidth(std::optional<double> width) {
    m_available = width;
    relayout();
}

double PreviewImageView::boxWidth() const { return previewImageBoxWidth(m_options, m_available); }

void PreviewImageView::relayout() {
    // Rounds down so that the box never exceeds the width worked out, and keeps one pixel for a
    // width option of 0.
    m_box->setFixedWidth(std::max(1, static_cast<int>(std::floor(boxWidth()))));
    // The cast holds because the constructor puts nothing but a PreviewImageArea into m_area.
    static_cast<PreviewImageArea *>(m_area)->fit();
}

void PreviewImageView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Inside a layout the offered width is this view's own.
    if (!m_available || std::abs(*m_available - width()) > 0.5) {
        m_available = width();
        relayout();
    }
}

// Runs on a worker thread and so works on its arguments alone, without the view's members. A
// failure is returned as text in the result, with refusedSize set only when the picture is too
// large.
PreviewImageView::Decoded PreviewImageView::decodeForWidth(const QByteArray &bytes, int targetWidth) {
    Decoded out;
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is detected from the bytes themselves; the attachment's name plays no part.
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kPreviewAllocationLimitMb);
    // The size is asked for before reading any pixels. A format that cannot report it is treated
    // as unreadable, since the limits below could not be checked.
    const QSize size = reader.size();
    if (reader.format().isEmpty() || !size.isValid() || size.isEmpty()) {
        out.failure = QStringLiteral("not a readable image");
        return out;
    }
    // Both limits are inclusive: 8000 by 5000 is exactly 40 million pixels and passes, while 10000
    // by 5000 is refused though each side is allowed.
    if (size.width() > kPreviewMaxSide || size.height() > kPreviewMaxSide ||
        qint64(size.width()) * size.height() > kPreviewMaxPixels) {
        out.failure = QStringLiteral("image of %1 × %2 pixels exceeds the preview's limit").arg(size.width()).arg(size.height());
        out.refusedSize = size;
        return out;
    }
    // Only shrinks, never enlarges. A 4000 by 3000 picture with target 1600 is read at 1600 by
    // 1200, and a height that would round down to 0 becomes 1. A target of 0 or less reads the
    // full size.
    if (targetWidth > 0 && size.width() > targetWidth) {
        reader.setScaledSize(QSize(targetWidth, std::max(1, int(qint64(size.height()) * targetWidth / size.width()))));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        out.failure = reader.errorString();
        return out;
    }
    out.image = std::move(image);
    return out;
}

void PreviewImageView::startLoad() {
    if (!m_resolver) {
        // No task starts and loadSettled is not emitted in this case; the failure is already set
        // when the constructor returns.
        m_failure = QStringLiteral("no attachments to read from");
        return;
    }
    m_loading = true;
    runDetachedTask(load(m_alive), QStringLiteral("preview image load"));
}

QCoro::Task<void> PreviewImageView::load(std::weak_ptr<int> alive) {
    QByteArray bytes;
    QString failure;
    try {
        QCoro::Task<QByteArray> read = m_resolver(m_noteId, m_resourceName, QStringLiteral("inlineImageBuild"));
        bytes = co_await std::move(read);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // The view may have been destroyed during the read. Up to this point only locals are used
    // after the wait, even in the catch block.
    if (alive.expired()) {
        co_return;
    }
    if (!failure.isEmpty()) {
        // The placeholder stays; the reason goes to the log (the name alone, never the bytes).
        DiagnosticLog::instance().record(QStringLiteral("[PREVIEW-IMAGE] %1 not shown: %2").arg(m_resourceName, failure));
        m_loading = false;
        m_failure = failure;
        emit loadSettled();
        co_return;
    }
    // A width option decodes at that width; without one at most the box's width, never the
    // whole picture of an oversized attachment.
    const qreal dpr = devicePixelRatioF();
    // The target is in device pixels: a width option of 400 at a ratio of 2 decodes 800 pixels. A
    // width option is used as it stands, even where the box is narrower.
    const int target = static_cast<int>(std::floor((m_options.width && *m_options.width > 0 ? *m_options.width : boxWidth()) * dpr));
    // The lambda captures copies and not the view, so the decode can finish after the view is
    // gone.
    QFuture<Decoded> decoding = QtConcurrent::run([bytes, target] { return decodeForWidth(bytes, target); });
    const Decoded decoded = co_await decoding;
    if (alive.expired()) {
        co_return;
    }
    m_loading = false;
    if (decoded.image.isNull()) {
        DiagnosticLog::instance().record(QStringLiteral("[PREVIEW-IMAGE] %1 not shown: %2").arg(m_resourceName, decoded.failure));
        m_failure = decoded.failure;
        // Only a picture refused for its size gets a visible message; other failures leave the
        // plain placeholder and a log entry.
        if (decoded.refusedSize) {
            m_message = S::current().math_image_too_large(decoded.refusedSize->width(), decoded.refusedSize->height());
            static_cast<PreviewImageArea *>(m_area)->setMessage(m_message);
        }
    } else {
        m_image = decoded.image;
        // Marks the pixels as high density, so 800 of them at a ratio of 2 count as 400 wide. The
        // picture is not decoded again when the box grows later; the area stretches what it has.
        m_image.setDevicePixelRatio(dpr);
        static_cast<PreviewImageArea *>(m_area)->setImage(m_image);
    }
    emit loadSettled();
}

bool PreviewImageView::eventFilter(QObject *watched, QEvent *event) {
    // The picture's state is not checked, so a click works while loading and after a failed load
    // too. Without a resolver there is nothing to read, and the event passes on.
    if (watched == m_area && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_resolver) {
        runDetachedTask(openViewer(m_alive), QStringLiteral("preview image viewer"));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Reads the attachment afresh because the view keeps only the reduced picture, while the lightbox
// decodes the full bytes under its own limits. A failed read is logged and opens nothing.
QCoro::Task<void> PreviewImageView::openViewer(std::weak_ptr<int> alive) {
    QByteArray bytes;
    try {
        QCoro::Task<QByteArray> read = m_resolver(m_noteId, m_resourceName, QStringLiteral("inlineImageTap"));
        bytes = co_await std::move(read);
    } catch (const std::exception &e) {
        if (!alive.expired())
            DiagnosticLog::instance().record(
                QStringLiteral("[PREVIEW-IMAGE] %1 not opened: %2").arg(m_resourceName, errorMessage(e)));
        co_return;
    }
    if (alive.expired()) {
        co_return;
    }
    m_viewer = openImageLightbox(this, bytes, previewImageLightboxOptions());
    emit viewerOpened();
}

} // namespace zd
