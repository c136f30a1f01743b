// The tinted settings notice: its ink stays readable on light and dark surfaces, and a
// long message wraps beside an icon that keeps to the first line.
#include "theme/colors.h"
#include "ui/common/inline_settings_callout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

using namespace zd;

TEST(InlineSettingsCallout, KeepsAReadableTintAndShadesItOnlyWhenNeeded) {
    const QColor darkRed(0xB0, 0x00, 0x20);
    const QColor light(0xFA, 0xF9, 0xF6);
    const QColor dark(0x14, 0x14, 0x14);

    // The ink is returned unchanged when it already reads well, so the exact colour is compared.
    const QColor onLight = InlineSettingsCallout::foregroundFor(darkRed, light);
    EXPECT_EQ(onLight, darkRed) << "already readable on the faint red over a light surface";

    const QColor onDark = InlineSettingsCallout::foregroundFor(darkRed, dark);
    EXPECT_NE(onDark, darkRed);
    EXPECT_GT(onDark.lightnessF(), darkRed.lightnessF()) << "a lighter shade on a dark surface";
    EXPECT_NEAR(onDark.hslHueF(), darkRed.hslHueF(), 0.01) << "of the same hue";
    // The ink sits on the tint laid over the surface, so contrast is measured against that blend
    // and not against the bare surface.
    const QColor behind = alphaBlend(InlineSettingsCallout::backgroundFor(darkRed), dark);
    EXPECT_GE(contrastRatio(onDark, behind), 5.5);
    EXPECT_LT(contrastRatio(darkRed, behind), 5.5) << "the case needs the shade at all";
    EXPECT_EQ(InlineSettingsCallout::backgroundFor(darkRed).alpha(), 20);
}

TEST(InlineSettingsCallout, ALongMessageWrapsWithTheIconBesideItsFirstLine) {
    const QString message = QStringLiteral("Nothing has synced to this target for more than 24 hours. ").repeated(6);
    // Built without a parent, so the test has to own it.
    std::unique_ptr<InlineSettingsCallout> callout(
        InlineSettingsCallout::build(QStringLiteral("warning"), QColor(0xB0, 0x60, 0x00), message, QColor(Qt::white)));
    callout->resize(320, 10);
    // The width is set first and the height then follows from it. heightForWidth() returns -1 when
    // a layout or widget has no height that depends on width, and the size hint is used instead.
    callout->resize(320, callout->heightForWidth(320) > 0 ? callout->heightForWidth(320) : callout->sizeHint().height());
    callout->show();
    // Lets the layout run, so that the label geometries read below are final.
    QApplication::processEvents();
    QLabel *text = callout->messageLabel();
    QLabel *icon = callout->iconLabel();
    EXPECT_TRUE(text->wordWrap());
    EXPECT_GT(text->height(), 3 * text->fontMetrics().height()) << "wrapped over several lines";
    EXPECT_LE(icon->geometry().top(), text->geometry().top() + 4) << "the icon keeps to the first line";
    EXPECT_LT(icon->geometry().bottom(), text->geometry().top() + 2 * text->fontMetrics().height());
    EXPECT_EQ(text->accessibleName(), message);
    // HexArgb writes #AARRGGBB, so the style sheet has to name the ink in that form, alpha
    // included.
    EXPECT_TRUE(text->styleSheet().contains(callout->foreground().name(QColor::HexArgb)));
}
