#pragma once
// HTML into Markdown that the editor's Markdown reader reads back into blocks: headings in
// "#" form, "-" bullets, fenced code, pipe tables (a cell spanning N columns is written as the
// cell and N - 1 empty cells), links, images and emphasis. Scripts, styles and the head are
// dropped. Cost is linear in the input; nesting deeper than a fixed bound is read as text.
#include <QString>

#include <functional>
#include <optional>

namespace zd {

struct HtmlToMarkdownOptions {
    // Called for every image source; answers the address to write, or none to write the
    // image's alt text instead. Unset: sources are written as they stand.
    std::function<std::optional<QString>(const QString &src)> mapImageSource;
};

QString convertHtmlToMarkdownForPaste(const QString &html, const HtmlToMarkdownOptions &options = {});

} // namespace zd
