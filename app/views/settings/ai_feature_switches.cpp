/*
 * Builds the feature rows of the AI section and keeps them in step with the settings held by
 * AiSettingsState. A user action on a row fills one field of an AppSettingsPatch, copies the
 * current settings with it and passes the copy to apply(), which emits changed(); refresh() then
 * writes the stored values back into the rows. The rows are thus a view of the state, and a change
 * made elsewhere reaches them by the same path. The constructor must create the rows before it
 * connects them and calls refresh(), which uses them without a null check.
 */
#include "views/settings/ai_feature_switches.h"

#include "l10n/app_localizations.h"
#include "views/settings/ai_settings_state.h"
#include "views/settings/ai_settings_widgets.h"
#include "views/settings/ai_writing_source_chooser.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zd {

namespace {

// A row with a title, a subtitle under it and a drop-down list at its end.
QWidget *aiFeatureListRow(const QString &title, const QString &subtitle, QComboBox *list, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QLabel(title, row));
    auto *sub = new QLabel(subtitle, row);
    sub->setWordWrap(true);
    QFont f = sub->font();
    // Scaled from the label's own font, so the subtitle follows the size in use: 10 pt becomes 9
    // pt.
    f.setPointSizeF(f.pointSizeF() * 0.9);
    sub->setFont(f);
    texts->addWidget(sub);
    h->addLayout(texts, 1);
    // The lists are created without a parent; from here the row owns its list and deletes it.
    list->setParent(row);
    h->addWidget(list);
    return row;
}

} // namespace

// Keep these to whole thousands: the list label is made from n / 1000 in integer division, so 2500
// would read as 2 while 2500 was stored.
const QList<int> &aiContextLimitChoices() {
    static const QList<int> counts = {2000, 4000, 8000, 16000, 32000, 64000};
    return counts;
}

const QList<int> &aiToolRoundChoices() {
    static const QList<int> rounds = {5, 10, 15, 25};
    return rounds;
}

