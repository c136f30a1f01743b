#pragma once
// What an image block offers besides its view: its context menu (a line above, a caption,
// copy, save as, alignment, replace, delete), replacing the picture by a chosen file, the
// search for a missing attachment with the outcome told beside the image, and the lightbox.
// Chosen, found and edited bytes go into the note's attachments from memory; no plain copy
// of a picture is written anywhere but to the file the user asked for.
#include "views/editor/custom_blocks.h"
#include "views/editor/image_proxy_builder.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

namespace zd {

class RichDocEditor;

// Gives the image blocks of `editor` its window, its pane's attachment store and vault search,
// its clipboard's readability check and its draft writing.
void wireImageBlockActions(ImageBlockHost &host, RichDocEditor &editor);

// The menu's entries in order; in right-to-left text the alignment icons are mirrored.
std::vector<BlockMenuItem> imageBlockMenuItems(bool firstNode, bool hasCaption, const QString &align);
// "image_" + `nowMs` + the reference's extension (".png" when it has none or a long one).
QString imageSaveAsSuggestedName(const QString &reference, qint64 nowMs);
// What the user is told after a search for a missing attachment (`readable`: the image then
// reads in this note; used with `recovered` only).
QString imageRecoveryMessage(AttachmentRecoveryStatus status, const QString &resourceId, int candidateCount, bool readable);
// Top-left of the 320-px notice in an overlay of `overlay` size, beside `view` (overlay
// coordinates).
QPointF imageNoticePosition(const QRectF &view, const QSizeF &overlay);

class ImageBlockActions {
public:
    static constexpr double kNoticeWidth = 320;
    static constexpr double kNoticeHeight = 150;

    // The menu of the image block `nodeId`, opened at a global position.
    static QCoro::Task<void> showContextMenu(std::shared_ptr<ImageBlockHost> host, QString nodeId, QPointF globalPosition);
    // Picks an image file, stores it and points the block at it.
    static QCoro::Task<void> replaceImage(std::shared_ptr<ImageBlockHost> host, QString nodeId);
    // Stores the bytes as an attachment and points the image node at it (one edit, written
    // at once); the new reference, or none.
    static QCoro::Task<std::optional<QString>> importAndReplaceImageNode(std::shared_ptr<ImageBlockHost> host,
                                                                         QByteArray bytes, QString fileName,
                                                                         QString nodeId);
    // Searches for the missing attachment, lands it and answers what to tell the user (none
    // for nothing, such as a reference that is no attachment of the note).
    static QCoro::Task<std::optional<QString>> recoverMissingImage(std::shared_ptr<ImageBlockHost> host, QString url,
                                                                   QString nodeId);
    // The notice under (or over) the image; completes when it closes.
    static QCoro::Task<void> showNoticeAnchored(std::shared_ptr<ImageBlockHost> host, QString nodeId, QString message);
    // The lightbox of the block's picture, or the attachment opened outside for a file that
    // is no picture.
    static void showLightbox(const std::shared_ptr<ImageBlockHost> &host, const QString &nodeId);
    // Edited bytes as the picture's new attachment; raises when they could not be stored.
    static QCoro::Task<void> persistEditedImageBytes(std::shared_ptr<ImageBlockHost> host, QString nodeId,
                                                     QByteArray bytes, bool resetWidth);
    // Copies the picture's bytes to the clipboard as PNG data; false without bytes.
    static bool copyImage(const std::shared_ptr<ImageBlockHost> &host, const QString &nodeId);
    static void saveImageAs(const std::shared_ptr<ImageBlockHost> &host, const QString &nodeId);
    // The open notice, if any.
    static QWidget *openNotice();
};

} // namespace zd
