/*
 * Lets the user choose where writing suggestions come from, and shows that choice only when the
 * device's capability makes it meaningful. A capability known beforehand is shown at once, and the
 * optional query replaces it when its answer arrives. A choice goes through the shared state's
 * apply step, and the state's changed signal leads back to refresh, which redraws everything from
 * the stored settings and the capability.
 */
#include "views/settings/ai_writing_source_chooser.h"

#include "l10n/app_localizations.h"
#include "views/settings/ai_settings_state.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace zd {

// An unknown capability counts as not offered, so the row stays hidden until an answer exists. A
// model that is switched off or not ready still counts, because the explanation then tells the
// user what is holding it up.
bool writingSourceOffered(const std::optional<OnDeviceAiCapability> &capability) {
    if (!capability)
        return false;
    switch (capability->reason) {
    case OnDeviceAiUnavailableReason::none:
    case OnDeviceAiUnavailableReason::notEnabled:
    case OnDeviceAiUnavailableReason::modelNotReady:
        return true;
    default:
        return false;
    }
}

// The source is checked first: with "service" chosen, the device's state does not matter, even if
// its model is not ready. The reasons handled here match those in writingSourceOffered; one added
// only there would show an empty explanation.
QString writingSourceExplanation(const QString &source, OnDeviceAiUnavailableReason reason, AiTextLang lang) {
    if (source == QLatin1String("service"))
        return aiSettingsTexts(lang).setdlg_ai_using_your_ai_service();
    switch (reason) {
    case OnDeviceAiUnavailableReason::none:
        return aiSettingsTexts(lang).setdlg_ai_using_apple_intelligence_on_this();
    case OnDeviceAiUnavailableReason::notEnabled:
        return aiSettingsTexts(lang).setdlg_ai_turn_on_apple_intelligence_in();
    case OnDeviceAiUnavailableReason::modelNotReady:
        return aiSettingsTexts(lang).setdlg_ai_the_apple_intelligence_model_is();
    default:
        return QString();
    }
}

AiWritingSourceChooser::AiWritingSourceChooser(AiSettingsState *state, std::optional<OnDeviceAiCapability> lastKnown,
                                               CapabilityQuery query, QWidget *parent)
    : QWidget(parent), m_state(state), m_capability(lastKnown) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(state->texts().setdlg_ai_generated_by(), this));
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("writingSuggestionSource"));
    // The item data, not the translated text, is what gets stored and what refresh looks up.
    m_combo->addItem(state->texts().setdlg_ai_automatic(), QStringLiteral("auto"));
    m_combo->addItem(state->texts().setdlg_ai_ai_service_only(), QStringLiteral("service"));
    row->addWidget(m_combo, 1);
    v->addLayout(row);
    m_explanation = new QLabel(this);
    m_explanation->setObjectName(QStringLiteral("writingSuggestionExplanation"));
    m_explanation->setWordWrap(true);
    v->addWidget(m_explanation);
    // The activated signal fires only for a user's choice, unlike currentIndexChanged, so
    // selecting a row in code stores nothing.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        AppSettingsPatch p;
        p.writingSuggestionSource = m_combo->itemData(index).toString();
        m_state->apply(m_state->s().copyWith(p));
    });
    connect(state, &AiSettingsState::changed, this, &AiWritingSourceChooser::refresh);
    refresh();
    if (query)
        askCapability(std::move(query));
}

QCoro::Task<void> AiWritingSourceChooser::askCapability(CapabilityQuery query) {
    QPointer<AiWritingSourceChooser> self(this);
    QCoro::Task<OnDeviceAiCapability> task = query();
    const OnDeviceAiCapability answer = co_await std::move(task);
    // The page may have been closed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    m_capability = answer;
    refresh();
}

void AiWritingSourceChooser::refresh() {
    const bool offered = writingSourceOffered(m_capability);
    setVisible(offered);
    // Past this return m_capability holds a value, which the dereference at the end relies on.
    if (!offered)
        return;
    const AppSettings &s = m_state->s();
    // Any stored value other than "service" shows as "auto", so findData always finds a row; the
    // setting itself is not rewritten.
    const QString source = s.writingSuggestionSource == QLatin1String("service") ? QStringLiteral("service")
                                                                                 : QStringLiteral("auto");
    {
        const QSignalBlocker block(m_combo);
        m_combo->setCurrentIndex(m_combo->findData(source));
    }
    m_combo->setEnabled(s.aiGhostTextEnabled);
    m_explanation->setText(writingSourceExplanation(source, m_capability->reason, m_state->lang()));
}

} // namespace zd
