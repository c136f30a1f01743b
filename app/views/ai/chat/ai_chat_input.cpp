/*
 * Builds the chat's message composer: a row of context chips, a box with the selection preview,
 * the all-notes hint and the text field, and a key hint below. The controller owns the chips and
 * the messages, while this widget keeps the sent-text history, the saved draft and the hint timer.
 * Taps and keys change the controller or those members, and refresh then sets the widgets from
 * both. The controller's changed signal arrives at onControllerChanged, which also ends in
 * refresh. A null controller is accepted and shows as a chat without chips.
 */
#include "views/ai/chat/ai_chat_input.h"

#include "theme/colors.h"
#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/ai_chat_input_field.h"
#include "views/ai/chat/ai_chat_tones.h"
#include "views/ai/chat/chat_fonts.h"
#include "views/ai/chat/context_toggle_chip.h"
#include "views/ai/chat/history_indicator.h"
#include "views/ai/chat/line_limited_label.h"
#include "views/ai/chat/send_button.h"
#include "utils/detached_task.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr int kTopKCycle[] = {3, 5, 10, 15, 20};

// HexArgb writes the alpha into the colour name, so a translucent tone stays translucent in the
// style sheet.
QString amberStyle(const AiChatTones &tones) {
    return QStringLiteral("color: %1; background: transparent;").arg(tones.aiStatusOn().name(QColor::HexArgb));
}

} // namespace

