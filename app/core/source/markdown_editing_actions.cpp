/*
 * Builds Markdown editing commands as functions that take an editor value and return the changed
 * one. The commands share a path: check the selection, widen it to a word or to full lines where
 * needed, rebuild that stretch of text, then set a selection that fits the result. A value whose
 * selection is unusable comes back unchanged. What a command needs, such as markers, patterns or
 * translated labels, is captured when it is built, so it can be kept and run later.
 */
#include "core/source/markdown_editing_actions.h"

#include "l10n/app_localizations.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace zd {

namespace {

// A selection the commands can work on: both ends set and inside the text.
bool usable(const SourceTextValue &v) {
    return v.selectionValid() && v.end() <= v.text.size();
}

// Decides how far a caret expands to a word. Letters outside these ranges, such as "ä", end the
// word.
bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           (u >= 0x4E00 && u <= 0x9FA5);
}

bool isBlank(const QString &line) {
    return line.trimmed().isEmpty();
}

// Counts characters, so a tab is 1 like a space. For a blank line the result is the line's full
// length.
int leadingWhitespace(const QString &line) {
    int i = 0;
    while (i < line.size() && line.at(i).isSpace())
        ++i;
    return i;
}

// Removes the first match of an anchored pattern.
QString removeFirst(const QString &text, const QRegularExpression &re) {
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return text;
    QString out = text;
    out.remove(m.capturedStart(), m.capturedLength());
    return out;
}

// Offsets are clamped to the new text, so callers may pass positions worked out by plain addition.
// The composing range is dropped because its offsets belonged to the text before the change.
SourceTextValue withSelection(SourceTextValue v, int base, int extent) {
    const int length = int(v.text.size());
    v.base = std::clamp(base, 0, length);
    v.extent = std::clamp(extent, 0, length);
    v.composingStart = v.composingEnd = -1;
    return v;
}

// Sets the selection from new start and end offsets, keeping its direction.
SourceTextValue withStartEnd(const SourceTextValue &before, QString text, int start, int end) {
    SourceTextValue v = before;
    v.text = std::move(text);
    // A selection dragged backwards has its base behind its extent, so the new end becomes the
    // base.
    if (before.base <= before.extent)
        return withSelection(std::move(v), start, end);
    return withSelection(std::move(v), end, start);
}

// The translations of `localeName`'s language (German or Chinese; English for any other).
std::unique_ptr<AppLocalizations> textsFor(const QString &localeName) {
    // The first two letters are the language, so "de_AT" and "de" get the same texts.
    const QString language = localeName.left(2);
    const bool offered = language == QLatin1String("zh") || language == QLatin1String("de");
    return lookupAppLocalizations(QLocale(offered ? language : QStringLiteral("en")));
}

} // namespace

// ---- private helpers

SourceTextValue MdActions::replace(const SourceTextValue &value, int start, int end, const QString &replacement,
                                   int caretOffsetFromStart) {
    // The caret offset counts from `start`, not from the beginning of the text: start 5 with
    // offset 3 puts the caret at 8.
    SourceTextValue v = value;
    v.text = value.text.left(start) + replacement + value.text.mid(end);
    return withSelection(std::move(v), start + caretOffsetFromStart, start + caretOffsetFromStart);
}

// Here the selection offsets are absolute positions in the new text, unlike the relative caret of
// replace. The resulting selection runs forward whatever direction the old one had.
SourceTextValue MdActions::replaceSelecting(const SourceTextValue &value, int start, int end,
                                            const QString &replacement, int selectionStart, int selectionEnd) {
    SourceTextValue v = value;
    v.text = value.text.left(start) + replacement + value.text.mid(end);
    return withSelection(std::move(v), selectionStart, selectionEnd);
}

QString MdActions::slice(const QString &text, int start, int end) {
    // A range that does not fit the text gives the empty text instead of a shortened slice.
    if (start < 0 || end < 0 || end < start || end > text.size())
        return {};
    return text.mid(start, end - start);
}

