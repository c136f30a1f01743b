#pragma once
// Reading a templates folder into template items: which files count, in which of the two
// layouts, and how each file becomes an item. Plain functions of the file system that run on
// a worker thread; the template manager owns what they find.
#include "models/note/note_meta.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd::templates {

// A whole note's template, or a piece of text inserted at the caret. The folder a file lies
// in decides it, never its front matter.
enum class TemplateType { full, snippet };

// One template as one scan read it.
struct TemplateItem {
    std::optional<QString> id;
    QString title;   // the front matter's title when the key is there, else the file's base name
    QString content; // the whole file, front matter included
    QStringList tags;
    QString path;
    TemplateType type = TemplateType::full;
    std::optional<QString> emoji;
    std::optional<QString> subtitle;
    std::optional<QString> summary; // "summary" when present, else "description"
    std::optional<QString> category;
    QStringList keywords;
    std::optional<NoteKind> kind;
};

// Files larger than this are not read: a template is a page of text, and a huge or stray file
// must not hold up the scan or fill the memory.
inline constexpr qint64 kMaxTemplateBytes = 2 * 1024 * 1024;

// What one scan of a folder found, each list sorted by title, and the folders it read (the
// ones worth watching for changes).
struct TemplateScan {
    QList<TemplateItem> full;
    QList<TemplateItem> snippets;
    QStringList folders;
    QStringList notes; // the files left out, and why, for the diagnostics log
};

// ".md" or ".markdown" at the end of the name, in any case.
bool isMarkdownName(const QString &fileName);
// The item of one file; none when it cannot be read, is too large or is not text (a NUL
// byte in it), which adds a line saying so to `notes` when given.
std::optional<TemplateItem> readTemplateItem(const QString &path, TemplateType type, QStringList *notes = nullptr);
// By lower-cased title, code unit by code unit.
void sortByTitle(QList<TemplateItem> &items);
// Scans `root` in the language layout when root/`lang` exists, else in the flat layout.
// Raises IoError when a folder of the layout exists but cannot be listed.
TemplateScan scanTemplateFolder(const QString &root, const QString &lang);

} // namespace zd::templates
