#pragma once
// Crash-safe file replacement: the new bytes go to a temporary sibling, are flushed to
// disk, and one rename puts them over the target. A reader sees the old or the new
// content, never a torn file; on any failure the old file stays as it was.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <functional>

namespace zd {

// Everything the application writes into a vault or into its own folders is its owner's
// alone: files are made 0600 and folders 0700 (the writes below do so themselves).
//
// Creates `folder` and each missing folder above it owner-only; folders that are there keep
// their mode. True when the folder exists afterwards.
bool makeOwnerOnlyPath(const QString &folder);
// Opens `file` with `mode` (one that writes): a file it creates is owner-only, and a file
// that was there already is made owner-only. False, with the file's error, when it cannot.
bool openOwnerOnly(QFile &file, QIODevice::OpenMode mode);

enum class AtomicWriteStep {
    TempOpened,  // the temporary sibling exists, still empty
    TempWritten, // all bytes written, not yet flushed
    TempSynced,  // flushed to disk, not yet closed
    BeforeRename, // closed; the next system call is the rename, the target still as it was
    Renamed,     // the new content is in place
};

// The temporary sibling used by this process for `target`: target + "." + token + ".tmp",
// the token being "<pid>-<random>" chosen once per process.
QString atomicTempSibling(const QString &target);
const QString &atomicWriteToken();

// Replaces `target` with `data`. Creates missing parent folders. Throws zd::IoError with
// a readable message when the write fails; the previous content is then untouched.
void writeFileAtomic(const QString &target, const QByteArray &data);
// The same with the content handed over in pieces: `produce` is called once and passes each
// piece, in order, to the sink it gets; with the patch it gets it may overwrite bytes it
// already handed over (`at` bytes from the start). Pieces are written as they come and the
// disk starts on them while later ones are made. An exception from `produce` fails the write.
using AtomicWriteSink = std::function<void(QByteArrayView piece)>;
using AtomicWritePatch = std::function<void(qsizetype at, QByteArrayView bytes)>;
void writeFileAtomicStreamed(const QString &target,
                             const std::function<void(const AtomicWriteSink &, const AtomicWritePatch &)> &produce);

// The same replacement without flushing anything to disk: a reader, and the file after the
// process is killed, see the old or the new content; after a power cut the file may be the
// old one, the new one or unreadable. For records that something durable written later
// carries too (the records of an import batch before the batch's index write).
void writeFileAtomicUnsynced(const QString &target, const QByteArray &data);

// The same replacement with the flush after the rename: the target holds the new content as
// soon as it is written, so a process killed while the disk is slow to flush finds it, and
// the call returns once it is on disk. After a power cut during the flush the file may be the
// old one, the new one or unreadable. For files whose content something durable carries
// soon after (a note's draft ahead of its stored document).
void writeFileAtomicFlushedAfter(const QString &target, const QByteArray &data);

// Folder syncs held for a batch of new files. While a hold on a folder tree is alive, a write
// that creates a new file below it flushes the file but leaves the folder's sync (and that of
// a folder it had to create, with its parent) to the next flushHeldFolderSyncs: a batch of
// new files pays one folder sync per folder instead of one per file. A new file that nothing
// names yet loses nothing when it is absent after a crash; whatever names it (an index) is
// written after flushHeldFolderSyncs. A write that replaces an existing file syncs its
// folder as always.
class FolderSyncHold {
public:
    explicit FolderSyncHold(const QString &root);
    // Syncs what is held (errors logged: a destructor cannot raise).
    ~FolderSyncHold();
    FolderSyncHold(const FolderSyncHold &) = delete;
    FolderSyncHold &operator=(const FolderSyncHold &) = delete;

private:
    QString m_root;
};
// Syncs every folder held so far; raises IoError when a folder cannot be synced (the folders
// not synced stay held).
void flushHeldFolderSyncs();
// The number of folders waiting for a sync (tests).
qsizetype heldFolderSyncCount();

// Tests stop a write between its steps: the hook is called after each step and a false
// answer makes the write fail right there, as a crash or a full disk would.
using AtomicWriteFaultHook = std::function<bool(AtomicWriteStep step, const QString &tempPath)>;
void setAtomicWriteFaultHookForTesting(AtomicWriteFaultHook hook);

} // namespace zd
