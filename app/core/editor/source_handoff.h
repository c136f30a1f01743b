#pragma once
// The Markdown source handed back to the rich document after a typing pause: what the last
// hand-off read (the text, its nodes and the lines where the reader's run may be cut), so
// that the next one reads again only the lines around the change.
#include "core/editor/task_registries.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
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
struct DraftPayload;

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
    void noteReminders(const ListTaskRegistry &registry, const std::vector<std::shared_ptr<const folivane::DocumentNode>> &read);
};

class RichDocEditorState;

// The hand-off of the source editor's text to a rich editor, with what the last one read. The
// state owns it and lends it the document and editor.
class SourceHandoff {
public:
    explicit SourceHandoff(RichDocEditorState &state) : m_state(state) {}
    SourceHandoff(const SourceHandoff &) = delete;
    SourceHandoff &operator=(const SourceHandoff &) = delete;

    // The source editor's text handed back after a typing pause: the document becomes what a
    // read of the whole text gives. Unchanged blocks keep their nodes (and ids): only the
    // lines around the change are read again, unless the change reaches into what cannot be
    // bounded (an opened fence, say), when the whole text is read.
    void replaceMarkdownFromSource(const QString &markdown);
    // Whether the last source hand-off kept the unchanged blocks, and how many lines it read.
    bool lastSourceHandoffInPlace() const { return m_lastSourceHandoffInPlace; }
    int lastSourceHandoffLinesRead() const { return m_lastSourceHandoffLinesRead; }
    // The undo snapshot text of the document while it is as the last source hand-off left it;
    // none otherwise.
    std::optional<QString> handedSourceSnapshotText() const;

private:
    friend class RichDocEditorState;

    void rebuildFromSource(const QString &markdown);
    bool handOffSourceInPlace(const QString &markdown);
    bool sourceRunsMatchDocument(int bodyStart) const;
    // The state's blocks-v1 draft payload made from the block cache: only blocks not written
    // from their node as it is now are serialised.
    DraftPayload sourceDraftPayload(const QString &markdown);

    RichDocEditorState &m_state;
    // What the last source hand-off read; none once the document may differ from it.
    std::shared_ptr<SourceRuns> m_sourceRuns;
    bool m_lastSourceHandoffInPlace = false;
    int m_lastSourceHandoffLinesRead = 0;
};

} // namespace zd
