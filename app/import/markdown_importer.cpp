/*
 * Wraps Markdown text as a document with one raw block, running it through stripYamlFrontMatter
 * first; the shared instance holds no state between calls.
 */
#include "import/markdown_importer.h"

#include "import/import_text.h"

#include <QStringList>

#include <nlohmann/json.hpp>

namespace zd {

MarkdownImporter &MarkdownImporter::instance() {
    static MarkdownImporter importer;
    return importer;
}

QString MarkdownImporter::stripYamlFrontMatter(const QString &markdown) {
    const QStringList lines = markdown.split(u'\n');
    if (lines.isEmpty() || importTrim(lines[0]) != QLatin1String("---"))
        return markdown;
    // When no closing line follows, the loop runs out and the text is returned whole, opening line
    // included.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString t = importTrim(lines[i]);
        if (t != QLatin1String("---") && t != QLatin1String("..."))
            continue;
        qsizetype start = i + 1;
        // Blank lines after the closing line go too: for "---", "a: 1", "---", "", "Hi" the close
        // is at 2, start moves from 3 to 4, and "Hi" is left.
        while (start < lines.size() && importTrim(lines[start]).isEmpty())
            ++start;
        return lines.mid(start).join(u'\n');
    }
    return markdown;
}

nlohmann::ordered_json MarkdownImporter::markdownToBlocks(const QString &markdown) const {
    using Json = nlohmann::ordered_json;
    const std::string id = "_raw_md";
    Json block = Json::object();
    block["id"] = id;
    block["type"] = "raw";
    block["content"] = Json{{"raw_kind", "markdown"}, {"raw", stripYamlFrontMatter(markdown).toStdString()}};
    block["attrs"] = Json::object();
    Json doc = Json::object();
    doc["root"] = Json::array({id});
    doc["blocks"] = Json::object();
    doc["blocks"][id] = std::move(block);
    return doc;
}

} // namespace zd
