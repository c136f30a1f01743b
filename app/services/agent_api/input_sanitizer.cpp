#include "services/agent_api/input_sanitizer.h"

#include <QRegularExpression>

namespace zd {

namespace {

const QRegularExpression &htmlTags() {
    static const QRegularExpression re(QStringLiteral("<[^>]+>"));
    return re;
}
const QRegularExpression &dangerousTags() {
    static const QRegularExpression re(
        QStringLiteral(R"(<(script|iframe|object|embed|form|style)\b[^>]*>[\s\S]*?</\1>)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}
const QRegularExpression &dangerousSelfClosing() {
    static const QRegularExpression re(QStringLiteral(R"(<(script|iframe|object|embed|form)\b[^>]*/?>)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}
const QRegularExpression &eventAttrs() {
    static const QRegularExpression re(QStringLiteral(R"(\bon\w+\s*=\s*["'][^"']*["'])"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool isTrimmable(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

QString trimmed(const QString &s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimmable(s[b]))
        ++b;
    while (e > b && isTrimmable(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QString cleanLine(const QString &text, qsizetype cap) {
    QString out = text.size() > cap ? text.left(cap) : text;
    out.remove(htmlTags());
    return trimmed(out);
}

} // namespace

QString InputSanitizer::sanitizeTitle(const QString &text) { return cleanLine(text, titleCap); }
QString InputSanitizer::sanitizeSubtitle(const QString &text) { return cleanLine(text, subtitleCap); }
QString InputSanitizer::sanitizeTagName(const QString &text) { return cleanLine(text, tagNameCap); }

std::pair<QString, bool> InputSanitizer::sanitizeMarkdown(const QString &text) {
    const bool truncated = text.size() > maxContentLength;
    QString out = truncated ? text.left(maxContentLength) : text;
    out.remove(dangerousTags());
    out.remove(dangerousSelfClosing());
    out.remove(eventAttrs());
    return {out, truncated};
}

} // namespace zd
