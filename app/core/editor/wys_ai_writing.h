#pragma once
// The editor pane's AI writing at the caret: the writing tools the pane hooks in (continue,
// rewrite, translate, extractions, templates), the result written back into the note, the
// ghost text's completion, the extraction input and the AI canvas data. Without a shown editor
// nothing happens and queries give their neutral values. The controller owns it.
#include "folivane/model/document_position.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

namespace zd {

using Json = nlohmann::ordered_json;
class WysController;

class WysAiWriting {
public:
    explicit WysAiWriting(WysController &controller) : m_controller(controller) {}
    WysAiWriting(const WysAiWriting &) = delete;
    WysAiWriting &operator=(const WysAiWriting &) = delete;

    // Where the AI writing tools live (the pane fills them); each is optional.
    struct Hooks {
        // continueWriting, rewrite, translate, summarize, explain or custom.
        std::function<void(const QString &action)> launchWriting;
        std::function<void()> customInstruction;
        std::function<void()> translate;
        // actionItems, keyPoints, outline or summaryCard.
        std::function<void(const QString &kind)> extraction;
        std::function<void(std::function<void(const QString &)> onNewNote)> templateDialog;
        // Whether AI writing is offered for this note now (a provider is set up and the note
        // has no password of its own); not offered without it.
        std::function<bool()> available;
    };
    Hooks hooks;
    void showCustomInstructionDialog();
    void showTranslateDialog();
    void launchExtraction(const QString &kind);
    void showTemplateDialog(std::function<void(const QString &)> onNewNote);
    void launchWriting(const QString &action);
    // See OutsideMarkdown::applyAiWriteback; false while detached.
    bool applyWriteback(const std::optional<folivane::DocumentSelection> &at, const QString &text);
    QStringList canvasLabels() const;
    bool addCanvasData(const QVariantMap &data);
    bool addCanvasData(const Json &data);
    // The ghost text's side (see RichDocEditorState): the completion's context at the caret,
    // whether the caret ends its line, and the accepted suggestion inserted as one undo step.
    QString ghostTextContext() const;
    bool caretAtLineOrParagraphEnd() const;
    bool acceptGhostText(const QString &text);
    // See GhostContext::aiExtractionInputText; empty while detached.
    QString extractionInputText() const;

private:
    WysController &m_controller;
};

} // namespace zd
