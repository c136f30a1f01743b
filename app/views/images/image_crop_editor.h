#pragma once
// The full-screen editor that crops one picture of a note. The selection is held normalised
// to the picture; dragging its inside moves it, dragging a corner (or, with the free aspect,
// an edge) resizes it, and an aspect chip fixes its ratio. Save cuts the picture in a
// background worker and closes with the PNG; Cancel, or a selection of the whole picture,
// closes with nothing.
#include "services/images/image_crop.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;
class QPushButton;
class QToolButton;

namespace zd {

struct CropAspect {
    QString label;
    std::optional<double> ratio; // width / height; none for the free entry
};

// Darkens everything of `area` outside the selection (in view coordinates).
struct DimPainter {
    static constexpr double kOpacity = 0.55;
    QRectF cropRect;
    void paint(QPainter &painter, const QRectF &area) const;
};

// The selection's white border and its lines at thirds.
struct GridBorderPainter {
    static constexpr double kLineOpacity = 0.4;
    void paint(QPainter &painter, const QRectF &cropRect) const;
};

enum class CropHandle { tl, tr, bl, br, t, b, l, r, move };

bool cropHandleIsLeft(CropHandle h);
bool cropHandleIsRight(CropHandle h);
bool cropHandleIsTop(CropHandle h);
bool cropHandleIsBottom(CropHandle h);

// The editor's selection and what it knows of the picture.
struct ImageCropEditorState {
    static constexpr double kMinEdge = 0.06;

    std::optional<int> imageWidth;
    std::optional<int> imageHeight;
    bool busy = false;
    NormRect cropRect{0.08, 0.08, 0.92, 0.92};
    int aspectIndex = 0;

    // Free, 1:1, 4:3, 3:2, 16:9.
    static std::vector<CropAspect> aspects();
    // The chosen ratio in normalised units; none for the free entry or without a size.
    std::optional<double> normAspect() const;
    // Fits the selection to the chosen ratio around its centre.
    void applyAspect();
    // Moves the handle by (dx, dy) in normalised units.
    void drag(CropHandle handle, double dx, double dy);
};

class ImageCropEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBottomReserve = 96;
    static constexpr int kMargin = 24;
    static constexpr int kHandleHitBox = 40;
    static constexpr int kHandleSize = 16;

    explicit ImageCropEditor(QByteArray bytes, QWidget *parent = nullptr);

    const ImageCropEditorState &state() const { return m_state; }
    // Where the picture is drawn, and the selection in these coordinates.
    QRectF imageRect() const;
    QRectF cropViewRect() const;
    // The view point of a handle.
    QPointF handlePoint(CropHandle handle) const;
    // The handles that take drags now: the corners, and the edges with the free aspect.
    QList<CropHandle> activeHandles() const;

    // The Save button: crops (in the background) and closes with the result.
    void confirm();
    void chooseAspect(int index);

signals:
    void sizeLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void loadSize();
    void relayoutChrome();
    void refreshChrome();
    std::optional<CropHandle> handleAt(QPointF point) const;

    QByteArray m_bytes;
    QImage m_image;
    ImageCropEditorState m_state;
    std::optional<CropHandle> m_dragging;
    QPointF m_lastPos;
    QWidget *m_spinner = nullptr;
    QWidget *m_actions = nullptr;
    QToolButton *m_save = nullptr;
    QWidget *m_saveSpinner = nullptr;
    QToolButton *m_cancel = nullptr;
    QWidget *m_chips = nullptr;
    QList<QPushButton *> m_chipButtons;
};

// Shows the editor over the whole window; the cropped PNG, or none when cancelled or nothing
// changed.
QCoro::Task<std::optional<QByteArray>> showImageCropEditor(QWidget *context, QByteArray bytes);

} // namespace zd
