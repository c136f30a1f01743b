/*
 * Turns icon names into glyphs of an icon font and loads that font the first time it is needed.
 * available(), filledAvailable() and family() go through ensureRegistered(), which runs
 * registerFaces() if no search was made yet and keeps the outcome in a shared State. codePoint()
 * and text() need no font: they work from the table and the number alone. A caller looks up the
 * code point, checks available(), then sets font() and text() on its widget, and shows something
 * of its own when either check fails.
 */
#include "ui/common/material_icons.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/typography/font_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QList>

#include <algorithm>
#include <array>
#include <string_view>


namespace zd::MaterialIcons {

namespace {

// The names are views of string literals, which live as long as the program, so an entry owns
// nothing.
struct NamedIcon {
    std::string_view name;
    char32_t codePoint;
};

// The icons the application draws, by name; sorted by name.
constexpr std::array kNamedIcons{
    NamedIcon{"account_tree", 0xE97A},
    NamedIcon{"add", 0xE145},
    NamedIcon{"alarm", 0xE855},
    NamedIcon{"arrow_downward", 0xE5DB},
    NamedIcon{"arrow_upward", 0xE5D8},
    NamedIcon{"article", 0xEF42},
    NamedIcon{"attach_file", 0xE226},
    NamedIcon{"auto_awesome", 0xE65F},
    NamedIcon{"auto_stories", 0xE666},
    NamedIcon{"autorenew", 0xE863},
    NamedIcon{"backup", 0xE864},
    NamedIcon{"bookmarks", 0xE98B},
    NamedIcon{"broken_image", 0xE3AD},
    NamedIcon{"calculate", 0xEA5F},
    NamedIcon{"calendar_month", 0xEBCC},
    NamedIcon{"calendar_today", 0xE935},
    NamedIcon{"category", 0xE574},
    NamedIcon{"center_focus_strong", 0xE3B4},
    NamedIcon{"chat", 0xE0B7},
    NamedIcon{"check", 0xE5CA},
    NamedIcon{"check_box", 0xE9DE},
    NamedIcon{"check_circle", 0xE86C},
    NamedIcon{"checklist", 0xE6B1},
    NamedIcon{"chevron_left", 0xE5CB},
    NamedIcon{"chevron_right", 0xE5CC},
    NamedIcon{"close", 0xE5CD},
    NamedIcon{"cloud", 0xE2BD},
    NamedIcon{"code", 0xE86F},
    NamedIcon{"code_blocks", 0xF84D},
    NamedIcon{"construction", 0xEA3C},
    NamedIcon{"content_copy", 0xE14D},
    NamedIcon{"content_cut", 0xE14E},
    NamedIcon{"content_paste", 0xE14F},
    NamedIcon{"content_paste_go", 0xEA8E},
    NamedIcon{"create_new_folder", 0xE2CC},
    NamedIcon{"dashboard", 0xE871},
    NamedIcon{"dashboard_customize", 0xE99B},
    NamedIcon{"done_all", 0xE877},
    NamedIcon{"download", 0xF090},
    NamedIcon{"draw", 0xE746},
    NamedIcon{"edit", 0xE3C9},
    NamedIcon{"edit_calendar", 0xE742},
    NamedIcon{"edit_note", 0xE745},
    NamedIcon{"error", 0xE000},
    NamedIcon{"expand_less", 0xE5CE},
    NamedIcon{"expand_more", 0xE5CF},
    NamedIcon{"file_export", 0xF3B2},
    NamedIcon{"filter_list", 0xE152},
    NamedIcon{"find_replace", 0xE881},
    NamedIcon{"fit_page", 0xF77A},
    NamedIcon{"folder", 0xE2C7},
    NamedIcon{"folder_open", 0xE2C8},
    NamedIcon{"format_bold", 0xE238},
    NamedIcon{"format_clear", 0xE239},
    NamedIcon{"format_color_text", 0xE23C},
    NamedIcon{"format_indent_decrease", 0xE23D},
    NamedIcon{"format_indent_increase", 0xE23E},
    NamedIcon{"format_italic", 0xE23F},
    NamedIcon{"format_list_bulleted", 0xE241},
    NamedIcon{"format_list_numbered", 0xE242},
    NamedIcon{"format_paint", 0xE243},
    NamedIcon{"format_quote", 0xE244},
    NamedIcon{"format_size", 0xE245},
    NamedIcon{"format_underlined", 0xE249},
    NamedIcon{"forum", 0xE8AF},
    NamedIcon{"function", 0xF866},
    NamedIcon{"functions", 0xE24A},
    NamedIcon{"history", 0xE889},
    NamedIcon{"horizontal_rule", 0xF108},
    NamedIcon{"hub", 0xE9F4},
    NamedIcon{"image", 0xE3F4},
    NamedIcon{"info", 0xE88E},
    NamedIcon{"ink_highlighter", 0xE6D1},
    NamedIcon{"interests", 0xE7C8},
    NamedIcon{"ios_share", 0xE6B8},
    NamedIcon{"key", 0xE73C},
    NamedIcon{"keyboard", 0xE312},
    NamedIcon{"keyboard_arrow_down", 0xE313},
    NamedIcon{"keyboard_arrow_up", 0xE316},
    NamedIcon{"keyboard_command_key", 0xEAE7},
    NamedIcon{"label", 0xE893},
    NamedIcon{"library_books", 0xE02F},
    NamedIcon{"lightbulb", 0xE90F},
    NamedIcon{"link", 0xE157},
    NamedIcon{"list", 0xE896},
    NamedIcon{"lock", 0xE899},
    NamedIcon{"lock_open", 0xE898},
    NamedIcon{"menu_book", 0xEA19},
    NamedIcon{"new_label", 0xE609},
    NamedIcon{"note_add", 0xE89C},
    NamedIcon{"palette", 0xE40A},
    NamedIcon{"preview", 0xF1C5},
    NamedIcon{"print", 0xE8AD},
    NamedIcon{"push_pin", 0xF10D},
    NamedIcon{"radio_button_unchecked", 0xE836},
    NamedIcon{"redo", 0xE15A},
    NamedIcon{"save", 0xE161},
    NamedIcon{"school", 0xE80C},
    NamedIcon{"search", 0xE8B6},
    NamedIcon{"select_all", 0xE162},
    NamedIcon{"sell", 0xF05B},
    NamedIcon{"send", 0xE163},
    NamedIcon{"settings", 0xE8B8},
    NamedIcon{"short_text", 0xE261},
    NamedIcon{"side_navigation", 0xE9E2},
    NamedIcon{"slideshow", 0xE41B},
    NamedIcon{"sort", 0xE164},
    NamedIcon{"sort_by_alpha", 0xE053},
    NamedIcon{"splitscreen", 0xF06D},
    NamedIcon{"storage", 0xE1DB},
    NamedIcon{"strikethrough_s", 0xE257},
    NamedIcon{"style", 0xE41D},
    NamedIcon{"stylus", 0xF604},
    NamedIcon{"subscript", 0xF111},
    NamedIcon{"summarize", 0xF071},
    NamedIcon{"superscript", 0xF112},
    NamedIcon{"swap_horiz", 0xE8D4},
    NamedIcon{"sync", 0xE627},
    NamedIcon{"tab", 0xE8D8},
    NamedIcon{"table", 0xF191},
    NamedIcon{"table_chart", 0xE265},
    NamedIcon{"tag", 0xE9EF},
    NamedIcon{"text_decrease", 0xEADD},
    NamedIcon{"text_increase", 0xEAE2},
    NamedIcon{"timelapse", 0xE422},
    NamedIcon{"title", 0xE264},
    NamedIcon{"toc", 0xE8DE},
    NamedIcon{"translate", 0xE8E2},
    NamedIcon{"travel_explore", 0xE2DB},
    NamedIcon{"tune", 0xE429},
    NamedIcon{"undo", 0xE166},
    NamedIcon{"unfold_more", 0xE5D7},
    NamedIcon{"update", 0xE923},
    NamedIcon{"view_column_2", 0xF847},
    NamedIcon{"view_headline", 0xE8EE},
    NamedIcon{"view_stream", 0xE8F2},
    NamedIcon{"view_week", 0xE8F3},
    NamedIcon{"visibility", 0xE8F4},
    NamedIcon{"visibility_off", 0xE8F5},
    NamedIcon{"warning", 0xE002},
    NamedIcon{"zoom_in", 0xE8FF},
    NamedIcon{"zoom_out", 0xE900},
};
// codePoint() uses a binary search, which can miss entries in an unsorted table; a name added in
// the wrong place stops the build here. The order is by character code, where "_" comes before
// small letters, so "check_box" stands before "checklist". Two equal names would pass, and the
// lookup would return the first.
static_assert(std::ranges::is_sorted(kNamedIcons, {}, &NamedIcon::name));

// `registered` tells that a search was made, not that it succeeded; the outcome is in
// `registration`. `fontIds` holds only fonts added by addFace(), so a copy installed on the system
// is not removed with them.
struct State {
    bool registered = false;
    Registration registration;
    QList<int> fontIds;
    int generation = 0; // faces registered or forgotten so far
};

// Built on the first call, so its use does not depend on the order in which source files are
// initialised.
State &state() {
    static State s;
    return s;
}

// The default folders are searched only if nothing was registered yet, so an earlier
// registerFaces() call with other folders keeps its result. The font database needs a
// QGuiApplication, so the first use must come after that is created.
const Registration &ensureRegistered() {
    State &s = state();
    if (!s.registered)
        registerFaces(fontFolderCandidates());
    return s.registration;
}

// The folder of the module this code was linked into (the App library in the application).
bool systemHasFamily(const QString &family) { return QFontDatabase::families().contains(family); }

// Adds one face; true when the font database now has its family.
bool addFace(const QString &path, const QString &family, State &s) {
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) {
        DiagnosticLog::instance().record(QStringLiteral("Icon font: cannot load %1").arg(path));
        return false;
    }
    // Kept before the family is checked: a file with the wrong family is loaded all the same and
    // must be removable later.
    s.fontIds << id;
    // QFont asks by family name, and a name the database lacks is quietly replaced by another
    // font. A loaded file therefore counts only when it brings exactly the expected family.
    if (!QFontDatabase::applicationFontFamilies(id).contains(family)) {
        DiagnosticLog::instance().record(
            QStringLiteral("Icon font: %1 holds %2, not \"%3\"")
                .arg(path, QFontDatabase::applicationFontFamilies(id).join(QStringLiteral(", ")), family));
        return false;
    }
    return true;
}

} // namespace

