#pragma once
// The textual forms by which blocks name an attachment of the note ("att://", "attachment://",
// "qx://asset/", the clipboard's "reference@@label") and the small readers built on them.
#include <QByteArray>
#include <QString>

#include <optional>

namespace zd {

// Strict percent-decoding: none when a "%" is not followed by two hex digits or the decoded
// bytes are not UTF-8.
std::optional<QString> strictPercentDecode(const QString &text);

// "att://", "attachment://" or "qx://asset/" (exact, case-sensitive).
bool isAttachmentReference(const QString &reference);
// "att://" or "attachment://" only: the forms the paste handlers and the id reader accept.
bool isAttachmentResourceReference(const QString &reference);

// The decoded name after "att://" or "attachment://" (undecoded when it does not decode);
// none for every other text, "qx://asset/" included.
std::optional<QString> resourceIdFromAttachmentUrl(const QString &reference);

// The name after any of the three prefixes (prefix matched on a lower-cased copy), decoded
// when it decodes; "attachment" when nothing is left.
QString attachmentNameFromUrl(const QString &reference);
// The link that opens an attachment: "att://" and the percent-encoded resource id of
// `reference` ("att://", "attachment://" or "qx://asset/" and the id, or the bare id), then
// "?qx_name=" and the encoded `name` when there is one; empty when no id is left.
QString attachmentOpenLink(const QString &reference, const QString &name);
// Lower-case extension of the attachment's name, "" when there is none.
QString extensionOfAttachmentUrl(const QString &reference);
// png, jpg, jpeg, gif, webp, bmp.
bool isRenderableImageExtension(const QString &extension);
bool attachmentUrlIsRenderableImage(const QString &reference);
// png, jpg, jpeg, gif, webp, bmp, heic, heif, tiff, tif.
bool isDownloadableImageExtension(const QString &extension);

// The name with its extension made to agree with the reference's.
QString attachmentDisplayName(const QString &name, const QString &reference);
// Whether opening the file (a name, path or URL) could run a program: its extension is one
// of an installer, program, script, shortcut or package, trailing dots and blanks ignored, and
// a stream suffix after a colon ignored.
bool isExecutableFileName(const QString &name);
// MIME type of an attachment from its file name ("application/octet-stream" when unknown).
QString guessMimeFromName(const QString &fileName);
// ".png", ".jpg", ".gif", ".bmp", ".webp" or ".tiff" from the leading bytes; ".png" otherwise.
QString imageExtFromBytes(const QByteArray &bytes);

// A clipboard reference line split at its first "@@": the trimmed reference and the decoded
// label (none when empty).
struct ReferenceLine {
    QString reference;
    std::optional<QString> label;
};
ReferenceLine splitReferenceLine(const QString &line);
// Name of a referenced attachment: the label when it has one, else the reference's last path
// segment, its host, or "attachment".
QString referencedAttachmentName(const ReferenceLine &line);

} // namespace zd
