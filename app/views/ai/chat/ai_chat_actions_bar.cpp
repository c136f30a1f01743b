/*
 * Shows the AI quick actions as rows of chips and turns clicks into calls on the chat controller.
 * The constructor makes every widget once; refresh() then derives visibility, colours and enabled
 * states from the bar's flags and the controller, and runs after each change of either. Clicks end
 * in triggerAction(), executeTranslate() or selectLanguage(), which may first adjust the context
 * chips and then send the action. The controller may be null, and it is tested again after calls
 * that change its chips.
 */
#include "views/ai/chat/ai_chat_actions_bar.h"

#include "theme/colors.h"
#include "l10n/localization_scope.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/ai_chat_tones.h"
#include "ui/common/flow_layout.h"
#include "views/ai/chat/translate_split_button.h"

#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// The rows of action chips: wrapped, each chip centred in its line and never wider than the row.
const FlowLayout::Style kChipRow{.itemGap = 4, .lineGap = 4, .centreInLine = true, .fitToWidth = true, .oneLineHint = true};

QString selectedTextLabel() { return S::current().ai_chat_selected_text(); }

// Looked up anew at each refresh(), while the labels of the other chips are taken once in the
// constructor.
QString translateLabel() { return S::current().ai_chat_translate(); }

} // namespace

// Builds three rows in one column: main actions, languages and further actions. The controller is
// not stored in the initialiser list, because setController() at the end both stores it and draws
// the first state.
AiChatActionsBar::AiChatActionsBar(AiChatController *controller, const QColor &foreground, const QColor &background,
                                   bool collapsed, std::function<void()> onShowTemplatePicker, bool templateMode,
                                   QWidget *parent)
    : QWidget(parent), m_foreground(foreground), m_background(background), m_collapsed(collapsed),
      m_onShowTemplatePicker(std::move(onShowTemplatePicker)), m_templateMode(templateMode) {
    // The Maximum policy makes the size hint the upper bound of the height, so spare space in the
    // parent's layout does not stretch the bar.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(6);

    // Main row.
    m_mainRow = new QWidget(m_content);
    auto *main = new FlowLayout(kChipRow, m_mainRow);
    // Makes a click handler that holds its own copy of the id, since the string passed in is gone
    // after the statement.
    const auto trigger = [this](const QString &id) { return [this, id] { triggerAction(id); }; };
    main->addWidget(makePill(QStringLiteral("continueWriting"), ChatGlyph::arrowForward,
                             S::current().ai_chat_continue_writing(), m_mainRow,
                             trigger(QStringLiteral("continueWriting"))));
    main->addWidget(makePill(QStringLiteral("rewrite"), ChatGlyph::editNote, S::current().ai_chat_rewrite(),
                             m_mainRow, trigger(QStringLiteral("rewrite"))));
    // Not made by makePill(), so it is missing from m_pills and refresh() sets its state
    // separately.
    m_translate = new TranslateSplitButton(
        foreground, background, [this] { executeTranslate(); }, [this] { toggleLanguagePicker(); }, m_mainRow);
    main->addWidget(m_translate);
    main->addWidget(makePill(QStringLiteral("summarize"), ChatGlyph::summarize,
                             S::current().ai_chat_summarize(), m_mainRow,
                             trigger(QStringLiteral("summarize"))));
    main->addWidget(makePill(QStringLiteral("more"), ChatGlyph::moreHoriz, S::current().ai_chat_more(), m_mainRow,
                             [this] {
                                 m_moreOpen = !m_moreOpen;
                                 refresh();
                             }));
    column->addWidget(m_mainRow);

    // Language row.
    m_languageRow = new QWidget(m_content);
    auto *languages = new FlowLayout(kChipRow, m_languageRow);
    for (AiTranslateLanguage language : aiTranslateLanguages()) {
        auto *chip = new QToolButton(m_languageRow);
        chip->setText(aiTranslateLanguageInfo(language).label);
        chip->setCursor(Qt::PointingHandCursor);
        // A click on a language leaves the keyboard focus where it was.
        chip->setFocusPolicy(Qt::NoFocus);
        // refresh() compares this code with the saved one to find the chip to mark.
        chip->setProperty("languageCode", aiTranslateLanguageInfo(language).code);
        connect(chip, &QToolButton::clicked, this, [this, language] { selectLanguage(language); });
        languages->addWidget(chip);
        m_languageChips.append(chip);
    }
    column->addWidget(m_languageRow);

    // More row.
    m_moreRow = new QWidget(m_content);
    auto *more = new FlowLayout(kChipRow, m_moreRow);
    more->addWidget(makePill(QStringLiteral("extractKeyPoints"), ChatGlyph::keyPoints,
                             S::current().ai_chat_ai_extract_key_points(), m_moreRow,
                             trigger(QStringLiteral("extractKeyPoints"))));
    more->addWidget(makePill(QStringLiteral("extractActionItems"), ChatGlyph::checklist,
                             S::current().ai_chat_ai_extract_action_items(),
                             m_moreRow, trigger(QStringLiteral("extractActionItems"))));
    // Goes to the callback instead of triggerAction(), so it works without a controller; with no
    // callback set a click does nothing.
    more->addWidget(makePill(QStringLiteral("template"), ChatGlyph::dashboardCustomize,
                             S::current().ai_chat_ai_template(), m_moreRow, [this] {
                                 if (m_onShowTemplatePicker)
                                     m_onShowTemplatePicker();
                             }));
    more->addWidget(makePill(QStringLiteral("suggestTags"), ChatGlyph::sell,
                             S::current().ai_chat_suggest_tags(), m_moreRow,
                             trigger(QStringLiteral("suggestTags"))));
    more->addWidget(makePill(QStringLiteral("suggestTitle"), ChatGlyph::title,
                             S::current().ai_chat_improve_title(), m_moreRow,
                             trigger(QStringLiteral("suggestTitle"))));
    more->addWidget(makePill(QStringLiteral("reminderAssistant"), ChatGlyph::alarm,
                             S::current().ai_chat_reminder_assistant(), m_moreRow,
                             trigger(QStringLiteral("reminderAssistant"))));
    more->addWidget(makePill(QStringLiteral("organizeReminders"), ChatGlyph::eventNote,
                             S::current().ai_chat_organize_reminders(), m_moreRow,
                             trigger(QStringLiteral("organizeReminders"))));
    more->addWidget(makePill(QStringLiteral("findRelatedNotes"), ChatGlyph::hub,
                             S::current().ai_chat_related_notes(), m_moreRow,
                             trigger(QStringLiteral("findRelatedNotes"))));
    column->addWidget(m_moreRow);

    // Has to come last: it runs refresh(), which touches all rows and the translate button.
    setController(controller);
}

