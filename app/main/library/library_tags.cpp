/*
 * Keeps a vault's style hints in one JSON file and turns the tag lists of its notes into counts
 * and a sorted list. The functions share no state: the caller holds the maps and passes them back
 * in. Load and save meet only in the file that styleHintsPath names, so a change of format has to
 * be made in both.
 */
#include "main/library/library_tags.h"

#include "utils/atomic_file.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <algorithm>

namespace zd {

QString LibraryTags::styleHintsPath(const QString &vaultFolder) {
    return QDir(vaultFolder).filePath(QStringLiteral("style_hints.json"));
}

std::optional<QHash<QString, QString>> LibraryTags::loadStyleHints(const QString &vaultFolder) {
    QFile f(styleHintsPath(vaultFolder));
    if (!f.exists())
        return std::nullopt;
    QHash<QString, QString> out;
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("[Main] style hints unreadable: ") + f.errorString();
        return out;
    }
    // With exceptions turned off, a syntax error or an empty file gives a discarded value instead
    // of a throw; the next test catches it.
    const nlohmann::json j = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        qWarning().noquote() << QStringLiteral("[Main] style hints are not a JSON object");
        return out;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!it.value().is_string()) {
            qWarning().noquote() << QStringLiteral("[Main] style hints hold a value that is not a text");
            // One wrong value also drops the entries already read, so the caller gets the whole
            // map or an empty one, not a part.
            return QHash<QString, QString>();
        }
        out.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    }
    return out;
}

void LibraryTags::saveStyleHints(const QString &vaultFolder, const QHash<QString, QString> &hints) {
    // nlohmann::json sorts object keys, so equal hints give equal bytes whatever order QHash
    // yields. An empty map is written as {} and loads as an empty map, not as none.
    nlohmann::json j = nlohmann::json::object();
    for (auto it = hints.cbegin(); it != hints.cend(); ++it)
        j[it.key().toStdString()] = it.value().toStdString();
    writeFileAtomic(styleHintsPath(vaultFolder), QByteArray::fromStdString(j.dump()));
}

TagFrequencies LibraryTags::rebuild(const QList<NoteTagsInput> &notes, const std::function<bool(QString)> &isPurged,
                                    const QStringList &styledTags) {
    // A note listing a, a, b adds 2 to a and 1 to b, while its set in tagsByNote holds a and b
    // once. A note left without tags gets no entry there.
    TagFrequencies out;
    QSet<QString> all;
    for (const NoteTagsInput &note : notes) {
        QSet<QString> kept;
        for (const QString &tag : note.tags) {
            if (isPurged && isPurged(tag))
                continue;
            kept.insert(tag);
            all.insert(tag);
            out.frequencies[tag] += 1;
        }
        if (!kept.isEmpty())
            out.tagsByNote.insert(note.noteId, kept);
    }
    // Styled tags are not put through isPurged and add no count, so a tag in allTags may have no
    // entry in frequencies.
    for (const QString &tag : styledTags)
        all.insert(tag);
    out.allTags = QStringList(all.cbegin(), all.cend());
    // Tags that differ only in case tie on the lowered text; the raw comparison then puts "Work"
    // before "work", so the result does not depend on the order of the set.
    std::sort(out.allTags.begin(), out.allTags.end(), [](const QString &a, const QString &b) {
        const QString la = a.toLower();
        const QString lb = b.toLower();
        return la != lb ? la < lb : a < b;
    });
    return out;
}

QString LibraryTags::saveFailureText(TagSaveFailureKind kind) {
    // The io text is the starting value, so a kind without a case of its own still gives a
    // message.
    const char *text = "Tags not saved: writing to disk failed";
    switch (kind) {
    case TagSaveFailureKind::locked:
        text = "Tags not saved: unlock the vault first";
        break;
    case TagSaveFailureKind::undecryptable:
        text = "Tags not saved: the tag data on disk cannot be read";
        break;
    case TagSaveFailureKind::io:
        break;
    }
    return QCoreApplication::translate("zd::LibraryTags", text);
}

} // namespace zd
