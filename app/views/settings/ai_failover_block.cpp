/*
 * Edits the backup AI provider: an on/off switch and, below it, the preset, address, key,
 * connection test and model. Each edit becomes a settings patch that goes through
 * applyAndReinit(), and the state's changed signal brings the result back through refresh(). Test
 * results, model lists and the key's visibility live in the shared state, not here. Two remembered
 * identities decide when text fields are refilled, so that an ordinary refresh doesn't disturb
 * typing.
 */
#include "views/settings/ai_failover_block.h"

#include "l10n/app_localizations.h"
#include "core/ai/ai_types.h"
#include "services/ai_clients/ai_presets.h"
#include "utils/detached_task.h"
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

// Builds everything once, connects it and ends with a first refresh(), which needs all widgets to
// exist.
AiFailoverBlock::AiFailoverBlock(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent)
    : QWidget(parent), m_state(state) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(aiGroupHeader(state->texts().setdlg_ai_backup_provider_failover(),
                               scheme, this));
    m_switch = new AiSwitchRow(QStringLiteral("aiFailoverEnabled"),
                               state->texts().setdlg_ai_enable_failover(),
                               state->texts().setdlg_ai_when_the_primary_provider_fails(),
                               this);
    // The switch sits outside m_body, so it stays reachable when refresh() hides the body.
    v->addWidget(m_switch);

    m_body = new QWidget(this);
    auto *b = new QVBoxLayout(m_body);
    b->setContentsMargins(0, 0, 0, 0);
    // Only reserves a place at the top of the body; nothing is put into it here.
    m_profileSlot = new QVBoxLayout;
    b->addLayout(m_profileSlot);
    auto *providerRow = new QHBoxLayout;
    providerRow->addWidget(new QLabel(state->texts().setdlg_ai_backup_provider(), m_body));
    m_provider = new QComboBox(m_body);
    m_provider->setObjectName(QStringLiteral("aiBackupProvider"));
    // The preset id is kept as item data, which is what the handler and refresh() look up; the
    // label depends on the language.
    for (const QString &id : AiPresets::ids())
        m_provider->addItem(AiPresets::label(id, state->lang()), id);
    providerRow->addWidget(m_provider, 1);
    b->addLayout(providerRow);

    // The address field is made by refresh(), anew for each preset.
    auto *urlRow = new QHBoxLayout;
    m_baseUrl = AiUrlFieldSlot(urlRow, 0, m_body, QStringLiteral("aiBackupBaseUrl"));
    b->addLayout(urlRow);

    m_keyRow = new QWidget(m_body);
    auto *keyRow = new QHBoxLayout(m_keyRow);
    keyRow->setContentsMargins(0, 0, 0, 0);
    keyRow->addWidget(new QLabel(state->texts().setdlg_ai_api_key(), m_keyRow));
    m_apiKey = new QLineEdit(m_keyRow);
    m_apiKey->setObjectName(QStringLiteral("aiBackupApiKey"));
    keyRow->addWidget(m_apiKey, 1);
    m_keyEye = new QToolButton(m_keyRow);
    m_keyEye->setObjectName(QStringLiteral("aiBackupApiKeyEye"));
    m_keyEye->setText(QStringLiteral("👁"));
    keyRow->addWidget(m_keyEye);
    b->addWidget(m_keyRow);

    auto *testRow = new QHBoxLayout;
    m_detect = new QPushButton(state->texts().setdlg_ai_detect_models(), m_body);
    m_detect->setObjectName(QStringLiteral("aiBackupDetectModels"));
    testRow->addWidget(m_detect);
    m_detectRing = new AiBusyRing(m_body);
    testRow->addWidget(m_detectRing);
    m_testOk = new QLabel(QStringLiteral("✓"), m_body);
    m_testOk->setObjectName(QStringLiteral("aiBackupTestOk"));
    QPalette okPal = m_testOk->palette();
    okPal.setColor(QPalette::WindowText, aiSuccessColor(scheme));
    m_testOk->setPalette(okPal);
    testRow->addWidget(m_testOk);
    m_testError = new QLabel(m_body);
    m_testError->setObjectName(QStringLiteral("aiBackupTestError"));
    QPalette errPal = m_testError->palette();
    errPal.setColor(QPalette::WindowText, scheme.error);
    m_testError->setPalette(errPal);
    testRow->addWidget(m_testError, 1);
    testRow->addStretch(1);
    b->addLayout(testRow);

    auto *modelRow = new QHBoxLayout;
    modelRow->addWidget(new QLabel(state->texts().setdlg_ai_model(), m_body));
    m_model = new QComboBox(m_body);
    m_model->setObjectName(QStringLiteral("aiBackupModel"));
    modelRow->addWidget(m_model, 1);
    m_manualModel = new QLineEdit(m_body);
    m_manualModel->setObjectName(QStringLiteral("aiBackupModelManual"));
    modelRow->addWidget(m_manualModel, 1);
    m_loadModels = new QToolButton(m_body);
    m_loadModels->setObjectName(QStringLiteral("aiBackupLoadModels"));
    m_loadModels->setText(QStringLiteral("⟳"));
    m_loadModels->setToolTip(state->texts().setdlg_ai_load_models());
    modelRow->addWidget(m_loadModels);
    m_loadRing = new AiBusyRing(m_body);
    modelRow->addWidget(m_loadRing);
    b->addLayout(modelRow);

    b->addWidget(aiMutedLabel(
        state->texts().setdlg_ai_pick_a_different_service_from(),
        scheme, m_body));
    v->addWidget(m_body);

    connect(m_switch->toggle(), &QCheckBox::toggled, this, [this](bool on) {
        AppSettingsPatch p;
        p.aiFailoverEnabled = on;
        applyAndReinit(p);
    });
    // Reacts to the user's choice only, since activated is not emitted when refresh() sets the
    // index.
    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        const QString id = m_provider->itemData(index).toString();
        if (id.isEmpty())
            return;
        AppSettingsPatch p;
        p.aiBackupProviderType = id;
        // Address and model belong to the old service, so the address becomes the new preset's
        // default and the model is emptied. The key is not part of the patch and stays stored.
        p.aiBackupBaseUrl = AiConfig::defaultUrlForPreset(id);
        p.aiBackupModel = QString();
        // Raised before the patch is applied, so the refresh that follows already sees a new
        // address identity. Picking the same preset again therefore also brings its default
        // address into the field.
        ++m_state->backupUrlFieldGeneration;
        applyAndReinit(p);
    });
    connect(m_apiKey, &QLineEdit::textEdited, this, [this](const QString &text) {
        AppSettingsPatch p;
        p.aiBackupApiKey = text.trimmed();
        applyAndReinit(p);
    });
    // Showing or hiding the key is a matter of view, so no setting is written and the service is
    // left alone; touch() is enough.
    connect(m_keyEye, &QToolButton::clicked, this, [this] {
        m_state->backupKeyObscured = !m_state->backupKeyObscured;
        m_state->touch();
    });
    connect(m_detect, &QPushButton::clicked, this, [this] {
        runDetachedTask(m_state->testBackupConnection(), QStringLiteral("[SettingsDialog] backup connection test"));
    });
    connect(m_loadModels, &QToolButton::clicked, this,
            [this] { runDetachedTask(m_state->loadBackupModels(), QStringLiteral("[SettingsDialog] backup model list")); });
    // Picking an entry stores its id, not the display name the list shows.
    connect(m_model, &QComboBox::activated, this, [this](int index) {
        const QString id = m_model->itemData(index).toString();
        if (id.isEmpty())
            return;
        AppSettingsPatch p;
        p.aiBackupModel = id;
        applyAndReinit(p);
    });
    // textEdited ignores setText(), so the refill in refresh() does not count as input. The name
    // is stored trimmed at each keystroke.
    connect(m_manualModel, &QLineEdit::textEdited, this, [this](const QString &text) {
        AppSettingsPatch p;
        p.aiBackupModel = text.trimmed();
        applyAndReinit(p);
    });
    connect(state, &AiSettingsState::changed, this, &AiFailoverBlock::refresh);
    refresh();
}

