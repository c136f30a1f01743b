#pragma once
// Per-vault presentation data of the library: the style hints (a paper colour remembered per
// note, in the plain file "style_hints.json" of the vault folder) and the list of all tags
// with how often each is used, as the tag tree, filters and pickers show them.
#include "core/tags/tag_save_failure.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zd {

// The tags of one library entry, as its flat list.
struct NoteTagsInput {
    QString noteId;
    QStringList tags;
};

struct TagFrequencies {
    QStringList allTags; // sorted case-insensitively
    QHash<QString, int> frequencies;
    QHash<QString, QSet<QString>> tagsByNote; // for the tag hierarchy inference
};

class LibraryTags {
public:
    static QString styleHintsPath(const QString &vaultFolder);
    // The style hints of the vault: none when the file does not exist (the caller keeps what
    // it has); an empty map when it cannot be read or holds anything but texts.
    static std::optional<QHash<QString, QString>> loadStyleHints(const QString &vaultFolder);
    // Writes the whole map atomically, plain JSON; raises IoError.
    static void saveStyleHints(const QString &vaultFolder, const QHash<QString, QString> &hints);

    // Every tag of the notes (not purged) and every styled tag, with the number of
    // occurrences over the notes (a note listing a tag twice counts twice).
    static TagFrequencies rebuild(const QList<NoteTagsInput> &notes, const std::function<bool(QString)> &isPurged,
                                  const QStringList &styledTags);

    // The toast of a refused or failed save of the tag files.
    static QString saveFailureText(TagSaveFailureKind kind);
};

} // namespace zd
