/*
 * Chooses the family, fallback list and quote policy of body text, and loads the font files behind
 * the two body families. The choice rests on two inputs: whether the user picked a family of their
 * own, and the note's level. Loading looks for one folder that holds a Regular face, adds the
 * faces found there and keeps the result in a state shared by the whole process, which
 * `registerBodyFontFamilies` fills on its first call and answers from afterwards.
 */
#include "core/typography/body_font.h"
#include "core/typography/font_folders.h"

#include "core/diagnostics/diagnostic_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>


namespace zd {

namespace {

// Both lists are static because callers get references to them, and `quotePolicyFor` tells them
// apart by address.
const QStringList &sansList() {
    static const QStringList list{kBodySansFamily};
    return list;
}

const QStringList &latinList() {
    static const QStringList list{kBodyLatinFamily, kBodySansFamily};
    return list;
}

const folivane::QuotePolicy kNotProportional{false, std::nullopt};
const folivane::QuotePolicy kProportional{true, std::nullopt};

folivane::QuotePolicy proportionalWithCjk() { return {true, kBodySansFamily}; }

} // namespace

// An unset or blank family counts as the default, and so do the three labels below, which are
// names for the default and not of a font.
bool isDefaultBodyFontFamily(const std::optional<QString> &family) {
    if (!family) return true;
    const QString trimmed = family->trimmed();
    return trimmed.isEmpty() || trimmed == QStringLiteral("系统默认") || trimmed == QStringLiteral("System Default") ||
           trimmed == QStringLiteral("Systemstandard");
}

// The Latin list needs both the default family and a level of 2 or more; a family the user chose
// gets the Sans list at any level.
const QStringList &bodyFontFallbackFor(std::optional<int> level, const std::optional<QString> &family) {
    return isDefaultBodyFontFamily(family) && level && *level >= 2 ? latinList() : sansList();
}

// Reading `*family` is allowed here because an unset family already counts as default. Without a
// chosen family, level 1 gives the Sans family and level 2 the Latin one.
QString bodyFontFamilyFor(std::optional<int> level, const std::optional<QString> &family) {
    if (!isDefaultBodyFontFamily(family)) return *family;
    return bodyFontFallbackFor(level, family).first();
}

// No level, or one below 1, keeps quotes non-proportional. Level 2 with the default family also
// names the Sans family in the policy, while level 2 with a chosen family gets the plain
// proportional one.
folivane::QuotePolicy quotePolicyFor(std::optional<int> level, const std::optional<QString> &family) {
    if (!level || *level < 1) return kNotProportional;
    if (&bodyFontFallbackFor(level, family) == &latinList()) return proportionalWithCjk();
    return kProportional;
}

// A finished style no longer carries the level, so the Latin case is recognised by the first entry
// of its fallback list.
folivane::QuotePolicy quotePolicyForStyle(const std::optional<folivane::TextStyle> &style) {
    if (style && style->fontFamilyFallback && !style->fontFamilyFallback->isEmpty() &&
        style->fontFamilyFallback->first() == kBodyLatinFamily)
        return proportionalWithCjk();
    return kProportional;
}

namespace {

// The family is held as a pointer to the shared constant, so that `registerBodyFontFaces` can tell
// the families apart by address.
struct BodyFace {
    const QString *family;
    const char *style;
};

// Every face of the two families; the first of each family is the one it cannot do without.
const BodyFace kBodyFaces[] = {
    {&kBodySansFamily, "Regular"},  {&kBodySansFamily, "Bold"},   {&kBodyLatinFamily, "Regular"},
    {&kBodyLatinFamily, "Bold"},    {&kBodyLatinFamily, "Italic"}, {&kBodyLatinFamily, "BoldItalic"},
};

// The Regular names built here must match the file constants in the header, which the folder
// search uses: "daveruznotesSans" and "Regular" give "daveruznotesSans-Regular.otf".
QString bodyFaceFile(const BodyFace &face) { return *face.family + QLatin1Char('-') + QLatin1String(face.style) + QStringLiteral(".otf"); }

struct BodyFontState {
    bool registered = false;
    BodyFontRegistration registration;
    QList<int> fontIds;
};

BodyFontState &bodyFontState() {
    static BodyFontState s;
    return s;
}

// The folder of the module this code was linked into (the App library in the application).
void logBodyFont(const QString &message) { DiagnosticLog::instance().record(QStringLiteral("Body font: ") + message); }

// Adds one face; true when the font database now has it under its family.
bool addBodyFace(const QString &path, const QString &family, BodyFontState &s) {
    if (!QFileInfo(path).isFile()) {
        logBodyFont(QStringLiteral("%1 not found").arg(path));
        return false;
    }
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) {
        logBodyFont(QStringLiteral("cannot load %1").arg(path));
        return false;
    }
    // The id is kept before the family is checked, so a file with an unexpected family is also
    // unloaded at the next registration.
    s.fontIds << id;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.contains(family)) {
        logBodyFont(QStringLiteral("%1 holds %2, not \"%3\"").arg(path, families.join(QStringLiteral(", ")), family));
        return false;
    }
    return true;
}

} // namespace

