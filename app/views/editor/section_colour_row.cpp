/*
 * Builds one menu row holding a grid of colour dots, with the no-colour dot after the palette. The
 * widgets are made only when the menu calls the row's builder, and a click hands that dot's value
 * to the menu's close function.
 */
#include "views/editor/section_colour_row.h"

#include "core/canvas/canvas_geometry.h"
#include "theme/colors.h"
#include "views/canvas/canvas_edge_panel.h"

#include <QGridLayout>
#include <QWidget>

namespace zd {

namespace {

constexpr int kRowWidth = 246;
constexpr int kDotGap = 6;
// Eight dots have seven gaps of 6 px between them, 42 in all, which leaves 204 of the 246 px for
// the dots.
constexpr int kDotsPerLine = 8;

} // namespace

FrostedMenuEntry sectionColourRow(const std::optional<QString> &current, std::function<QVariant(const QString &)> valueOf,
                                  QVariant noColour) {
    FrostedMenuEntry row;
    // Everything is captured by value because the builder runs after this function has returned.
    row.builder = [current, valueOf = std::move(valueOf), noColour](QWidget *parent, FrostedMenuEntry::Close close) -> QWidget * {
        auto *wrap = new QWidget(parent);
        wrap->setObjectName(QStringLiteral("sectionColourRow"));
        wrap->setFixedWidth(kRowWidth);
        auto *grid = new QGridLayout(wrap);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(kDotGap);
        grid->setVerticalSpacing(kDotGap);
        int i = 0;
        for (const QString &hex : canvasPalette()) {
            // A current colour outside the palette marks no dot at all, since the no-colour dot is
            // marked only when there is no colour.
            const bool marked = current && current->compare(hex, Qt::CaseInsensitive) == 0;
            auto *dot = new SpatialColorDot(colorOfHex(hex), marked, wrap);
            dot->setObjectName(QStringLiteral("swatch_") + hex);
            // valueOf runs while the row is built, once per dot, not at the click.
            QObject::connect(dot, &QAbstractButton::clicked, wrap, [close, value = valueOf(hex)] { close(value); });
            grid->addWidget(dot, i / kDotsPerLine, i % kDotsPerLine);
            ++i;
        }
        auto *none = new SpatialColorDot(std::nullopt, !current.has_value(), wrap);
        none->setObjectName(QStringLiteral("swatch_none"));
        QObject::connect(none, &QAbstractButton::clicked, wrap, [close, noColour] { close(noColour); });
        grid->addWidget(none, i / kDotsPerLine, i % kDotsPerLine);
        return wrap;
    };
    return row;
}

} // namespace zd
