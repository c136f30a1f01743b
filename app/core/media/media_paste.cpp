/*
 * Turns clipboard data into note content: pictures, files, canvas blocks, attachment references
 * and image addresses. The leading handlers run in a fixed order and the first to return true owns
 * the paste, often before its import or download has answered. Later callbacks work on a copy of
 * the host's hooks and check `mounted` again before inserting. Bytes go to an import hook that
 * answers a reference, and the insert hooks receive that reference, not the bytes. Text that mixes
 * lines and references has its own entry, which holds its blocks back until the imports it started
 * have answered.
 */
#include "core/media/media_paste.h"

#include "l10n/app_localizations.h"
#include "core/media/attachment_refs.h"
#include "core/media/image_download.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

namespace zd {

using folivane::ImageNode;
using folivane::ParagraphNode;

namespace {

// A zero-width space, used as the text of paragraphs that would otherwise be empty.
const QString kZwspText = QString(QChar(0x200B));

QString plainText(const QMimeData &data) { return data.hasText() ? data.text() : QString(); }

// Folds a blank reference into "none", so import callbacks have a single failure case to test.
std::optional<QString> nonEmpty(std::optional<QString> reference) {
    if (reference && reference->trimmed().isEmpty())
        return std::nullopt;
    return reference;
}

} // namespace

// The order is a preference: handleImagePaste takes the first of these formats the clipboard
// offers, so PNG wins over JPEG when both are there.
const QStringList &MediaPaste::imageFormats() {
    static const QStringList formats{"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"};
    return formats;
}

// Answers the name of the handler that claimed the paste, or none when the caller should go on. A
// handler must return false only while it has inserted nothing, since the next one then sees the
// same data.
std::optional<QString> MediaPaste::handleLeadingPaste(const QMimeData &data) {
    // The order decides overlaps: a clipboard with both a picture and a file address is tried as a
    // picture first, and file paths are tried before the handlers that read plain text.
    const std::pair<const char *, bool (MediaPaste::*)(const QMimeData &)> chain[] = {
        {"ImagePaste", &MediaPaste::handleImagePaste},
        {"FileUriPaste", &MediaPaste::handleFileUriPaste},
        {"CanvasBlockPaste", &MediaPaste::handleCanvasBlockPaste},
        {"InternalResourceTextPaste", &MediaPaste::handleInternalResourceTextPaste},
        {"ImageUrlPaste", &MediaPaste::handleImageUrlPaste},
    };
    for (const auto &[name, handler] : chain)
        if ((this->*handler)(data))
            return QString::fromLatin1(name);
    return std::nullopt;
}

namespace {

// The translations of `localeName`'s language (German or Chinese; English for any other).
std::unique_ptr<AppLocalizations> textsFor(const QString &localeName) {
    // Two letters are enough to drop a region: "de_AT" becomes "de" and "zh_CN" becomes "zh",
    // while "fr" falls through to English.
    const QString language = localeName.left(2);
    const bool offered = language == QLatin1String("zh") || language == QLatin1String("de");
    return lookupAppLocalizations(QLocale(offered ? language : QStringLiteral("en")));
}

} // namespace

QString MediaPaste::skippedImagesText(const QString &localeName) { return textsFor(localeName)->core_media_skipped_images(); }

QString MediaPaste::imageNotInsertedText(const QString &localeName) {
    return textsFor(localeName)->core_media_image_not_inserted();
}

QString MediaPaste::fileNotInsertedText(const QString &localeName, const QString &name) {
    return textsFor(localeName)->core_media_file_not_inserted(name);
}

QString MediaPaste::downloadingText(const QString &localeName) { return textsFor(localeName)->core_media_downloading_image(); }

QString MediaPaste::downloadFailedText(const QString &localeName) { return textsFor(localeName)->core_media_download_failed(); }

// Claims a single http or https address whose last path part ends in a known image extension. It
// returns true as soon as the download starts, so no other handler sees the text; a later failure
// therefore has to paste the text itself through pasteTextFallback.
bool MediaPaste::handleImageUrlPaste(const QMimeData &data) {
    const QString text = plainText(data).trimmed();
    if (text.isEmpty() || text.contains(QLatin1Char('\n')))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return false;
    const QString path = url.path();
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A dot at 0 (".png") or no dot at all (-1) leaves no base name and is refused.
    if (dot <= 0 || !isDownloadableImageExtension(last.mid(dot + 1)))
        return false;
    if (!m_host.importAttachmentBytes)
        return false;
    // Remembered now because the note can be edited while the download runs; the block is looked
    // up again before the import.
    const std::optional<QString> caretBlock = m_host.caretBlockId ? m_host.caretBlockId() : std::nullopt;
    const QString localeName = locale();
    // The id returned here is handed back for the dismissal once the download answers; 0 stands in
    // when the host shows no snack bar.
    const int snack = m_host.showSnackBar ? m_host.showSnackBar(downloadingText(localeName), 30000) : 0;
    // The callbacks capture this copy instead of `this`, so they do not depend on the MediaPaste
    // object when they answer later.
    const MediaPasteHost host = m_host;
    auto isMounted = [host] { return !host.mounted || host.mounted(); };
    // Shared by a failed download and a refused import: tells the user, then pastes the address as
    // text so the paste is not lost. It does nothing once the view is unmounted.
    auto failed = [host, isMounted, text, localeName] {
        if (!isMounted())
            return;
        if (host.showToast)
            host.showToast(downloadFailedText(localeName), kIconDownloadFailed);
        if (host.pasteTextFallback)
            host.pasteTextFallback(text);
    };
    auto onBody = [host, isMounted, failed, caretBlock, snack, url, last](std::optional<QByteArray> bytes) {
        // Dismissed before the mounted check, so the progress message does not outlast the
        // download when the view has gone.
        if (host.dismissSnackBarIfCurrent)
            host.dismissSnackBarIfCurrent(snack);
        if (!isMounted())
            return;
        if (!bytes || bytes->isEmpty()) {
            failed();
            return;
        }
        if (caretBlock && host.blockExists && !host.blockExists(*caretBlock))
            return; // the place of the paste is gone
        const QString name = last.isEmpty()
                                 ? QStringLiteral("image_%1.png").arg(QDateTime::currentMSecsSinceEpoch())
                                 : strictPercentDecode(last).value_or(last);
        // Straight into the note's encrypted attachments: no download folder, no plain file.
        const auto import = host.importNewPicture ? host.importNewPicture : host.importAttachmentBytes;
        import(*bytes, name, [host, isMounted, failed, name](std::optional<QString> reference) {
            // The import may answer later too, so the mounted state is tested once more before the
            // insertion.
            reference = nonEmpty(reference);
            if (!reference) {
                failed();
                return;
            }
            if (host.insertAsset && isMounted())
                host.insertAsset(attachmentDisplayName(name, *reference), *reference,
                                 attachmentUrlIsRenderableImage(*reference));
        });
    };
    qInfo("[WYS] Image address paste: downloading");
    if (m_host.download)
        m_host.download(url, onBody);
    else
        downloadUrlBytes(url, onBody);
    return true;
}

// For the handlers' direct path only; callbacks that answer later use their own copy of the host.
void MediaPaste::toast(const QString &message, int icon) const {
    if (m_host.showToast && mounted())
        m_host.showToast(message, icon);
}

// Answers through `done` with Markdown such as "![image](REF)", or with none when there are no
// bytes, no import hook, or the import gave no reference.
void MediaPaste::savePastedImageBytes(const MediaPasteHost &host, const QByteArray &bytes,
                                      std::function<void(std::optional<QString>)> done) {
    if (bytes.isEmpty() || !host.importAttachmentBytes) {
        done(std::nullopt);
        return;
    }
    // importNewPicture takes precedence when the host supplies it. The file extension is derived
    // from the bytes themselves, not from the clipboard format that was asked for.
    const auto import = host.importNewPicture ? host.importNewPicture : host.importAttachmentBytes;
    import(bytes, QStringLiteral("image") + imageExtFromBytes(bytes), [done](std::optional<QString> reference) {
        reference = nonEmpty(reference);
        if (!reference) {
            qWarning("[Paste] save pasted image failed: no reference");
            done(std::nullopt);
            return;
        }
        done(QStringLiteral("![image](") + *reference + QLatin1Char(')'));
    });
}

// Once a picture format is found and the text is not a table, the paste is claimed, even if the
// import is refused later; the user then gets a message and the note stays unchanged.
bool MediaPaste::handleImagePaste(const QMimeData &data) {
    QString format;
    for (const QString &f : imageFormats())
        if (data.hasFormat(f)) {
            format = f;
            break;
        }
    if (format.isEmpty())
        return false;
    const QString text = plainText(data);
    // Both characters are needed: "a\tb\nc\td" is left to the table paste, while a picture that
    // comes with a one-line caption still goes in as a picture.
    if (text.contains(QLatin1Char('\t')) && text.contains(QLatin1Char('\n')))
        return false; // a spreadsheet's cells: the table paste takes them
    const QByteArray bytes = data.data(format);
    qInfo("[WYS] Image paste: %s, %lld bytes", qPrintable(format), qlonglong(bytes.size()));
    const MediaPasteHost host = m_host;
    const QString localeName = locale();
    savePastedImageBytes(m_host, bytes, [host, localeName](std::optional<QString> markdown) {
        if (!markdown) {
            // The store refused the picture (too large, not a kind it keeps, the vault
            // refused it): the note stays as it was and the user hears of it.
            if (host.showToast && (!host.mounted || host.mounted()))
                host.showToast(imageNotInsertedText(localeName), kIconImagesSkipped);
            return;
        }
        // Takes the reference back out of the Markdown built by savePastedImageBytes:
        // "![image](REF)" yields "REF" as the second capture.
        static const QRegularExpression image(QStringLiteral(R"(!\[(.*?)\]\((.+?)\))"));
        const auto match = image.match(*markdown);
        if (!match.hasMatch() || (host.mounted && !host.mounted()) || !host.insertImageAtCaret)
            return;
        host.insertImageAtCaret(match.captured(2));
    });
    return true;
}

// Tries three sources in turn and moves to the next only while no path was found: the URL list,
// the GNOME file list, then the plain text line by line. Paths are not checked for existence here;
// importFilePaths does that.
QStringList MediaPaste::collectFilePaths(const QMimeData &data) {
    QStringList paths;
    auto addUrl = [&paths](const QUrl &url) {
        if (url.isValid() && url.scheme() == QLatin1String("file") && url.host().isEmpty())
            if (const QString p = url.toLocalFile(); !p.isEmpty())
                paths << p;
    };
    for (const QUrl &url : data.urls())
        addUrl(url);
    if (paths.isEmpty() && data.hasFormat(QStringLiteral("x-special/gnome-copied-files"))) {
        const QStringList lines = QString::fromUtf8(data.data(QStringLiteral("x-special/gnome-copied-files")))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (int i = 1; i < lines.size(); ++i) // the first line is "copy" or "cut"
            addUrl(QUrl(lines[i].trimmed()));
    }
    if (!paths.isEmpty())
        return paths;
    static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
    // Needs a slash or backslash after the colon: "C:\a.png" and "C:/a.png" match, "C:a.png" does
    // not.
    static const QRegularExpression drive(QStringLiteral(R"(^[a-zA-Z]:[\\/])"));
    for (QString line : plainText(data).split(breaks, Qt::SkipEmptyParts)) {
        line = line.trimmed();
        // Strips one matching pair of quotes, so "'/tmp/my file.png'" becomes "/tmp/my file.png".
        // The length test keeps a lone quote character from counting as both ends of a pair.
        if (line.size() >= 2 && ((line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('"'))) ||
                                 (line.startsWith(QLatin1Char('\'')) && line.endsWith(QLatin1Char('\''))))) {
            line = line.mid(1, line.size() - 2).trimmed();
        }
        if (line.isEmpty())
            continue;
        // Of the unquoted lines, file addresses go through the same host check as the URL list;
        // absolute Unix paths, drive paths and paths starting with two backslashes are kept as
        // written, and other lines are skipped.
        if (line.startsWith(QLatin1String("file://"))) {
            addUrl(QUrl(line));
        } else if (line.startsWith(QLatin1Char('/')) || drive.match(line).hasMatch() ||
                   line.startsWith(QLatin1String("\\\\"))) {
            paths << line;
        }
    }
    return paths;
}

