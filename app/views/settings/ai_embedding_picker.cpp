/*
 * Lets the user pick the embedding model from a popup menu, or type its name while no list is
 * loaded. The settings hold the chosen id and the widgets only mirror it: an edit goes into the
 * state, and the state's changed signal leads back to refresh(), which decides which widgets show.
 * The menu is built anew at each opening from the state's current list, so it needs no syncing
 * while closed. Whether the non-embedding models are unfolded is kept in the shared state and
 * outlives a single menu.
 */
#include "views/settings/ai_embedding_picker.h"

#include "l10n/app_localizations.h"
#include "services/ai_clients/ai_presets.h"
#include "utils/detached_task.h"
#include "views/settings/ai_embedding_provider_state.h"
#include "views/settings/ai_settings_state.h"
#include "views/settings/ai_settings_widgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace zd {

namespace {

QString nameOf(const AiModelInfo &m) { return m.displayName.isEmpty() ? m.id : m.displayName; }

// Adds a caption line to the menu: a label wrapped in a widget action, which takes ownership of
// it, so clearing the menu removes both.
QAction *heading(QMenu *menu, const QString &text, const QColor &color, int pointSize, bool semibold) {
    auto *label = new QLabel(text, menu);
    QFont f = label->font();
    f.setPointSize(pointSize);
    if (semibold)
        f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(f);
    QPalette pal = label->palette();
    // Without a colour group, setColor covers the disabled group too, so the caption keeps its
    // colour although its action is disabled.
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setContentsMargins(8, 4, 8, 4);
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(label);
    // Disabled, so a caption can't be chosen like a model.
    action->setEnabled(false);
    action->setText(text);
    menu->addAction(action);
    return action;
}

} // namespace

// Builds both variants of the row at once. The button and the disabled field share the same place
// and stretch, and refresh() shows one of them, so nothing is created or deleted later.
AiEmbeddingPicker::AiEmbeddingPicker(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent)
    : QWidget(parent), m_state(state), m_scheme(scheme) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    m_field = new QToolButton(this);
    m_field->setObjectName(QStringLiteral("aiEmbeddingPicker"));
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_field->setToolButtonStyle(Qt::ToolButtonTextOnly);
    row->addWidget(m_field, 1);
    m_disabledField = new QLineEdit(this);
    m_disabledField->setObjectName(QStringLiteral("aiEmbeddingDisabled"));
    m_disabledField->setPlaceholderText(state->texts().setdlg_ai_embedding_model());
    m_disabledField->setText(QStringLiteral("—"));
    m_disabledField->setReadOnly(true);
    m_disabledField->setEnabled(false);
    row->addWidget(m_disabledField, 1);
    m_load = new QToolButton(this);
    m_load->setObjectName(QStringLiteral("aiEmbeddingLoadModels"));
    m_load->setText(QStringLiteral("⟳"));
    m_load->setToolTip(state->texts().setdlg_ai_load_models());
    row->addWidget(m_load);
    m_ring = new AiBusyRing(this);
    row->addWidget(m_ring);
    v->addLayout(row);
    m_unsupported = aiMutedLabel(state->texts().setdlg_ai_embedding_unsupported(), scheme, this);
    m_unsupported->setObjectName(QStringLiteral("aiEmbeddingUnsupported"));
    // Caps the notice at two text lines plus 4 pixels of slack.
    m_unsupported->setMaximumHeight(m_unsupported->fontMetrics().lineSpacing() * 2 + 4);
    v->addWidget(m_unsupported);
    m_manual = new QLineEdit(this);
    m_manual->setObjectName(QStringLiteral("aiEmbeddingManual"));
    m_manual->setAccessibleName(state->texts().setdlg_ai_model_name_manual_input());
    m_manual->setPlaceholderText(state->texts().setdlg_ai_model_name_manual_input());
    v->addWidget(m_manual);
    m_privacy = aiMutedLabel(QString(), scheme, this);
    m_privacy->setObjectName(QStringLiteral("aiEmbeddingPrivacy"));
    QFont pf = m_privacy->font();
    // Scales the inherited size instead of fixing one: a 10 pt font becomes 8.5 pt.
    pf.setPointSizeF(pf.pointSizeF() * 0.85);
    m_privacy->setFont(pf);
    v->addWidget(m_privacy);

    connect(m_field, &QToolButton::clicked, this, &AiEmbeddingPicker::toggleMenu);
    connect(m_load, &QToolButton::clicked, this, [this] {
        runDetachedTask(m_state->embedding().loadModelsForPicker(), QStringLiteral("[SettingsDialog] embedding model list"));
    });
    // textEdited fires for typing only, not for setText(), so the prefill in refresh() is not
    // written back as an edit. Each keystroke is stored, while the model change is announced once,
    // when editing ends.
    connect(m_manual, &QLineEdit::textEdited, this, [this](const QString &text) {
        AppSettingsPatch p;
        p.aiEmbeddingModel = text.trimmed();
        m_state->apply(m_state->s().copyWith(p));
        m_state->reinitAiService();
    });
    connect(m_manual, &QLineEdit::editingFinished, this, [this] { m_state->notifyEmbeddingModelChanged(); });
    connect(state, &AiSettingsState::changed, this, &AiEmbeddingPicker::refresh);
    // The first fill. It has to come after all widgets exist, because refresh() touches nearly
    // every one of them.
    refresh();
}