QString MdActions::mapLines(const QString &text, const std::function<QString(const QString &)> &map) {
    // Splitting keeps empty parts, so joining restores the same breaks, and the number of lines
    // stays the same as long as `map` adds no break of its own.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = map(line);
    return lines.join(QLatin1Char('\n'));
}

MdActions::LineBlock MdActions::expandToFullLines(const QString &text, int start, int end) {
    LineBlock block;
    // In "ab\ncd\nef" an offset of 4 finds the break at 2, so the line starts at 3. Start 0 is
    // kept apart because a search from -1 would begin at the last character.
    block.start = start <= 0 ? 0 : int(text.lastIndexOf(QLatin1Char('\n'), start - 1)) + 1;
    // The closing break stays outside the block. An end offset that sits right after a break takes
    // in the line that follows it.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), end);
    block.end = lineEnd < 0 ? int(text.size()) : int(lineEnd);
    block.text = text.mid(block.start, block.end - block.start);
    return block;
}

MdActions::Range MdActions::expandToWord(const QString &text, int offset) {
    // An offset outside the text gives an empty range, which callers read as no word.
    if (offset < 0 || offset > text.size())
        return {offset, offset};
    int s = offset;
    while (s > 0 && isWordChar(text.at(s - 1)))
        --s;
    int e = offset;
    while (e < text.size() && isWordChar(text.at(e)))
        ++e;
    return {s, e};
}

// ---- wrapping

MdActions::Transform MdActions::wrapOrUnwrap(const QString &left, const QString &right) {
    // The markers are captured by value, because the function outlives this call.
    return [left, right](const SourceTextValue &v) -> SourceTextValue {
        if (!usable(v))
            return v;
        const QString &text = v.text;
        const int lenL = int(left.size());
        const int lenR = int(right.size());
        int s = v.start();
        int e = v.end();
        // A caret inside or beside a word acts on that whole word; elsewhere s and e stay equal
        // and the empty case below applies.
        if (v.collapsed()) {
            const Range word = expandToWord(text, v.base);
            if (word.start < word.end) {
                s = word.start;
                e = word.end;
            }
        }
        if (s < e) {
            // Spaces at the ends are left outside the markers, since Markdown does not read "** a
            // **" as bold. They stay in the text. A selection of spaces alone shrinks to its end
            // and is then treated as a caret.
            while (s < e && text.at(s) == QLatin1Char(' '))
                ++s;
            while (e > s && text.at(e - 1) == QLatin1Char(' '))
                --e;
        }
        const auto wrapped = [&](int a, int b) {
            // The two length checks come first so that neither slice reaches outside the text.
            return a >= lenL && b + lenR <= text.size() && QStringView(text).mid(a - lenL, lenL) == left &&
                   QStringView(text).mid(b, lenR) == right;
        };
        // In "**ab**" with 2 to 4 selected, the range 0 to 6 is replaced by "ab", which ends up
        // selected from 0 to 2.
        if (s < e && wrapped(s, e)) {
            const QString inner = text.mid(s, e - s);
            return replaceSelecting(v, s - lenL, e + lenR, inner, s - lenL, s - lenL + int(inner.size()));
        }
        // A caret between two empty markers removes both, so running the command twice on an empty
        // spot restores the text.
        if (s == e && wrapped(s, s))
            return replace(v, s - lenL, s + lenR, QString(), 0);
        const QString inner = slice(text, s, e);
        // The selection covers the inner text without the markers. A caret in "ab" under bold
        // gives "**ab**" with 2 to 4 selected, and the next run finds the markers just outside and
        // takes them off.
        return replaceSelecting(v, s, e, left + inner + right, s + lenL, s + lenL + int(inner.size()));
    };
}