bool MediaPaste::handleFileUriPaste(const QMimeData &data) { return importFilePaths(collectFilePaths(data)); }

// Filters the paths, then imports them one at a time. False means nothing was started, because
// there were no usable files or no import hook, so another handler may still take the paste.
bool MediaPaste::importFilePaths(const QStringList &paths, std::function<void()> finished) {
    if (paths.isEmpty() || !m_host.importAttachmentFile)
        return false;
    const MediaPasteHost host = m_host;
    // The imports finish one after another so the blocks keep the clipboard's order.
    auto files = std::make_shared<QStringList>();
    for (const QString &path : paths) {
        // Pasted text is outside input: only regular files are imported, never the kernel's
        // or the devices' pseudo-files a path may name.
        const QFileInfo info(path);
        // The canonical path has symbolic links resolved, so a link elsewhere that leads into
        // /proc/ is caught by the prefix test below. It is empty for a path that does not exist,
        // and directories fail the isFile test.
        const QString canonical = info.canonicalFilePath();
        if (!info.exists() || canonical.isEmpty() || !QFileInfo(canonical).isFile())
            continue;
        bool pseudo = false;
        for (const char *root : {"/proc/", "/sys/", "/dev/"})
            pseudo = pseudo || canonical.startsWith(QLatin1String(root));
        if (pseudo) {
            qWarning("[Paste] Skipped a pasted path to a system pseudo-file");
            continue;
        }
        *files << path;
    }
    if (files->isEmpty())
        return false;
    // Held by a shared pointer so that an import answering after this function has returned can
    // still start the next index.
    auto next = std::make_shared<std::function<void(int)>>();
    const QString localeName = locale();
    *next = [host, files, next, localeName, finished = std::move(finished)](int index) {
        if (index >= files->size() || (host.mounted && !host.mounted())) {
            const auto done = finished; // the chain's own copy goes with it
            *next = nullptr;            // ends the chain and the cycle through `next`
            if (done && index >= files->size())
                done();
            return;
        }
        const QString path = files->at(index);
        const QString name = QFileInfo(path).fileName();
        // A file that fails is reported by name and the chain goes on, so one bad path does not
        // hold back the files after it.
        host.importAttachmentFile(path, [host, next, index, name, localeName](std::optional<QString> reference) {
            reference = nonEmpty(reference);
            if (!reference) {
                qWarning("File URI paste error: %s was not imported", qPrintable(name));
                if (host.showToast && (!host.mounted || host.mounted()))
                    host.showToast(fileNotInsertedText(localeName, name), kIconImagesSkipped);
            } else if (host.insertAsset && (!host.mounted || host.mounted()))
                host.insertAsset(attachmentDisplayName(name, *reference), *reference,
                                 attachmentUrlIsRenderableImage(*reference));
            // The function is empty once the chain has ended, and calling an empty std::function
            // would throw.
            if (*next)
                (*next)(index + 1);
        });
    };
    (*next)(0);
    return true;
}

