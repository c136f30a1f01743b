/*
 * Lets the user choose the chat provider, its address, key and model, test the connection and tune
 * the creativity and token limit. Each edit is put into an AppSettingsPatch, merged with the
 * current settings and applied to the shared state; provider, address and model edits also
 * reinitialise the AI service. The state's changed signal runs refresh(), which writes back to the
 * widgets. Since typing itself changes the settings, the text fields are refilled only when an
 * identity string changes, for example after another preset is chosen.
 */
#include "views/settings/ai_chat_provider_block.h"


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
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>


namespace zd {

// Builds the rows from top to bottom, connects them and ends with refresh(), which fills in the
// address, key, model and temperature. Until then those widgets are empty or do not exist.
AiChatProviderBlock::AiChatProviderBlock(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent)
    : QWidget(parent), m_state(state), m_scheme(scheme) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(aiGroupHeader(state->texts().setdlg_ai_chat_ai_provider(), scheme, this));
    m_profileSlot = new QVBoxLayout;
    v->addLayout(m_profileSlot);

    auto *providerRow = new QHBoxLayout;
    providerRow->addWidget(new QLabel(state->texts().setdlg_ai_ai_provider(), this));
    m_provider = new QComboBox(this);
    m_provider->setObjectName(QStringLiteral("aiProvider"));
    // The visible text is a translated label, while the preset id travels as item data. Handlers
    // and refresh() work with the id, so the order and wording of the entries may change freely.
    for (const QString &id : AiPresets::ids())
        m_provider->addItem(AiPresets::label(id, state->lang()), id);
    providerRow->addWidget(m_provider, 1);
    v->addLayout(providerRow);

    // The address field is made by refresh(), anew for each preset and each reset.
    auto *urlRow = new QHBoxLayout;
    m_baseUrl = AiUrlFieldSlot(urlRow, 0, this, QStringLiteral("aiBaseUrl"));
    m_reset = new QToolButton(this);
    m_reset->setObjectName(QStringLiteral("aiBaseUrlReset"));
    m_reset->setText(QStringLiteral("↺"));
    m_reset->setToolTip(state->texts().setdlg_ai_reset_to_default());
    urlRow->addWidget(m_reset);
    v->addLayout(urlRow);

    m_keyRow = new QWidget(this);
    auto *keyRow = new QHBoxLayout(m_keyRow);
    keyRow->setContentsMargins(0, 0, 0, 0);
    keyRow->addWidget(new QLabel(state->texts().setdlg_ai_api_key(), m_keyRow));
    m_apiKey = new QLineEdit(m_keyRow);
    m_apiKey->setObjectName(QStringLiteral("aiApiKey"));
    keyRow->addWidget(m_apiKey, 1);
    m_keyEye = new QToolButton(m_keyRow);
    m_keyEye->setObjectName(QStringLiteral("aiApiKeyEye"));
    m_keyEye->setText(QStringLiteral("👁"));
    keyRow->addWidget(m_keyEye);
    v->addWidget(m_keyRow);

    auto *testRow = new QHBoxLayout;
    m_detect = new QPushButton(state->texts().setdlg_ai_detect_models(), this);
    m_detect->setObjectName(QStringLiteral("aiDetectModels"));
    testRow->addWidget(m_detect);
    m_detectRing = new AiBusyRing(this);
    testRow->addWidget(m_detectRing);
    m_testOk = new QLabel(QStringLiteral("✓"), this);
    m_testOk->setObjectName(QStringLiteral("aiTestOk"));
    QPalette okPal = m_testOk->palette();
    okPal.setColor(QPalette::WindowText, aiSuccessColor(scheme));
    m_testOk->setPalette(okPal);
    testRow->addWidget(m_testOk);
    m_testError = new QLabel(this);
    m_testError->setObjectName(QStringLiteral("aiTestError"));
    QPalette errPal = m_testError->palette();
    errPal.setColor(QPalette::WindowText, scheme.error);
    m_testError->setPalette(errPal);
    QFont ef = m_testError->font();
    ef.setPointSize(11);
    m_testError->setFont(ef);
    testRow->addWidget(m_testError, 1);
    testRow->addStretch(1);
    v->addLayout(testRow);

