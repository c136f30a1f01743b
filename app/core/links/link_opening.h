#pragma once
// What activating a link in an open note does with its text: web addresses and mail
// addresses go to the system's URL launcher at once, local files (file URIs, drive-letter
// paths and absolute paths) go to it only after the user confirmed, and everything else
// (note titles, anchors, attachment links) goes to the page that hosts the editor.
#include <QString>
#include <QUrl>

#include <optional>

namespace zd {

enum class LinkOpenKind {
    none,      // empty: nothing happens
    web,       // http, https, mailto or "www.": the URL launcher, no question asked
    localFile, // asked first, then the URL launcher
    host,      // the host's link callback with the trimmed text
};

struct LinkOpenPlan {
    LinkOpenKind kind = LinkOpenKind::none;
    // The trimmed link text.
    QString text;
    // The address to launch (web and local files); invalid when the text does not parse.
    QUrl url;
};

// Schemes are compared without regard to case ("HTTPS://", "Mailto:").
LinkOpenPlan planLinkOpening(const QString &linkText);

// True for links that open without a question: http or https with a host, mailto, or a text
// without a scheme beginning with "www.".
bool linkOpensDirectly(const QString &linkText);

// A wiki-link target: a note title or alias, and the block or heading anchor after its first
// "#" (none when that is empty). A "#" as the first character belongs to the title.
struct WikiLinkTarget {
    QString title;
    std::optional<QString> anchor;
    bool operator==(const WikiLinkTarget &) const = default;
};
WikiLinkTarget splitWikiLinkTarget(const QString &target);

// The address without what may hold secrets (user, password, query, fragment), for the log.
QString linkForLog(const QUrl &url);

} // namespace zd