// Makes a chip and enters it in m_pills and m_pillLabels, through which refresh() finds it later;
// the caller still has to put it into a layout. An id must be used once only, because pill()
// answers the first match. `onTap` must not be empty, as it is called without a test.
AiChatIconButton *AiChatActionsBar::makePill(const QString &id, char32_t glyph, const QString &label, QWidget *row,
                                             std::function<void()> onTap) {
    auto *pill = new AiChatIconButton(glyph, 28, row);
    pill->setAccessibleName(label);
    connect(pill, &QAbstractButton::clicked, this, [cb = std::move(onTap)] { cb(); });
    m_pills.append({id, pill});
    m_pillLabels.append({id, label});
    return pill;
}

// Answers nullptr for an id that makePill() never entered, "translate" among them.
AiChatIconButton *AiChatActionsBar::pill(const QString &id) const {
    for (const auto &[key, pill] : m_pills)
        if (key == id)
            return pill;
    return nullptr;
}

// The active look wins over the disabled one: an open "more" chip keeps its filled colours while
// an answer streams, though it cannot be clicked then.
void AiChatActionsBar::stylePill(AiChatIconButton *pill, const QString &label, bool enabled, bool active) {
    const AiChatTones tones(m_background, m_foreground);
    pill->setEnabled(enabled);
    pill->setToolTip(active ? label + QStringLiteral(" ON") : label);
    if (active) {
        const QColor ink = getHighContrastInkColor(m_background);
        pill->setColors(ink, tones.activeFill(), tones.activeEdge());
    } else if (enabled) {
        pill->setColors(tones.accent(), Qt::transparent, tones.paperCardEdge());
    } else {
        pill->setColors(tones.hairline(), Qt::transparent, tones.hairline());
    }
}

// Leaves the flags of the "more" and language rows alone, so after expanding the bar they come
// back as they were.
void AiChatActionsBar::setCollapsed(bool collapsed) {
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    refresh();
}

