/*
 * Shows and edits the separate embedding provider, with its address, key and connection test. User
 * input goes straight to the embedding part of the shared state, and refresh() redraws from there
 * whenever the state reports a change. The address and key fields are refilled only when the
 * provider choice changes, which m_fieldsIdentity tracks, so a refresh in the middle of typing
 * leaves them alone. With "same" chosen the details are hidden and left as they are.
 */
#include "views/settings/ai_embedding_provider_block.h"

#include "l10n/app_localizations.h"
#include "services/ai_clients/ai_presets.h"
#include "utils/detached_task.h"
#include "views/settings/ai_embedding_provider_state.h"
#include "views/settings/ai_settings_state.h"
#include "views/settings/ai_settings_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

// Creates the widgets once and connects them. The closing refresh() sets the first values and must
// stay last, as it uses the widgets made above.
AiEmbeddingProviderBlock::AiEmbeddingProviderBlock(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent)
    : QWidget(parent), m_state(state) {
    const AppLocalizations &t = state->texts();
    AiEmbeddingProviderState &emb = state->embedding();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);

    auto *providerRow = new QHBoxLayout;
    providerRow->addWidget(new QLabel(t.setdlg_ai_embedding_provider(), this));
    m_provider = new QComboBox(this);
    m_provider->setObjectName(QStringLiteral("aiEmbeddingProvider"));
    m_provider->setAccessibleName(t.setdlg_ai_embedding_provider());
    // The id travels as item data, so the handlers and refresh() never depend on the translated
    // label or the position.
    for (const QString &id : AiEmbeddingProviderState::choices())
        m_provider->addItem(emb.label(id), id);
    providerRow->addWidget(m_provider, 1);
    v->addLayout(providerRow);

    m_details = new QWidget(this);
    auto *d = new QVBoxLayout(m_details);
    d->setContentsMargins(0, 0, 0, 0);
    // The address field is made by refresh(), anew for each choice.
    auto *urlRow = new QHBoxLayout;
    urlRow->addWidget(new QLabel(QStringLiteral("🔗"), m_details));
    m_baseUrl = AiUrlFieldSlot(urlRow, 1, m_details, QStringLiteral("aiEmbeddingBaseUrl"));
    d->addLayout(urlRow);

    m_keyRow = new QWidget(m_details);
    auto *keyRow = new QHBoxLayout(m_keyRow);
    keyRow->setContentsMargins(0, 0, 0, 0);
    keyRow->addWidget(new QLabel(QStringLiteral("🔑"), m_keyRow));
    keyRow->addWidget(new QLabel(t.setdlg_ai_api_key(), m_keyRow));
    m_apiKey = new QLineEdit(m_keyRow);
    m_apiKey->setObjectName(QStringLiteral("aiEmbeddingApiKey"));
    m_apiKey->setAccessibleName(t.setdlg_ai_api_key());
    m_apiKey->setEchoMode(QLineEdit::Password);
    keyRow->addWidget(m_apiKey, 1);
    m_clearKey = new QToolButton(m_keyRow);
    m_clearKey->setObjectName(QStringLiteral("aiEmbeddingClearKey"));
    m_clearKey->setText(QStringLiteral("✕"));
    m_clearKey->setToolTip(t.setdlg_ai_clear_embedding_key());
    keyRow->addWidget(m_clearKey);
    d->addWidget(m_keyRow);

    auto *testRow = new QHBoxLayout;
    m_detect = new QPushButton(t.setdlg_ai_detect_models(), m_details);
    m_detect->setObjectName(QStringLiteral("aiEmbeddingDetect"));
    testRow->addWidget(m_detect);
    m_detectRing = new AiBusyRing(m_details);
    testRow->addWidget(m_detectRing);
    m_testOk = new QLabel(QStringLiteral("✓"), m_details);
    m_testOk->setObjectName(QStringLiteral("aiEmbeddingTestOk"));
    QPalette okPal = m_testOk->palette();
    okPal.setColor(QPalette::WindowText, aiSuccessColor(scheme));
    m_testOk->setPalette(okPal);
    testRow->addWidget(m_testOk);
    m_testError = new QLabel(m_details);
    m_testError->setObjectName(QStringLiteral("aiEmbeddingTestError"));
    QPalette errPal = m_testError->palette();
    errPal.setColor(QPalette::WindowText, scheme.error);
    m_testError->setPalette(errPal);
    testRow->addWidget(m_testError, 1);
    testRow->addStretch(1);
    d->addLayout(testRow);
    v->addWidget(m_details);

    // activated reports only the user's own choice, so selecting an entry from refresh() does not
    // come back here as a new choice.
    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        const QString id = m_provider->itemData(index).toString();
        if (!id.isEmpty())
            m_state->embedding().choose(id);
    });
    connect(m_apiKey, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->embedding().setApiKey(text); });
    connect(m_clearKey, &QToolButton::clicked, this, [this] {
        // clear() emits no textEdited, so emptying the field alone would leave the stored key in
        // place. The state has to be told separately.
        m_apiKey->clear();
        m_state->embedding().clearApiKey();
    });
    connect(m_detect, &QPushButton::clicked, this, [this] {
        runDetachedTask(m_state->embedding().testConnection(), QStringLiteral("[SettingsDialog] embedding connection test"));
    });
    connect(state, &AiSettingsState::changed, this, &AiEmbeddingProviderBlock::refresh);
    refresh();
}

