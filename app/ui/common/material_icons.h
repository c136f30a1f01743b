#pragma once
// The icon font, Material Symbols Outlined, in two static faces: "Material Symbols Outlined"
// for outlined glyphs and "Material Symbols Outlined Filled" for filled ones. The faces ship
// as TrueType files in the folder "fonts" beside the App library and are registered with the
// application's font database the first time any function below needs them. When they are
// missing (and the family is not installed on the system either) the diagnostics log says so
// once and `available()` answers false, so screens draw their stand-ins instead of boxes.
#include <QFont>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace zd::MaterialIcons {

// The face file names in the font folder.
inline constexpr const char *kOutlinedFile = "MaterialSymbolsOutlined.ttf";
inline constexpr const char *kFilledFile = "MaterialSymbolsOutlinedFilled.ttf";

QString outlinedFamily();
QString filledFamily();

// Whether outlined glyphs can be drawn from the font (registers the faces on the first call).
bool available();
// Whether the filled face can be drawn; `font(size, true)` uses the outlined face otherwise.
bool filledAvailable();

// The family to draw with: the filled one when asked for and present, else the outlined one
// (registers the faces on the first call, as `font` does through it).
QString family(bool filled = false);
// The icon font at a pixel size.
QFont font(int pixelSize, bool filled = false);

// The text that draws one glyph.
QString text(char32_t codePoint);

// The code point of an icon by its name ("lock", "visibility_off", ...), for the icons the
// application draws; none for other names.
std::optional<char32_t> codePoint(QStringView name);

// Where the faces are looked for, in order: the folder $ZD_ICON_FONTS_DIR names, "fonts"
// beside the App library, "fonts" beside the program.
QStringList fontFolderCandidates();

struct Registration {
    QString folder; // where the faces were found; empty when none held them
    bool outlined = false; // each face registered from there (or installed on the system)
    bool filled = false;
};

// Registers the faces from the first candidate folder that holds them, replacing what was
// registered before, and logs each face it cannot find or load. The functions above call it
// once; tests call it again to try another folder.
Registration registerFaces(const QStringList &folders);
// Removes the registered faces, so the next function above registers them again.
void forgetFacesForTesting();
// Changes whenever faces are registered or forgotten: what was drawn with the earlier ones
// is to be drawn again.
int facesGeneration();

} // namespace zd::MaterialIcons
