#pragma once
// Older notes name images by a path or "file://" URL on disk; on open each such file that is
// still there is imported into the note's attachments and its image node points at it. The
// state owns it and lends it the document and editor.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class RichDocEditorState;

class LegacyResources {
public:
    explicit LegacyResources(RichDocEditorState &state) : m_state(state) {}
    LegacyResources(const LegacyResources &) = delete;
    LegacyResources &operator=(const LegacyResources &) = delete;

    // The pane's import of a local file into the note's attachments: answers a text holding
    // the new reference, or none, or an error text.
    using ImportDone = std::function<void(std::optional<QString> answer, std::optional<QString> error)>;
    std::function<void(const QString &path, ImportDone done)> importLocalFile;
    // Diagnostic trace lines; nowhere by default.
    std::function<void(const QString &)> traceHook;
    void migrateLegacyResourcesOnOpen(std::function<void()> done = {});
    static std::optional<QString> tryLocalFilePathFromImageUrl(const QString &url);
    // The path that may be imported: an existing regular image file named by an absolute path.
    static std::optional<QString> importableLocalImagePath(const QString &path);
    static std::optional<QString> coerceToAttachmentUrl(const QString &answer);
    static QString resourceIdFromAttachmentUrl(const QString &url);

private:
    void migrateNext(std::shared_ptr<QStringList> ids, int index, int changed, std::function<void()> done);

    RichDocEditorState &m_state;
    bool m_migrationDone = false;
};

} // namespace zd