// Creates all child widgets first and attaches the controller last, because setController runs
// refresh, which touches nearly all of them. The mobile flag decides on the key hint, allows the
// hide-keyboard button and is passed on to the send button.
AiChatInput::AiChatInput(AiChatController *controller, const QColor &foreground, const QColor &background, bool mobile,
                         QWidget *parent)
    : QWidget(parent), m_foreground(foreground), m_background(background), m_mobile(mobile) {
    const AiChatTones tones(background, foreground);
    m_hintTimer.setSingleShot(true);
    m_hintTimer.setTimerType(Qt::PreciseTimer);
    m_hintTimer.setInterval(kHintMs);
    // Ends the timed display of the all-notes hint. Only the semantic-search form of the hint
    // looks at this flag; the other form stays for as long as the chip is held.
    connect(&m_hintTimer, &QTimer::timeout, this, [this] {
        m_showAllNotesHint = false;
        refresh();
    });

    // A vertical policy of Maximum stops the composer from growing beyond its size hint, so spare
    // height goes to its neighbours in the layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 6);
    column->setSpacing(4);

    // 1. The chips row, scrolling sideways when narrow.
    auto *chipsHost = new QWidget;
    auto *chips = new QHBoxLayout(chipsHost);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(4);
    m_direct = new ContextToggleChip(ChatGlyph::chatBubble, S::current().ai_chat_direct_chat(),
                                     foreground, background, [this] { tapDirectChat(); }, chipsHost);
    // Makes the tap callback for one chip type. The callback copies the type and the view pointer,
    // so it does not depend on this local, and it looks up m_controller at the tap, so a
    // controller set later is the one toggled.
    const auto toggle = [this](ContextChipType type) {
        return [this, type] {
            if (m_controller)
                m_controller->toggleChip(type);
            refresh();
        };
    };
    m_noteChip = new ContextToggleChip(ChatGlyph::description, S::current().ai_chat_current_note(),
                                       foreground, background, toggle(ContextChipType::currentNote), chipsHost);
    m_selectionChip =
        new ContextToggleChip(ChatGlyph::textSelect, S::current().ai_chat_selected_text(),
                              foreground, background, toggle(ContextChipType::selection), chipsHost);
    m_allNotesChip = new ContextToggleChip(ChatGlyph::localLibrary, S::current().ai_chat_all_notes(),
                                           foreground, background, toggle(ContextChipType::allNotes), chipsHost);
    for (ContextToggleChip *chip : {m_direct, m_noteChip, m_selectionChip, m_allNotesChip})
        chips->addWidget(chip);
    chips->addStretch(1);
    auto *chipsScroll = new QScrollArea(this);
    // The scroll area takes ownership of chipsHost, which was created without a parent. The layout
    // has to be in place before this call, or Qt does not show the contents.
    chipsScroll->setWidget(chipsHost);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Measured after the chips were added, since the size hint of an empty row would give too
    // small a height.
    chipsScroll->setFixedHeight(chipsHost->sizeHint().height() + 4);
    chipsScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    chipsScroll->viewport()->setAutoFillBackground(false);
    chipsHost->setAutoFillBackground(false);
    column->addWidget(chipsScroll);

    // 2. The input box.
    m_box = new QWidget(this);
    // The box is a plain QWidget; its frame is painted in eventFilter, which this call connects to
    // it.
    m_box->installEventFilter(this);
    auto *box = new QVBoxLayout(m_box);
    box->setContentsMargins(6, 6, 6, 6);
    box->setSpacing(4);
    column->addWidget(m_box);

    // The selection preview: a box with a bar on its left edge.
    m_selectionPreview = new QWidget(m_box);
    m_selectionPreview->setObjectName(QStringLiteral("chatSelectionPreview"));
    // The id selector limits the bar and the background to this widget; without it the labels
    // inside would take on the same style.
    m_selectionPreview->setStyleSheet(QStringLiteral("#chatSelectionPreview { background: %1; border-left: 3px solid %2; }")
                                          .arg(tones.surfaceSunken().name(QColor::HexArgb), tones.accent().name(QColor::HexArgb)));
    auto *preview = new QHBoxLayout(m_selectionPreview);
    preview->setContentsMargins(8, 4, 4, 4);
    m_selectionIcon = new QLabel(MaterialIcons::text(ChatGlyph::textSelect), m_selectionPreview);
    m_selectionIcon->setFont(MaterialIcons::font(13));
    m_selectionText = new LineLimitedLabel(4, m_selectionPreview);
    {
        QFont f = chatMessageFont(m_selectionText->font());
        f.setItalic(true);
        m_selectionText->setFont(f);
    }
    m_selectionClose = new AiChatIconButton(ChatGlyph::close, 18, m_selectionPreview);
    m_selectionClose->setColors(tones.iconSecondary());
    // Drops only the selection chip; the other context chips stay as they are.
    connect(m_selectionClose, &QAbstractButton::clicked, this, [this] {
        if (m_controller)
            m_controller->removeChip(ContextChipType::selection);
        refresh();
    });
    preview->addWidget(m_selectionIcon, 0, Qt::AlignTop);
    preview->addWidget(m_selectionText, 1);
    preview->addWidget(m_selectionClose, 0, Qt::AlignTop);
    box->addWidget(m_selectionPreview);

    // The all-notes hint.
    m_allNotesHint = new QWidget(m_box);
    auto *hint = new QHBoxLayout(m_allNotesHint);
    hint->setContentsMargins(4, 2, 4, 2);
    m_allNotesIcon = new QLabel(m_allNotesHint);
    m_allNotesIcon->setFont(MaterialIcons::font(13));
    m_allNotesText = new QLabel(m_allNotesHint);
    m_allNotesText->setTextFormat(Qt::PlainText);
    m_allNotesText->setWordWrap(true);
    m_allNotesSettings = new QPushButton(S::current().ai_chat_settings(), m_allNotesHint);
    m_allNotesSettings->setFlat(true);
    m_allNotesSettings->setCursor(Qt::PointingHandCursor);
    m_allNotesSettings->setStyleSheet(amberStyle(tones) + QStringLiteral(" text-decoration: underline; border: none;"));
    connect(m_allNotesSettings, &QPushButton::clicked, this, [this] {
        if (m_controller && m_controller->host().offers(AiChatHost::Offer::openAiSettings))
            m_controller->host().openAiSettings();
    });
    hint->addWidget(m_allNotesIcon, 0, Qt::AlignTop);
    hint->addWidget(m_allNotesText, 1);
    hint->addWidget(m_allNotesSettings, 0, Qt::AlignTop);
    box->addWidget(m_allNotesHint);

    m_historyIndicator = new HistoryIndicator(foreground, background, m_box);
    box->addWidget(m_historyIndicator);

    // The field row, aligned at the bottom.
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(4);
    m_field = new AiChatInputField(m_box);
    m_field->setPlaceholderText(S::current().ai_chat_type_a_message());
    m_field->setFont(chatMessageFont(m_field->font()));
    {
        QPalette pal = m_field->palette();
        pal.setColor(QPalette::Text, foreground);
        pal.setColor(QPalette::PlaceholderText, hintColor());
        m_field->setPalette(pal);
    }
    m_field->keyHandler = [this](QKeyEvent *e) { return onKeyEvent(e); };
    m_field->focusHandler = [this](bool focused) { onFocusChanged(focused); };
    connect(m_field, &QPlainTextEdit::textChanged, this, &AiChatInput::onTextChanged);
    fieldRow->addWidget(m_field, 1, Qt::AlignBottom);
    m_hideKeyboard = new AiChatIconButton(ChatGlyph::keyboardHide, 30, m_box);
    m_hideKeyboard->setColors(tones.iconSecondary());
    // Clears whichever widget has the focus in the application. The button itself takes no focus
    // on a click, so the text field is still the focused widget when this runs.
    connect(m_hideKeyboard, &QAbstractButton::clicked, this, [] {
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
    });
    fieldRow->addWidget(m_hideKeyboard, 0, Qt::AlignBottom);
    // Starts without a controller; setController below hands one over. Its callback is the same
    // send() that the Enter key uses.
    m_send = new SendButton(nullptr, foreground, background, mobile, [this] { send(); }, m_box);
    fieldRow->addWidget(m_send, 0, Qt::AlignBottom);
    box->addLayout(fieldRow);
    // Opening or closing the on-screen keyboard changes no chat state, so refresh has to be
    // triggered from here to show or hide the hide-keyboard button.
    if (QInputMethod *im = QGuiApplication::inputMethod())
        connect(im, &QInputMethod::keyboardRectangleChanged, this, &AiChatInput::refresh);

    // 3. The keyboard hint (desktop only).
    // The key names stay as the keyboard shows them.
    const QString keyHint =
        QStringLiteral("Enter ") + S::current().ai_chat_send() + QStringLiteral("  ·  ↑↓ ") + S::current().ai_chat_history();
    m_keyHint = new QLabel(keyHint, this);
    m_keyHint->setTextFormat(Qt::PlainText);
    m_keyHint->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(hintColor().name(QColor::HexArgb)));
    m_keyHint->setVisible(!mobile);
    column->addWidget(m_keyHint, 0, Qt::AlignHCenter);

    // Has to follow the creation of the widgets, and buildHistory has to follow it in turn,
    // because it reads the messages through m_controller.
    setController(controller);
    buildHistory();
}