void AiChatActionsBar::setTemplateMode(bool templateMode) {
    if (templateMode == m_templateMode)
        return;
    m_templateMode = templateMode;
    refresh();
}

// Drops the link to the previous controller first, so that its changes no longer refresh this bar.
// Null is allowed: the bar then shows its idle state without a selection, and triggerAction()
// returns at once.
void AiChatActionsBar::setController(AiChatController *controller) {
    disconnect(m_listener);
    m_controller = controller;
    if (controller)
        m_listener = connect(controller, &AiChatController::changed, this, &AiChatActionsBar::refresh);
    refresh();
}

// An empty hint lets the parent's layout give a collapsed bar no room; updateGeometry() in
// refresh() makes the layout ask again.
QSize AiChatActionsBar::sizeHint() const { return m_collapsed ? QSize(0, 0) : QWidget::sizeHint(); }
QSize AiChatActionsBar::minimumSizeHint() const { return m_collapsed ? QSize(0, 0) : QWidget::minimumSizeHint(); }

// Works out the whole look from the current state and keeps nothing of the previous one, so code
// that changes a flag only has to call this afterwards.
void AiChatActionsBar::refresh() {
    m_content->setVisible(!m_collapsed);
    // A hint is only a wish to the layout, while a maximum of 0 is binding; QWIDGETSIZE_MAX lifts
    // the limit again.
    setMaximumHeight(m_collapsed ? 0 : QWIDGETSIZE_MAX);
    const bool streaming = m_controller && m_controller->isStreaming();
    const bool selection = hasSelection();
    for (const auto &[id, label] : m_pillLabels) {
        AiChatIconButton *p = pill(id);
        const bool needsSelection = id == QLatin1String("rewrite");
        // Streaming disables every chip. Otherwise only "rewrite" depends on a selection: with
        // nothing selected it is greyed out while "summarize" stays usable.
        const bool enabled = !streaming && (!needsSelection || selection);
        const bool active = (id == QLatin1String("more") && m_moreOpen) || (id == QLatin1String("template") && m_templateMode);
        stylePill(p, label, enabled, active);
        if (id == QLatin1String("more"))
            p->setGlyph(m_moreOpen ? ChatGlyph::expandLess : ChatGlyph::moreHoriz);
    }
    const AiTranslateLanguage saved = savedLanguage();
    m_translate->setState(!streaming && selection, m_languagePickerOpen,
                          translateLabel() + QStringLiteral(" → ") + aiTranslateLanguageInfo(saved).label);

    const AiChatTones tones(m_background, m_foreground);
    const QString savedCode = aiTranslateLanguageInfo(saved).code;
    for (QToolButton *chip : m_languageChips) {
        const bool marked = chip->property("languageCode").toString() == savedCode;
        chip->setProperty("marked", marked);
        // HexArgb keeps the alpha channel, so the transparent background is written as #00000000
        // and not as opaque black.
        chip->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                                           " border-radius: 8px; padding: 2px 8px; font-weight: %4; }")
                                .arg(m_foreground.name(QColor::HexArgb),
                                     (marked ? tones.activeFill() : QColor(Qt::transparent)).name(QColor::HexArgb),
                                     (marked ? tones.activeEdge() : tones.hairline()).name(QColor::HexArgb),
                                     marked ? QStringLiteral("bold") : QStringLiteral("normal")));
    }
    m_languageRow->setVisible(m_languagePickerOpen);
    m_moreRow->setVisible(m_moreOpen);
    // Showing or hiding a row changes the height the bar needs, which the parent's layout has to
    // learn.
    updateGeometry();
    update();
}

// ---- Behaviour ----

QString AiChatActionsBar::selectedText() const {
    if (!m_controller)
        return {};
    // Only the host's live selection; unlike hasSelection() this does not look at selection chips.
    return m_controller->host().selectedText();
}

// True for a live selection in the host or for a selection chip with content, so text already
// attached to the chat still counts after the live selection is gone.
bool AiChatActionsBar::hasSelection() const {
    if (!m_controller)
        return false;
    if (m_controller->host().hasSelection())
        return true;
    for (const ContextChip &chip : m_controller->chips())
        if (chip.type == ContextChipType::selection && !chip.content.isEmpty())
            return true;
    return false;
}

