#pragma once
// The view state and actions of a separate embedding provider: its choice, connection test
// and model list. The key stays stored when another provider is chosen: only a new key or
// the clear button replaces it, so a slip on the list loses nothing.
#include "core/ai/ai_types.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace zd {

class AiSettingsState;

class AiEmbeddingProviderState {
public:
    explicit AiEmbeddingProviderState(AiSettingsState &state) : m_state(state) {}

    // The choices of the list in their order; "same" stands for the chat provider.
    static const QStringList &choices();
    // The choice shown for a stored provider id ("same" for the empty one).
    static QString shownChoice(const QString &storedId);
    QString label(const QString &choice) const;

    QList<AiModelInfo> models;
    bool loadingModels = false;
    bool testing = false;
    std::optional<QString> testResult;

    // Whether a provider of its own embeds (not the chat provider).
    bool independent() const;
    // The model list of the current source and whether it is loading.
    const QList<AiModelInfo> &pickerModels() const;
    bool pickerLoading() const;

    void choose(const QString &choice);
    void setBaseUrl(const QString &url);
    void setApiKey(const QString &key);
    void clearApiKey();
    QCoro::Task<void> testConnection();
    QCoro::Task<void> loadModels();
    // The list of the current source: the separate provider's, else the chat provider's.
    QCoro::Task<void> loadModelsForPicker();

private:
    AiSettingsState &m_state;
};

} // namespace zd