QStringList bodyFontFolderCandidates() { return appFontFolderCandidates("ZD_BODY_FONTS_DIR"); }

BodyFontRegistration registerBodyFontFaces(const QStringList &folders) {
    BodyFontState &s = bodyFontState();
    for (int id : std::as_const(s.fontIds))
        QFontDatabase::removeApplicationFont(id);
    s.fontIds.clear();
    // Set even if no face turns up, so that `registerBodyFontFamilies` does not search and log
    // again on each call.
    s.registered = true;
    // Text the Sans faces do not hold (ideographs, kana, Hangul) is set in the installed Noto
    // Sans CJK faces, of the same design: the font system tries a family's substitutes after
    // it, for the Latin family's text too, which falls back to the Sans family.
    QFont::removeSubstitutions(kBodySansFamily);
    // Inserting adds to an existing list, so the old one is removed first and a repeated
    // registration keeps this order.
    QFont::insertSubstitutions(kBodySansFamily, {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK JP"),
                                                 QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans CJK TC")});

    BodyFontRegistration result;
    // One Regular file of either family is enough to end the search, and faces are not gathered
    // from several folders.
    for (const QString &folder : folders) {
        if (QFileInfo(QDir(folder).filePath(kBodySansRegularFile)).isFile() ||
            QFileInfo(QDir(folder).filePath(kBodyLatinRegularFile)).isFile()) {
            result.folder = folder;
            break;
        }
    }
    if (result.folder.isEmpty()) {
        logBodyFont(QStringLiteral("no faces in %1; body text uses the platform's default font")
                        .arg(folders.isEmpty() ? QStringLiteral("(no folder)") : folders.join(QStringLiteral(", "))));
    } else {
        const QDir dir(result.folder);
        for (const BodyFace &face : kBodyFaces) {
            // Just the Regular face decides whether a family counts as available; a missing Bold
            // is logged and leaves the result as it is.
            const bool added = addBodyFace(dir.filePath(bodyFaceFile(face)), *face.family, s);
            if (qstrcmp(face.style, "Regular") != 0)
                continue;
            (face.family == &kBodySansFamily ? result.sans : result.latin) = added;
        }
        for (const auto &[ok, family] : {std::pair{result.sans, kBodySansFamily}, std::pair{result.latin, kBodyLatinFamily}})
            if (!ok)
                logBodyFont(QStringLiteral("\"%1\" unavailable; its text uses the platform's default font").arg(family));
    }
    s.registration = result;
    return result;
}

const BodyFontRegistration &registerBodyFontFamilies() {
    BodyFontState &s = bodyFontState();
    if (!s.registered)
        registerBodyFontFaces(bodyFontFolderCandidates());
    return s.registration;
}

} // namespace zd