AiFeatureSwitches::AiFeatureSwitches(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent)
    : QWidget(parent), m_state(state) {
    const AppLocalizations &t = state->texts();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(aiGroupHeader(t.setdlg_ai_ai_features(), scheme, this));

    // aiSubgroup() returns the widget to place in this column and, through its last argument, the
    // layout that takes the rows. The pointer is null until that call has run, so the rows have to
    // be added after it.
    QVBoxLayout *editor = nullptr;
    v->addWidget(aiSubgroup(QStringLiteral("📝"), t.setdlg_ai_in_editor(), t.setdlg_ai_in_editor_desc(), scheme, this,
                            &editor));
    m_ghostText = new AiSwitchRow(QStringLiteral("aiGhostTextEnabled"), t.setdlg_ai_writing_suggestions(),
                                  t.setdlg_ai_writing_suggestions_desc(), this);
    editor->addWidget(m_ghostText);
    editor->addWidget(new AiWritingSourceChooser(state, std::nullopt, state->hooks().onDeviceCapability, this));
    m_ragWriting = new AiSwitchRow(QStringLiteral("aiRagWritingEnabled"), t.setdlg_ai_knowledge_writing(),
                                   t.setdlg_ai_knowledge_writing_desc(), this);
    editor->addWidget(m_ragWriting);
    m_vision = new AiSwitchRow(QStringLiteral("aiVisionEnabled"), t.setdlg_ai_vision(), t.setdlg_ai_vision_desc(), this);
    editor->addWidget(m_vision);

    QVBoxLayout *chat = nullptr;
    v->addWidget(aiSubgroup(QStringLiteral("💬"), t.setdlg_ai_chat_group(), t.setdlg_ai_chat_group_desc(), scheme, this,
                            &chat));
    m_toolCalling = new AiSwitchRow(QStringLiteral("aiToolCallingEnabled"), t.setdlg_ai_tool_calling(),
                                    t.setdlg_ai_tool_calling_desc(), this);
    chat->addWidget(m_toolCalling);
    m_rounds = new QComboBox;
    m_rounds->setObjectName(QStringLiteral("aiMaxToolRounds"));
    // The number is stored as item data beside its text, so the handler and refresh() work with
    // the value and the list can be reordered without changing what is saved.
    for (int n : aiToolRoundChoices())
        m_rounds->addItem(QString::number(n), n);
    m_roundsRow = aiFeatureListRow(t.setdlg_ai_max_tool_rounds(), t.setdlg_ai_max_tool_rounds_desc(), m_rounds, this);
    chat->addWidget(m_roundsRow);
    m_contextLimit = new QComboBox;
    m_contextLimit->setObjectName(QStringLiteral("aiContextCharLimit"));
    // The label shows thousands while the data keeps the full count: 16000 is labelled with 16 and
    // saved as 16000.
    for (int n : aiContextLimitChoices())
        m_contextLimit->addItem(t.setdlg_ai_context_thousands(n / 1000), n);
    chat->addWidget(aiFeatureListRow(t.setdlg_ai_context_limit(), t.setdlg_ai_context_limit_desc(), m_contextLimit, this));

    connect(m_ghostText->toggle(), &QCheckBox::toggled, this, [this](bool on) {
        AppSettingsPatch p;
        p.aiGhostTextEnabled = on;
        m_state->apply(m_state->s().copyWith(p));
    });
    connect(m_ragWriting->toggle(), &QCheckBox::toggled, this, [this](bool on) {
        AppSettingsPatch p;
        p.aiRagWritingEnabled = on;
        m_state->apply(m_state->s().copyWith(p));
    });
    connect(m_vision->toggle(), &QCheckBox::toggled, this, [this](bool on) {
        AppSettingsPatch p;
        p.aiVisionEnabled = on;
        // Stored before the restart below, because reinitAiService() builds its configuration from
        // the stored settings.
        m_state->apply(m_state->s().copyWith(p));
        // The providers are built with or without image input.
        m_state->reinitAiService();
    });
    connect(m_toolCalling->toggle(), &QCheckBox::toggled, this, [this](bool on) {
        AppSettingsPatch p;
        p.aiToolCallingEnabled = on;
        m_state->apply(m_state->s().copyWith(p));
    });
    // activated() comes from a choice by the user, not from setCurrentIndex(), so refresh() cannot
    // cause a write back into the settings.
    connect(m_rounds, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        AppSettingsPatch p;
        p.aiMaxToolRounds = m_rounds->itemData(index).toInt();
        m_state->apply(m_state->s().copyWith(p));
    });
    connect(m_contextLimit, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        AppSettingsPatch p;
        p.aiContextCharLimit = m_contextLimit->itemData(index).toInt();
        m_state->apply(m_state->s().copyWith(p));
    });
    // changed() reports later changes only, so the first fill needs the direct call that follows.
    connect(state, &AiSettingsState::changed, this, &AiFeatureSwitches::refresh);
    refresh();
}

void AiFeatureSwitches::refresh() {
    const AppSettings &s = m_state->s();
    m_ghostText->show(s.aiGhostTextEnabled);
    m_ragWriting->show(s.aiRagWritingEnabled);
    m_vision->show(s.aiVisionEnabled);
    m_toolCalling->show(s.aiToolCallingEnabled);
    // With tool calling off the row is hidden, but the stored number of rounds stays and shows
    // again when the switch goes back on.
    m_roundsRow->setVisible(s.aiToolCallingEnabled);
    {
        // Keeps currentIndexChanged() quiet while the stored value is shown. A stored value that
        // is not among the choices, such as 12 rounds, makes findData() return -1: the list then
        // shows no selection, and the setting stays as it is until the user picks an entry.
        const QSignalBlocker block(m_rounds);
        m_rounds->setCurrentIndex(m_rounds->findData(s.aiMaxToolRounds));
    }
    {
        const QSignalBlocker block(m_contextLimit);
        m_contextLimit->setCurrentIndex(m_contextLimit->findData(s.aiContextCharLimit));
    }
}

} // namespace zd
