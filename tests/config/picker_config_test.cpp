// The grouped paper palette and the picker labels.
#include "config/picker_config.h"

#include "utils/date_display.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

using namespace zd;

namespace {

// Walks the palette in order, since the picker's grouping depends on the entries of a group lying
// next to each other.
TEST(PickerConfig, PaperPaletteHasThirtyFiveDistinctColoursInFourGroups) {
    QSet<QString> hexes;
    QStringList groups;
    const QRegularExpression form(QStringLiteral("^#[0-9A-F]{6}$"));
    for (const PaperColorOption &o : kGroupedPaperColors) {
        EXPECT_TRUE(form.match(QLatin1String(o.hex)).hasMatch()) << o.hex;
        hexes.insert(QLatin1String(o.hex));
        // A group name is added only when it differs from the previous one. A group split in two
        // would show up twice: light, bright, light gives three names and fails the comparison
        // below.
        if (groups.isEmpty() || groups.last() != QLatin1String(o.group))
            groups << QLatin1String(o.group);
    }
    // The set drops repeats, so this counts distinct colours, not table entries.
    EXPECT_EQ(hexes.size(), 35);
    EXPECT_EQ(groups, (QStringList{QStringLiteral("light"), QStringLiteral("bright"), QStringLiteral("eye_care"),
                                   QStringLiteral("dark_mode")}));
}

// The lookup ignores letter case and accepts a hex without the leading #. A colour outside the
// palette and a null string both give no name.
TEST(PickerConfig, PaperDisplayNameByHexInAnyCase) {
    EXPECT_EQ(PickerConfig::paperDisplayName(QStringLiteral("#eff3e8")), QStringLiteral("Daveruz Sage"));
    EXPECT_EQ(PickerConfig::paperDisplayName(QStringLiteral("2D1557")), QStringLiteral("Deep Violet"));
    EXPECT_EQ(PickerConfig::paperDisplayName(QStringLiteral("#FAF3E0")), QStringLiteral("Soft Beige"));
    EXPECT_EQ(PickerConfig::paperDisplayName(QStringLiteral("#F5F5F5")), QStringLiteral("White Smoke"));
    EXPECT_FALSE(PickerConfig::paperDisplayName(QStringLiteral("#123456")));
    EXPECT_FALSE(PickerConfig::paperDisplayName(QString()));
}

// Only German and Chinese have their own label here; French falls back to the English one.
TEST(PickerConfig, DefaultFontLabelInTheInterfaceLanguage) {
    const std::pair<const char *, const char *> cases[] = {
        {"en_US", "System Default"}, {"fr_FR", "System Default"}, {"de_DE", "Systemstandard"}, {"zh_CN", "系统默认"}};
    for (const auto &[locale, label] : cases) {
        setDisplayLocale(QLatin1String(locale));
        EXPECT_EQ(PickerConfig::defaultFont(), QString::fromUtf8(label)) << locale;
        EXPECT_EQ(PickerConfig::defaultBodyFontLabel(), QString::fromUtf8(label)) << locale;
    }
    // Clears the process-wide locale left by the last case.
    setDisplayLocale(QString());
}

} // namespace