// Stores the id, then has the service set up again, and only then announces the change, so whoever
// listens finds the new id in the settings.
void AiEmbeddingPicker::selectModel(const QString &id) {
    AppSettingsPatch p;
    p.aiEmbeddingModel = id;
    m_state->apply(m_state->s().copyWith(p));
    m_state->reinitAiService();
    m_state->notifyEmbeddingModelChanged();
}

// A second call while the menu is open closes it. Otherwise a new menu is made, filled and shown
// without blocking, so its result arrives through the actions' signals and not as a return value.
void AiEmbeddingPicker::toggleMenu() {
    if (m_menu) {
        m_menu->close();
        return;
    }
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("aiEmbeddingMenu"));
    // The menu deletes itself on close, so each opening needs a new one and no pointer to it may
    // be kept beyond that.
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    // As wide as the field but at least 120 pixels: a field of 90 gives 120, one of 300 gives 300.
    m_menu->setFixedWidth(std::max(m_field->width(), 120));
    m_menu->setMaximumHeight(360);
    m_menu->setStyleSheet(QStringLiteral("QMenu { menu-scrollable: 1; }"));
    QMenu *menu = m_menu;
    // Clears the pointer as soon as the menu hides, since the QPointer alone would wait for the
    // deletion. The comparison keeps an old menu that hides late from wiping the pointer to a
    // newer one.
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        if (m_menu == menu)
            m_menu = nullptr;
    });
    fillMenu();
    m_menu->popup(m_field->mapToGlobal(QPoint(0, m_field->height())));
}

