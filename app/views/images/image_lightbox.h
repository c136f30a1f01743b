#pragma once
// The full-window lightbox of a note's picture: zoom and pan, quarter turns, straightening by
// up to 45° either way, saving the turned picture back into the note and cropping it. The
// picture stays in memory: the edited bytes go to the caller's `persist`, which stores them
// as a new attachment; nothing is written to a file here.
#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QSlider;
class QToolButton;

namespace zd {

// What one open lightbox holds besides its view.
struct ImageLightboxState {
    int quarterTurns = 0;        // 0–3, clockwise
    double straightenAngle = 0;  // −45 to 45; 0 or at least 1 in magnitude
    bool busy = false;

    double totalDegrees() const { return quarterTurns * 90 + straightenAngle; }
    bool isDirty() const { return quarterTurns != 0 || std::abs(straightenAngle) > 0.01; }
    // A save drops the stored display width when the proportions change.
    bool resetsWidth() const { return std::abs(straightenAngle) > 0.01 || quarterTurns % 2 == 1; }
    void rotateLeft() { quarterTurns = (quarterTurns + 3) % 4; }
    void rotateRight() { quarterTurns = (quarterTurns + 1) % 4; }
    void setStraighten(double degrees);
};

struct ImageLightboxParams {
    QByteArray bytes;
    QString nodeId;
    QColor paper = Qt::white; // the question dialog's colours
    QColor ink = Qt::black;
    // Stores edited bytes as the picture's new attachment (dropping the stored width when
    // asked); raises when they could not be stored.
    std::function<QCoro::Task<void>(QByteArray bytes, bool resetWidth)> persist;
    // The crop editor; none: the shared one over the window.
    std::function<QCoro::Task<std::optional<QByteArray>>(QWidget *context, QByteArray bytes)> crop;
    // The question asked before closing with an unsaved rotation: "save", "discard", or none
    // to stay; none: the lightbox's own dialog.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *context)> askDiscard;
};

class ImageLightbox : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinScale = 0.1;
    static constexpr double kMaxScale = 5;
    static constexpr double kBackdropOpacity = 0.95;
    // The page fades in when it opens and out when it closes.
    static constexpr int kFadeMs = 200;

    // Covers the window of `context` at once; closes itself (and is deleted) when done.
    ImageLightbox(QWidget *context, ImageLightboxParams params);
    ~ImageLightbox() override;

    const ImageLightboxState &state() const { return m_state; }
    const QTransform &viewTransform() const { return m_view; }
    // The running fade, if any (tests).
    QPropertyAnimation *fade() const { return m_fade; }
    // Where the picture is drawn, before zoom and pan.
    QRectF imageRect() const;
    // Whether the picture could be decoded for showing.
    bool hasPicture() const { return !m_picture.isNull(); }

    void rotateLeft();
    void rotateRight();
    void setStraighten(double degrees);
    QCoro::Task<void> applyRotation();
    QCoro::Task<void> openCrop();
    QCoro::Task<void> tryClose();
    // The open lightbox of the process, if any.
    static ImageLightbox *current();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildChrome();
    void refreshChrome();
    void placeChrome();
    void closeNow();
    QCoro::Task<std::optional<QString>> askDiscard();

    ImageLightboxParams m_params;
    ImageLightboxState m_state;
    QImage m_picture;
    QTransform m_view;
    QPointF m_pressAt;
    QPointF m_lastDrag;
    bool m_dragging = false;
    bool m_pressOnImage = false;
    bool m_closing = false;
    QPointer<QPropertyAnimation> m_fade;
    QWidget *m_topBar = nullptr;
    QWidget *m_bottomBar = nullptr;
    QToolButton *m_rotateLeft = nullptr;
    QToolButton *m_rotateRight = nullptr;
    QToolButton *m_crop = nullptr;
    QToolButton *m_save = nullptr;
    QToolButton *m_close = nullptr;
    QWidget *m_spinner = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_angle = nullptr;
    QToolButton *m_resetAngle = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Opens the lightbox over the window of `context`; null without a window.
ImageLightbox *openImageLightbox(QWidget *context, ImageLightboxParams params);

} // namespace zd
