#pragma once
// The AI text actions: summarise the open note, translate the selection in place, explain
// the selection, and list notes near the open one by their embeddings. Each sends at most
// one short, non-streaming request; only the translation changes anything (the editor's
// selection), so it alone asks first.
#include "core/actions/action_model.h"
#include "core/ai/ai_types.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace zd {

// Where the text actions send their requests: the AI service unless a caller gives another.
struct AiTextBackend {
    // Whether a primary provider exists.
    std::function<bool()> isConfigured;
    // Raises the provider's error (also when none is configured).
    std::function<QCoro::Task<AiResult>(AiRequest request)> complete;

    static AiTextBackend service();
};

// The languages translate_selection publishes, in order.
const QStringList &translateTargetLanguages();
// Twice the selection's length clamped into 256..4096.
int translateMaxTokens(qsizetype selectionLength);

// summarize_note, translate_selection, explain_selection, find_related_notes.
ActionList aiActions(AiTextBackend backend = AiTextBackend::service());

} // namespace zd
