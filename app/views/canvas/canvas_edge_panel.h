#pragma once
// The floating panel that edits one selected edge: line width, arrows, line style, dash,
// colour and direction; and the round colour swatch of the canvas colour pickers.
#include "core/canvas/canvas_data.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace zd {

class SpatialColorDot : public QAbstractButton {
    Q_OBJECT
public:
    SpatialColorDot(std::optional<QColor> color, bool selected, QWidget *parent = nullptr);
    std::optional<QColor> color() const { return m_color; }
    bool isSelectedDot() const { return m_selected; }
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_color;
    bool m_selected;
};

class CanvasEdgePropertyPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;

    struct Actions {
        std::function<void(double)> onStrokeWidth;
        std::function<void()> onToggleDashed;
        std::function<void(const QString &)> onArrowMode;
        std::function<void(const QString &)> onStyle;
        std::function<void()> onColor;
        std::function<void()> onReverse;
    };

    CanvasEdgePropertyPanel(const QColor &paper, const QColor &ink, Actions actions, QWidget *parent = nullptr);

    // Shows the values of `edge`; the line style falls back to the canvas default.
    void setEdge(const CanvasEdge &edge, const QString &canvasDefaultStyle);
    const QString &edgeId() const { return m_edgeId; }
    // The control of a choice: "width:1.5", "arrow:both", "style:straight", "dashed",
    // "color", "reverse".
    QAbstractButton *control(const QString &name) const;

private:
    QToolButton *addChoice(QWidget *row, const QString &name, const QString &label, std::function<void()> action);

    Actions m_actions;
    QString m_edgeId;
    QHash<QString, QAbstractButton *> m_controls;
};

} // namespace zd
