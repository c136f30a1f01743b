/*
 * Turns the text of a Markdown image element into what a view needs: the attachment name, the note
 * id, the caption, the width and the alignment. The functions keep no state between calls and can
 * be used in any order, except that previewImageBoxWidth takes the options which
 * parsePreviewImageAlt returns.
 */
#include "views/image_viewer/preview_image_options.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace zd {

std::optional<QString> previewImageResourceName(const QString &src) {
    const QUrl url(src.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("att") && scheme != QLatin1String("attachment")) {
        return std::nullopt;
    }
    const QString host = url.host(QUrl::FullyEncoded);
    const QString raw = host.isEmpty() ? url.path(QUrl::FullyEncoded) : host;
    // Decoding turns "a%20b.png" into "a b.png". "%FF" is not valid UTF-8 and yields the
    // replacement character.
    const QString decoded = QUrl::fromPercentEncoding(raw.toUtf8());
    // A name whose escapes do not decode to text stays as written.
    const QString name = decoded.contains(QChar::ReplacementCharacter) ? raw : decoded;
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name;
}

QString previewImageNoteId(const QString &fileName) {
    // ".md.enc" must be tried before ".enc", or "note.md.enc" would give "note.md" instead of
    // "note". The match is case-sensitive.
    for (const QString &suffix : {QStringLiteral(".md.enc"), QStringLiteral(".enc"), QStringLiteral(".md")}) {
        if (fileName.endsWith(suffix)) {
            return fileName.left(fileName.size() - suffix.size());
        }
    }
    return {};
}

PreviewImageOptions parsePreviewImageAlt(const QString &alt) {
    PreviewImageOptions options;
    // Without a separator the whole text is the caption, untrimmed, so a bare "300" is not a
    // width.
    if (!alt.contains(u';') && !alt.contains(QChar(0xFF1B))) {
        options.caption = alt;
        return options;
    }
    static const QRegularExpression separators(QStringLiteral("[;\\x{FF1B}]"));
    static const QRegularExpression number(QStringLiteral("^\\d+(\\.\\d+)?$"));
    QStringList captionParts;
    // "A cat;300;align=center" gives the caption "A cat", width 300 and centre. Of several widths
    // the last wins. An unknown alignment value changes nothing and stays out of the caption.
    for (const QString &segment : alt.split(separators)) {
        const QString trimmed = segment.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        if (number.match(trimmed).hasMatch()) {
            options.width = trimmed.toDouble();
            continue;
        }
        if (trimmed.toLower().startsWith(QLatin1String("align="))) {
            const QString value = trimmed.section(u'=', 1, 1).trimmed().toLower();
            if (value == QLatin1String("center")) {
                options.alignment = PreviewImageAlignment::centre;
            } else if (value == QLatin1String("right")) {
                options.alignment = PreviewImageAlignment::right;
            }
            continue;
        }
        captionParts << segment;
    }
    options.caption = captionParts.join(u';').trimmed();
    return options;
}

double previewImageBoxWidth(const PreviewImageOptions &options, std::optional<double> available) {
    const double offered = available.value_or(800);
    // A width of 1200 with 600 available gives 600. There is no lower bound here.
    return std::min(options.width.value_or(800), offered);
}

} // namespace zd
