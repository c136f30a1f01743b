#pragma once
// An image shown over the whole window on a dark backdrop: it pans and zooms (wheel, or drag
// when zoomed), and closes by a tap on the backdrop, the close button or Escape. The preview's
// variant also closes on a tap on the image and turns it by quarter turns.
#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QToolButton;
class QVariantAnimation;

namespace zd {

struct ImageLightboxOptions {
    double minScale = 0.5;
    double maxScale = 6.0;
    // A tap on the image itself closes the viewer too.
    bool tapOnImageCloses = false;
    // The rotate-left and rotate-right buttons.
    bool rotation = false;
    int fadeMs = 180;
    // What the shown image is called for a transition from where it sat (may be empty).
    QString tag;
};

class ImageLightboxViewer : public QWidget {
    Q_OBJECT
public:
    // `image` is already decoded (bounded) by the caller; a null image shows `error`.
    ImageLightboxViewer(QImage image, const QString &error, const ImageLightboxOptions &options, QWidget *overlay);

    double scale() const { return m_scale; }
    int rotation() const { return m_rotation; }
    const QImage &image() const { return m_image; }
    QString errorText() const { return m_error; }
    QToolButton *closeButton() const { return m_close; }
    QToolButton *rotateLeftButton() const { return m_rotateLeft; }
    QToolButton *rotateRightButton() const { return m_rotateRight; }
    // The image's box on screen (fitted, zoomed, panned, turned).
    QRectF imageRect() const;
    void zoomBy(double factor);
    void close();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QSizeF turnedSize() const;
    double fitScale() const;
    void layoutChrome();

    QImage m_image;
    QString m_error;
    ImageLightboxOptions m_options;
    double m_scale = 1.0; // relative to the fitted size
    int m_rotation = 0;   // quarter turns, unbounded
    QPointF m_pan;
    std::optional<QPointF> m_pressAt;
    bool m_dragged = false;
    double m_opacity = 0;
    bool m_closing = false;
    QToolButton *m_close = nullptr;
    QWidget *m_rotatePill = nullptr;
    QToolButton *m_rotateLeft = nullptr;
    QToolButton *m_rotateRight = nullptr;
    QVariantAnimation *m_fade = nullptr;
};

// The Markdown preview's variant: zoom from 0.1 to 5, a tap anywhere closes it, quarter
// turns, a 300 ms fade.
ImageLightboxOptions previewImageLightboxOptions();

// Decodes `bytes` within the preview's limits and opens the viewer over `context`'s window;
// the task ends when the viewer closes.
QCoro::Task<void> showImageLightboxViewer(QWidget *context, QByteArray bytes, QString tag);
// The same with explicit options, for the preview's rotating variant; returns the viewer.
ImageLightboxViewer *openImageLightbox(QWidget *context, const QByteArray &bytes, const ImageLightboxOptions &options);

} // namespace zd
