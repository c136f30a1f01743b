/*
 * Supplies the small building blocks of the nearby dialogs. The colour helpers, callouts and
 * frames work out a light or dark scheme from the palette of the widget they are given, at the
 * moment of the call, so a widget already built keeps its colours when the palette changes later.
 * The last two functions choose between what the service carries and the application's own
 * identity and trust stores.
 */
#include "views/nearby/nearby_dialog_common.h"

#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/inline_settings_callout.h"
#include "ui/common/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QVBoxLayout>
#include <QLocale>
#include <QWidget>

namespace zd::nearby_ui {

namespace {
// Dark means that the palette's window colour has a lightness below 0.5. A null widget gives the
// light scheme.
ColorScheme schemeFor(const QWidget *widget) {
    const bool dark = widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5;
    return dark ? Theme::getDarkTheme(QColor::fromRgba(kBrandGreen)).colorScheme
                : Theme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
}
} // namespace

// Each limit is tested on the raw count, before rounding: 1536 gives "1.5 KB", and 1048575 is
// still below the MB limit and gives "1024.0 KB". The C locale keeps the decimal point the same in
// every language. GB is the largest unit.
QString formatBytes(std::int64_t n) {
    const QLocale c = QLocale::c();
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    if (n < 1048576)
        return c.toString(double(n) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (n < 1073741824)
        return c.toString(double(n) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return c.toString(double(n) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
}

// Returns a symbol name, not a glyph. The match is exact and case-sensitive, and an empty or
// unknown platform gets the general "devices" symbol.
QString platformIcon(const QString &platform) {
    if (platform == QLatin1String("macos"))
        return QStringLiteral("laptop_mac");
    if (platform == QLatin1String("windows"))
        return QStringLiteral("desktop_windows");
    if (platform == QLatin1String("linux"))
        return QStringLiteral("laptop");
    if (platform == QLatin1String("ios"))
        return QStringLiteral("phone_iphone");
    if (platform == QLatin1String("android"))
        return QStringLiteral("phone_android");
    return QStringLiteral("devices");
}

QColor surfaceColor(const QWidget *context) { return schemeFor(context).surface; }

QColor toneColor(const QWidget *context, Tone tone) {
    const ColorScheme scheme = schemeFor(context);
    switch (tone) {
    case Tone::error: return scheme.error;
    case Tone::primary: return scheme.primary;
    case Tone::success: return StatusColor::successBase(scheme);
    }
    // Reached only by a value outside the enumerators.
    return scheme.primary;
}

InlineSettingsCallout *callout(QWidget *parent, Tone tone, const QString &icon, const QString &message,
                               const QString &objectName) {
    auto *box = InlineSettingsCallout::build(icon, toneColor(parent, tone), message, surfaceColor(parent), parent);
    box->setObjectName(objectName);
    // The text label's name is derived from the box's, so a callout named "pairError" has its
    // message in "pairErrorText".
    box->messageLabel()->setObjectName(objectName + QStringLiteral("Text"));
    return box;
}

QLabel *iconLabel(const QString &icon, const QColor &color, int pixelSize, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("icon_") + icon);
    // An unknown symbol or a missing icon font leaves the label empty instead of showing the
    // symbol's name. The fixed width below still applies, so the text beside it stays aligned.
    if (const auto cp = MaterialIcons::codePoint(icon); cp && MaterialIcons::available()) {
        label->setFont(MaterialIcons::font(pixelSize));
        label->setText(MaterialIcons::text(*cp));
    }
    // HexArgb carries the alpha into the style sheet, so a half-transparent colour stays dimmed.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    label->setFixedWidth(pixelSize + 4);
    return label;
}

QWidget *dialogFrame(QWidget *content, QWidget *parent) {
    const ColorScheme scheme = schemeFor(parent);
    // Measures the parent's top-level window once, when the frame is built; resizing later does
    // not switch frames. A null parent counts as width 0 and gets the plain one.
    const int windowWidth = parent && parent->window() ? parent->window()->width() : 0;
    if (windowWidth >= 600) {
        FrostedPanelOptions o;
        o.borderRadius = 16;
        return FrostedPanel::level(FrostStyle::floating, content, scheme.onSurface, scheme.surface, o, parent);
    }
    auto *plain = new QFrame(parent);
    plain->setObjectName(QStringLiteral("nearbyPlainShell"));
    // The rule names this one object because QLabel is a QFrame too, and a bare QFrame rule would
    // also restyle the labels inside.
    plain->setStyleSheet(QStringLiteral("QFrame#nearbyPlainShell { background: %1; border-radius: 16px; }")
                             .arg(scheme.surface.name()));
    auto *l = new QVBoxLayout(plain);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(content);
    return plain;
}

QPushButton *button(const QString &text, const char *name, bool filled, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setDefault(filled);
    // With auto-default on, a focused button would take over the Enter key from the default one.
    b->setAutoDefault(false);
    return b;
}

// The row has no parent yet; it belongs to a layout or widget once the caller adds it to one.
QHBoxLayout *buttonRow(QList<QPushButton *> buttons) {
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton *b : buttons)
        row->addWidget(b);
    return row;
}

QLabel *hintLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    return label;
}

// A loader set on the service wins over the stored identity. The service is held by reference
// across the await, so it must outlive the task.
QCoro::Task<NearbyDeviceIdentity> loadIdentity(NearbyTransferService &service) {
    if (service.identityLoader)
        co_return co_await service.identityLoader();
    co_return co_await NearbyIdentityStore::loadOrCreate();
}

// Returns a reference to the service's own store when it has one, otherwise to the shared
// instance.
NearbyTrustStore &trustStore(NearbyTransferService &service) {
    return service.trustStore ? *service.trustStore : NearbyTrustStore::instance();
}

} // namespace zd::nearby_ui