// Must equal the family name inside the font file, since addFace() compares the two.
QString outlinedFamily() { return QStringLiteral("Material Symbols Outlined"); }

QString filledFamily() { return QStringLiteral("Material Symbols Outlined Filled"); }

// The first call may search folders and load fonts; later ones read the stored result.
bool available() { return ensureRegistered().outlined; }

bool filledAvailable() { return ensureRegistered().filled; }

// Registers the faces first: a font asked for by a family the database does not hold yet
// would make the font system search every installed face for the icons' code points.
QString family(bool filled) {
    ensureRegistered();
    // A missing filled face falls back to the outlined one. The outlined name is returned even
    // when that face is missing too, which is why callers ask available() first.
    return filled && filledAvailable() ? filledFamily() : outlinedFamily();
}

QFont font(int pixelSize, bool filled) {
    QFont f(family(filled));
    f.setPixelSize(pixelSize);
    return f;
}

// The length of 1 is needed because no terminating zero follows a single code point. The table's
// values lie below 0x10000 and give one QChar; higher ones would give two.
QString text(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }

std::optional<char32_t> codePoint(QStringView name) {
    // The key only points into this array, which must outlive the search. Characters outside
    // Latin-1 turn into "?", which occurs in no icon name, so they find nothing.
    const QByteArray latin = name.toLatin1();
    const std::string_view key(latin.constData(), size_t(latin.size()));
    const auto it = std::ranges::lower_bound(kNamedIcons, key, {}, &NamedIcon::name);
    // lower_bound() gives the first name not before the key, which need not be equal: "checkmark"
    // lands on "chevron_left" and yields nothing. A key after "zoom_out" gives end(), so that is
    // tested before the entry is read.
    if (it == kNamedIcons.end() || it->name != key)
        return std::nullopt;
    return it->codePoint;
}

