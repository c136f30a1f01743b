#pragma once
// The formatting commands of the Markdown source editor. Each one is a pure transformation of
// the editor's value (text, selection, composing range) into the next value: it keeps no state
// and touches no view. An invalid selection gives the value back unchanged; every other result
// has its composing range cleared.
#include "core/source/source_text_value.h"

#include <QRegularExpression>
#include <QString>

#include <functional>
#include <vector>

namespace zd {

class MdActions {
public:
    using Transform = std::function<SourceTextValue(const SourceTextValue &)>;

    // Wrapping commands: the selection (or the word at a collapsed caret) gets a marker on each
    // side, or loses the pair that surrounds it.
    static Transform toggleBold();
    static Transform toggleItalic();
    static Transform toggleStrike();
    static Transform toggleUnderline();
    static Transform toggleCodeInline();
    static Transform toggleSuperscript();
    static Transform toggleSubscript();

    // Line commands over the lines the selection touches.
    static Transform toggleQuote();
    static Transform toggleBullet();
    static Transform toggleOrdered();
    static Transform toggleTaskSmart();
    // Level 0 removes heading markers; 1 to 6 sets (or, when every line has it, removes) them.
    static Transform setHeading(int level);
    static Transform indent();
    static Transform outdent();

    // Insertions.
    static Transform insertFence();
    // A collapsible "<details>" block, or toggles the open state of one that is selected. The
    // summary and placeholder texts follow the interface language (`localeName` as QLocale names it).
    static Transform toggleFold(const QString &localeName);

    // The command of a format name of the editor pane ("bold", "italic", "strike", "underline",
    // "code", "sup", "sub", "quote", "bullet", "ordered", "task", "fence"); empty for any
    // other name.
    static Transform forFormatName(const QString &name);

    // Replaces the selection by `text` and puts a collapsed caret after it.
    static Transform insertText(const QString &text);

    // The Markdown a link answer writes: a wiki link "[[target]]" (or "[[target|text]]" when the
    // trimmed text differs from the trimmed target), else "[text](target)".
    static QString linkMarkup(bool wiki, const QString &target, const QString &text);

    // The line block of a selection: from the start of the line holding `start` to the end of
    // the line holding `end` (a selection ending at the very start of a line includes it).
    struct LineBlock {
        int start = 0;
        int end = 0;
        QString text;
    };
    static LineBlock expandToFullLines(const QString &text, int start, int end);

    // The word around an offset: ASCII letters, digits, "_" and CJK ideographs.
    struct Range {
        int start = 0;
        int end = 0;
        bool operator==(const Range &) const = default;
    };
    static Range expandToWord(const QString &text, int offset);

private:
    static Transform wrapOrUnwrap(const QString &left, const QString &right);
    static Transform toggleLinePrefix(const QString &prefix, std::vector<QRegularExpression> cleanRes,
                                      QRegularExpression matchRe);
    static SourceTextValue replace(const SourceTextValue &value, int start, int end, const QString &replacement,
                                   int caretOffsetFromStart);
    static SourceTextValue replaceSelecting(const SourceTextValue &value, int start, int end,
                                            const QString &replacement, int selectionStart, int selectionEnd);
    static QString slice(const QString &text, int start, int end);
    static QString mapLines(const QString &text, const std::function<QString(const QString &)> &map);
};

} // namespace zd
