#pragma once
// Opening a rich editor's document: the choice between the stored payload and the Markdown,
// the immediate open or the one behind a loading paragraph, the initial draft, and the warm-up
// that fills the block cache and the Markdown baseline in slices; the teardown before the next
// open and the generation that outside rebuilds bump to drop an overtaken one. The state owns
// it and lends it the document, the composer and the editor it installs.
#include "core/editor/metadata_json.h"
#include "utils/clock.h"

#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace zd {

using folivane::DocumentNode;
using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

class RichDocEditorState;
class OpenWarmupJob;

// The text is a block draft payload.
bool isBlocksV1SubDraft(const std::optional<QString> &text);

class DocumentOpen {
public:
    explicit DocumentOpen(RichDocEditorState &state) : m_state(state) {}
    ~DocumentOpen();
    DocumentOpen(const DocumentOpen &) = delete;
    DocumentOpen &operator=(const DocumentOpen &) = delete;

    // Whether an open is under way (its document is still being built or written out).
    bool isOpening() const;
    // The Markdown text an asynchronous open is loading; empty otherwise.
    const QString &loadingMarkdown() const;

    struct OpenOptions {
        bool lazyOpenBaseline = false;
        bool skipEpochBump = false;
        bool skipInitSnapshot = false;
        bool skipMathNormalize = false;
    };
    struct OpenInput {
        QString markdown;
        std::shared_ptr<const Json> draftMap;
        std::optional<QString> draftText;
        DocumentNodePtr header;
        DocumentNodePtr footer;
        bool forceInitialDraftEmit = false;
    };
    // Chooses between the payload and the Markdown and opens the document.
    void startUp(const OpenInput &input);
    // Opens the Markdown: read at once when short or `isSync`, else behind a loading paragraph.
    void buildFromMarkdown(const QString &markdown, bool isSync = false);
    // Drops the caches and the undo of the open document; the old document and composer are
    // disposed after the next frame, when the view has let go of them.
    void teardownDoc();
    // Writes the rest of the warm-up's Markdown baseline now.
    void ensureMarkdownBaseline();
    // A rebuild from outside starts (a new generation: pending opens are dropped) or ends.
    void setOutsideRebuild(bool active);
    void initEditorWithNodes(const NodeList &nodes) { initEditorWithNodes(nodes, OpenOptions()); }
    void initEditorWithNodes(const NodeList &nodes, const OpenOptions &options);
    void initEditorWithBlocksNodesAsync(const NodeList &nodes, const QString &markdown);
    void startOpenWarmup();
    void cancelOpenWarmup();
    bool documentIdsMatchDraftRoot(const Json &payload) const;
    OpenWarmupJob *warmupJob() const;
    static std::optional<QString> extractMarkdownFromDraftMap(const Json &payload);
    static std::optional<QString> extractMarkdownFromDraftJson(const QString &text);
    static bool hasStructuredBlocksInDraft(const std::optional<QString> &text);
    static QString loadingMessage(int nodeCount);

private:
    friend class RichDocEditorState;

    // Hands the editor a new open replaces to the state's taker, else destroys it.
    void retireEditor();
    void postLoad(folivane::MutableDocument *doc, qint64 editCounter, qint64 userInputsAtOpen, bool lazyOpenBaseline,
                  bool skipInitSnapshot);
    void cacheNodeRecord(const DocumentNodePtr &node);
    void runWarmupSlice(OpenWarmupJob *job);
    bool warmupStep(OpenWarmupJob *job);
    bool warmupValid(const OpenWarmupJob *job) const;
    bool warmupMarkdownValid(const OpenWarmupJob *job) const;

    RichDocEditorState &m_state;
    OpenInput m_input;
    bool m_initialDraftEmitted = false;
    std::optional<Clock::TimerId> m_frameTimer;
};

// Fills the block cache and writes the Markdown baseline of a fresh document in slices.
class OpenWarmupJob {
public:
    OpenWarmupJob(RichDocEditorState &state, folivane::MutableDocument *document, qint64 editCounter, int nodeCount)
        : m_state(state), document(document), editCounterAtStart(editCounter), nodeCountAtStart(nodeCount) {}
    ~OpenWarmupJob() { cancel(); }
    void skipMarkdown();
    void cancel();
    bool markdownDone() const { return m_markdownDone; }
    bool blocksDone() const { return m_blocksDone; }
    bool cancelled() const { return m_cancelled; }

private:
    friend class RichDocEditorState;
    friend class DocumentOpen;
    RichDocEditorState &m_state;
    folivane::MutableDocument *document;
    qint64 editCounterAtStart;
    int nodeCountAtStart;
    int markdownCursor = 0;
    QString markdownBuffer;
    bool m_markdownDone = false;
    int blockCursor = 0;
    bool m_blocksDone = false;
    bool m_cancelled = false;
    std::optional<Clock::TimerId> timer;
};

} // namespace zd
