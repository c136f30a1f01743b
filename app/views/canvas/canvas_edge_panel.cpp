/*
 * Builds the edge property panel and the round colour swatch, and keeps what the buttons show
 * apart from the clicks on them. The constructor lays out rows of buttons, and addChoice registers
 * each under a string name and ties its click to one callback. A click changes no edge here: the
 * callback does that elsewhere, and setEdge then looks the buttons up by name and checks those
 * that match the edge. The names are built separately in the constructor and in setEdge, so the
 * two lists of values must stay in step.
 */
#include "views/canvas/canvas_edge_panel.h"

#include "core/overlay/frost_style.h"
#include "ui/common/frosted_panel.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

// Colour and selection are fixed at construction and have no setter, so a change of either takes a
// new dot.
SpatialColorDot::SpatialColorDot(std::optional<QColor> color, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_color(color), m_selected(selected) {
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
}

void SpatialColorDot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A pen is centred on the outline, so the 2 px selection ring reaches 1 px outside this
    // rectangle. The 1.5 px inset leaves 0.5 px of the 24 px widget for the smoothed edge; without
    // it the ring would be clipped.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setBrush(m_color.value_or(Qt::white));
    p.setPen(m_selected ? QPen(QColor(0x21, 0x96, 0xF3), 2) : QPen(QColor(0x9E, 0x9E, 0x9E), 1));
    p.drawEllipse(r);
    if (!m_color) {
        // No colour: a slash through the white dot.
        p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1.5));
        // The circle is 21 px wide, so each end lies 5.5 px from the centre on both axes, about
        // 7.8 px away and inside the 10.5 px radius.
        p.drawLine(QPointF(r.left() + 5, r.bottom() - 5), QPointF(r.right() - 5, r.top() + 5));
    }
}

// No choice is checked and the edge id is empty until setEdge is called. Any callback may be left
// empty, as each is tested before its call.
CanvasEdgePropertyPanel::CanvasEdgePropertyPanel(const QColor &paper, const QColor &ink, Actions actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("canvasEdgePropertyPanel"));
    setFixedWidth(kWidth);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    // HexArgb keeps the alpha of the ink; the default name format would drop it.
    const QString inkCss = QStringLiteral("color: %1;").arg(ink.name(QColor::HexArgb));
    auto *title = new QLabel(localizationsOrEnglish(QLocale())->canvas_edge_properties());
    QFont titleFont = title->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(inkCss);
    column->addWidget(title);

    // Adds a caption and an empty row beneath it, and returns the row, whose layout addChoice
    // fills from left to right.
    const auto addRow = [&](const QString &label) {
        auto *caption = new QLabel(label);
        QFont f = caption->font();
        f.setPixelSize(11);
        caption->setFont(f);
        caption->setStyleSheet(inkCss);
        column->addWidget(caption);
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        column->addWidget(row);
        return row;
    };

    QWidget *widthRow = addRow(localizationsOrEnglish(QLocale())->canvas_line_width());
    const std::pair<double, QString> widths[] = {{1.0, localizationsOrEnglish(QLocale())->canvas_thin()},
                                                 {1.5, localizationsOrEnglish(QLocale())->canvas_medium()},
                                                 {3.0, localizationsOrEnglish(QLocale())->canvas_thick()}};
    for (const auto &[w, label] : widths) {
        // The click handler outlives the loop and the local array, so it captures its own copy of
        // the value.
        const double value = w;
        // One decimal gives "width:1.0", "width:1.5" and "width:3.0", the format setEdge repeats.
        // A width with two decimals would be rounded in its name and could collide with another.
        addChoice(widthRow, QStringLiteral("width:") + QString::number(w, 'f', 1), label, [this, value] {
            if (m_actions.onStrokeWidth)
                m_actions.onStrokeWidth(value);
        });
    }
    QWidget *arrowRow = addRow(localizationsOrEnglish(QLocale())->canvas_arrow());
    const std::pair<const char *, QString> arrows[] = {
        {"forward", localizationsOrEnglish(QLocale())->canvas_forward()},
        {"backward", localizationsOrEnglish(QLocale())->canvas_backward()},
        {"both", localizationsOrEnglish(QLocale())->canvas_bidirectional()},
        {"none", localizationsOrEnglish(QLocale())->canvas_no_arrow()}};
    for (const auto &[mode, label] : arrows) {
        // This untranslated word is both part of the button's name and the value handed to the
        // callback; only the label is localized.
        const QString value = QString::fromLatin1(mode);
        addChoice(arrowRow, QStringLiteral("arrow:") + value, label, [this, value] {
            if (m_actions.onArrowMode)
                m_actions.onArrowMode(value);
        });
    }
    QWidget *styleRow = addRow(localizationsOrEnglish(QLocale())->canvas_line_style());
    const std::pair<const char *, QString> styles[] = {
        {"bezier", localizationsOrEnglish(QLocale())->canvas_bezier()},
        {"straight", localizationsOrEnglish(QLocale())->canvas_straight()},
        {"orthogonal", localizationsOrEnglish(QLocale())->canvas_orthogonal()},
        {"bracket", localizationsOrEnglish(QLocale())->canvas_bracket()}};
    for (const auto &[style, label] : styles) {
        const QString value = QString::fromLatin1(style);
        addChoice(styleRow, QStringLiteral("style:") + value, label, [this, value] {
            if (m_actions.onStyle)
                m_actions.onStyle(value);
        });
    }
    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 4, 0, 0);
    chipRow->setSpacing(4);
    column->addWidget(chips);
    addChoice(chips, QStringLiteral("dashed"), localizationsOrEnglish(QLocale())->canvas_dashed(), [this] {
        if (m_actions.onToggleDashed)
            m_actions.onToggleDashed();
    });
    // Colour and reverse are commands without an on state. Once a button is not checkable, the
    // setChecked call in the shared click handler has no effect on it.
    addChoice(chips, QStringLiteral("color"), localizationsOrEnglish(QLocale())->canvas_color(), [this] {
        if (m_actions.onColor)
            m_actions.onColor();
    })->setCheckable(false);
    addChoice(chips, QStringLiteral("reverse"), localizationsOrEnglish(QLocale())->canvas_reverse_direction(), [this] {
        if (m_actions.onReverse)
            m_actions.onReverse();
    })->setCheckable(false);

    // Runs after the last addChoice call, since only buttons already in m_controls get the style.
    // The border and the checked background are the ink at alpha 60 and 40 of 255.
    for (QAbstractButton *b : std::as_const(m_controls))
        b->setStyleSheet(QStringLiteral("QToolButton { %1 border: 1px solid %2; border-radius: 6px; padding: 2px 4px; }"
                                        "QToolButton:checked { background: %3; }")
                             .arg(inkCss, QColor(ink.red(), ink.green(), ink.blue(), 60).name(QColor::HexArgb),
                                  QColor(ink.red(), ink.green(), ink.blue(), 40).name(QColor::HexArgb)));

    FrostedPanelOptions options;
    options.borderRadius = 12;
    auto *panel = FrostedPanel::level(FrostStyle::floating, content, ink, paper, options, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    // Only the width is fixed, so the height is taken from the content, which needs the outer
    // layout in place first.
    adjustSize();
}

