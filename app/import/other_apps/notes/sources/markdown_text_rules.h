#pragma once
// Text rules shared by the rewrite of imported Markdown bodies: white space as the
// export's own pattern language reads it, fences, file-name helpers and the rewrites that
// need no export tree (callouts, highlights, asides, image splitting, hashtags, headings
// and wiki-link tokens).
#include "import/import_text.h"

#include <QList>
#include <QSet>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

// The white-space class of the exports' patterns: ASCII white space plus the Unicode
// spaces, line separators and U+FEFF. Written as a bracket body, for use inside "[...]".
#define ZD_IMPORT_WS "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"

// A pattern compiled once; a pattern that does not compile is logged.
QRegularExpression importRegex(const QString &pattern, QRegularExpression::PatternOptions options = {});

bool isImportBlank(const QString &text);

// Replaces every match of `re` in `text` by what `replace` answers for it.
template <typename F> QString replaceEachMatch(const QString &text, const QRegularExpression &re, F &&replace)
{
    auto it = re.globalMatch(text);
    if (!it.hasNext())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replace(m);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// Replaces every match of `re` that starts at an occurrence of `start`. The patterns served
// here reach from their start to the first `closer` after it, and what follows that closer
// decides alone whether they match; so once a start fails, later starts before the same
// closer are not tried again, and a line of unclosed brackets costs linear time.
// `startFails` rejects a start on conditions of the start alone (a look-behind) and is not
// remembered; `widen` moves a start back over an optional prefix the pattern may take.
struct BracketScan {
    QString start;
    QChar closer;
    Qt::CaseSensitivity caseSensitivity = Qt::CaseSensitive;
    std::function<bool(const QString &, qsizetype)> startFails;
    std::function<qsizetype(const QString &, qsizetype, qsizetype)> widen;
};
QString replaceBracketed(const QString &text, const QRegularExpression &re, const BracketScan &scan,
                         const std::function<QString(const QRegularExpressionMatch &)> &replace);

// True when the line, after leading white space, opens or closes a fence; `fenceChar`
// receives "`" or "~".
bool isFenceLine(const QString &line, QChar *fenceChar = nullptr);

// The last extension of a file name removed (nothing when it has none).
QString stripExt(const QString &name);
// ".md" or ".markdown", without regard to case.
bool isNoteFile(const QString &path);
// Text after the last "/" (and "\").
QString baseNameOf(const QString &path);
// A scheme such as "https:" that is no drive letter ("C:\").
bool hasScheme(const QString &target);
// The extension for a decoded data URI of this MIME type.
QString extForMime(const QString &mime);

// A quote line "> [!type]± title" becomes the quote marker and the bold title.
QString rewriteCallout(const QString &line);
// Highlights ("==x==") and, with Bear's syntax, underlines ("~x~") outside code and URLs.
QString rewriteMarks(const QString &line, bool bearSyntax);
// Notion's <aside> blocks become quotes.
QString rewriteNotionAside(const QString &text);
// An image whose target is an "att://" or vault asset URL.
const QRegularExpression &attachmentImagePattern();
// Attachment images set on lines of their own.
QString splitInlineAttachmentImages(const QString &text);
// Hashtags of a body in the order first found, without changing it.
QStringList inlineHashTags(const QString &body, bool bearSyntax);

struct LeadingHeading {
    QString title;
    QString rest;
};
// The first non-blank line when it is a level-one heading: its text and the body after it.
std::optional<LeadingHeading> takeLeadingHeading(const QString &body);
// The body without a first heading that repeats the title.
QString stripLeadingTitleHeading(const QString &body, const QString &title);

// "daveruznotesWIKIopen"/"daveruznotesWIKIclose" back to "[[" and "]]".
QString restoreWikiTokens(const QString &text);

// Wiki links already resolved by a converter, kept as tokens while other text processing
// (which would escape the brackets) runs.
class ResolvedWikiLinks {
public:
    QString token(const QString &target);
    QString restore(const QString &text) const;
    const QStringList &targets() const { return m_targets; }

private:
    QStringList m_targets;
};

// The title a Bear link "[[Title/Heading/…]]" names, given the known lower-cased titles.
QString bearLinkTitle(const QString &target, const QSet<QString> *knownTitles);

} // namespace zd