    auto *modelRow = new QHBoxLayout;
    modelRow->addWidget(new QLabel(state->texts().setdlg_ai_model(), this));
    m_model = new QComboBox(this);
    m_model->setObjectName(QStringLiteral("aiModel"));
    modelRow->addWidget(m_model, 1);
    m_loadModels = new QToolButton(this);
    m_loadModels->setObjectName(QStringLiteral("aiLoadModels"));
    m_loadModels->setText(QStringLiteral("⟳"));
    m_loadModels->setToolTip(state->texts().setdlg_ai_load_models());
    modelRow->addWidget(m_loadModels);
    m_loadRing = new AiBusyRing(this);
    modelRow->addWidget(m_loadRing);
    v->addLayout(modelRow);

    m_manualModel = new QLineEdit(this);
    m_manualModel->setObjectName(QStringLiteral("aiModelManual"));
    m_manualModel->setAccessibleName(state->texts().setdlg_ai_model_name_manual_input());
    v->addWidget(m_manualModel);

    m_advancedToggle = new QToolButton(this);
    m_advancedToggle->setObjectName(QStringLiteral("aiAdvancedOptions"));
    m_advancedToggle->setText(state->texts().setdlg_ai_advanced_options());
    m_advancedToggle->setCheckable(true);
    m_advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedToggle->setArrowType(Qt::RightArrow);
    v->addWidget(m_advancedToggle);
    m_advanced = new QWidget(this);
    auto *adv = new QVBoxLayout(m_advanced);
    adv->setContentsMargins(12, 0, 0, 0);
    m_creativityTitle = new QLabel(m_advanced);
    adv->addWidget(m_creativityTitle);
    auto *sliderRow = new QHBoxLayout;
    m_temperature = new QSlider(Qt::Horizontal, m_advanced);
    m_temperature->setObjectName(QStringLiteral("aiTemperature"));
    // The slider counts in tenths, because QSlider handles whole numbers only: 0 to 20 stands for
    // 0.0 to 2.0, and step 7 means 0.7.
    m_temperature->setRange(0, 20);
    // The default page step of 10 would jump by a full 1.0 on a click beside the handle; 1 moves
    // it by 0.1.
    m_temperature->setPageStep(1);
    sliderRow->addWidget(m_temperature, 1);
    m_temperatureValue = new QLabel(m_advanced);
    sliderRow->addWidget(m_temperatureValue);
    adv->addLayout(sliderRow);
    auto *tokensRow = new QHBoxLayout;
    tokensRow->addWidget(new QLabel(state->texts().setdlg_ai_max_tokens(), m_advanced));
    // Filled once here and not by refresh(), so an entry that is not yet valid stays as typed.
    m_maxTokens = new QLineEdit(QString::number(state->s().aiMaxTokens), m_advanced);
    m_maxTokens->setObjectName(QStringLiteral("aiMaxTokens"));
    m_maxTokens->setInputMethodHints(Qt::ImhDigitsOnly);
    tokensRow->addWidget(m_maxTokens, 1);
    adv->addLayout(tokensRow);
    m_advanced->setVisible(false);
    v->addWidget(m_advanced);

