#pragma once
// Cleans and caps text that enters notes from outside the editor (agent clients, AI):
// titles, subtitles and tag names lose their HTML tags; Markdown loses script-like
// elements and event-handler attributes. Lengths are UTF-16 code units; cuts keep the start.
#include <QString>
#include <utility>

namespace zd {

class InputSanitizer {
public:
    static constexpr qsizetype maxContentLength = 8'388'608;
    static constexpr qsizetype importContentHardCap = 8'388'608;
    static constexpr qsizetype titleCap = 500;
    static constexpr qsizetype subtitleCap = 200;
    static constexpr qsizetype tagNameCap = 100;

    static QString sanitizeTitle(const QString &text);
    static QString sanitizeSubtitle(const QString &text);
    static QString sanitizeTagName(const QString &text);
    // The cleaned text and whether it was cut.
    static std::pair<QString, bool> sanitizeMarkdown(const QString &text);
};

} // namespace zd
