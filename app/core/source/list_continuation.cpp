/*
 * Detects from two successive texts that a line break was typed, and continues the list item it
 * finished. The finished line is cut out of the previous text up to the break, matched against the
 * list patterns, and the resulting marker is inserted at the caret.
 */
#include "core/source/list_continuation.h"

#include <QRegularExpression>

#include <limits>

namespace zd {

std::optional<QString> listContinuationFor(QStringView line) {
    static const QRegularExpression task(QStringLiteral("^(\\s*)[-*]\\s+\\[( |x|X)\\]\\s+"));
    static const QRegularExpression bullet(QStringLiteral("^(\\s*)[-*+]\\s+"));
    static const QRegularExpression numbered(QStringLiteral("^(\\s*)(\\d+)\\.\\s+"));
    // Tasks are tried before bullets, because the bullet pattern also matches "- [x] a" and would
    // continue it without a box.
    if (const auto m = task.match(line); m.hasMatch())
        return m.captured(1) + QStringLiteral("- [ ] ");
    if (const auto b = bullet.match(line); b.hasMatch())
        return b.captured(1) + QStringLiteral("- ");
    if (const auto n = numbered.match(line); n.hasMatch()) {
        bool ok = false;
        const qlonglong number = n.captured(2).toLongLong(&ok);
        // A number that does not fit, or whose successor does not, is not continued.
        if (!ok || number == std::numeric_limits<qlonglong>::max())
            return std::nullopt;
        return n.captured(1) + QString::number(number + 1) + QStringLiteral(". ");
    }
    return std::nullopt;
}

std::optional<SourceTextValue> continueListAfterNewline(const SourceTextValue &value, const QString &lastText) {
    if (!value.selectionValid() || !value.collapsed())
        return std::nullopt;
    const QString &text = value.text;
    const int caret = value.base;
    // The caret bounds are tested before the character in front of it is read.
    if (text.size() != lastText.size() + 1 || caret <= 0 || caret > text.size() || text.at(caret - 1) != QLatin1Char('\n'))
        return std::nullopt;
    // Removing the typed break must give the previous text back.
    if (QStringView(text).left(caret - 1) != QStringView(lastText).left(caret - 1) ||
        QStringView(text).mid(caret) != QStringView(lastText).mid(caret - 1))
        return std::nullopt;
    const int breakAt = caret - 1;
    // A break at 0 is handled apart because lastIndexOf takes -1 as the last character. For "a\n-
    // b" with the break typed at 5, the search from 4 finds 1, the line starts at 2 and reads "-
    // b".
    const int lineStart = breakAt == 0 ? 0 : int(lastText.lastIndexOf(QLatin1Char('\n'), breakAt - 1)) + 1;
    const std::optional<QString> continuation = listContinuationFor(QStringView(lastText).mid(lineStart, breakAt - lineStart));
    if (!continuation)
        return std::nullopt;
    SourceTextValue next;
    next.text = text.left(caret) + *continuation + text.mid(caret);
    next.base = next.extent = caret + int(continuation->size());
    return next;
}

} // namespace zd