QToolButton *CanvasEdgePropertyPanel::addChoice(QWidget *row, const QString &name, const QString &label,
                                                std::function<void()> action) {
    auto *button = new QToolButton(row);
    button->setObjectName(QStringLiteral("edgePanel_") + name);
    button->setText(label);
    button->setCheckable(true);
    button->setAutoRaise(true);
    QFont f = button->font();
    f.setPixelSize(11);
    button->setFont(f);
    row->layout()->addWidget(button);
    // The shown state follows the edge, not the click: the canvas refreshes the panel.
    connect(button, &QToolButton::clicked, this, [button, action = std::move(action)] {
        // Qt has already toggled the button when clicked is emitted, so this toggles it back.
        // Otherwise a click on the current choice would uncheck it. It must come before the
        // action, which may refresh the panel at once and would then have its result inverted.
        button->setChecked(!button->isChecked());
        action();
    });
    // A second button with the same name would replace the first in the lookup, though both would
    // stay in the row.
    m_controls.insert(name, button);
    return button;
}

// Gives null for an unknown name.
QAbstractButton *CanvasEdgePropertyPanel::control(const QString &name) const { return m_controls.value(name); }

// Copies what it needs and keeps no reference to the edge. Values the edge lacks are shown as
// their defaults: width 1.5, a forward arrow, no dash. setChecked does not emit clicked, so no
// callback runs from here.
void CanvasEdgePropertyPanel::setEdge(const CanvasEdge &edge, const QString &canvasDefaultStyle) {
    m_edgeId = edge.id;
    const double width = edge.strokeWidth.value_or(1.5);
    // The exact comparison works because 1.0, 1.5 and 3.0 have exact binary forms. A width of 2.0
    // matches none and leaves the whole row unchecked. Each lookup is used without a null test, so
    // every value listed needs a button from the constructor.
    for (double w : {1.0, 1.5, 3.0})
        m_controls.value(QStringLiteral("width:") + QString::number(w, 'f', 1))->setChecked(w == width);
    const QString arrow = edge.arrowMode.value_or(QStringLiteral("forward"));
    for (const char *mode : {"forward", "backward", "both", "none"})
        m_controls.value(QStringLiteral("arrow:") + QLatin1String(mode))->setChecked(arrow == QLatin1String(mode));
    const QString style = edge.style.value_or(canvasDefaultStyle);
    for (const char *s : {"bezier", "straight", "orthogonal", "bracket"})
        m_controls.value(QStringLiteral("style:") + QLatin1String(s))->setChecked(style == QLatin1String(s));
    m_controls.value(QStringLiteral("dashed"))->setChecked(edge.dashed.value_or(false));
}

} // namespace zd
