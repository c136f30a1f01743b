#pragma once
// The metadata of one note, shared by reference between the entry, the editor pane and
// the save pipeline; every field is public and written directly.
#include "models/note/boxed_optional.h"
#include "models/note/stored_decoration.h"
#include "models/note/shared_json.h"
#include "models/note/note_style_override.h"
#include "models/note/note_tag_resolver.h"
#include "models/note/note_tags.h"
#include "models/note/page_ink_anchor.h"
#include "utils/json_util.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zd {

enum class NoteKind { Note, Task, Project, Meeting, Reference, Journal };

QString noteKindName(NoteKind kind);
// Maps a stored kind name onto a kind; exact and case-sensitive, unknown names give note.
NoteKind migrateKind(const QString &name);

// Fields that are large or rarely set are boxed: an empty one costs a pointer and no
// allocation, so the library's record per note stays small. What the library's passes over
// every note read (the flags, the times, the title) comes first, in the record's first 64
// bytes, so that a pass reads as little of each record as it can.
struct NoteMeta {
    bool pinned = false;
    bool hidden = false;
    bool enc = false;
    bool hasNp = false;
    NoteKind kind = NoteKind::Note;
    std::optional<qint64> createdMs;
    std::optional<qint64> updatedMs;
    QString title;
    QStringList aliases;
    QString alg;
    QString salt;
    QString nonce;
    QString mac;
    BoxedOptional<QString> headerPresetId;
    BoxedOptional<QString> subtitle;
    BoxedOptional<QString> authorLine;
    BoxedOptional<QString> abstractText;
    BoxedOptional<QString> coverImageId;
    BoxedOptional<QString> customPresetId;
    bool dropCapEnabled = false;
    BoxedOptional<QString> titleAlign;
    double pageZoom = 1.0;
    std::optional<qint64> dueDateMs;
    std::optional<int> reminderMinutesBefore;
    std::optional<qint64> remindAtMs;
    std::optional<qint64> remindFiredMs;
    BoxedOptional<QString> recurringPattern;
    std::optional<qint64> recurringEndMs;
    BoxedOptional<QString> recurringDays;
    BoxedOptional<QString> taskStatus;
    BoxedOptional<QString> taskPriority;
    BoxedOptional<SharedJson> aiTopic;
    bool isDeck = false;
    BoxedOptional<QString> origin;
    BoxedOptional<QString> importKey;
    BoxedOptional<NoteStyleOverride> styleOverride;
    bool styleOverrideLoaded = false;
    BoxedOptional<QList<StoredDecoration>> decorations;
    BoxedOptional<QString> pageInkBlobId;
    BoxedOptional<PageInkAnchors> pageInkAnchors;
    std::optional<double> pageInkLayoutWidth;
    BoxedOptional<NoteStyleOverride> pageLayoutTypeset;
    bool pageLayoutLockPending = false;
    BoxedOptional<NoteTags> tagsV2;
    // The flat tag list: tag ids of the vault's tag graph.
    QStringList tags;
    BoxedOptional<SharedJson> metaExtras;
    BoxedOptional<SharedJson> topLevelExtras;

    explicit NoteMeta(QString title = {});

    // The tags the note shows: the flat list itself without v2 tags, else the display
    // names of the public static assignments.
    QStringList displayTags(const NoteTagResolver &tags) const;
    static QString resolveDisplayName(const QString &tagId, const NoteTagResolver &tags);
    // Replaces the flat list and brings v2 assignments in step when the note has them.
    void setTags(const QStringList &list, NoteTagResolver &tags);
    static bool listEquals(const QStringList &a, const QStringList &b);
    void syncV2FromLegacy(const QStringList &names, NoteTagResolver &tags);

    std::optional<QDateTime> created() const;
    void setCreated(const QDateTime &time);
    std::optional<QDateTime> dueDate() const;
    void setDueDate(const std::optional<QDateTime> &time);
    bool isDueSoon(qint64 nowMs = QDateTime::currentMSecsSinceEpoch()) const;
    bool isOverdue(qint64 nowMs = QDateTime::currentMSecsSinceEpoch()) const;
    void addAlias(const QString &text);
};

} // namespace zd