QStringList fontFolderCandidates() { return appFontFolderCandidates("ZD_ICON_FONTS_DIR"); }

// May be called again: the faces of the last run are removed first, so the new folders replace the
// old ones instead of adding to them.
Registration registerFaces(const QStringList &folders) {
    State &s = state();
    for (int id : std::as_const(s.fontIds))
        QFontDatabase::removeApplicationFont(id);
    s.fontIds.clear();
    // Set even if nothing is found below, so available() does not repeat the search and its log
    // entries on each call.
    s.registered = true;
    // Rises on each run, whether or not a face loads, so a changed number tells that results kept
    // from before may be out of date.
    ++s.generation;

    Registration result;
    const QString outlinedFile = QString::fromLatin1(kOutlinedFile);
    const QString filledFile = QString::fromLatin1(kFilledFile);
    for (const QString &folder : folders) {
        // The outlined file decides the folder: the first one that has it is taken, and the filled
        // file is looked for there only. If the file then fails to load, no further folder is
        // tried.
        if (QFileInfo(QDir(folder).filePath(outlinedFile)).isFile()) {
            result.folder = folder;
            break;
        }
    }
    if (result.folder.isEmpty()) {
        DiagnosticLog::instance().record(QStringLiteral("Icon font: %1 not found in %2")
                                             .arg(outlinedFile, folders.join(QStringLiteral(", "))));
    } else {
        const QDir dir(result.folder);
        result.outlined = addFace(dir.filePath(outlinedFile), outlinedFamily(), s);
        if (QFileInfo(dir.filePath(filledFile)).isFile())
            result.filled = addFace(dir.filePath(filledFile), filledFamily(), s);
        else
            DiagnosticLog::instance().record(QStringLiteral("Icon font: %1 not found in %2").arg(filledFile, result.folder));
    }
    // A copy installed on the system serves as well.
    result.outlined = result.outlined || systemHasFamily(outlinedFamily());
    // The installed families are listed only for a face that did not load from the folder. Both
    // flags can therefore be true although no folder was found.
    result.filled = result.filled || systemHasFamily(filledFamily());
    if (!result.outlined)
        DiagnosticLog::instance().record(QStringLiteral("Icon font: \"%1\" unavailable; icons show their stand-ins")
                                             .arg(outlinedFamily()));
    s.registration = result;
    return result;
}

// Clears the outcome along with the faces, so the next available() or font() searches the default
// folders again.
void forgetFacesForTesting() {
    State &s = state();
    for (int id : std::as_const(s.fontIds))
        QFontDatabase::removeApplicationFont(id);
    s.fontIds.clear();
    s.registered = false;
    s.registration = Registration();
    ++s.generation;
}

int facesGeneration() { return state().generation; }

} // namespace zd::MaterialIcons