    // activated reports a choice made by the user, not setCurrentIndex(), so the selection made by
    // refresh() does not apply a preset again.
    connect(m_provider, &QComboBox::activated, this, &AiChatProviderBlock::onPresetChosen);
    connect(m_reset, &QToolButton::clicked, this, [this] {
        AppSettingsPatch p;
        p.aiBaseUrl = AiConfig::defaultUrlForPreset(AiPresets::shownId(m_state->s().aiProviderType));
        // The counter is raised before the settings are applied. A refresh() caused by that change
        // then already sees a new address identity and rebuilds the field with the default
        // address.
        ++m_state->aiUrlFieldGeneration;
        m_state->apply(m_state->s().copyWith(p));
        m_state->reinitAiService();
    });
    // The trimmed key goes to the settings on each keystroke, while the field keeps exactly what
    // was typed.
    connect(m_apiKey, &QLineEdit::textEdited, this, [this](const QString &text) {
        AppSettingsPatch p;
        p.aiApiKey = text.trimmed();
        m_state->apply(m_state->s().copyWith(p));
    });
    connect(m_keyEye, &QToolButton::clicked, this, [this] {
        m_state->apiKeyObscured = !m_state->apiKeyObscured;
        m_state->touch();
    });
    connect(m_detect, &QPushButton::clicked, this,
            [this] { runDetachedTask(m_state->testAiConnection(), QStringLiteral("[SettingsDialog] connection test")); });
    connect(m_loadModels, &QToolButton::clicked, this,
            [this] { runDetachedTask(m_state->loadAiModels(), QStringLiteral("[SettingsDialog] model list")); });
    connect(m_model, &QComboBox::activated, this, [this](int index) {
        const QString id = m_model->itemData(index).toString();
        // An entry without an id is ignored, so it cannot overwrite the stored model.
        if (id.isEmpty())
            return;
        AppSettingsPatch p;
        p.aiModel = id;
        m_state->apply(m_state->s().copyWith(p));
        m_state->reinitAiService();
    });
    // Typing a name by hand sets the same setting as picking from the list, and here too the
    // service is reinitialised at each keystroke.
    connect(m_manualModel, &QLineEdit::textEdited, this, [this](const QString &text) {
        AppSettingsPatch p;
        p.aiModel = text.trimmed();
        m_state->apply(m_state->s().copyWith(p));
        m_state->reinitAiService();
    });
    // Whether the advanced part is open is known only to these widgets; refresh() does not touch
    // it, so it stays open while settings change.
    connect(m_advancedToggle, &QToolButton::toggled, this, [this](bool open) {
        m_advanced->setVisible(open);
        m_advancedToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    // valueChanged also fires when code moves the slider, which is why refresh() blocks its
    // signals.
    connect(m_temperature, &QSlider::valueChanged, this, [this](int step) {
        AppSettingsPatch p;
        p.aiTemperature = step / 10.0;
        m_state->apply(m_state->s().copyWith(p));
    });
    connect(m_maxTokens, &QLineEdit::textEdited, this, [this](const QString &text) {
        bool ok = false;
        const int n = text.trimmed().toInt(&ok);
        // Only whole numbers above 0 are stored. "2048" is applied, while an empty field, "abc",
        // "0" or "-5" leaves the last valid limit in force and the text as it is.
        if (!ok || n <= 0)
            return;
        AppSettingsPatch p;
        p.aiMaxTokens = n;
        m_state->apply(m_state->s().copyWith(p));
    });
    connect(state, &AiSettingsState::changed, this, &AiChatProviderBlock::refresh);
    refresh();
}

// Switches to another preset. Provider, default address and a blank model go into one patch, so
// observers do not see the new provider paired with the old address. The API key is not part of
// the patch.
void AiChatProviderBlock::onPresetChosen(int index) {
    const QString id = m_provider->itemData(index).toString();
    if (id.isEmpty())
        return;
    AppSettingsPatch p;
    p.aiProviderType = id;
    p.aiBaseUrl = AiConfig::defaultUrlForPreset(id);
    p.aiModel = QString();
    // The model list and test result belong to the former provider. They are dropped before the
    // settings are applied, so a refresh() caused by that change does not show them under the new
    // one.
    m_state->aiModels.clear();
    m_state->aiTestResult.reset();
    m_state->apply(m_state->s().copyWith(p));
    m_state->reinitAiService();
}

// Copies the state into the widgets and may run at any time, even during typing. It must therefore
// not trigger the edit handlers again, nor refill a text field the user is working in.
void AiChatProviderBlock::refresh() {
    const AppSettings &s = m_state->s();
    const QString preset = AiPresets::shownId(s.aiProviderType);
    {
        const QSignalBlocker block(m_provider);
        // findData() returns -1 for an id that is not in the list, which leaves the box with
        // nothing selected.
        m_provider->setCurrentIndex(m_provider->findData(preset));
    }
    const QString defaultUrl = AiConfig::defaultUrlForPreset(preset);
    // The address field is remade when the preset or the reset counter changes. With the preset
    // "ollama" and counter 0 the identity is "ai_url_ollama_0"; a reset makes it
    // "ai_url_ollama_1". An address typed by the user changes neither, so the field is not
    // replaced under the cursor.
    const QString urlIdentity = QStringLiteral("ai_url_%1_%2").arg(preset).arg(m_state->aiUrlFieldGeneration);
    if (urlIdentity != m_urlIdentity) {
        m_urlIdentity = urlIdentity;
        // The second value is the address at the time of building, whereas the first function
        // reads the current one at each call. Both functions capture this, so the block must
        // outlive the field they are given to.
        m_baseUrl.rebuild({m_state->texts().setdlg_ai_base_url(), s.aiBaseUrl, AiPresets::endpointHint(preset),
                           [this] { return m_state->s().aiBaseUrl; },
                           [this](const QString &url) {
                               AppSettingsPatch p;
                               p.aiBaseUrl = url;
                               m_state->apply(m_state->s().copyWith(p));
                               m_state->reinitAiService();
                           }});
    }
    // Resetting is offered only where it would change something: the preset is not "custom", it
    // has a default address and the current address differs from it.
    m_reset->setVisible(preset != QLatin1String("custom") && !defaultUrl.isEmpty() && s.aiBaseUrl != defaultUrl);

    // Hiding the row does not clear the key, so it is still in the settings when another preset is
    // chosen.
    m_keyRow->setVisible(preset != QLatin1String("ollama"));
    // The key is put into the field only when the preset changes. Since the settings hold the
    // trimmed text, refilling on every change would remove a space the moment it was typed.
    if (preset != m_keyIdentity) {
        m_keyIdentity = preset;
        m_apiKey->setText(s.aiApiKey);
        m_apiKey->setPlaceholderText(AiPresets::apiKeyHint(preset));
    }
    // The echo mode affects the display alone; the field's text remains the real key.
    m_apiKey->setEchoMode(m_state->apiKeyObscured ? QLineEdit::Password : QLineEdit::Normal);
    m_keyEye->setToolTip(m_state->apiKeyObscured ? m_state->texts().setdlg_ai_show_password()
                                                 : m_state->texts().setdlg_ai_hide_password());

    m_detect->setEnabled(!m_state->testingAi);
    m_detectRing->setVisible(m_state->testingAi);
    // The result has three cases: unset shows neither label, "ok" shows the tick, and anything
    // else is itself the error text to show.
    const bool ok = m_state->aiTestResult && *m_state->aiTestResult == QLatin1String("ok");
    m_testOk->setVisible(ok);
    m_testError->setVisible(m_state->aiTestResult && !ok);
    if (m_state->aiTestResult && !ok)
        aiSetTwoLineText(m_testError, *m_state->aiTestResult);

    {
        // The list is rebuilt on every refresh, and clearing and refilling moves the current index
        // several times. The blocker keeps these steps from being reported to listeners.
        const QSignalBlocker block(m_model);
        m_model->clear();
        for (const AiModelInfo &m : m_state->aiModels)
            m_model->addItem(m.displayName.isEmpty() ? m.id : m.displayName, m.id);
        // A stored model that is missing from the list gives -1, so the box shows no choice while
        // the setting keeps its value.
        m_model->setCurrentIndex(m_model->findData(s.aiModel));
    }
    m_loadModels->setEnabled(!m_state->loadingAiModels);
    m_loadRing->setVisible(m_state->loadingAiModels);
    m_manualModel->setVisible(m_state->aiModels.isEmpty());
    // The name is refilled when the preset changes or the list turns from empty to filled or back,
    // as "ollama|manual" and "ollama" differ. Typing changes neither part, so a name with a blank
    // such as "my model" can be entered although the stored value is trimmed.
    const QString manualIdentity = preset + (m_state->aiModels.isEmpty() ? QStringLiteral("|manual") : QString());
    if (manualIdentity != m_manualIdentity) {
        m_manualIdentity = manualIdentity;
        m_manualModel->setText(s.aiModel);
        m_manualModel->setPlaceholderText(AiPresets::modelHint(preset));
    }

    m_creativityTitle->setText(m_state->texts().setdlg_ai_creativity() + QStringLiteral(": ") +
                               QString::number(s.aiTemperature, 'f', 1));
    m_temperatureValue->setText(QString::number(s.aiTemperature, 'f', 1));
    {
        // Without the blocker, setValue() would run the slider's handler and store the rounded
        // value. A temperature of 0.75 gives 7.5, rounded to step 8, and merely showing the block
        // would turn the setting into 0.8. Values above 2.0 are held at step 20 by the slider,
        // while the labels above show the real number.
        const QSignalBlocker block(m_temperature);
        m_temperature->setValue(qRound(s.aiTemperature * 10));
    }
}

} // namespace zd
