#pragma once
// The built-in AI document templates (meeting notes, weekly report, study plan, bug report
// and so on) and the service that writes such a document from the user's short description
// as a streamed job of the AI job scheduler.
#include "core/ai/ai_broadcast_stream.h"

#include <QList>
#include <QString>

namespace zd {

class AiJobScheduler;
class AiService;

struct AiTemplate {
    // Unique, snake_case.
    QString id;
    QString name;
    QString nameZh;
    QString description;
    QString descriptionZh;
    // A Material Symbols (outlined) glyph, by code point.
    char32_t icon = 0;
    // The English system prompt: a Markdown skeleton of the document and its rules.
    QString systemPrompt;
    // The question shown as the hint of the description field.
    QString hint;
    QString hintZh;
    // "work", "study", "research", "management", "dev", "life" or "writing".
    QString category;
    QString emoji;

    // The filter label of a category ("all" for every template); an unknown category is its
    // own label.
    static QString categoryLabel(const QString &category, bool chinese);
};

using AiTemplateHandle = AiStreamedJobHandle;

class AiTemplateService {
public:
    static AiTemplateService &instance();
    // Null arguments take the process-wide instances.
    explicit AiTemplateService(AiService *service = nullptr, AiJobScheduler *scheduler = nullptr);

    // The built-in templates in the order every grid and list shows them.
    static const QList<AiTemplate> &templates();
    // Null for an unknown id.
    static const AiTemplate *getTemplate(const QString &id);
    // The template's prompt with the instruction of the language to write in.
    static QString systemPromptFor(const AiTemplate &aiTemplate, bool chinese);

    // Raises AiProviderException, before any job exists: "AI provider is not configured",
    // "Unknown template: <id>", "Description cannot be empty". Generations never replace
    // each other; a caller cancels one with the handle's job id through the scheduler.
    AiTemplateHandle generate(bool chinese, const QString &templateId, const QString &description);

private:
    AiService &service() const;
    AiJobScheduler &scheduler() const;

    AiService *m_service = nullptr;
    AiJobScheduler *m_scheduler = nullptr;
};

} // namespace zd