// Goes from the stored choice to the widgets: first the list, then the visibility of the details,
// then the fields if the choice is new, and last the key and test indicators.
void AiEmbeddingProviderBlock::refresh() {
    const AppSettings &s = m_state->s();
    const AiEmbeddingProviderState &emb = m_state->embedding();
    const QString choice = AiEmbeddingProviderState::shownChoice(s.aiEmbeddingProviderType);
    {
        // Keeps the combo box silent while entries and selection are set by code.
        const QSignalBlocker block(m_provider);
        int index = m_provider->findData(choice);
        if (index < 0) {
            // A stored id of no choice is shown as itself.
            m_provider->addItem(emb.label(choice), choice);
            // The entry just added is the last one. It stays in the list, so the next refresh
            // finds it and adds no second copy.
            index = m_provider->count() - 1;
        }
        m_provider->setCurrentIndex(index);
    }
    const bool separate = choice != QLatin1String("same");
    m_details->setVisible(separate);
    if (!separate) {
        // Remembering "same" makes a return to the earlier provider count as a change. Going from
        // "openai" to "same" and back to "openai" thus refills both fields from the settings.
        m_fieldsIdentity = choice;
        return;
    }
    // Both fields are built anew with their stored values when the choice changes.
    if (choice != m_fieldsIdentity) {
        m_fieldsIdentity = choice;
        // An empty stored address shows the choice's default, which counts as unchanged.
        auto shown = [this, choice] {
            // Read from the state at each call, not captured as a value, because the function is
            // also handed to the address field, which may ask after the stored address has
            // changed.
            const QString stored = m_state->s().aiEmbeddingBaseUrl;
            return stored.isEmpty() ? AiConfig::defaultUrlForPreset(choice) : stored;
        };
        m_baseUrl.rebuild({m_state->texts().setdlg_ai_base_url(), shown(), AiPresets::endpointHint(choice), shown,
                           [this](const QString &url) { m_state->embedding().setBaseUrl(url); }});
        // Filled here and not at each refresh because the stored key is trimmed: after typing "abc
        // " the settings hold "abc", and writing that back would swallow the space being typed.
        m_apiKey->setText(s.aiEmbeddingApiKey);
    }
    // Only the row is hidden for "ollama"; a stored key is not touched.
    m_keyRow->setVisible(choice != QLatin1String("ollama"));
    m_clearKey->setEnabled(!s.aiEmbeddingApiKey.isEmpty());
    // A running test blocks the button, so a second one can't be started from here.
    m_detect->setEnabled(!emb.testing);
    m_detectRing->setVisible(emb.testing);
    // The result has three states: none hides both labels, the text "ok" shows the tick, and any
    // other text is shown as the error message.
    const bool ok = emb.testResult && *emb.testResult == QLatin1String("ok");
    m_testOk->setVisible(ok);
    m_testError->setVisible(emb.testResult && !ok);
    if (emb.testResult && !ok)
        aiSetTwoLineText(m_testError, *emb.testResult);
}

} // namespace zd
