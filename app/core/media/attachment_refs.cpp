/*
 * Reads the texts that name an attachment and derives ids, names, extensions, open links and
 * file-type answers from them. Nothing is kept between calls except constant lookup tables.
 * Percent-decoding is strict, but its callers here fall back to the undecoded text when it fails,
 * so a stray "%" never loses a name. Questions about a reference's type run from the reference to
 * its name, then to a lower-case extension without a dot, then to a table. A clipboard line is
 * first split into reference and label, and its name is then picked from those two parts.
 */
#include "core/media/attachment_refs.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace zd {

namespace {

int hexValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// These must stay lower case: some readers compare them with a lower-cased copy of the reference.
const QString kAtt = QStringLiteral("att://");
const QString kAttachment = QStringLiteral("attachment://");
const QString kAsset = QStringLiteral("qx://asset/");

// Looks only at the last path segment, so a dot in a folder name does not count. A leading dot or
// a final dot gives no extension: ".profile" and "a." yield "", while "x.y/A.PNG" yields "png".
QString extensionOfName(const QString &name) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? name : name.mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot + 1 >= last.size())
        return {};
    return last.mid(dot + 1).toLower();
}

// The extension an attachment is stored under, as the vault store names it.
QString storageExtensionOf(const QString &fileName) {
    // Ten characters of a-z and 0-9 are the most that pass; a longer extension, another character
    // or "vmrk" anywhere in it gives "". The one renaming is "md" to "markdown".
    const QString ext = extensionOfName(fileName);
    if (ext.isEmpty() || ext.size() >= 11 || ext.contains(QStringLiteral("vmrk")))
        return {};
    for (const QChar c : ext)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return {};
    return ext == QLatin1String("md") ? QStringLiteral("markdown") : ext;
}

} // namespace

std::optional<QString> strictPercentDecode(const QString &text) {
    if (!text.contains(QLatin1Char('%')))
        return text;
    QByteArray out;
    out.reserve(text.size());
    // Escapes are resolved on bytes and the UTF-8 is decoded once at the end, because one
    // character may span several escapes: "%C3%A9" becomes two bytes and then a single "é".
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            out.append(c);
            continue;
        }
        // Two bytes must follow the sign. In "a%2" it stands at index 1 of 3 bytes, and 1 + 2 >= 3
        // ends the decoding.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int hi = hexValue(QLatin1Char(utf8.at(i + 1)));
        const int lo = hexValue(QLatin1Char(utf8.at(i + 2)));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.append(char(hi * 16 + lo));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. The result has to be turned into a QString before hasError() is asked, since the
    // conversion runs at that point.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(out);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

bool isAttachmentReference(const QString &reference) {
    return reference.startsWith(kAtt) || reference.startsWith(kAttachment) || reference.startsWith(kAsset);
}

bool isAttachmentResourceReference(const QString &reference) {
    return reference.startsWith(kAtt) || reference.startsWith(kAttachment);
}

std::optional<QString> resourceIdFromAttachmentUrl(const QString &reference) {
    QString rest;
    if (reference.startsWith(kAttachment))
        rest = reference.mid(kAttachment.size());
    else if (reference.startsWith(kAtt))
        rest = reference.mid(kAtt.size());
    else
        return std::nullopt;
    return strictPercentDecode(rest).value_or(rest);
}

QString attachmentNameFromUrl(const QString &reference) {
    const QString lower = reference.toLower();
    QString rest;
    for (const QString &prefix : {kAttachment, kAtt, kAsset})
        if (lower.startsWith(prefix)) {
            rest = reference.mid(prefix.size());
            break;
        }
    if (rest.isEmpty())
        rest = reference;
    const QString name = strictPercentDecode(rest).value_or(rest).trimmed();
    return name.isEmpty() ? QStringLiteral("attachment") : name;
}

