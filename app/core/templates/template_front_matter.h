#pragma once
// The front matter a template file may begin with: a "---" line, "key: value" lines and list
// items, and a closing "---" line. A small line-based reader, not YAML: what it does not know
// it skips, and a block that never closes is no block, so a broken header never stops a
// template from being listed.
#include "models/note/note_meta.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zd::templates {

struct Fm {
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QString> summary;
    std::optional<QString> author;
    std::optional<QString> date;
    QStringList tags;
    std::optional<QString> emoji;
    std::optional<QString> id;
    std::optional<QString> locale;
    std::optional<QString> description;
    std::optional<QString> category;
    std::optional<QString> difficulty;
    QStringList scenarios;
    QStringList keywords;
    std::optional<QString> headerStyle;
    std::optional<QString> authorLine;
    std::optional<QString> abstractText;
    std::optional<NoteKind> kind;
};

// The header's fields; defaults for a text without a (closed) block. Never fails.
Fm parseFrontMatter(const QString &text);
// Appends the items of "[a, 'b', \"c\"]" to `list`, each once, in order.
void parseInlineList(const QString &value, QStringList &list);
// One pair of double (else single) quotes around a value of two or more characters removed,
// and the inside trimmed; anything else unchanged.
QString unquote(const QString &value);
// The text after the header (trimmed), for inserting a template's body; the text with its
// line ends made "\n" when it has none.
QString stripFrontMatter(const QString &text);
// The first six lines of the body, for a template's card.
QString getPreviewContent(const QString &text);

} // namespace zd::templates
