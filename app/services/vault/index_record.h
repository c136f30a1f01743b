#pragma once
// The records of the vault's note index and the sealed keys they carry.
#include "utils/json_util.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace zd {

// A key sealed under another key with AES-256-GCM; standard base64 texts.
struct Wrapped {
    QString ct;
    QString nonce;
    QString mac;

    // The optional fields (times and texts) are written only when present; an empty text
    // counts as absent, so a record read with null or "" there is written back without them.
    Json toJson() const;
    // Raises FormatError when one of the three is missing or not a text.
    static Wrapped fromJson(const Json &j);
    bool operator==(const Wrapped &) const = default;
};

// The note key sealed under a key derived from the note's own password.
struct NotePasswordWrap {
    Wrapped wrap;
    std::optional<QString> salt; // base64
    std::optional<qint64> iter;
    bool operator==(const NotePasswordWrap &) const = default;
};

// One note's entry in the note index.
struct IndexRecord {
    QString id;
    QString kind = QStringLiteral("note");
    QString title;
    QStringList aliases;
    QStringList tags;
    bool pinned = false;
    bool hidden = false;
    bool hasNp = false;
    QString npHint;
    qint64 created = 0;
    qint64 updated = 0;
    bool trashed = false;
    std::optional<qint64> dueDate;
    std::optional<qint64> reminderMinutes;
    std::optional<qint64> remindAt;
    std::optional<qint64> remindFiredMs; // when the reminder fired, on any device
    QString recurringPattern;
    std::optional<qint64> recurringEnd;
    QString recurringDays;
    QString taskStatus;
    QString taskPriority;
    std::optional<qint64> titleUpdated;
    bool isDeck = false;
    QString origin;
    QString importKey;
    std::optional<Wrapped> mkWrap;      // "wraps" → "mk"
    std::optional<NotePasswordWrap> np; // "wraps" → "np"
    // Keys this version does not know, kept as compact JSON text of an object so that a
    // save never drops what a newer version wrote.
    QByteArray extraJson;

    // A new record: every field not given at its empty default.
    static IndexRecord make(const QString &id, const QString &kind, const QString &title, const QStringList &tags,
                            bool pinned, bool hidden, bool hasNp, qint64 created, qint64 updated,
                            std::optional<Wrapped> mkWrap);

    // The optional fields (times and texts) are written only when present; an empty text
    // counts as absent, so a record read with null or "" there is written back without them.
    Json toJson() const;
    // Raises FormatError on a missing "id" or "title" text or non-numeric times.
    static IndexRecord fromJson(const Json &j);
    bool operator==(const IndexRecord &) const = default;
};

} // namespace zd
