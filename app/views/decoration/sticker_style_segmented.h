#pragma once
// The sticker style switch: "Filled" or "Outline", each segment showing a glyph drawn in that
// style, under an optional "Style" heading. Tapping the segment that is not current reports
// the new style (true = outline); the current one does not react.
#include <QColor>
#include <QMargins>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QVariantAnimation;

namespace zd {

class StickerStyleSegmented : public QWidget {
    Q_OBJECT
public:
    StickerStyleSegmented(QColor ink, bool outline, std::function<void(bool)> onChanged, bool headingShown,
                          QMargins outerMargin, QWidget *parent = nullptr);

    bool outline() const { return m_outline; }
    void setOutline(bool outline);
    // The segment boxes, in widget coordinates: filled first.
    QRectF segmentRect(bool outline) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The segment's button as assistive tools see it: labelled with its text, checked when current.
    QAbstractButton *segmentButton(bool outline) const { return outline ? m_outlineButton : m_filledButton; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF boxRect() const;
    int headingHeight() const;
    void choose(bool outline);
    void syncButtons();

    QColor m_ink;
    bool m_outline;
    std::function<void(bool)> m_onChanged;
    bool m_headingShown;
    QMargins m_margin;
    QAbstractButton *m_filledButton;
    QAbstractButton *m_outlineButton;
    // How far the highlight has gone over to the outline segment: 0 filled, 1 outline.
    double m_highlight;
    QVariantAnimation *m_fade;
};

} // namespace zd