AiChatInput::~AiChatInput() {
    m_hintTimer.stop();
    disconnect(m_listener);
}

// Replaces the controller, which may be null. The old connection is cut first, so a former
// controller no longer refreshes this view; on the first call there is none yet, and disconnecting
// an empty connection does nothing. The input history is not rebuilt here. Because
// m_hadAllNotesChip carries over, switching between two controllers that both hold the all-notes
// chip does not show the timed hint again.
void AiChatInput::setController(AiChatController *controller) {
    disconnect(m_listener);
    m_controller = controller;
    if (controller)
        m_listener = connect(controller, &AiChatController::changed, this, &AiChatInput::onControllerChanged);
    m_send->setController(controller);
    onControllerChanged();
}

// The function is asked again on each refresh while the all-notes chip is held, so a change in its
// answer appears only with the next refresh. An empty function counts as not available.
void AiChatInput::setSemanticSearchAvailable(std::function<bool()> available) {
    m_semanticSearchAvailable = std::move(available);
    refresh();
}

AiChatController *AiChatInput::controller() const { return m_controller; }

bool AiChatInput::isDark() const { return !isLightColor(m_background); }

QColor AiChatInput::hintColor() const {
    return readableOnPaper(AiChatTones(m_background, m_foreground).tone(0.5), m_background, 4.5);
}

// Shortens only what is displayed; the chip keeps its full content. Text of exactly kPreviewLimit
// characters is returned unchanged, and a longer one becomes that many characters plus the
// ellipsis.
QString AiChatInput::previewText(const QString &content) {
    return content.size() > kPreviewLimit ? content.left(kPreviewLimit) + QStringLiteral("…") : content;
}

// Gives null for types without a chip in the row, such as tag and specificNote. The loop in
// refresh uses the result unchecked, so it may list only the three types handled here.
ContextToggleChip *AiChatInput::chipFor(ContextChipType type) const {
    switch (type) {
    case ContextChipType::currentNote: return m_noteChip;
    case ContextChipType::selection: return m_selectionChip;
    case ContextChipType::allNotes: return m_allNotesChip;
    default: return nullptr;
    }
}

// A true result also means that m_controller is set, which refreshSelectionPreview relies on when
// it reads the chips.
bool AiChatInput::holds(ContextChipType type) const { return m_controller && m_controller->hasChip(type); }