// Needs an open menu in m_menu. It starts by clearing, so it serves both the first fill and the
// rebuild after the toggle line is clicked.
void AiEmbeddingPicker::fillMenu() {
    m_menu->clear();
    const QList<AiModelInfo> &source = m_state->embedding().pickerModels();
    // Splitting by id keeps the source order within both groups.
    QList<AiModelInfo> embedding;
    QList<AiModelInfo> others;
    for (const AiModelInfo &m : source)
        (AiPresets::isLikelyEmbeddingModel(m.id) ? embedding : others).append(m);
    auto addEntry = [this](const AiModelInfo &m, std::optional<QColor> color) {
        QAction *a = m_menu->addAction(nameOf(m));
        a->setData(m.id);
        QFont f = a->font();
        f.setPointSize(13);
        a->setFont(f);
        if (color)
            a->setProperty("entryColor", *color);
        // The id is copied because m refers to a list element that may be gone when the action
        // fires.
        const QString id = m.id;
        connect(a, &QAction::triggered, this, [this, id] { selectModel(id); });
    };
    // With no likely embedding model there is nothing to put first, so the whole list appears
    // flat, with neither captions nor toggle line. Of ten models with three likely ones, the menu
    // instead shows a caption, those three and a toggle line that counts seven others.
    if (embedding.isEmpty()) {
        for (const AiModelInfo &m : source)
            addEntry(m, std::nullopt);
        return;
    }
    heading(m_menu, m_state->texts().setdlg_ai_embedding_models(), m_scheme.primary, 11, true);
    for (const AiModelInfo &m : embedding)
        addEntry(m, std::nullopt);
    if (others.isEmpty())
        return;
    if (m_state->showOtherEmbeddingModels) {
        heading(m_menu, m_state->texts().setdlg_ai_other_models(), QColor(Qt::gray), 11, true);
        for (const AiModelInfo &m : others)
            addEntry(m, QColor(Qt::darkGray));
    }
    const QString toggleText =
        m_state->showOtherEmbeddingModels
            ? QStringLiteral("▴ ") + m_state->texts().setdlg_ai_hide_other_models()
            : QStringLiteral("▾ ") + m_state->texts().setdlg_ai_show_other_models(others.size());
    // A line inside the menu: choosing it keeps the menu open and shows or hides the rest.
    auto *button = new QToolButton(m_menu);
    button->setObjectName(QStringLiteral("aiEmbeddingToggleOthers"));
    button->setText(toggleText);
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = button->font();
    f.setPointSize(12);
    button->setFont(f);
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, m_scheme.primary);
    button->setPalette(pal);
    // The button inside the action takes the click itself, so no menu action is triggered and the
    // menu has no reason to close.
    auto *toggle = new QWidgetAction(m_menu);
    toggle->setDefaultWidget(button);
    toggle->setText(toggleText);
    m_menu->addAction(toggle);
    connect(button, &QToolButton::clicked, this, [this] {
        m_state->showOtherEmbeddingModels = !m_state->showOtherEmbeddingModels;
        m_state->touch();
        // Refilling clears the menu and with it this very button, which is still emitting clicked.
        // The queued call waits until the signal has returned.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The menu may have closed before the queued call runs.
                if (m_menu) {
                    fillMenu();
                    // Unfolding or folding changes the height, so the open menu is resized to its
                    // new content.
                    m_menu->adjustSize();
                }
            },
            Qt::QueuedConnection);
    });
}

// Brings all widgets in line with the settings and the current model list. It runs at every
// changed signal, also while the user types, so it must not overwrite a field in use.
void AiEmbeddingPicker::refresh() {
    const AppSettings &s = m_state->s();
    // The Anthropic kind serves no embeddings.
    const bool noPicker = AiPresets::shownId(s.aiProviderType) == QLatin1String("anthropic") &&
                          s.aiEmbeddingProviderType.isEmpty();
    m_field->setVisible(!noPicker);
    m_disabledField->setVisible(noPicker);
    m_unsupported->setVisible(noPicker);
    m_load->setVisible(!noPicker);
    const QString label = m_state->texts().setdlg_ai_embedding_model();
    QString shown;
    const QList<AiModelInfo> &models = m_state->embedding().pickerModels();
    const bool loading = m_state->embedding().pickerLoading();
    for (const AiModelInfo &m : models)
        if (m.id == s.aiEmbeddingModel) {
            shown = nameOf(m);
            break;
        }
    const QString text = shown.isEmpty() ? label : label + QStringLiteral(": ") + shown;
    // Before the first layout the button's width says little, so the text gets at least 200
    // pixels: a width of 150 gives 200, one of 300 gives 288. The tooltip carries the uncut text.
    m_field->setText(QFontMetrics(m_field->font()).elidedText(text, Qt::ElideRight, std::max(m_field->width() - 12, 200)));
    m_field->setToolTip(text);
    m_load->setEnabled(!loading);
    m_ring->setVisible(loading && !noPicker);
    const bool manual = models.isEmpty() && !noPicker;
    m_manual->setVisible(manual);
    // The stored name is filled in only when the field appears. Doing so at each refresh would
    // move the cursor and restore the trimmed text under the user's hands.
    if (manual && !m_manualShown)
        m_manual->setText(s.aiEmbeddingModel);
    m_manualShown = manual;
    // Where note content goes follows the chat provider alone.
    m_privacy->setText(QStringLiteral("ⓘ ") + (AiPresets::shownId(s.aiProviderType) == QLatin1String("ollama")
                                                    ? m_state->texts().setdlg_ai_embedding_privacy_local()
                                                    : m_state->texts().setdlg_ai_embedding_privacy_remote()));
}

} // namespace zd
