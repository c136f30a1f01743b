#pragma once
// The Markdown source handed back to the rich document after a typing pause: what the last
// hand-off read (the text, its nodes and the lines where the reader's run may be cut), so
// that the next one reads again only the lines around the change.
#include "core/editor/task_registries.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace folivane {
class DocumentNode;
}

namespace zd::md {

// Whether the reader, coming to `line` after `previous` with nothing open (no fence, math
// block or details, no blank line pending), reads the lines from `line` on as it would read
// them alone: `line` starts content of its own (it is not blank, joins no quote or table,
// opens no details or centred image) and `previous` peeks no further (it is no image that
// may take a caption).
bool startsIndependentRun(QStringView previous, QStringView line);

} // namespace zd::md

namespace zd {

struct CachedBlock;

struct SourceRuns {
    struct Cut {
        int line = 0;
        int nodes = 0;
        qsizetype offset = 0; // where the line starts in `markdown`
    };
    QString markdown;
    int lineCount = 1;
    // In line order; cut k: the first `nodes` entries of `nodes` are read from the lines
    // before `line`.
    std::vector<Cut> cuts;
    // The nodes read, as the document holds them (right after the virtual header).
    std::vector<std::shared_ptr<const folivane::DocumentNode>> nodes;
    // The reminders read with the tasks among them. The registry is shared by every editor and
    // cleared by any full read; a kept task gets its reminder back from here.
    QHash<QString, TaskReminderData> reminders;
    // Beside `nodes`: the block each was last written as (null: to be looked up). A node kept by
    // a hand-off reads the same from outside as before (its reminder is put back, nothing else
    // it reads changes), except the first after the lines read again, whose neighbour changed.
    std::vector<std::shared_ptr<const CachedBlock>> blocks;
    // The blocks the last hand-off gave the document as a whole, as an assembly of its draft
    // writes them (trailing caret paragraphs trimmed, no Markdown block), and the edit count
    // then: while the document stays as that hand-off left it, its undo snapshot is joined from
    // them instead of walking every node again.
    std::vector<std::shared_ptr<const CachedBlock>> handed;
    qint64 handedAtEdit = -1;
    void noteReminders(const std::vector<std::shared_ptr<const folivane::DocumentNode>> &read);
};

} // namespace zd