MdActions::Transform MdActions::toggleBold() { return wrapOrUnwrap(QStringLiteral("**"), QStringLiteral("**")); }
MdActions::Transform MdActions::toggleItalic() { return wrapOrUnwrap(QStringLiteral("*"), QStringLiteral("*")); }
MdActions::Transform MdActions::toggleStrike() { return wrapOrUnwrap(QStringLiteral("~~"), QStringLiteral("~~")); }
MdActions::Transform MdActions::toggleUnderline() { return wrapOrUnwrap(QStringLiteral("<u>"), QStringLiteral("</u>")); }
MdActions::Transform MdActions::toggleCodeInline() { return wrapOrUnwrap(QStringLiteral("`"), QStringLiteral("`")); }
MdActions::Transform MdActions::toggleSuperscript() {
    return wrapOrUnwrap(QStringLiteral("<sup>"), QStringLiteral("</sup>"));
}
MdActions::Transform MdActions::toggleSubscript() {
    return wrapOrUnwrap(QStringLiteral("<sub>"), QStringLiteral("</sub>"));
}

// ---- line prefixes

MdActions::Transform MdActions::toggleLinePrefix(const QString &prefix, std::vector<QRegularExpression> cleanRes,
                                                 QRegularExpression matchRe) {
    return [prefix, cleanRes = std::move(cleanRes), matchRe = std::move(matchRe)](const SourceTextValue &v) {
        if (!usable(v))
            return v;
        // The command works on full lines even when the selection begins or ends in the middle of
        // one.
        const LineBlock block = expandToFullLines(v.text, v.start(), v.end());
        const QStringList lines = block.text.split(QLatin1Char('\n'));
        bool anyContent = false;
        bool allMatch = true;
        for (const QString &line : lines) {
            // Blank lines neither decide the direction nor get a prefix.
            if (isBlank(line))
                continue;
            anyContent = true;
            // Patterns are matched after the indentation, so their "^" means the first visible
            // character of the line.
            if (!matchRe.match(line.mid(leadingWhitespace(line))).hasMatch())
                allMatch = false;
        }
        // The prefix is taken off when every line with content has it; one line without it makes
        // the whole block gain it.
        const bool removing = anyContent && allMatch;
        const QString next = mapLines(block.text, [&](const QString &line) {
            if (isBlank(line))
                return line;
            const int indent = leadingWhitespace(line);
            QString content = line.mid(indent);
            if (removing) {
                content = removeFirst(content, matchRe);
            } else {
                // Cleaners run once each in the given order, before the line's own marker is taken
                // off.
                for (const QRegularExpression &re : cleanRes)
                    content = removeFirst(content, re);
                // Taking off an existing marker first keeps "- a" as "- a", not "- - a", when
                // another line in the block had none.
                content = prefix + removeFirst(content, matchRe);
            }
            return line.left(indent) + content;
        });
        // The whole new block is selected, even after a caret, so a second run covers the same
        // lines.
        return replaceSelecting(v, block.start, block.end, next, block.start, block.start + int(next.size()));
    };
}

MdActions::Transform MdActions::toggleQuote() {
    // The pattern takes one level at a time: "> > a" becomes "> a", and a further run gives "a".
    return toggleLinePrefix(QStringLiteral("> "), {}, QRegularExpression(QStringLiteral("^> ")));
}

MdActions::Transform MdActions::toggleBullet() {
    // The task cleaner must take the bullet and its box together. The bare bullet pattern would
    // leave "[x] " behind when a task line is turned into a bullet beside an unmarked one.
    return toggleLinePrefix(QStringLiteral("- "),
                            {QRegularExpression(QStringLiteral("^\\d+[.)]\\s+")),
                             QRegularExpression(QStringLiteral("^[-*+]\\s+\\[[ xX]\\]\\s+"))},
                            QRegularExpression(QStringLiteral("^[-*+]\\s+")));
}

