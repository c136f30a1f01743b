#pragma once
// The YAML front matter at the head of an imported Markdown file: its tags and the body
// without it.
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

struct MarkdownFrontMatter {
    QStringList tags; // trimmed, without leading "#", no repeats, never empty
    QString body;     // the text after the front matter, leading blank lines removed
};

// Nothing when the text does not start with a valid front matter block.
std::optional<MarkdownFrontMatter> parseImportFrontMatter(const QString &text);

// Steps of the reader, open for the sources that read other keys of the same block.
bool isFrontMatterKeyLine(const QString &line);
QString unquote(const QString &text);
QStringList splitFlow(const QString &text);
// Adds the cleaned item to `tags` unless it is empty or already there; `seen`, when given,
// holds the tags added so far, so that a long list costs linear time.
void addTag(QStringList &tags, const QString &item, QSet<QString> *seen = nullptr);

} // namespace zd
