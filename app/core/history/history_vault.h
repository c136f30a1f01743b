#pragma once
// What note history needs of the open vault's store: the vault folder, the note key to
// seal and open history files with, and whether a note still exists. The services layer
// gives the store's own; tests give one of their own making.
#include <QCoro/QCoroTask>
#include <QString>

namespace zd {

class HistoryVault {
public:
    virtual ~HistoryVault() = default;
    // The vault folder this history belongs to.
    virtual QString rootPath() const = 0;
    // Seals the UTF-8 text in a cipher box under the note's data key (needs the vault
    // unlocked, never the note's own password) and writes the box to `path` crash-safely:
    // a temporary sibling ending in ".tmp", then renamed over it. A long text is sealed as
    // it is written, never copied whole. Raises the store's errors.
    virtual QCoro::Task<void> writeSealedForNote(QString noteId, QString path, QByteArray utf8) = 0;
    // The text of a cipher box under the note's data key, with the note password cached for
    // the note if any. Raises the store's errors ("Note password required", a wrong key).
    virtual QCoro::Task<QString> decryptForNote(QString noteId, QString box) = 0;
    // Whether the vault still has the note: an index record (active or trashed) or a note
    // file in the notes or trash folder.
    virtual QCoro::Task<bool> noteExists(QString noteId) = 0;
};

} // namespace zd
