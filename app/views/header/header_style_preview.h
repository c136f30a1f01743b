#pragma once
// The small cards the toolbox's header-style picker shows: an abstract sketch of each header
// style drawn from filled bars in the ink colour on the paper colour.
#include "core/header/header_style.h"

#include <QColor>
#include <QImage>
#include <QWidget>

namespace zd {

class HeaderStylePreviewCard : public QWidget {
public:
    HeaderStylePreviewCard(QColor ink, QColor paper, HeaderStyle style, double height, double width, QWidget *parent = nullptr);
    HeaderStyle style() const { return m_style; }
    // Paints the card at the origin of a painter.
    static void paintCard(QPainter &painter, const QColor &ink, const QColor &paper, HeaderStyle style, const QSizeF &size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_ink;
    QColor m_paper;
    HeaderStyle m_style;
};

namespace HeaderStylePreviewBuilder {
// A preview card view of exactly that width and height.
HeaderStylePreviewCard *build(const QColor &ink, const QColor &paper, HeaderStyle style, double height, double width,
                              QWidget *parent = nullptr);
// The card drawn into an image (for the picker's cache and for checks).
QImage render(const QColor &ink, const QColor &paper, HeaderStyle style, double height, double width);
} // namespace HeaderStylePreviewBuilder

} // namespace zd
