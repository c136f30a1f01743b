/*
 * Splits a display formula into the source to typeset and the label to show beside it. The counter
 * is shared by successive calls, so blocks must be passed in the order in which they are shown.
 */
#include "core/md_preview/tex_numbering.h"

#include <QRegularExpression>

namespace zd::mdpreview {

TexBlockLabel texBlockLabel(const QString &content, TexNumberingController &counter) {
    static const QRegularExpression notag(QStringLiteral("\\\\notag\\b"));
    static const QRegularExpression starTag(QStringLiteral("\\\\tag\\*\\s*\\{([^}]*)\\}"));
    static const QRegularExpression tag(QStringLiteral("\\\\tag\\s*\\{([^}]*)\\}"));
    TexBlockLabel out;
    QString source = content.trimmed();
    const bool unnumbered = notag.match(source).hasMatch();
    if (unnumbered) {
        source.remove(notag);
    }
    // The counter moves only when no mark is found: with it at 2, a plain block gets "(3)", while
    // "\tag{A}" gives "(A)" and "\tag*{A}" gives the bare "A", both leaving it at 2.
    std::optional<QString> found;
    if (const QRegularExpressionMatch m = starTag.match(source); m.hasMatch()) {
        found = m.captured(1);
        source.remove(m.capturedStart(0), m.capturedLength(0));
    } else if (const QRegularExpressionMatch plain = tag.match(source); plain.hasMatch()) {
        found = QStringLiteral("(") + plain.captured(1) + QStringLiteral(")");
        source.remove(plain.capturedStart(0), plain.capturedLength(0));
    }
    out.source = source;
    if (unnumbered) {
        return out;
    }
    out.label = found ? *found : QStringLiteral("(%1)").arg(counter.next());
    return out;
}

} // namespace zd::mdpreview
