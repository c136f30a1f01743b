#pragma once
// The records that cross from an import source to the import service: one imported note, its
// attachments, and the warning keys a source counts while it reads a note.
#include <QByteArray>
#include <QLatin1String>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace zd {

// How often each warning condition was met while one note was read, by warning key.
using ImportWarningCounts = QMap<QString, int>;

// Adds 1 (or `by`) to the count of `key`; a missing entry counts as 0.
void addImportWarning(ImportWarningCounts &warnings, QLatin1String key, int by = 1);
// Adds every count of `from` into `into`.
void mergeImportWarnings(ImportWarningCounts &into, const ImportWarningCounts &from);

// The warning keys sources and the service count per note.
struct ImportWarning {
    static constexpr QLatin1String unreadable{"unreadable"};
    static constexpr QLatin1String attachmentsMissing{"attachments_missing"};
    static constexpr QLatin1String attachmentsTooLarge{"attachments_too_large"};
    static constexpr QLatin1String encrypted{"encrypted"};
    static constexpr QLatin1String encryptedNotesSkipped{"encrypted_notes_skipped"};
    static constexpr QLatin1String trashedNotesSkipped{"trashed_notes_skipped"};
    static constexpr QLatin1String enexPlainTextFallback{"enex_plain_text_fallback"};
    static constexpr QLatin1String enexTaskDetailsDropped{"enex_task_details_dropped"};
    static constexpr QLatin1String fontsDropped{"fonts_dropped"};
    static constexpr QLatin1String imageSizesDropped{"image_sizes_dropped"};
    static constexpr QLatin1String linksUnresolved{"links_unresolved"};
    // Counted by the service only, while it writes.
    static constexpr QLatin1String attachmentsUnreadable{"attachments_unreadable"};
    static constexpr QLatin1String attachmentsMovedToEnd{"attachments_moved_to_end"};
    static constexpr QLatin1String truncated{"truncated"};
    static constexpr QLatin1String degraded{"degraded"};
};

// Produces an attachment's bytes; a failure is reported by throwing. The function is called
// on the caller's event loop and may be called more than once. Write it as a plain lambda
// that calls a coroutine function with its captures passed by value, so the coroutine frame
// never refers to the lambda object.
using ImportedBytesReader = std::function<QCoro::Task<QByteArray>()>;

// One attachment of an imported note.
struct ImportedAttachment {
    QString resourceId; // a fresh vault attachment resource id; the body links "att://" + it
    QString fileName;   // as it stood in the export, or a made-up "attachment.<ext>"
    ImportedBytesReader readBytes;

    // An attachment with a new resource id made from `fileName`.
    static ImportedAttachment make(const QString &fileName, ImportedBytesReader readBytes);
    // An attachment whose bytes are already in memory.
    static ImportedAttachment fromBytes(const QString &fileName, QByteArray bytes);
};

// The named fields of an imported note, each with its default.
struct ImportedNoteFields {
    QString plainText;
    QStringList folderPath;
    QStringList tags;
    std::optional<qint64> createdMs;
    std::optional<qint64> updatedMs;
    std::vector<ImportedAttachment> attachments;
    QMap<QString, int> imageWidths; // display width by resource id
    bool skip = false;
    ImportWarningCounts warnings;
};

// One note as a source delivers it: an immutable value.
class ImportedNote {
public:
    ImportedNote(QString importKey, QString markdown, QString title, ImportedNoteFields fields = {});

    // The record that stands for a note that could not be read: no body, tags, folders or
    // attachments, and the single warning "unreadable" counted once.
    static ImportedNote placeholder(QString importKey, QString title);

    const QString &importKey() const { return m_importKey; }
    const QString &markdown() const { return m_markdown; }
    const QString &title() const { return m_title; }
    const QString &plainText() const { return m_fields.plainText; }
    const QStringList &folderPath() const { return m_fields.folderPath; }
    const QStringList &tags() const { return m_fields.tags; }
    std::optional<qint64> createdMs() const { return m_fields.createdMs; }
    std::optional<qint64> updatedMs() const { return m_fields.updatedMs; }
    const std::vector<ImportedAttachment> &attachments() const { return m_fields.attachments; }
    const QMap<QString, int> &imageWidths() const { return m_fields.imageWidths; }
    bool skip() const { return m_fields.skip; }
    const ImportWarningCounts &warnings() const { return m_fields.warnings; }

    // True for a placeholder: the service reports it and never writes it.
    bool isUnreadable() const;
    // The attachment a body reference "att://" + id points to, or null.
    const ImportedAttachment *attachmentById(const QString &resourceId) const;

private:
    QString m_importKey;
    QString m_markdown;
    QString m_title;
    ImportedNoteFields m_fields;
};

} // namespace zd