// Accepts a JSON object such as {"v":1,"qx_block":"canvas","data":{}} and inserts its data as a
// canvas block. Anything else returns false and stays available to the later handlers.
bool MediaPaste::handleCanvasBlockPaste(const QMimeData &data) {
    const QString text = plainText(data).trimmed();
    // Cheap text tests first, so ordinary pasted text is not run through the JSON parser.
    if (text.size() < 20 || !text.startsWith(QLatin1Char('{')) || !text.contains(QLatin1String("\"qx_block\"")) ||
        !text.contains(QLatin1String("\"canvas\"")))
        return false;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    // The version must be the number 1; a string "1" is refused, as are other versions, and `data`
    // must be an object.
    if (!o.value(QStringLiteral("v")).isDouble() || o.value(QStringLiteral("v")).toDouble() != 1 ||
        o.value(QStringLiteral("qx_block")).toString() != QLatin1String("canvas") ||
        !o.value(QStringLiteral("data")).isObject())
        return false;
    if (!m_host.insertParsedNodesAtCaret || !m_host.uniqueNid)
        return false;
    const QVariantMap canvas{{"qxBlockType", "canvas"},
                             {"canvasData", o.value(QStringLiteral("data")).toObject().toVariantMap()}};
    // Only the first paragraph carries the canvas metadata; the second is a plain paragraph placed
    // after it. Each gets its own fresh id.
    m_host.insertParsedNodesAtCaret(
        {std::make_shared<ParagraphNode>(m_host.uniqueNid(), AttributedText(kZwspText), canvas),
         std::make_shared<ParagraphNode>(m_host.uniqueNid(), AttributedText(kZwspText))});
    return true;
}

