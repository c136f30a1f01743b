/*
 * Gives the command views their shared look: colour schemes, faded colours, a dialog frame and
 * icon labels, along with the text of a command's label. The helpers are free functions, and the
 * only state kept between calls is the pair of schemes, each built on first use. Where something
 * is lacking, such as a window, a glyph or a label, they fall back to a plainer result and do not
 * fail.
 */
#include "views/commands/commands_ui_support.h"

#include "core/commands/command_labels.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/frost_style.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "utils/errors.h"

#include <QDebug>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace zd::commands_ui {

namespace {
constexpr QRgb kBrandSeed = 0xFF5B7553;
constexpr int kFrostedMinWindowWidth = 600;
constexpr double kCornerRadius = 12;
} // namespace

// Judges by the lightness of the widget's own window colour, so it follows the palette in force
// there. Below half is dark; no widget means light. Each scheme is built once and handed out as a
// copy.
ColorScheme schemeFor(const QWidget *widget) {
    if (widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5) {
        static const ColorScheme dark = Theme::getDarkTheme(QColor::fromRgba(kBrandSeed)).colorScheme;
        return dark;
    }
    static const ColorScheme light = Theme::getLightTheme(QColor::fromRgba(kBrandSeed)).colorScheme;
    return light;
}

// Scales the alpha the colour already has: half-transparent ink faded by 0.4 ends at 0.2.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

// The list model calls this while rows are painted, and an exception must not pass through Qt's
// event handling, so a failed lookup is logged and shows the key.
QString commandLabelText(const QString &labelKey) {
    try {
        return commandLabelOrKey(labelKey);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[cmdLabel] 解析失败 key=") + labelKey + QStringLiteral(": ") + errorMessage(e);
        return labelKey;
    }
}

QWidget *dialogFrame(QWidget *content, const QWidget *window, const ColorScheme &scheme, QWidget *parent) {
    // No window counts as width 0 and so gets the plain card; from 600 px on the frosted panel is
    // used.
    const int windowWidth = window ? window->width() : 0;
    if (windowWidth >= kFrostedMinWindowWidth) {
        FrostedPanelOptions options;
        options.borderRadius = kCornerRadius;
        options.padding = QMarginsF(0, 0, 0, 0);
        return FrostedPanel::level(FrostStyle::dialog, content, scheme.onSurface, scheme.surface, options, parent);
    }
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("commandsDialogCard"));
    // The selector by object name keeps the background off the widgets inside. The 12px repeats
    // kCornerRadius, so change both together.
    card->setStyleSheet(QStringLiteral("#commandsDialogCard{background:%1;border-radius:12px}").arg(cssColor(scheme.surface)));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(withAlpha(scheme.shadow.isValid() ? scheme.shadow : QColor(Qt::black), 0.3));
    card->setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(card);
    layout->addWidget(content);
    return card;
}

std::optional<char32_t> drawableGlyph(char32_t codePoint) {
    if (!MaterialIcons::available())
        return std::nullopt;
    // Asked first, as the font would otherwise draw a substitute for a missing glyph. The size
    // only serves to make a font to ask.
    if (!QFontMetrics(MaterialIcons::font(16)).inFontUcs4(uint(codePoint)))
        return std::nullopt;
    return codePoint;
}

QLabel *glyphLabel(std::optional<char32_t> codePoint, int pixelSize, const QColor &colour, QWidget *parent) {
    auto *label = new QLabel(parent);
    // Fixed even when no glyph can be drawn, so the label stays blank but its neighbours do not
    // shift.
    label->setFixedSize(pixelSize + 4, pixelSize + 4);
    label->setAlignment(Qt::AlignCenter);
    if (const std::optional<char32_t> glyph = codePoint ? drawableGlyph(*codePoint) : std::nullopt) {
        label->setFont(MaterialIcons::font(pixelSize));
        label->setText(MaterialIcons::text(*glyph));
    }
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(colour)));
    return label;
}

} // namespace zd::commands_ui