QString attachmentOpenLink(const QString &reference, const QString &name) {
    QString id;
    if (const std::optional<QString> named = resourceIdFromAttachmentUrl(reference))
        id = *named;
    else if (reference.toLower().startsWith(kAsset))
        id = attachmentNameFromUrl(reference);
    else if (!reference.contains(QLatin1String("://")))
        id = reference;
    id = id.trimmed();
    if (id.isEmpty())
        return {};
    QString link = kAtt + QString::fromUtf8(QUrl::toPercentEncoding(id));
    if (!name.isEmpty())
        link += QStringLiteral("?qx_name=") + QString::fromUtf8(QUrl::toPercentEncoding(name));
    return link;
}

QString extensionOfAttachmentUrl(const QString &reference) {
    QString name = attachmentNameFromUrl(reference);
    // Links built by attachmentOpenLink carry "?qx_name=" after the id; without this cut, the
    // extension would be read from that suffix.
    if (const qsizetype q = name.indexOf(QLatin1Char('?')); q >= 0)
        name.truncate(q);
    return extensionOfName(name);
}

// Expects the extension without its dot, in any case: "PNG" matches, ".png" does not.
bool isRenderableImageExtension(const QString &extension) {
    static const QStringList kinds{"png", "jpg", "jpeg", "gif", "webp", "bmp"};
    return kinds.contains(extension.toLower());
}

bool attachmentUrlIsRenderableImage(const QString &reference) {
    return isRenderableImageExtension(extensionOfAttachmentUrl(reference));
}

bool isDownloadableImageExtension(const QString &extension) {
    static const QStringList kinds{"png", "jpg", "jpeg", "gif", "webp", "bmp", "heic", "heif", "tiff", "tif"};
    return kinds.contains(extension.toLower());
}

QString attachmentDisplayName(const QString &name, const QString &reference) {
    if (name.isEmpty())
        return attachmentNameFromUrl(reference);
    const QString refExt = extensionOfAttachmentUrl(reference);
    // The name's extension is compared in its stored form, so "notes.md" stays as it is for a
    // reference ending in ".markdown". When they differ, the reference wins: "photo.heic" with a
    // reference ending in ".jpg" becomes "photo.jpg".
    if (refExt.isEmpty() || refExt == storageExtensionOf(name))
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return stem + QLatin1Char('.') + refExt;
}

QString guessMimeFromName(const QString &fileName) {
    static const QHash<QString, QString> kinds{
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"heic", "image/heic"},
        {"heif", "image/heic"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"svg", "image/svg+xml"},
        {"pdf", "application/pdf"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"txt", "text/plain"},
        {"md", "text/markdown"},
        {"csv", "text/csv"},
        {"json", "application/json"},
        {"zip", "application/zip"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"mp4", "video/mp4"},
        {"mov", "video/quicktime"},
    };
    // extensionOfName already lower-cases, so the table's keys must be lower case too.
    return kinds.value(extensionOfName(fileName), QStringLiteral("application/octet-stream"));
}

