#pragma once
// How the editor pane reaches its note's attachments. Left empty, the pane reads and stores
// them in the vault store of this process; a window without a vault of its own (an editor
// child window) sets both to ask the window that holds it.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace zd {

struct PaneAttachmentAccess {
    // The plain bytes of the note's attachment `resourceId`; raises why they could not be read.
    std::function<QCoro::Task<QByteArray>(QString noteId, QString resourceId)> read;
    // Stores `bytes` as an attachment of the note named after `fileName`'s extension (or finds
    // the note's attachment with the same content) and answers its "att://" reference; raises
    // why it could not be stored.
    std::function<QCoro::Task<QString>(QString noteId, QByteArray bytes, QString fileName)> import;
};

} // namespace zd
