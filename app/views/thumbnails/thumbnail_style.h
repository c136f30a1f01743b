#pragma once
// The style a note's thumbnail is drawn in: the settings, the note kind's theme and the
// note's own override, resolved, with the values used when the settings cannot be read.
#include <QString>

#include <optional>

namespace zd {

struct EffectiveStyle {
    QString paperHex = QStringLiteral("#EFF3E8");
    QString inkHex = QStringLiteral("#2A3420");
    std::optional<QString> fontFamily;
    QString paperStyle = QStringLiteral("blank");
    bool lined = false;
    QString lineColor = QStringLiteral("#E6E6E6");
    QString lineStyle = QStringLiteral("solid");
    double lineHeight = 1.7;
    bool showDecorations = true;
    double fontSize = 16.5;

    // A fingerprint of every field: two styles that draw alike have the same one.
    QString hash() const;
    bool operator==(const EffectiveStyle &) const = default;
};

// What a note card shows of the style.
struct CardStyle {
    std::optional<QString> fontFamily;
    QString inkHex;
    QString paperHex;
    bool operator==(const CardStyle &) const = default;
};

} // namespace zd
