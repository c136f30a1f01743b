/*
 * Makes the opaque ids under which attachments are stored, recognises them, and reads them back
 * out of links. The extension rule of storageExtensionFor underlies this: it gives a new id its
 * ending and decides whether an imported name may serve for a plain copy. Nothing is kept between
 * calls apart from patterns compiled once.
 */
#include "services/vault/attachment_ids.h"

#include "core/crypto/crypto.h"

#include <QRegularExpression>

#include <algorithm>

namespace zd {

QString storageExtensionFor(const QString &fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    // "Photo.JPG" gives "jpg" and "a.tar.gz" gives "gz"; a name ending in a dot leaves an empty
    // extension, which the pattern refuses.
    const QString ext = fileName.mid(dot + 1).toLower();
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9]{1,10}$"));
    if (!valid.match(ext).hasMatch() || ext.contains(QStringLiteral("vmrk")))
        return {};
    return ext == QLatin1String("md") ? QStringLiteral("markdown") : ext;
}

QString newAttachmentResourceId(const QString &fileName) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    QString body;
    do {
        body.clear();
        // Each random byte picks one of 32 characters, so 16 bytes carry 80 bits; byte 255, for
        // example, gives 255 % 32 = 31, the "7".
        const QByteArray random = crypto::randomBytes(16);
        for (char c : random)
            body.append(QLatin1Char(alphabet[static_cast<unsigned char>(c) % 32])); // 256 is a multiple of 32
    } while (body.contains(QStringLiteral("vmrk")));
    const QString ext = storageExtensionFor(fileName);
    return QStringLiteral("f_") + body + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

bool isOpaqueAttachmentResourceId(const QString &name) {
    static const QRegularExpression patterns(QStringLiteral(
        R"(^(f_[a-z2-7]{16}(\.[a-z0-9]{1,10})?|qx_clip_\d{6,}(\.[A-Za-z0-9]{1,10})?|deck_\d{6,}(\.[A-Za-z0-9]{1,10})?|)"
        R"(res_ink_[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})$)"));
    return patterns.match(name).hasMatch();
}

namespace {

bool tempNameBidiControl(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// Control characters, format characters (zero-width and bidirectional marks among them) and
// the two path separators.
bool tempNameUnsafeChar(QChar c) {
    const QChar::Category cat = c.category();
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || cat == QChar::Other_Control || cat == QChar::Other_Format ||
           tempNameBidiControl(c);
}

} // namespace

QString attachmentResourceIdFromLink(const QString &link) {
    QString rest;
    for (const QLatin1String prefix : {QLatin1String("att://"), QLatin1String("attachment://")})
        if (link.startsWith(prefix)) {
            rest = link.mid(prefix.size());
            break;
        }
    if (rest.isEmpty())
        return {};
    // Whichever of "?" and "#" comes first ends the id; a missing one counts as the length.
    const int end = int(std::min(rest.indexOf(QLatin1Char('?')) < 0 ? rest.size() : rest.indexOf(QLatin1Char('?')),
                                 rest.indexOf(QLatin1Char('#')) < 0 ? rest.size() : rest.indexOf(QLatin1Char('#'))));
    rest.truncate(end);
    const int slash = int(rest.indexOf(QLatin1Char('/')));
    QString id = slash < 0 ? rest : rest.left(slash);
    if (id.isEmpty() && slash == 0)
        id = rest.mid(1);
    if (!id.contains(QLatin1Char('%')))
        return id;
    // Decoding comes after the cuts, so an escaped "%2F" or "%3F" stays part of the id.
    const QByteArray raw = id.toUtf8();
    const QByteArray decoded = QByteArray::fromPercentEncoding(raw);
    // Text that does not decode to UTF-8 stays as written.
    const QString text = QString::fromUtf8(decoded);
    // Invalid bytes decode to U+FFFD, whose encoding differs from them, so "%FF" fails the
    // comparison and is kept.
    return text.toUtf8() == decoded ? text : id;
}

QString attachmentTempFileName(const QString &importedName, const QString &resourceId) {
    QString name;
    for (const QChar c : importedName.trimmed())
        if (!tempNameUnsafeChar(c))
            name.append(c);
    // Equal storage extensions keep the file type the id states: "a.md" fits an id ending in
    // ".markdown", "a.png" does not. Two missing extensions also count as equal.
    if (!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
        storageExtensionFor(name) == storageExtensionFor(resourceId))
        return name;
    const int slash = int(std::max(resourceId.lastIndexOf(QLatin1Char('/')), resourceId.lastIndexOf(QLatin1Char('\\'))));
    QString base;
    for (const QChar c : resourceId.mid(slash + 1))
        if (!tempNameBidiControl(c))
            base.append(c);
    return base;
}

} // namespace zd