MdActions::Transform MdActions::toggleOrdered() {
    return [](const SourceTextValue &v) {
        if (!usable(v))
            return v;
        static const QRegularExpression numbered(QStringLiteral("^\\s*\\d+[.)]\\s+"));
        // Strips bullets as well as numbers, while the pattern above decides whether the block is
        // already numbered. Both run on the whole line, hence the leading white space in them.
        static const QRegularExpression marker(QStringLiteral("^\\s*(?:[-*+]|\\d+[.)])\\s+"));
        const LineBlock block = expandToFullLines(v.text, v.start(), v.end());
        const QStringList lines = block.text.split(QLatin1Char('\n'));
        const bool removing = std::all_of(lines.begin(), lines.end(), [](const QString &line) {
            return isBlank(line) || numbered.match(line).hasMatch();
        });
        // Counts per indentation width, so "a", "  b", "c" become "1. a", "  1. b", "2. c".
        QHash<int, int> counters;
        const QString next = mapLines(block.text, [&](const QString &line) {
            if (isBlank(line))
                return line;
            const int indent = leadingWhitespace(line);
            const QRegularExpressionMatch m = marker.match(line);
            // The match starts at the line's beginning, so its end already includes the
            // indentation.
            const QString content = m.hasMatch() ? line.mid(m.capturedEnd()) : line.mid(indent);
            if (removing)
                return line.left(indent) + content;
            const int number = ++counters[indent];
            return line.left(indent) + QString::number(number) + QStringLiteral(". ") + content;
        });
        // For a caret the block is a single line, so this is that line's own change: in "ab" a
        // caret at 1 moves to 4 in "1. ab".
        const int delta = int(next.size()) - (block.end - block.start);
        const QString text = v.text.left(block.start) + next + v.text.mid(block.end);
        if (v.collapsed())
            return withSelection(SourceTextValue{text, 0, 0, -1, -1}, v.base + delta, v.base + delta);
        // A selection keeps covering what it covered: its start moves with its own line (and
        // stays at the block's start), its end by the change of the whole block.
        const int firstLineDelta = int(next.indexOf(QLatin1Char('\n')) < 0 ? next.size() : next.indexOf(QLatin1Char('\n'))) -
                                   int(lines.first().size());
        // With "a\nb" selected from 1 to 3, both lines grow by 3: the start moves to 4 and the end
        // to 9. Starting at 0 it would stay at 0, taking the new number into the selection.
        const int start = v.start() == block.start ? v.start() : v.start() + firstLineDelta;
        return withStartEnd(v, text, start, v.end() + delta);
    };
}

MdActions::Transform MdActions::toggleTaskSmart() {
    return [](const SourceTextValue &v) {
        if (!usable(v))
            return v;
        static const QRegularExpression taskLine(QStringLiteral("^[-*+]\\s+\\[( |x|X)\\]\\s*"));
        static const QRegularExpression box(QStringLiteral("^([-*+]\\s+\\[)( |x|X)(\\])"));
        static const QRegularExpression marker(QStringLiteral("^(?:\\d+[.)]|[-*+])\\s+"));
        const QString &text = v.text;
        // A selection acts on the one line that holds its base, whichever way it runs.
        const int caret = v.collapsed() ? v.start() : v.base;
        int lineStart = caret <= 0 ? 0 : int(text.lastIndexOf(QLatin1Char('\n'), caret - 1)) + 1;
        const auto lineEndFrom = [&](int from) {
            const qsizetype e = text.indexOf(QLatin1Char('\n'), from);
            return e < 0 ? int(text.size()) : int(e);
        };
        int lineEnd = lineEndFrom(lineStart);
        const auto contentOf = [](const QString &line) { return line.mid(leadingWhitespace(line)); };
        // When the caret's line is no task but the line above is, the one above is toggled, so a
        // caret just below a task still reaches it. If neither is a task, the caret's own line
        // becomes one.
        if (!taskLine.match(contentOf(text.mid(lineStart, lineEnd - lineStart))).hasMatch() && lineStart > 0) {
            // This is the index of the break between the two lines, which keeps the break out of
            // the replaced range.
            const int aboveEnd = lineStart - 1;
            const int aboveStart = aboveEnd <= 0 ? 0 : int(text.lastIndexOf(QLatin1Char('\n'), aboveEnd - 1)) + 1;
            if (taskLine.match(contentOf(text.mid(aboveStart, aboveEnd - aboveStart))).hasMatch()) {
                lineStart = aboveStart;
                lineEnd = aboveEnd;
            }
        }
        const QString line = text.mid(lineStart, lineEnd - lineStart);
        const int indent = leadingWhitespace(line);
        QString content = line.mid(indent);
        if (const QRegularExpressionMatch m = box.match(content); m.hasMatch()) {
            // Group 2 is the single character in the box; swapping it in place leaves the line's
            // length as it was.
            const int at = int(m.capturedStart(2));
            content[at] = content.at(at) == QLatin1Char(' ') ? QLatin1Char('x') : QLatin1Char(' ');
        } else {
            // An existing bullet or number is replaced, not kept: "1. a" becomes "- [ ] a".
            content = QStringLiteral("- [ ] ") + removeFirst(content, marker);
        }
        const QString next = line.left(indent) + content;
        const int delta = int(next.size() - line.size());
        // The caret shifts by the change in length: at 1 in "ab" it goes to 7 in "- [ ] ab".
        // Toggling a box has delta 0, so a caret on the line below stays where it was.
        return replace(v, lineStart, lineEnd, next, caret + delta - lineStart);
    };
}

