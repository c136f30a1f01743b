#pragma once
// Theme presets: a named bundle of text, paper and header choices applied with one tap. Eight
// are built in; the user's own are one JSON array text in the settings ("customPresets").
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <vector>

namespace zd {

struct EditorThemePreset {
    QString id;
    QString name;
    QString paperStyle = QStringLiteral("blank");
    QString paperColorHex = QStringLiteral("#FFFFFF");
    QString lineColorHex = QStringLiteral("#CCCCCC");
    QString lineStyle = QStringLiteral("solid");
    QString fontColorHex = QStringLiteral("#000000");
    std::optional<QString> fontFamily;
    double fontSize = 16;
    double lineHeight = 1.5;
    bool lined = false;
    bool ligature = false;
    bool isBuiltIn = false;
    QString headerStyleId = QStringLiteral("defaultStyle");
    QString headerDensityId = QStringLiteral("comfortable");
    bool dropCap = false;
    QString textAlign = QStringLiteral("left");

    // Every stored key, the family as null when none.
    Json toJson() const;
    // Missing or null keys take their defaults; a value of another type throws FormatError.
    static EditorThemePreset fromJson(const Json &json);

    // The values the preset card compares (header and drop cap take no part).
    struct Look {
        QString fontColorHex;
        std::optional<QString> fontFamily;
        bool ligature = false;
        QString lineColorHex;
        QString lineStyle;
        double fontSize = 0;
        double lineHeight = 0;
        bool lined = false;
        QString paperColorHex;
        QString paperStyle;
        QString textAlign;
    };
    bool matchesAll(const Look &look) const;
    bool matchesPartial(const QString &paperColorHex, const QString &paperStyle) const;

    bool operator==(const EditorThemePreset &) const = default;
};

// The eight built-in presets, names in the interface language; `chineseFonts` picks the
// Chinese font column.
std::vector<EditorThemePreset> builtInThemePresets(bool chineseFonts);
// Whether the interface language takes the Chinese fonts.
bool presetsUseChineseFonts();
QString builtInPresetName(const QString &id);
// "" for an id that is not built in.
QString builtInPresetDesc(const QString &id);

// The stored custom presets: the readable ones, and what could not be read, kept so that a
// later write does not lose it.
class CustomPresetStore {
public:
    // Reads the stored text. A text that is no JSON array gives no presets (it is kept
    // whole); an element that is no readable preset is left out of the list (and kept).
    // Each unreadable part is written to the diagnostics log.
    static CustomPresetStore read(const QString &stored);

    const std::vector<EditorThemePreset> &presets() const { return m_presets; }
    bool hasUnreadable() const { return !m_kept.empty(); }
    // The text storing `presets`: their JSON in order, followed by the kept unreadable parts
    // (a stored text that was not an array is kept as one text element).
    QString textFor(const std::vector<EditorThemePreset> &presets) const;

private:
    std::vector<EditorThemePreset> m_presets;
    std::vector<Json> m_kept;
};

} // namespace zd
