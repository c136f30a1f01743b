/*
 * Classifies pasted plain text by simple line tests. looksLikeMarkdownForPaste accepts a pair of
 * $$ lines at once and otherwise wants two different Markdown signs, while soleDisplayMathLatex
 * separately answers the formula when the whole text is one display block. Nothing is kept between
 * calls but the compiled patterns.
 */
#include "core/clipboard/paste_detection.h"

#include <QRegularExpression>
#include <QStringList>

namespace zd {

bool hasDisplayMathFencePair(const QString &text) {
    int count = 0;
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QStringView line : QStringView(t).split(QLatin1Char('\n'))) {
        // Only lines holding nothing but $$ count, so "$$x$$" on one line does not; the second
        // such line ends the scan.
        if (line.trimmed() == QLatin1String("$$") && ++count >= 2)
            return true;
    }
    return false;
}

bool looksLikeMarkdownForPaste(const QString &text) {
    if (hasDisplayMathFencePair(text))
        return true;
    // A single line, or fewer than 10 characters, is too little evidence. The fence test stands
    // above this because "$$\nx\n$$" has only 7 characters.
    if (text.size() < 10 || !text.contains(QLatin1Char('\n')))
        return false;
    static const QRegularExpression heading(QStringLiteral(R"(^#{1,6}\s)"));
    static const QRegularExpression strong(QStringLiteral(R"(\*\*.*?\*\*)"));
    static const QRegularExpression numbered(QStringLiteral(R"(^\d+\.\s)"));
    static const QRegularExpression bullet(QStringLiteral(R"(^[-*+]\s)"));
    static const QRegularExpression link(QStringLiteral(R"(\[.*?\]\(.*?\))"));
    static const QRegularExpression inlineMath(QStringLiteral(R"(\$\$.*?\$\$)"));
    bool found[10] = {};
    int signs = 0;
    // Counts each kind of sign once: five bullet lines make one sign, a heading and a bullet make
    // two.
    auto mark = [&](int i) {
        if (!found[i]) {
            found[i] = true;
            ++signs;
        }
    };
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QString l = line.toString();
        if (!found[0] && heading.match(l).hasMatch()) mark(0);
        if (!found[1] && strong.match(l).hasMatch()) mark(1);
        if (!found[2] && numbered.match(l).hasMatch()) mark(2);
        if (!found[3] && bullet.match(l).hasMatch()) mark(3);
        if (!found[4] && link.match(l).hasMatch()) mark(4);
        if (!found[5] && l.startsWith(QLatin1String("```"))) mark(5);
        if (!found[6] && (l.startsWith(QLatin1String("> ")) || l.startsWith(QLatin1String(">\t")))) mark(6);
        if (!found[7] && l.startsWith(QLatin1Char('|')) && l.indexOf(QLatin1Char('|'), 1) > 0) mark(7);
        if (!found[8] && inlineMath.match(l).hasMatch()) mark(8);
        if (!found[9] && (l == QLatin1String("---") || l == QLatin1String("***"))) mark(9);
        if (signs >= 2)
            return true;
    }
    return false;
}

std::optional<QString> soleDisplayMathLatex(const QString &text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t = t.trimmed();
    QString inner;
    // More than 4 characters means something stands between the delimiters, and keeps "$$$" from
    // matching with its own overlap.
    if (t.size() > 4 && t.startsWith(QLatin1String("$$")) && t.endsWith(QLatin1String("$$"))) {
        inner = t.mid(2, t.size() - 4);
        // An inner $$ means more than one formula, as in "$$a$$ b $$c$$", so the text is not a
        // single block.
        if (inner.contains(QLatin1String("$$")))
            return std::nullopt;
    } else if (t.size() > 4 && t.startsWith(QLatin1String("\\[")) && t.endsWith(QLatin1String("\\]"))) {
        inner = t.mid(2, t.size() - 4);
        if (inner.contains(QLatin1String("\\]")) || inner.contains(QLatin1String("$$")))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    inner = inner.trimmed();
    if (inner.isEmpty())
        return std::nullopt;
    return inner;
}

} // namespace zd
