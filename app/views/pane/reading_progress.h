#pragma once
// How far the reader has scrolled through the note, and the small bar that shows it in the
// status row.
#include <QColor>
#include <QWidget>
#include <optional>

namespace folivane {
class ScrollController;
}

namespace zd {

// The scroll offset over the furthest offset, clamped to 0..1. None unless exactly one scroll
// position is attached, while its extents are not known yet (not laid out), and when the
// content fits the view (furthest offset 0).
std::optional<double> editorReadingFraction(const folivane::ScrollController *controller);

// The ink of the status row floating over the content: the high-contrast ink of the
// background at 0.62 alpha.
QColor readableStatusInk(const QColor &background);

// The paper colour of the status row: the hex text when it parses, white otherwise.
QColor statusPaperColor(const QString &paperColorHex);

// The 24 × 2 progress bar: the filled part in the colour, the rest in the track colour (the
// colour at half its alpha), the two never overlapping.
class EditorReadingProgress : public QWidget {
    Q_OBJECT
public:
    explicit EditorReadingProgress(QWidget *parent = nullptr);
    // Repaints only when the fraction or the colour changed.
    void set(double fraction, const QColor &color);
    double fraction() const { return m_fraction; }
    QColor color() const { return m_color; }
    QColor trackColor() const;
    QSize sizeHint() const override { return {24, 2}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
    QColor m_color = Qt::black;
};

} // namespace zd
