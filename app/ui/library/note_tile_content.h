#pragma once
// What a library tile shows of one note, apart from how it is drawn: the title and its
// style, the snippet, the search hits to mark, the tag chips, the time text, the paper
// colour with the icon and badge colours taken from it, the leading glyph and the row
// tint. Every function is pure so the list can compute a row when it is painted.
#include "core/settings/app_settings.h"
#include "models/note/note_meta.h"
#include "theme/color_scheme.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zd {

class AppLocalizations;

class NoteEntry;

// Code points of the Material Symbols Outlined glyphs the tiles use.
namespace TileGlyph {
inline constexpr char32_t kindNote = 0xEF87;
inline constexpr char32_t kindTask = 0xF0BE;
inline constexpr char32_t kindProject = 0xE871;
inline constexpr char32_t kindMeeting = 0xE8AF;
inline constexpr char32_t kindReference = 0xEA19;
inline constexpr char32_t kindJournal = 0xE742;
inline constexpr char32_t slideDeck = 0xE41B;
inline constexpr char32_t taskInProgress = 0xE422;
inline constexpr char32_t taskCompleted = 0xF0BE;
inline constexpr char32_t taskOpen = 0xE836;
inline constexpr char32_t pinned = 0xF10D;
inline constexpr char32_t lock = 0xE899;
inline constexpr char32_t hidden = 0xE8F5;
// Whether the glyph is mirrored in right-to-left layouts.
bool mirrored(char32_t glyph);
} // namespace TileGlyph

namespace NoteTiles {

// The translations of the display locale's language: English, Chinese or German (French and
// others show English).
std::unique_ptr<AppLocalizations> tileTexts();

// The fixed map from note kind to glyph (`HomePageState::kindIcons`).
const QHash<NoteKind, char32_t> &kindIcons();

// The title trimmed, "(Untitled)" when blank.
QString titleText(const NoteMeta &meta);
bool isCompletedTask(const NoteMeta &meta);

struct TitleStyle {
    QColor color;
    int weight = 400;
    bool strikeOut = false;
    QColor strikeColor;
    double size = 13.5;
    double lineHeight = 1.2;
};
TitleStyle titleStyle(const ColorScheme &scheme, bool current, bool completedTask);

// The keyword's first place in the lower-cased body with 60 characters around it.
std::optional<QString> firstSnippet(const QString &body, const QString &keyword);
// The snippet of a note while not searching: the derived index's plain text when given,
// else the body stripped of Markdown marks; none for a note password or a masked body.
std::optional<QString> restingSnippet(const NoteEntry &note, const std::optional<QString> &indexedPlainText);
// The snippet of the note tile: the first hit, else `derivedSnippet`, while searching.
std::optional<QString> noteSnippet(const NoteEntry &note, bool searching, const QString &keyword,
                                   const std::optional<QString> &derivedSnippet,
                                   const std::optional<QString> &indexedPlainText);

struct HitRun {
    int start = 0;
    int length = 0;
    bool operator==(const HitRun &) const = default;
};
// The hits of `searchText` as typed (lower-cased, not trimmed) in `text`, left to right and
// never overlapping; none when the search text is blank.
QList<HitRun> highlightRuns(const QString &text, const QString &searchText);

struct TagChips {
    QStringList shown;
    int hiddenCount = 0;
};
// The date-filter labels that never count as tags.
bool isDateFilterLabel(const QString &name);
TagChips tagChips(const QStringList &tagNames, const std::optional<QString> &hideTag, bool showTags);

// Today: the time of day; else month and day, with a two-digit year outside now's year.
QString absoluteTime(const QDateTime &time, const QDateTime &now);
// absoluteTime of the instant `timeMs`, formatted once per instant for as long as now's local
// day, its offset from UTC and the display locale stay the same (the text depends on nothing
// else), so lists made anew that day format no time twice. Main thread only.
const QString &absoluteTimeOfMs(qint64 timeMs, const QDateTime &now);

// The note's paper colour text: its own style, the vault's style hint, its kind's theme,
// then the editor setting.
std::optional<QString> resolveNotePaperHex(const NoteEntry &note, const QHash<QString, QString> &styleHints,
                                           const AppSettings &settings);
// "#RRGGBB" (or "#AARRGGBB") read as ARGB with "FF" put in front; none when it does not parse.
std::optional<QColor> paperColorFromHex(const QString &hex);
QColor deriveIconColor(const QColor &paper, bool dark);
QColor deriveBadgeBg(const QColor &paper, bool dark);

struct Leading {
    char32_t glyph = TileGlyph::kindNote;
    bool filled = false;
    std::optional<QColor> statusColor;
    QColor glyphColor;
    QColor circleColor;
};
// The leading badge of the note tile; `paper` is the resolved paper colour, if readable.
Leading leadingFor(const NoteMeta &meta, const ColorScheme &scheme, const std::optional<QColor> &paper);
// The kind glyph of the title tile (slide deck or the kind's; never a task status).
char32_t titleTileGlyph(const NoteMeta &meta);

// The row background: range flash, current note, selection, else transparent.
QColor rowFill(const ColorScheme &scheme, bool flashed, bool current, bool selected);

// The semantic score as a whole percentage (halves away from zero).
int scorePercent(double score);

} // namespace NoteTiles

} // namespace zd
