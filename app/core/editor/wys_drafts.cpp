/*
 * Decides when drafts and Markdown may be taken from the document, by the loading phase and the
 * dirty flag. Flushing emits only when the flag is set, while forcing skips that test. The export
 * reuses the last text only when asked to and nothing has changed; otherwise it writes a new one
 * and stores it for the next call.
 */
#include "core/editor/wys_drafts.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// A long note's block map has one key per block: parsed in one pass, not key by key.
std::optional<Json> decodeObject(const QString &text) {
    std::optional<Json> decoded = parseJson(text);
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    return decoded;
}

} // namespace

bool isFlushDraftReasonUrgent(const QString &reason) { return DraftEmitter::isFlushDraftReasonUrgent(reason); }

bool WysDrafts::flushDraftNow(const QString &reason) {
    if (!m_controller.loaded() || !m_controller.state()->drafts().mdDirty())
        return false;
    m_controller.state()->drafts().emitDraftNowFromDoc(reason);
    return true;
}

bool WysDrafts::forceEmitDraft() {
    if (!m_controller.loaded())
        return false;
    m_controller.state()->drafts().emitDraftNowFromDoc(QStringLiteral("force_cache_refresh"));
    return true;
}

std::optional<Json> WysDrafts::getCurrentDraftJson() const {
    if (!m_controller.loaded())
        return std::nullopt;
    // An existing draft text is used as it stands. If it does not parse to an object the result is
    // empty; there is no fallback to assembling one.
    if (!m_controller.state()->drafts().lastDraftText().isEmpty())
        return decodeObject(m_controller.state()->drafts().lastDraftText());
    const auto draft = m_controller.state()->drafts().assembleIncrementalDraftJson(true);
    if (!draft)
        return std::nullopt;
    return decodeObject(draft->text);
}

QString WysDrafts::exportMarkdownNow(bool preferCached) {
    if (!m_controller.mounted())
        return {};
    RichDocEditorState &s = *m_controller.state();
    // Returns before the cache is touched, so an export made during loading neither becomes the
    // last exported text nor clears the stale flag.
    if (s.open().isOpening())
        return s.markdownWriter().exportMarkdown();
    if (preferCached && !s.drafts().mdDirty() && !s.markdownWriter().markdownExportStale()) {
        // Must run before lastExported is read; if that is still empty, the full export below
        // takes over.
        s.open().ensureMarkdownBaseline();
        if (!s.markdownWriter().lastExported().isEmpty()) {
            s.outside().markPendingExternalMdEcho(s.markdownWriter().lastExported());
            return s.markdownWriter().lastExported();
        }
    }
    if (auto *job = s.open().warmupJob())
        job->skipMarkdown();
    const QString markdown = s.markdownWriter().exportMarkdown();
    s.markdownWriter().setLastExported(markdown);
    s.markdownWriter().setMarkdownExportStale(false);
    s.outside().markPendingExternalMdEcho(markdown);
    return markdown;
}

void WysDrafts::markMetaDirty() {
    // Sets the flag that flushDraftNow tests, so a meta change alone is enough for the next flush
    // to emit.
    if (m_controller.mounted())
        m_controller.state()->drafts().setMdDirty(true);
}

} // namespace zd
