#pragma once
// The pane's import of outside images as resources (attachments) of the open note: raw bytes,
// a local file and a web address. Nothing passes through a shared temporary file: a file is
// read and a web image downloaded into memory, each within a size cap, and only bytes that
// decode as a picture are stored, under the extension of their own type.
#include "core/media/image_download.h"
#include "views/pane/pane_attachment_access.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class EncryptedRepo;

class PaneResources {
public:
    struct Host {
        // The id of the open note the resources belong to.
        std::function<QString()> noteId;
        // Where the note's attachments are stored; left empty, straight in `store`.
        PaneAttachmentAccess access;
        std::function<EncryptedRepo *()> store;
    };
    explicit PaneResources(Host host);
    ~PaneResources();
    PaneResources(const PaneResources &) = delete;
    PaneResources &operator=(const PaneResources &) = delete;

    // The decoded resource id of an "att://" link, cut before an "@@" that follows its first
    // character; none for an empty link or another form.
    static std::optional<QString> extractResourceIdFromUrl(const QString &link);

    // Stores picture bytes as a resource of the note and answers its id; none for empty bytes
    // and bytes that are no picture (logged). Raises why the store refused them.
    QCoro::Task<std::optional<QString>> importBytesAsResource(QByteArray bytes);
    // The same for a local image file: only a regular file within the cap is read (a refusal
    // is logged and answers none).
    QCoro::Task<std::optional<QString>> importFileAsResource(QString path);
    // Downloads an http(s) image (redirects stay on http(s)) within the limits and stores it;
    // none on any failure, each logged. Never raises.
    QCoro::Task<std::optional<QString>> downloadAndImportUrl(QString url);

    ImageDownloadLimits limits = defaultLimits();
    static ImageDownloadLimits defaultLimits();

private:
    PaneAttachmentAccess access() const;
    Host m_host;
    // Cleared when the pane's resources go: a download still running then stores nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