// The common path of the edits in this block. The settings are applied first, because the service
// is set up again from them.
void AiFailoverBlock::applyAndReinit(const AppSettingsPatch &patch) {
    m_state->apply(m_state->s().copyWith(patch));
    m_state->reinitAiService();
}

// Redraws the whole block from settings and state. It can run at any time, also during typing, so
// the text fields are written only when their identity has changed.
void AiFailoverBlock::refresh() {
    const AppSettings &s = m_state->s();
    m_switch->show(s.aiFailoverEnabled);
    m_body->setVisible(s.aiFailoverEnabled);
    const QString preset = AiPresets::shownId(s.aiBackupProviderType);
    {
        const QSignalBlocker block(m_provider);
        // An id not in the list gives -1, which leaves the combo box without a selection.
        m_provider->setCurrentIndex(m_provider->findData(preset));
    }
    // Joins preset and generation, for example "openai_3". Either part changing makes a new
    // identity, so a rebuild can be forced by raising the generation even when the preset stays
    // the same.
    const QString urlIdentity = QStringLiteral("%1_%2").arg(preset).arg(m_state->backupUrlFieldGeneration);
    if (urlIdentity != m_urlIdentity) {
        m_urlIdentity = urlIdentity;
        // The field gets the address to show now and a function that reads the stored one later,
        // because s.aiBackupBaseUrl as passed here is just the value at the time of the rebuild.
        m_baseUrl.rebuild({m_state->texts().setdlg_ai_base_url(), s.aiBackupBaseUrl, AiPresets::endpointHint(preset),
                           [this] { return m_state->s().aiBackupBaseUrl; },
                           [this](const QString &url) {
                               AppSettingsPatch p;
                               p.aiBackupBaseUrl = url;
                               applyAndReinit(p);
                           }});
        // Refilled together with the address, since a new choice of preset also resets the model.
        // At other refreshes the text stays as typed.
        m_manualModel->setText(s.aiBackupModel);
        m_manualModel->setPlaceholderText(AiPresets::modelHint(preset));
    }
    // The key depends on the preset alone. Choosing "openai" again changes the address identity
    // from "openai_3" to "openai_4" but not this one, so the key field keeps its text and cursor.
    if (preset != m_presetIdentity) {
        m_presetIdentity = preset;
        m_apiKey->setText(s.aiBackupApiKey);
        m_apiKey->setPlaceholderText(AiPresets::apiKeyHint(preset));
    }
    // Decided by the provider type behind the preset, not by the preset id itself.
    m_keyRow->setVisible(aiProviderTypeOf(preset) != AiProviderType::ollama);
    m_apiKey->setEchoMode(m_state->backupKeyObscured ? QLineEdit::Password : QLineEdit::Normal);
    m_keyEye->setToolTip(m_state->backupKeyObscured ? m_state->texts().setdlg_ai_show_password()
                                                    : m_state->texts().setdlg_ai_hide_password());
    m_detect->setEnabled(!m_state->testingBackup);
    m_detectRing->setVisible(m_state->testingBackup);
    // No result hides both labels, "ok" shows the tick, and any other text is the error to
    // display.
    const bool ok = m_state->backupTestResult && *m_state->backupTestResult == QLatin1String("ok");
    m_testOk->setVisible(ok);
    m_testError->setVisible(m_state->backupTestResult && !ok);
    if (m_state->backupTestResult && !ok)
        aiSetTwoLineText(m_testError, *m_state->backupTestResult);
    // Exactly one of the two model inputs is visible: the list once models are loaded, the manual
    // field while there are none.
    const bool listed = !m_state->backupModels.isEmpty();
    m_model->setVisible(listed);
    m_manualModel->setVisible(!listed);
    {
        // The list is emptied and refilled at each refresh, which moves its current index several
        // times. The blocker keeps those steps from being reported.
        const QSignalBlocker block(m_model);
        m_model->clear();
        for (const AiModelInfo &m : m_state->backupModels)
            m_model->addItem(m.displayName.isEmpty() ? m.id : m.displayName, m.id);
        // A stored model missing from the list gives -1, so nothing appears selected. The setting
        // itself keeps its value until the user picks an entry.
        m_model->setCurrentIndex(m_model->findData(s.aiBackupModel));
    }
    // While a load runs the button is off, so no second one can be started from here, and the ring
    // shows that it is still going.
    m_loadModels->setEnabled(!m_state->loadingBackupModels);
    m_loadRing->setVisible(m_state->loadingBackupModels);
}

} // namespace zd