MdActions::Transform MdActions::setHeading(int level) {
    // Level 0 means plain text; values outside 0 to 6 are pulled to the nearest end.
    level = std::clamp(level, 0, 6);
    return [level](const SourceTextValue &v) {
        if (!usable(v))
            return v;
        static const QRegularExpression anyHeading(QStringLiteral("^\\s{0,3}(#{1,6})\\s+"));
        // The white space after the count keeps "### a" from passing as level 2. For level 0 the
        // outcome is not used, as the target below tests the level first.
        const QRegularExpression sameLevel(QStringLiteral("^\\s*#{%1}\\s").arg(std::max(level, 1)));
        const LineBlock block = expandToFullLines(v.text, v.start(), v.end());
        const QStringList lines = block.text.split(QLatin1Char('\n'));
        bool anyContent = false;
        bool allSame = true;
        for (const QString &line : lines) {
            if (isBlank(line))
                continue;
            anyContent = true;
            if (!sameLevel.match(line).hasMatch())
                allSame = false;
        }
        // Asking for the level that all lines with content already have removes it: "## a" with
        // level 2 becomes "a", with level 3 "### a".
        const int target = (level > 0 && anyContent && allSame) ? 0 : level;
        const QString marker = target > 0 ? QString(target, QLatin1Char('#')) + QLatin1Char(' ') : QString();
        const QString next = mapLines(block.text, [&](const QString &line) {
            if (isBlank(line))
                return line;
            // The old heading goes first, so markers do not pile up. The new one is put before any
            // indentation the line still has.
            return marker + removeFirst(line, anyHeading);
        });
        return replaceSelecting(v, block.start, block.end, next, block.start, block.start + int(next.size()));
    };
}

MdActions::Transform MdActions::indent() {
    return [](const SourceTextValue &v) {
        if (!usable(v))
            return v;
        const LineBlock block = expandToFullLines(v.text, v.start(), v.end());
        // Blank lines are indented too, so every line grows by exactly 2, which the offsets below
        // rely on.
        const QString next = mapLines(block.text, [](const QString &line) { return QStringLiteral("  ") + line; });
        const int growth = int(next.size()) - (block.end - block.start);
        const QString text = v.text.left(block.start) + next + v.text.mid(block.end);
        if (v.collapsed())
            return withSelection(SourceTextValue{text, 0, 0, -1, -1}, v.base + 2, v.base + 2);
        // A selection from the block's start keeps the new indentation inside it.
        const int start = v.start() == block.start ? v.start() : v.start() + 2;
        // The end lies behind all the added spaces: with "a\nb" selected from 1 to 3, the start
        // becomes 3 and the end 3 + 4 = 7.
        return withStartEnd(v, text, start, v.end() + growth);
    };
}

