#pragma once
// The editor pane's hold on the note's drafts and Markdown: flushing the draft now (when the
// document changed, or always), the draft being written, the Markdown export and marking the
// note's meta changed. While a large note loads, drafts wait and the Markdown is the one being
// loaded. The controller owns it.
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace zd {

using Json = nlohmann::ordered_json;
class WysController;

// Whether a draft flush for this reason must not wait.
bool isFlushDraftReasonUrgent(const QString &reason);

class WysDrafts {
public:
    explicit WysDrafts(WysController &controller) : m_controller(controller) {}
    WysDrafts(const WysDrafts &) = delete;
    WysDrafts &operator=(const WysDrafts &) = delete;

    bool flushDraftNow(const QString &reason = QStringLiteral("manual_flush"));
    bool forceEmitDraft();
    std::optional<Json> getCurrentDraftJson() const;
    QString exportMarkdownNow(bool preferCached = false);
    void markMetaDirty();

private:
    WysController &m_controller;
};

} // namespace zd