// Handles text that is exactly one attachment reference line. Even a trailing line break makes it
// decline; text of several lines is the business of handleMixedTextResourcePaste.
bool MediaPaste::handleInternalResourceTextPaste(const QMimeData &data) {
    const QString raw = plainText(data);
    if (raw.trimmed().isEmpty() || raw.contains(QLatin1Char('\n')) || raw.contains(QLatin1Char('\r')))
        return false;
    const ReferenceLine line = splitReferenceLine(raw);
    if (!isAttachmentResourceReference(line.reference))
        return false;
    const QString name = referencedAttachmentName(line);
    const MediaPasteHost host = m_host;
    auto insert = [host, name](const QString &reference) {
        if (host.insertAsset && (!host.mounted || host.mounted()))
            host.insertAsset(attachmentDisplayName(name, reference), reference, attachmentUrlIsRenderableImage(reference));
    };
    // The bytes are looked up by the untrimmed clipboard text together with the reference. None or
    // empty bytes lead on to reusing the reference itself.
    std::optional<QByteArray> cached =
        m_host.internalResourceBytes ? m_host.internalResourceBytes(raw, line.reference) : std::nullopt;
    if (cached && !cached->isEmpty() && m_host.importAttachmentBytes) {
        // The copy's bytes become this note's own attachment, once.
        const QString original = line.reference;
        // When the import gives no reference the original one is inserted instead, so the user
        // still gets a block.
        m_host.importAttachmentBytes(*cached, name, [insert, original](std::optional<QString> reference) {
            insert(nonEmpty(reference).value_or(original));
        });
        return true;
    }
    // Without the hook the source counts as the current note, which also skips the readability
    // check below.
    const bool sameNote = !m_host.clipboardSourceIsCurrentNote || m_host.clipboardSourceIsCurrentNote();
    // Returns true after the message, so a reference this note cannot read is not pasted as raw
    // text by a later handler.
    if (!sameNote && m_host.resourceReadableInCurrentNote && !m_host.resourceReadableInCurrentNote(line.reference)) {
        toast(skippedImagesText(locale()), kIconImagesSkipped);
        return true;
    }
    insert(line.reference);
    return true;
}