QString imageExtFromBytes(const QByteArray &b) {
    if (b.size() < 4)
        return QStringLiteral(".png");
    if (b.startsWith("\x89PNG"))
        return QStringLiteral(".png");
    if (b.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral(".jpg");
    if (b.startsWith("GIF8"))
        return QStringLiteral(".gif");
    if (b.startsWith("BM"))
        return QStringLiteral(".bmp");
    // RIFF is a container that other formats, such as WAV, use as well; the kind is named in bytes
    // 8 to 11, hence the need for 12 bytes.
    if (b.size() >= 12 && b.startsWith("RIFF") && b.mid(8, 4) == "WEBP")
        return QStringLiteral(".webp");
    // The lengths are given because both signatures contain a zero byte; as plain C strings they
    // would end there, and the second would match any data that starts with "MM".
    if (b.startsWith(QByteArray("II*\0", 4)) || b.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral(".tiff");
    return QStringLiteral(".png");
}

ReferenceLine splitReferenceLine(const QString &line) {
    const QString t = line.trimmed();
    const qsizetype at = t.indexOf(QStringLiteral("@@"));
    // A line that starts with "@@" has no reference before it, so the whole text is kept as the
    // reference, without a label.
    if (at <= 0)
        return {t, std::nullopt};
    ReferenceLine out{t.left(at).trimmed(), std::nullopt};
    const QString label = t.mid(at + 2).trimmed();
    if (!label.isEmpty())
        out.label = strictPercentDecode(label).value_or(label);
    return out;
}

QString referencedAttachmentName(const ReferenceLine &line) {
    // The host or the last path segment after the scheme, as written (not lower-cased).
    QString name;
    const qsizetype at = line.reference.indexOf(QStringLiteral("://"));
    if (at > 0) {
        QString rest = line.reference.mid(at + 3);
        if (const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[?#]"))); cut >= 0)
            rest.truncate(cut);
        const QStringList segments = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!segments.isEmpty())
            name = strictPercentDecode(segments.last()).value_or(segments.last());
    }
    if (line.label && !line.label->trimmed().isEmpty())
        name = *line.label;
    return name.isEmpty() ? QStringLiteral("attachment") : name;
}

bool isExecutableFileName(const QString &name) {
    // Built once, on the first call, and complete before the recursive call below uses it. Entries
    // must be lower case and without a dot, as the lookup expects.
    static const QSet<QString> kExtensions = [] {
        QSet<QString> set;
        for (const char *ext :
             {"exe", "com", "scr", "pif", "cpl", "msi", "msp", "mst", "msix", "msixbundle", "appx", "appxbundle", "appinstaller",
              "application", "appref-ms", "gadget", "bat", "cmd", "vb", "vbs", "vbe", "js", "jse", "wsf", "wsh", "ws", "wsc", "ps1",
              "ps1xml", "ps2", "psc1", "psd1", "psm1", "msh", "hta", "lnk", "url", "reg", "inf", "scf", "msc", "chm", "dll", "sys",
              "drv", "ocx", "settingcontent-ms", "search-ms", "library-ms", "app", "command", "tool", "terminal", "pkg", "mpkg",
              "dmg", "workflow", "action", "scpt", "scptd", "applescript", "osax", "prefpane", "webloc", "inetloc", "fileloc",
              "mobileconfig", "kext", "sh", "bash", "zsh", "csh", "ksh", "fish", "run", "bin", "appimage", "desktop", "deb", "rpm",
              "snap", "flatpak", "flatpakref", "py", "pyw", "pl", "rb", "php", "jar", "jnlp", "apk", "xapk"})
            set.insert(QString::fromLatin1(ext));
        return set;
    }();
    QString rest = name.trimmed();
    while (!rest.isEmpty() && (rest.endsWith(QLatin1Char('.')) || rest.endsWith(QLatin1Char(' '))))
        rest.chop(1);
    // The folder part goes before the colon is looked for, so the colon of a drive letter in
    // "C:\dir\a.txt" is not taken for a stream suffix.
    const int cut = int(std::max(rest.lastIndexOf(QLatin1Char('/')), rest.lastIndexOf(QLatin1Char('\\'))));
    rest = rest.mid(cut + 1);
    const int colon = int(rest.indexOf(QLatin1Char(':')));
    // For "setup.exe:note.txt" the part before the colon is tested by itself and matches. That
    // part holds no further colon, so the recursion goes one level deep. If it does not match, the
    // text after the colon is still tested below.
    if (colon > 0 && isExecutableFileName(rest.left(colon)))
        return true;
    // Unlike in extensionOfName, a leading dot counts here, so a file named just ".exe" matches.
    const int dot = int(rest.lastIndexOf(QLatin1Char('.')));
    if (dot < 0 || dot == rest.size() - 1)
        return false;
    return kExtensions.contains(rest.mid(dot + 1).toLower());
}

} // namespace zd
