#pragma once
// The frosted surface of the decoration selection toolbar and its side panels: blur 26, fill
// 0.4, sheen 0.18, shade 0.03, corner radius 8, shadow 0.1 with blur 12. Also the ink the
// panels draw with: the high-contrast ink of the paper colour.
#include <QColor>
#include <QString>

class QWidget;

namespace zd {

class FrostedPanel;

// `content` placed on the surface, the surface in `parent`.
FrostedPanel *decorationPanelFrost(QWidget *content, const QColor &ink, const QColor &base, QWidget *parent);
// The panel colour of a paper colour text (black when it does not parse).
QColor decorationPanelColor(const QString &paperColorHex);
// The ink of the panels over that paper.
QColor decorationPanelInk(const QString &paperColorHex);
// The height `panel` needs now that `changed` (inside it) changed: the layouts between them are
// asked afresh, as their cached sizes are renewed only at the next layout pass.
int decorationPanelHeight(QWidget *panel, QWidget *changed);
// `c` at `alpha` opacity.
QColor decorationInkAt(QColor c, double alpha);

} // namespace zd