MdActions::Transform MdActions::outdent() {
    return [](const SourceTextValue &v) {
        if (!usable(v))
            return v;
        const LineBlock block = expandToFullLines(v.text, v.start(), v.end());
        const QStringList lines = block.text.split(QLatin1Char('\n'));
        // Keeps where a line began before and after the change, so that old offsets can be carried
        // over once all lines are done.
        struct Line {
            int oldStart;
            int length;
            int removed;
            int newStart;
        };
        std::vector<Line> shape;
        QStringList next;
        int oldStart = block.start;
        int newStart = block.start;
        for (const QString &line : lines) {
            int removed = 0;
            // At most one step is removed: two spaces, else a single space or tab. A line without
            // indentation stays as it is.
            if (line.startsWith(QLatin1String("  ")))
                removed = 2;
            else if (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t')))
                removed = 1;
            next << line.mid(removed);
            shape.push_back({oldStart, int(line.size()), removed, newStart});
            // The extra 1 stands for the line break that splitting removed.
            oldStart += int(line.size()) + 1;
            newStart += int(line.size()) - removed + 1;
        }
        // An offset stays on its character, or goes to its line's start when characters before
        // it on that line were removed.
        const auto map = [&](int offset) {
            // The first line that reaches the offset owns it, its end included. In "  a\n  b"
            // offset 6 falls to the second line: old start 4, 2 removed, new start 2, so it maps
            // to 2, still on "b".
            for (const Line &line : shape)
                if (offset <= line.oldStart + line.length)
                    return line.newStart + std::max(0, offset - line.oldStart - line.removed);
            // Start and end both lie within the block, so a line has been found before this point.
            return offset;
        };
        const QString joined = next.join(QLatin1Char('\n'));
        const QString text = v.text.left(block.start) + joined + v.text.mid(block.end);
        return withStartEnd(v, text, map(v.start()), map(v.end()));
    };
}

// ---- insertions

MdActions::Transform MdActions::insertFence() {
    return [](const SourceTextValue &v) {
        if (!usable(v))
            return v;
        const QString &text = v.text;
        const int s = v.start();
        const int e = v.end();
        const QString inner = slice(text, s, e);
        // Breaks are added where the selection does not already touch a line edge, because a fence
        // must stand on its own line.
        const QString before = (s == 0 || text.at(s - 1) == QLatin1Char('\n')) ? QString() : QStringLiteral("\n");
        const QString after = (e == text.size() || text.at(e) == QLatin1Char('\n')) ? QString() : QStringLiteral("\n");
        const QString fence = QStringLiteral("```");
        if (s < e) {
            const QString insertion = before + fence + QLatin1Char('\n') + inner + QLatin1Char('\n') + fence + after;
            // The caret goes behind everything inserted, including an added closing break.
            return replace(v, s, e, insertion, int(insertion.size()));
        }
        const QString insertion = before + fence + QStringLiteral("\n\n") + fence + after;
        // The 4 is three backticks and one break, which puts the caret on the empty line between
        // the fences.
        return replace(v, s, e, insertion, int(before.size()) + 4);
    };
}

MdActions::Transform MdActions::toggleFold(const QString &localeName) {
    // The texts are looked up when the command is built; after a change of language it has to be
    // built again.
    const auto texts = textsFor(localeName);
    const QString label = texts->core_source_click_to_expand();
    const QString placeholder = texts->core_source_enter_content_here();
    return [label, placeholder](const SourceTextValue &v) {
        if (!usable(v))
            return v;
        // Matches a tag that carries nothing but an optional "open". A tag with other attributes
        // is treated as ordinary text and gets wrapped.
        static const QRegularExpression detailsTag(QStringLiteral("^<details(\\s+open)?\\s*>"),
                                                   QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression openTag(QStringLiteral("^<details\\s+open"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QString opening = QStringLiteral("<details>\n<summary>") + label + QStringLiteral("</summary>\n\n");
        const QString closing = QStringLiteral("\n</details>");
        const int s = v.start();
        const int e = v.end();
        if (s == e) {
            // The placeholder is selected, so the first typed text replaces it.
            const int at = s + int(opening.size());
            return replaceSelecting(v, s, e, opening + placeholder + closing, at, at + int(placeholder.size()));
        }
        const QString selected = v.text.mid(s, e - s);
        // White space before the tag is set aside for the match and put back unchanged in front of
        // the new tag.
        const int lead = leadingWhitespace(selected);
        const QString rest = selected.mid(lead);
        const QRegularExpressionMatch tag = detailsTag.match(rest);
        if (!tag.hasMatch()) {
            const int at = s + int(opening.size());
            return replaceSelecting(v, s, e, opening + selected + closing, at, at + int(selected.size()));
        }
        // Flips the tag between its open and closed form; the rest of the selection is kept as it
        // is.
        const QString newTag = openTag.match(rest).hasMatch() ? QStringLiteral("<details>") : QStringLiteral("<details open>");
        const QString afterTag = rest.mid(tag.capturedLength());
        const QString replaced = selected.left(lead) + newTag + afterTag;
        const QString summaryEnd = QStringLiteral("</summary>");
        if (!afterTag.contains(summaryEnd))
            return replaceSelecting(v, s, e, replaced, s, s + int(replaced.size()));
        // The body begins after the first summary and runs to the last closing tag, so nested
        // blocks stay inside it. Without a closing tag behind the summary it runs to the end of
        // the selection.
        const int bodyStart = int(replaced.indexOf(summaryEnd)) + int(summaryEnd.size());
        const qsizetype lastClose = replaced.lastIndexOf(QStringLiteral("</details>"));
        const int bodyEnd = lastClose >= bodyStart ? int(lastClose) : int(replaced.size());
        return replaceSelecting(v, s, e, replaced, s + bodyStart, s + bodyEnd);
    };
}

MdActions::Transform MdActions::insertText(const QString &inserted) {
    return [inserted](const SourceTextValue &v) {
        if (!usable(v))
            return v;
        return replace(v, v.start(), v.end(), inserted, int(inserted.size()));
    };
}

MdActions::Transform MdActions::forFormatName(const QString &name) {
    // Holds commands that need no argument; headings and folds take one and are not reachable by
    // name.
    static const QHash<QString, Transform (*)()> commands = {
        {QStringLiteral("bold"), &MdActions::toggleBold},         {QStringLiteral("italic"), &MdActions::toggleItalic},
        {QStringLiteral("strike"), &MdActions::toggleStrike},     {QStringLiteral("underline"), &MdActions::toggleUnderline},
        {QStringLiteral("code"), &MdActions::toggleCodeInline},   {QStringLiteral("sup"), &MdActions::toggleSuperscript},
        {QStringLiteral("sub"), &MdActions::toggleSubscript},     {QStringLiteral("quote"), &MdActions::toggleQuote},
        {QStringLiteral("bullet"), &MdActions::toggleBullet},     {QStringLiteral("ordered"), &MdActions::toggleOrdered},
        {QStringLiteral("task"), &MdActions::toggleTaskSmart},    {QStringLiteral("fence"), &MdActions::insertFence},
    };
    const auto it = commands.constFind(name);
    // An unknown name gives an empty function, which the caller has to test for before calling it.
    return it == commands.constEnd() ? Transform() : (*it)();
}

QString MdActions::linkMarkup(bool wiki, const QString &target, const QString &text) {
    if (wiki) {
        // White space at the ends does not count in the comparison, but the target is written as
        // given. Equal texts give "[[a]]", differing ones "[[a|b]]".
        if (text.trimmed() == target.trimmed())
            return QStringLiteral("[[") + target + QStringLiteral("]]");
        return QStringLiteral("[[") + target + QLatin1Char('|') + text + QStringLiteral("]]");
    }
    return QLatin1Char('[') + text + QStringLiteral("](") + target + QLatin1Char(')');
}

} // namespace zd
