#pragma once
// The result every document converter answers, and the converters of comma- and
// tab-separated tables and of text and source files.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

// A picture taken out of an imported document; the Markdown links it as "att://" + name.
struct ExtractedImage {
    QString name;     // file name without folders, unique within one result
    QByteArray bytes; // never empty
};

struct DocumentParseResult {
    QString markdown;
    QList<ExtractedImage> images; // in the order of their first reference
};

using DelimitedTable = QList<QStringList>;

DelimitedTable parseDelimitedText(const QString &text, QChar delimiter);
// A Markdown table whose first row is the header; an empty text when there are no rows. A
// table of more than kMaxImportedTableCells cells (every row padded to the longest) comes in
// as the text itself in one fenced "csv" block instead: the note's table would hold every
// padded cell, and a short file with one very long line would ask for billions of them.
inline constexpr qint64 kMaxImportedTableCells = 1'000'000;
DocumentParseResult convertCsvToMarkdown(const QString &text, bool tabSeparated);
// One fenced code block; JSON is re-indented when it parses.
DocumentParseResult convertTextToCodeBlock(const QString &text, const QString &language);
QString codeFenceFor(const QString &code);
// The fence language for a lower-case extension with its dot: a name, the empty name, or
// nothing when the extension is no text or source format.
std::optional<QString> codeFenceLanguageForExt(const QString &extension);

} // namespace zd