// Collects the user's earlier messages, oldest first, so the newest is the last entry, as
// navigateHistory expects. Texts are trimmed and blank ones left out; unlike in send(), repeated
// neighbours are kept.
void AiChatInput::buildHistory() {
    m_history.clear();
    if (!m_controller)
        return;
    for (const ChatMessage &m : m_controller->messages()) {
        if (m.role != ChatMessageRole::user)
            continue;
        const QString text = m.content.trimmed();
        if (!text.isEmpty())
            m_history.append(text);
    }
}

// ---- Keys ----

bool AiChatInput::onKeyEvent(QKeyEvent *event) {
    // Returns true when the key was used here and false when the field should treat it as normal
    // editing. The keypad flag does not count as a modifier, because Qt also sets it for arrow
    // keys on macOS and history browsing has to work there.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    switch (event->key()) {
    case Qt::Key_Return:
        // Only the main Enter key without modifiers sends; Shift+Enter and keypad Enter edit.
        if (plain && !(event->modifiers() & Qt::KeypadModifier)) {
            send();
            return true;
        }
        return false;
    case Qt::Key_Up:
        // Up goes to an older entry only from the first line; on lower lines it remains a cursor
        // movement, so multi-line text can still be edited.
        if (plain && !m_history.isEmpty() && cursorOnFirstLine()) {
            navigateHistory(+1);
            return true;
        }
        return false;
    case Qt::Key_Down:
        // Down needs browsing to be under way, since there is nothing newer than the draft.
        if (plain && !m_history.isEmpty() && m_historyIndex >= 0 && cursorOnLastLine()) {
            navigateHistory(-1);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Only real line breaks count, so a long wrapped paragraph is one line. For "ab\ncd", an anchor at
// 1 has "a" before it and is on the first line; an anchor at 4 has "ab\nc" before it and is not.
// With a selection, the anchor decides, not the moving end.
bool AiChatInput::cursorOnFirstLine() const {
    const QTextCursor c = m_field->textCursor();
    if (c.isNull())
        return true;
    return !m_field->toPlainText().left(c.anchor()).contains(QLatin1Char('\n'));
}

// Mirrors cursorOnFirstLine with the text after the anchor: in "ab\ncd" an anchor at 4 leaves "d"
// and is on the last line, while an anchor at 1 leaves "b\ncd" and is not.
bool AiChatInput::cursorOnLastLine() const {
    const QTextCursor c = m_field->textCursor();
    if (c.isNull())
        return true;
    return !m_field->toPlainText().mid(c.anchor()).contains(QLatin1Char('\n'));
}

// Sends the trimmed text and returns the field to an empty draft. Blank text is ignored and
// changes nothing.
void AiChatInput::send() {
    const QString text = m_field->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    // Only a repeat of the newest entry is skipped; the same text sent earlier is stored again.
    if (m_history.isEmpty() || m_history.last() != text)
        m_history.append(text);
    // Browsing ends before the field is cleared, so onTextChanged does not compare the empty field
    // with a history entry.
    m_historyIndex = -1;
    m_savedInput.clear();
    // The task is not awaited: the field is cleared and ready for typing while the reply is still
    // on its way.
    if (m_controller)
        runDetachedTask(m_controller->submit(text), QStringLiteral("[AiChat] sending a message"));
    m_settingText = true;
    m_field->clear();
    m_settingText = false;
    onTextChanged();
    m_field->setFocus(Qt::OtherFocusReason);
    refresh();
}

// Moves through the history, +1 to older and -1 to newer entries. The index counts back from the
// newest entry, and -1 stands for the draft. With entries a, b, c, the first Up gives index 0 and
// position 3 - 1 - 0 = 2, which is c; the next gives b. At index 2 a further Up is clamped to 2
// and does nothing. Down from index 0 brings the draft back.
void AiChatInput::navigateHistory(int direction) {
    // The draft is saved only when leaving it; saving on later steps would overwrite it with a
    // history entry.
    if (m_historyIndex < 0 && direction > 0)
        m_savedInput = m_field->toPlainText();
    const int count = int(m_history.size());
    const int next = std::clamp(m_historyIndex + direction, -1, count - 1);
    if (next == m_historyIndex)
        return;
    // Set before the text, because setPlainText triggers onTextChanged at once, and that has to
    // compare the text with the entry now being shown, not the previous one.
    m_historyIndex = next;
    const QString text = next < 0 ? m_savedInput : m_history.at(count - 1 - next);
    m_settingText = true;
    m_field->setPlainText(text);
    m_settingText = false;
    // setPlainText leaves the cursor at the start. At the end the user can type on, and in a
    // multi-line entry Up first walks through its lines before reaching an older entry.
    QTextCursor c = m_field->textCursor();
    c.movePosition(QTextCursor::End);
    m_field->setTextCursor(c);
    onTextChanged();
    refresh();
}

void AiChatInput::onTextChanged() {
    const QString text = m_field->toPlainText();
    const bool has = !text.trimmed().isEmpty();
    // The send button is told only when the field changes between blank and filled, not at each
    // keystroke.
    if (has != m_hasText) {
        m_hasText = has;
        m_send->setHasText(has);
        refresh();
    }
    // Editing a recalled entry turns it into the new draft: the index falls back to -1 while the
    // text stays. The next Up then saves the edited text and starts from the newest entry again.
    if (m_historyIndex >= 0) {
        const int count = int(m_history.size());
        if (text != m_history.at(count - 1 - m_historyIndex)) {
            m_historyIndex = -1;
            refresh();
        }
    }
}

void AiChatInput::onFocusChanged(bool focused) {
    m_hasFocus = focused;
    refresh();
}

void AiChatInput::onControllerChanged() {
    const bool allNotes = holds(ContextChipType::allNotes);
    // Reacts only to the chip's appearance, not to each change signalled while it is held;
    // otherwise the hint would keep coming back and its timer would keep restarting.
    if (allNotes && m_hadAllNotesChip != true) {
        m_showAllNotesHint = true;
        m_hintTimer.start(); // restarts a running one
    }
    if (!allNotes) {
        m_showAllNotesHint = false;
        m_hintTimer.stop();
    }
    m_hadAllNotesChip = allNotes;
    refresh();
}

// Steps to the next number in kTopKCycle: 5 becomes 10, and 20 wraps round to 3. A value that is
// not in the list, such as 7, also becomes 3.
void AiChatInput::cycleTopK() {
    if (!m_controller)
        return;
    const int current = m_controller->ragTopK();
    int next = kTopKCycle[0];
    for (std::size_t i = 0; i < std::size(kTopKCycle); ++i)
        if (kTopKCycle[i] == current)
            next = kTopKCycle[(i + 1) % std::size(kTopKCycle)];
    m_controller->setRagTopK(next);
}

void AiChatInput::tapDirectChat() {
    if (m_controller) {
        // Includes tag and specificNote, which have no chip in this row, because direct chat shows
        // as active only when the controller holds no chips at all. The pointer is tested on each
        // pass, so the loop stops if a removal leaves the view without a controller.
        for (ContextChipType type : {ContextChipType::currentNote, ContextChipType::selection, ContextChipType::allNotes,
                                     ContextChipType::tag, ContextChipType::specificNote}) {
            if (!m_controller)
                break;
            m_controller->removeChip(type);
        }
    }
    refresh();
}

// ---- Showing the state ----

void AiChatInput::refresh() {
    // Sets the widgets from the current state and may be called at any time once the constructor
    // has built them. Chips of types not shown in the row also count here, so they too switch the
    // direct-chat chip off.
    const bool anyChip = m_controller && !m_controller->chips().isEmpty();
    m_direct->setActive(!anyChip);
    for (ContextChipType type : {ContextChipType::currentNote, ContextChipType::selection, ContextChipType::allNotes})
        chipFor(type)->setActive(holds(type));
    // The badge shows how many notes are consulted, and a tap on it calls cycleTopK. Empty
    // arguments take it away when the chip is not held.
    if (holds(ContextChipType::allNotes) && m_controller)
        m_allNotesChip->setBadge(QString::number(m_controller->ragTopK()),
                                 S::current().ai_chat_reference_notes_tap_to_change(),
                                 [this] { cycleTopK(); });
    else
        m_allNotesChip->setBadge({}, {}, {});

    refreshSelectionPreview();
    refreshAllNotesHint();

    m_historyIndicator->setVisible(m_historyIndex >= 0);
    // Shown counting from 1 at the newest entry: index 0 of three entries is position 1 of 3.
    if (m_historyIndex >= 0)
        m_historyIndicator->setPosition(m_historyIndex + 1, int(m_history.size()));

    const QInputMethod *im = QGuiApplication::inputMethod();
    // An input method that reports itself visible but covers no screen area does not count as an
    // open keyboard.
    const bool keyboardUp = im && im->isVisible() && im->keyboardRectangle().height() > 0;
    m_hideKeyboard->setVisible(m_mobile && keyboardUp);
    // The frame depends on m_hasFocus and is painted through eventFilter, so a focus change needs
    // this explicit repaint.
    m_box->update();
}

void AiChatInput::refreshSelectionPreview() {
    if (!holds(ContextChipType::selection)) {
        m_selectionPreview->hide();
        return;
    }
    QString content;
    for (const ContextChip &chip : m_controller->chips())
        if (chip.type == ContextChipType::selection) {
            content = chip.content;
            break;
        }
    // A selection chip can be held with nothing selected; the preview then shows a prompt with the
    // icon in place of the text.
    if (content.isEmpty()) {
        m_selectionIcon->show();
        m_selectionText->setFullText(S::current().ai_chat_select_text_in_the_editor());
        m_selectionText->setStyleSheet(QStringLiteral("color: %1;").arg(hintColor().name(QColor::HexArgb)));
    } else {
        m_selectionIcon->hide();
        m_selectionText->setFullText(previewText(content));
        m_selectionText->setStyleSheet(QStringLiteral("color: %1;").arg(m_foreground.name(QColor::HexArgb)));
    }
    m_selectionPreview->show();
    // After this pass, let the chip follow the editor's current selection. The controller
    // notifies only when the text changed, so this settles after one round.
    if (!m_selectionRefreshQueued) {
        m_selectionRefreshQueued = true;
        // The flag folds several refreshes into one queued call. It is cleared before
        // refreshSelectionChip runs, so a change reported by that call can queue the next round.
        // The chip is checked again because it may have been removed in the meantime, and with
        // this view as context the call is dropped if the view is destroyed first.
        QTimer::singleShot(0, this, [this] {
            m_selectionRefreshQueued = false;
            if (m_controller && holds(ContextChipType::selection))
                m_controller->refreshSelectionChip();
        });
    }
}

// Shows one of two hints while the all-notes chip is held. With semantic search it is a
// confirmation that disappears when the timer ends; without it, a notice that stays, with a
// settings button if the host offers that action.
void AiChatInput::refreshAllNotesHint() {
    const AiChatTones tones(m_background, m_foreground);
    if (!holds(ContextChipType::allNotes)) {
        m_allNotesHint->hide();
        return;
    }
    const bool semantic = m_semanticSearchAvailable && m_semanticSearchAvailable();
    if (semantic) {
        m_allNotesIcon->setText(MaterialIcons::text(ChatGlyph::localLibrary));
        m_allNotesText->setText(S::current().ai_chat_semantic_search_enabled_ai_will());
        const QString style = QStringLiteral("color: %1;").arg(tones.successFg().name(QColor::HexArgb));
        m_allNotesIcon->setStyleSheet(style);
        m_allNotesText->setStyleSheet(style);
        m_allNotesSettings->hide();
        m_allNotesHint->setVisible(m_showAllNotesHint);
        return;
    }
    m_allNotesIcon->setText(MaterialIcons::text(ChatGlyph::info));
    m_allNotesText->setText(S::current().ai_chat_semantic_search_not_enabled_using());
    m_allNotesIcon->setStyleSheet(amberStyle(tones));
    m_allNotesText->setStyleSheet(amberStyle(tones));
    m_allNotesSettings->setVisible(m_controller && m_controller->host().offers(AiChatHost::Offer::openAiSettings));
    m_allNotesHint->show();
}

bool AiChatInput::eventFilter(QObject *watched, QEvent *event) {
    // Paints the frame in place of the box's own paint event, and returning true keeps that from
    // running; child widgets are drawn on top afterwards. The 1 px inset leaves room for the outer
    // half of the focused outline, 0.75 px of its 1.5 px width, so it is not cut off.
    if (watched == m_box && event->type() == QEvent::Paint) {
        const AiChatTones tones(m_background, m_foreground);
        QPainter p(m_box);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_hasFocus ? tones.accent() : tones.hairline(), m_hasFocus ? 1.5 : 1.0));
        p.setBrush(tones.paperCardFill());
        p.drawRoundedRect(QRectF(m_box->rect()).adjusted(1, 1, -1, -1), 12, 12);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
