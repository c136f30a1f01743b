/*
 * Sorts link text by its leading characters, splits wiki-link targets and shortens addresses for
 * the log. The planner trims the text and tries web prefixes, file URIs, drive paths and rooted
 * paths in turn; what matches none falls through to the host. Nothing is launched here: the
 * results are plain values, and no call depends on an earlier one.
 */
#include "core/links/link_opening.h"

#include <QRegularExpression>

namespace zd {

namespace {

bool startsWithNoCase(const QString &text, QLatin1String prefix) { return text.startsWith(prefix, Qt::CaseInsensitive); }

bool isWindowsPath(const QString &text) {
    // The separator is required, so "C:\a" passes but "C:a" does not; the size check keeps the
    // three index reads in range.
    return text.size() >= 3 && text[0].isLetter() && text[0].unicode() < 128 && text[1] == u':' &&
           (text[2] == u'\\' || text[2] == u'/');
}

QUrl webUrlOf(const QString &text) {
    QString address = text;
    if (startsWithNoCase(address, QLatin1String("www.")))
        address.prepend(QStringLiteral("https://"));
    return QUrl(address, QUrl::TolerantMode);
}

} // namespace

LinkOpenPlan planLinkOpening(const QString &linkText) {
    LinkOpenPlan plan;
    plan.text = linkText.trimmed();
    if (plan.text.isEmpty())
        return plan;
    const QString &t = plan.text;
    if (startsWithNoCase(t, QLatin1String("http://")) || startsWithNoCase(t, QLatin1String("https://")) ||
        startsWithNoCase(t, QLatin1String("mailto:")) || startsWithNoCase(t, QLatin1String("www."))) {
        plan.kind = LinkOpenKind::web;
        plan.url = webUrlOf(t);
        return plan;
    }
    if (startsWithNoCase(t, QLatin1String("file:/"))) {
        plan.kind = LinkOpenKind::localFile;
        plan.url = QUrl(t, QUrl::StrictMode);
        return plan;
    }
    if (isWindowsPath(t)) {
        plan.kind = LinkOpenKind::localFile;
        QString path = t;
        path.replace(u'\\', u'/');
        // The leading slash keeps the path absolute on every platform: "C:\a\b" becomes "/C:/a/b".
        plan.url = QUrl::fromLocalFile(QLatin1Char('/') + path);
        return plan;
    }
    if (t.startsWith(u'/')) {
        plan.kind = LinkOpenKind::localFile;
        plan.url = QUrl::fromLocalFile(t);
        return plan;
    }
    plan.kind = LinkOpenKind::host;
    return plan;
}

bool linkOpensDirectly(const QString &linkText) {
    const QString t = linkText.trimmed();
    if (t.isEmpty())
        return false;
    // Must come before the host test below, which a mail address would fail.
    if (startsWithNoCase(t, QLatin1String("mailto:")))
        return true;
    // A drive path matches too, "C:" passing for a scheme, and is then refused by the http/https
    // comparison.
    static const QRegularExpression schemePattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (!schemePattern.match(t).hasMatch())
        return startsWithNoCase(t, QLatin1String("www."));
    const QUrl url(t, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

WikiLinkTarget splitWikiLinkTarget(const QString &target) {
    const QString t = target.trimmed();
    const int hash = t.indexOf(u'#');
    // Covers -1 (no "#") and 0, so "#a#b" stays whole as the title.
    if (hash <= 0)
        return {t, std::nullopt};
    // "Note # Part" has its "#" at 5 and gives "Note" and "Part".
    WikiLinkTarget out{t.left(hash).trimmed(), t.mid(hash + 1).trimmed()};
    if (out.anchor->isEmpty())
        out.anchor.reset();
    return out;
}

QString linkForLog(const QUrl &url) {
    if (!url.isValid())
        return QStringLiteral("(unparsable address)");
    // A mail address sits in the URL's path, which the removals below would keep, so just the
    // scheme is logged.
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("mailto:");
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

} // namespace zd