// Needs at least two lines, one of them a reference, plus the hooks that insert nodes and make
// ids. Text lines become paragraphs, references become image or asset blocks, and blank lines are
// dropped.
bool MediaPaste::handleMixedTextResourcePaste(const QMimeData &data) {
    const QString text = plainText(data);
    if (text.isEmpty() || !(text.contains(QLatin1String("att://")) || text.contains(QLatin1String("attachment://"))))
        return false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool anyReference = false;
    for (const QString &l : lines)
        anyReference = anyReference || isAttachmentResourceReference(l.trimmed());
    if (lines.size() < 2 || !anyReference || !m_host.insertParsedNodesAtCaret || !m_host.uniqueNid)
        return false;

    // Lines are turned into blocks in order; cached bytes are imported first (asynchronously),
    // and the blocks are inserted once every import has answered.
    struct Pending {
        // Blocks in line order; a null entry is a reserved slot not filled yet, or a caption slot
        // its block does not need.
        NodeList nodes;
        // Imports started but not yet answered.
        int waiting = 0;
        int skipped = 0;
        // Set once the loop has passed over all lines; until then the node list is incomplete.
        bool built = false;
    };
    auto pending = std::make_shared<Pending>();
    const MediaPasteHost host = m_host;
    auto finish = [host, pending, this_locale = locale()] {
        // Called after each import and once after the loop, and only the call that finds
        // everything ready gets past here. If the first of two imports answers at once, `waiting`
        // falls from 1 to 0 while lines are still unread, and `built` is what stops a partial
        // insert.
        if (!pending->built || pending->waiting > 0)
            return;
        if (host.mounted && !host.mounted())
            return;
        if (pending->skipped > 0 && host.showToast)
            host.showToast(skippedImagesText(this_locale), kIconImagesSkipped);
        // Drops the caption slots left null by blocks that are not images.
        NodeList nodes;
        for (auto &n : pending->nodes)
            if (n)
                nodes.push_back(n);
        if (nodes.empty())
            return;
        qInfo("[WYS] Mixed paste inserts %d blocks", int(nodes.size()));
        host.insertParsedNodesAtCaret(nodes);
    };
    const bool sameNote = !m_host.clipboardSourceIsCurrentNote || m_host.clipboardSourceIsCurrentNote();
    for (const QString &rawLine : lines) {
        const QString t = rawLine.trimmed();
        if (t.isEmpty())
            continue;
        if (!isAttachmentResourceReference(t)) {
            pending->nodes.push_back(std::make_shared<ParagraphNode>(m_host.uniqueNid(), AttributedText(t)));
            continue;
        }
        const ReferenceLine line = splitReferenceLine(t);
        const QString name = referencedAttachmentName(line);
        std::optional<QByteArray> cached =
            m_host.internalResourceBytes ? m_host.internalResourceBytes(text, line.reference) : std::nullopt;
        // A line is skipped only when its bytes are not at hand, the text came from another note
        // and this note cannot read the reference. Skips are counted so that one message covers
        // them all.
        if (!(cached && !cached->isEmpty()) && !sameNote && m_host.resourceReadableInCurrentNote &&
            !m_host.resourceReadableInCurrentNote(line.reference)) {
            ++pending->skipped;
            continue;
        }
        // Slots for the block (and caption) filled when the reference is known.
        const size_t slot = pending->nodes.size();
        // Both ids are drawn before the import starts, because the caption refers to its image by
        // id through "_captionFor".
        const QString imageId = m_host.uniqueNid();
        const QString captionId = m_host.uniqueNid();
        // Reserving two entries fixes the position whatever order the imports answer in: after one
        // paragraph the image gets slot 1, its caption slot 2, and the next line goes to index 3.
        pending->nodes.push_back(nullptr);
        pending->nodes.push_back(nullptr);
        // The final reference decides the kind of block: a renderable image fills both slots,
        // anything else fills the first with an asset block that shows the display name.
        auto place = [pending, slot, imageId, captionId, name](const QString &reference) {
            const QString display = attachmentDisplayName(name, reference);
            if (attachmentUrlIsRenderableImage(reference)) {
                pending->nodes[slot] = std::make_shared<ImageNode>(
                    imageId, reference, QString(),
                    QVariantMap{{"width", 400.0}, {"align", "left"}, {"blockType", "image"}});
                pending->nodes[slot + 1] = std::make_shared<ParagraphNode>(
                    captionId, AttributedText(QString()),
                    QVariantMap{{"qxBlockType", "image_caption"}, {"_captionFor", imageId}});
            } else {
                pending->nodes[slot] = std::make_shared<ParagraphNode>(
                    imageId, AttributedText(display.isEmpty() ? kZwspText : display),
                    QVariantMap{{"blockType", "asset_block"},
                                {"qxBlockType", "asset"},
                                {"resource_id", reference},
                                {"mime", guessMimeFromName(display)}});
            }
        };
        if (cached && !cached->isEmpty() && m_host.importAttachmentBytes) {
            // Raised before the call, since the import may answer inside it and its callback
            // lowers the count.
            ++pending->waiting;
            const QString original = line.reference;
            m_host.importAttachmentBytes(*cached, name, [pending, place, original, finish](std::optional<QString> reference) {
                place(nonEmpty(reference).value_or(original));
                --pending->waiting;
                finish();
            });
        } else {
            place(line.reference);
        }
    }
    pending->built = true;
    bool anyBlock = false;
    for (const auto &n : pending->nodes)
        anyBlock = anyBlock || n != nullptr || pending->waiting > 0;
    // Reached when there is nothing to insert or wait for. If references were skipped the message
    // is shown here, as `finish` is not called, and the paste still counts as handled.
    if (!anyBlock && pending->waiting == 0) {
        if (pending->skipped > 0)
            toast(skippedImagesText(locale()), kIconImagesSkipped);
        return pending->skipped > 0;
    }
    // Inserts at once when no import is outstanding; otherwise it returns early and the last
    // import's callback does the insertion.
    finish();
    return true;
}

} // namespace zd