// An empty stored code leaves the default "en", and a code that matches no listed language ends in
// English as well, so callers get a usable language in any case.
AiTranslateLanguage AiChatActionsBar::savedLanguage() const {
    QString code = QStringLiteral("en");
    if (m_controller) {
        const QString stored = m_controller->host().translateTargetLang();
        if (!stored.isEmpty())
            code = stored;
    }
    for (AiTranslateLanguage language : aiTranslateLanguages())
        if (aiTranslateLanguageInfo(language).code == code)
            return language;
    return AiTranslateLanguage::english;
}

void AiChatActionsBar::toggleLanguagePicker() {
    if (m_languagePickerOpen) {
        m_languagePickerOpen = false;
    } else {
        // The selection is taken when the picker opens, because it may have changed or gone by the
        // time a language is clicked; selectLanguage() translates this copy.
        m_capturedSelection = selectedText();
        m_languagePickerOpen = true;
    }
    refresh();
}

// Needs a controller, which both callers test for. The local QPointer turns null if the controller
// is destroyed during toggleChip(), and the translation is then not sent.
void AiChatActionsBar::toggleSelectionAndTranslate(AiTranslateLanguage language, const QString &text) {
    QPointer<AiChatController> controller = m_controller;
    controller->toggleChip(ContextChipType::selection);
    if (controller)
        controller->sendQuickAction(QStringLiteral("translate"), text, language);
}

// Hands the choice to the host before refresh(), which asks the host for the saved code again to
// mark the chip. With no text captured when the picker opened, only the target language changes
// and nothing is sent.
void AiChatActionsBar::selectLanguage(AiTranslateLanguage language) {
    if (m_controller)
        m_controller->host().translateTargetLangChanged(aiTranslateLanguageInfo(language).code);
    m_languagePickerOpen = false;
    refresh();
    if (m_controller && !m_capturedSelection.isEmpty())
        toggleSelectionAndTranslate(language, m_capturedSelection);
}

// The text can be empty although the button is enabled, since hasSelection() also accepts a
// selection chip. The action then goes out without a text of its own and the chips stay as they
// are.
void AiChatActionsBar::executeTranslate() {
    if (!m_controller)
        return;
    const QString text = selectedText();
    const AiTranslateLanguage language = savedLanguage();
    if (!text.isEmpty())
        toggleSelectionAndTranslate(language, text);
    else
        m_controller->sendQuickAction(QStringLiteral("translate"), std::nullopt, language);
}

// Prepares the context an action needs and then sends it. Actions on a selection get it as a chip,
// actions on a whole text get the current note when no chip is present, and other ids are sent
// with the chips unchanged.
void AiChatActionsBar::triggerAction(const QString &actionId) {
    if (!m_controller)
        return;
    QPointer<AiChatController> controller = m_controller;
    if (actionId == QLatin1String("rewrite") || actionId == QLatin1String("translate")) {
        QString text = selectedText();
        // Without a live selection the first selection chip supplies the text: if the host has
        // none and the chip holds "abc", then "abc" is sent.
        if (text.isEmpty())
            for (const ContextChip &chip : controller->chips())
                if (chip.type == ContextChipType::selection) {
                    text = chip.content;
                    break;
                }
        if (!text.isEmpty()) {
            ContextChip chip;
            chip.type = ContextChipType::selection;
            chip.label = selectedTextLabel();
            chip.content = text;
            controller->addChip(std::move(chip));
        }
        // Adding the chip may have ended the controller's life, so the pointer is tested again
        // before the action is sent.
        if (controller)
            controller->sendQuickAction(actionId, text);
        return;
    }
    if (actionId == QLatin1String("continueWriting") || actionId == QLatin1String("summarize") ||
        actionId == QLatin1String("extractKeyPoints") || actionId == QLatin1String("extractActionItems")) {
        // Chips already present are respected as the chosen context. Toggling only when the list
        // is empty also means that the call can add the note but never take it away.
        if (controller->chips().isEmpty())
            controller->toggleChip(ContextChipType::currentNote);
        if (controller)
            controller->sendQuickAction(actionId);
        return;
    }
    controller->sendQuickAction(actionId);
}

void AiChatActionsBar::paintEvent(QPaintEvent *) {
    if (m_collapsed)
        return;
    const AiChatTones tones(m_background, m_foreground);
    QPainter p(this);
    // A line one pixel high along the bottom edge: in a bar 40 pixels high it fills row 39.
    p.fillRect(QRect(0, height() - 1, width(), 1), tones.hairline());
}

} // namespace zd
