#pragma once
// Paste of what is not ordinary text: image bytes, files, a copied canvas block, attachment
// references alone or mixed with text lines. The paste dispatcher calls each handler in its
// order; a handler answers true when it took the paste. Pasted bytes and files go straight
// into the note's encrypted attachments through the host: nothing is written in the clear.
#include "core/editor/rich_doc_editor_state.h"

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace zd {

// Material Symbols code point of the skipped-images toast (also that of images and files the
// store did not keep).
inline constexpr int kIconImagesSkipped = 58285;
inline constexpr int kIconDownloadFailed = 63670;

// What the editor and its pane lend the paste handlers; each may be absent.
struct MediaPasteHost {
    using ReferenceDone = std::function<void(std::optional<QString> reference)>;
    std::function<bool()> mounted;
    // Stores bytes as a new encrypted attachment of the open note ("att://…" or none).
    std::function<void(const QByteArray &bytes, const QString &fileName, ReferenceDone done)> importAttachmentBytes;
    // Imports a local file as an encrypted attachment of the open note.
    std::function<void(const QString &path, ReferenceDone done)> importAttachmentFile;
    // Stores a picture new to the vault (pasted image bytes, a downloaded picture) after
    // whatever the editor does to new pictures; `importAttachmentBytes` when absent.
    std::function<void(const QByteArray &bytes, const QString &fileName, ReferenceDone done)> importNewPicture;
    // An image block at the caret, or the active table cell's image when the caret is in it.
    std::function<void(const QString &reference)> insertImageAtCaret;
    // An attachment by reference: image block when `isImage`, else asset block.
    std::function<void(const QString &displayName, const QString &reference, bool isImage)> insertAsset;
    std::function<void(const NodeList &nodes)> insertParsedNodesAtCaret;
    std::function<QString()> uniqueNid;
    // The in-process rich clipboard: the bytes it kept for a reference when `clipboardText` is
    // its text; whether it came from this note; whether a reference reads in this note.
    std::function<std::optional<QByteArray>(const QString &clipboardText, const QString &reference)> internalResourceBytes;
    std::function<bool()> clipboardSourceIsCurrentNote;
    std::function<bool(const QString &reference)> resourceReadableInCurrentNote;
    std::function<void(const QString &message, int icon)> showToast;
    std::function<QString()> localeName;
    // ---- image addresses
    // The block holding the caret (none without a selection) and whether a block still exists.
    std::function<std::optional<QString>()> caretBlockId;
    std::function<bool(const QString &nodeId)> blockExists;
    // A snack bar shown for `ms`; its handle dismisses it while it is still the one shown.
    std::function<int(const QString &message, int ms)> showSnackBar;
    std::function<void(int handle)> dismissSnackBarIfCurrent;
    // The rest of the paste chain for a text this handler gave up on after its download.
    std::function<void(const QString &text)> pasteTextFallback;
    // The body of an address, or none; `downloadUrlBytes` when absent.
    std::function<void(const QUrl &url, std::function<void(std::optional<QByteArray>)> done)> download;
};

class MediaPaste {
public:
    explicit MediaPaste(MediaPasteHost host) : m_host(std::move(host)) {}

    // The paste dispatcher's entry points. `handleLeadingPaste` runs, in this order, the image
    // bytes, files, canvas block, single reference and image address handlers (they come
    // before the table, HTML, rich clipboard and Markdown handlers) and answers the name of the
    // one that took the paste; `handleMixedTextResourcePaste` comes after the Markdown handler.
    std::optional<QString> handleLeadingPaste(const QMimeData &data);

    // The clipboard image formats in the order they are tried.
    static const QStringList &imageFormats();

    bool handleImagePaste(const QMimeData &data);
    bool handleFileUriPaste(const QMimeData &data);
    // Imports the regular files among `paths` one after another and puts each at the caret;
    // `finished` runs once the last one has been placed (or refused), on the event loop. False,
    // and `finished` never runs, when none of them can be taken.
    bool importFilePaths(const QStringList &paths, std::function<void()> finished = {});
    bool handleCanvasBlockPaste(const QMimeData &data);
    bool handleInternalResourceTextPaste(const QMimeData &data);
    bool handleMixedTextResourcePaste(const QMimeData &data);
    // An http(s) address of an image: taken at once, downloaded into memory and imported; when
    // the download fails the text goes on through `pasteTextFallback`.
    bool handleImageUrlPaste(const QMimeData &data);

    // The file paths a clipboard names: file URLs, GNOME's copied-files list, or text lines
    // that are paths or "file://" addresses (quoted or not).
    static QStringList collectFilePaths(const QMimeData &data);

    // The pane's store of pasted image bytes: Markdown "![image](reference)" or none. The bytes
    // go to the attachment store as they are, under "image" and an extension from their
    // leading bytes.
    static void savePastedImageBytes(const MediaPasteHost &host, const QByteArray &bytes,
                                     std::function<void(std::optional<QString> markdown)> done);

    static QString skippedImagesText(const QString &localeName);
    // The toasts of a pasted image, and of a pasted file, the store did not keep.
    static QString imageNotInsertedText(const QString &localeName);
    static QString fileNotInsertedText(const QString &localeName, const QString &name);
    static QString downloadingText(const QString &localeName);
    static QString downloadFailedText(const QString &localeName);

private:
    bool mounted() const { return !m_host.mounted || m_host.mounted(); }
    void toast(const QString &message, int icon) const;
    QString locale() const { return m_host.localeName ? m_host.localeName() : QStringLiteral("en"); }
    MediaPasteHost m_host;
};

} // namespace zd
