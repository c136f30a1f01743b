/*
 * Lets the user type or correct one LaTeX formula in a movable dialog with a live typeset preview,
 * and gives the result back through a coroutine. A change to the input runs onTextChanged, which
 * refreshes the preview, the slot line and the OK button, then either completes what was typed or
 * updates the suggestion list. Edits made by the code itself go through replaceRange with
 * m_suppressAutoInsert set, so they refresh the display without setting off further automatic
 * edits. Keys pass through the event filter before the input sees them. Typesetting may finish
 * later, so the preview box numbers its requests and drops outdated answers. submit and cancel
 * share m_finished, so the dialog reports one outcome, which showMathEditDialog turns into a value
 * or nothing.
 */
#include "views/math/math_edit_dialog.h"
#include "theme/colors.h"

#include "core/math/latex_placeholder.h"
#include "core/math/math_edit_logic.h"
#include "core/math/symbol_palette.h"
#include "views/math/math_symbol_section.h"
#include "core/overlay/frost_style.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/overlay_layer.h"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>

namespace zd {

namespace {

// At most this many matches are kept, so the Up and Down keys wrap within the rows handed to the
// list and not within all matches found.
constexpr int kMaxShownSuggestions = 8;
// Measured against the window's width when the dialog opens. At 600 the wide panel is used, at 599
// the narrow form.
constexpr int kWideMinWindowWidth = 600;
constexpr int kWideContentWidth = 640;
constexpr int kWideContentMaxHeight = 620;

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// A colour given in the configuration wins. Otherwise the light or dark theme is picked by the
// surface's lightness, with 0.5 itself counting as light, and the danger colour is worked out
// against that same surface.
QColor derivedDanger(const MathEditDialog &config) {
    if (config.dangerColor) {
        return *config.dangerColor;
    }
    const bool dark = config.surfaceColor.lightnessF() < 0.5;
    const ThemeData theme = dark ? Theme::getDarkTheme(QColor(0x6750A4)) : Theme::getLightTheme(QColor(0x6750A4));
    return StatusColor::danger(theme.colorScheme, config.surfaceColor);
}

// The system's fixed-pitch family comes first in the list, so the second family serves only for
// glyphs or systems where the first one fails.
QFont monospaceFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({font.family(), QStringLiteral("daveruznotesSans")});
    font.setPixelSize(pixelSize);
    return font;
}

QFont sizedFont(int pixelSize, bool italic = false, int weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setItalic(italic);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Matches the main Return key only. Key_Enter, the one on the keypad, is a different code in Qt
// and is handled separately in eventFilter.
bool isReturnKey(const QKeyEvent *event) { return event->key() == Qt::Key_Return; }

// The one character typed just before `caret` when `now` is `before` with one character
// inserted there (replacing what was selected), else none.
std::optional<QChar> typedBefore(const QString &before, const QString &now, int caret) {
    // The typed character sits at caret - 1, so a caret at 0 has none, and a caret past the end
    // would index outside the text.
    if (caret < 1 || caret > now.size()) {
        return std::nullopt;
    }
    // The new text is split into head, the typed character and tail. With "axc" and the caret at
    // 2, head is 1 ("a"), tail is 1 ("c") and the character is "x". An old text of "abc" with "b"
    // selected matches both pieces, so "x" is returned.
    const qsizetype tail = now.size() - caret;
    const qsizetype head = caret - 1;
    // head + tail is the new length minus one. If the old text is shorter than that, the two
    // pieces would overlap in it and the comparison below would mean nothing.
    if (head + tail > before.size()) {
        return std::nullopt;
    }
    if (QStringView(now).left(head) != QStringView(before).left(head) ||
        QStringView(now).right(tail) != QStringView(before).right(tail)) {
        return std::nullopt;
    }
    // A text grown by more than one character was pasted or set, not typed.
    if (now.size() > before.size() + 1) {
        return std::nullopt;
    }
    return now[caret - 1];
}

} // namespace

// ---------------------------------------------------------------------------------------
// MathEditDialogState

MathEditDialogState::MathEditDialogState(const MathEditDialog &config, QWidget *parent, const QString &localeName)
    : QWidget(parent), m_config(config), m_language(mathDialogLanguage(localeName)), m_danger(derivedDanger(config)) {
    const MathDialogTexts texts = mathDialogTexts(localeName);
    const QColor ink = config.inkColor;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    // Title bar.
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFont(sizedFont(18));
    m_title = new QLabel(this);
    m_title->setFont(sizedFont(14, false, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(withAlpha(ink, 0.8))));
    m_inlineSegment = new QPushButton(QString::fromUtf16(u"$\u2026$"), this);
    m_displaySegment = new QPushButton(QString::fromUtf16(u"$$\u2026$$"), this);
    // The segments take no focus, so switching the mode leaves the caret and the selection in the
    // input as they were.
    for (QPushButton *segment : {m_inlineSegment, m_displaySegment}) {
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::NoFocus);
        segment->setFixedHeight(28);
        segment->setStyleSheet(QStringLiteral("QPushButton{border:none;padding:0 10px;color:%1;border-radius:6px}"
                                              "QPushButton:checked{background:%2}")
                                   .arg(cssColor(ink), cssColor(withAlpha(ink, 0.12))));
    }
    // A click on a checkable button flips its own state, even on the segment that is already
    // active. setBlockMode ends in refreshMode, which sets both segments from m_isBlock again, so
    // exactly one stays checked.
    connect(m_inlineSegment, &QPushButton::clicked, this, [this] { setBlockMode(false); });
    connect(m_displaySegment, &QPushButton::clicked, this, [this] { setBlockMode(true); });
    m_keyHint = new QLabel(this);
    m_keyHint->setFont(sizedFont(11));
    m_keyHint->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(withAlpha(ink, 0.35))));
    auto *close = new QPushButton(QString::fromUtf16(u"\u2715"), this);
    close->setFocusPolicy(Qt::NoFocus);
    close->setFlat(true);
    close->setObjectName(QStringLiteral("mathDialogClose"));
    close->setStyleSheet(QStringLiteral("QPushButton{border:none;color:%1}").arg(cssColor(withAlpha(ink, 0.4))));
    connect(close, &QPushButton::clicked, this, &MathEditDialogState::cancel);
    titleRow->addWidget(m_icon);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    titleRow->addWidget(m_inlineSegment);
    titleRow->addWidget(m_displaySegment);
    titleRow->addWidget(m_keyHint);
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    // The input.
    m_input = new QPlainTextEdit(this);
    m_input->setObjectName(QStringLiteral("mathInput"));
    m_input->setFont(monospaceFont(14));
    // When handleKeyEvent finds no slot to jump to, it lets Tab through to the input, and this
    // setting makes the key move the focus instead of inserting a tab character.
    m_input->setTabChangesFocus(true);
    m_input->setPlaceholderText(texts.hintWord + QStringLiteral(" \\frac{a}{b}"));
    // The padding of 12 and the border of 1 are counted again in refreshMode when the input's
    // height is computed, so a change here has to be made there too.
    m_input->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;color:%2;border:1px solid %3;border-radius:8px;"
                                          "padding:12px}QPlainTextEdit:focus{border-color:%4}")
                               .arg(cssColor(config.surfaceColor), cssColor(ink), cssColor(config.borderColor),
                                    cssColor(withAlpha(ink, 0.4))));
    // The filter gives handleKeyEvent each key press before the text field acts on it. Without it
    // Return would break the line and the arrow keys would move the caret while suggestions are
    // open.
    m_input->installEventFilter(this);
    m_input->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_input, &QPlainTextEdit::customContextMenuRequested, this,
            [this](const QPoint &at) { showInputContextMenu(m_input->mapToGlobal(at)); });
    column->addWidget(m_input);

    m_suggestionList = new MathSuggestionList(ink, config.surfaceColor, config.borderColor, this);
    m_suggestionList->hide();
    // The row comes from the list's own copy of the entries, so it is checked against
    // m_suggestions before it is used as an index.
    connect(m_suggestionList, &MathSuggestionList::activated, this, [this](int row) {
        if (row >= 0 && row < m_suggestions.size()) {
            acceptAutocomplete(m_suggestions[row]);
        }
    });
    column->addWidget(m_suggestionList);

    m_preview = new MathPreviewBox(ink, config.borderColor, m_danger, m_language, texts.previewHint, this);
    // The offset was computed for the text that was typeset, so it is clamped to the current
    // length before the caret is placed there.
    connect(m_preview, &MathPreviewBox::excerptClicked, this, [this](int offset) {
        QTextCursor cursor = m_input->textCursor();
        cursor.setPosition(std::clamp(offset, 0, static_cast<int>(m_input->toPlainText().size())));
        m_input->setTextCursor(cursor);
        m_input->setFocus(Qt::MouseFocusReason);
    });
    column->addWidget(m_preview);

    // Slot status line.
    m_slotRow = new QWidget(this);
    auto *slotLayout = new QHBoxLayout(m_slotRow);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(6);
    m_slotIcon = new QLabel(m_slotRow);
    m_slotIcon->setFont(sizedFont(13));
    m_slotStatus = new QLabel(m_slotRow);
    m_slotStatus->setFont(sizedFont(11));
    m_goToSlot = new QPushButton(texts.goToSlot, m_slotRow);
    m_goToSlot->setFlat(true);
    m_goToSlot->setFocusPolicy(Qt::NoFocus);
    m_goToSlot->setStyleSheet(QStringLiteral("QPushButton{border:none;color:%1}").arg(cssColor(ink)));
    // The button searches forwards from the end of the selection, as the Tab key does, so repeated
    // clicks move from slot to slot.
    connect(m_goToSlot, &QPushButton::clicked, this, [this] { jumpToPlaceholder(false); });
    slotLayout->addWidget(m_slotIcon);
    slotLayout->addWidget(m_slotStatus, 1);
    slotLayout->addWidget(m_goToSlot);
    column->addWidget(m_slotRow);

    m_symbols = new MathSymbolSection(ink, config.surfaceColor, config.borderColor, m_danger, this);
    connect(m_symbols, &MathSymbolSection::symbolChosen, this,
            [this](const SymbolEntry &entry) { insertSymbolAtCursor(entry); });
    connect(m_symbols, &MathSymbolSection::structureChosen, this,
            [this](const QString &latex) { insertStructureAtCursor(latex); });
    column->addWidget(m_symbols);

    // Buttons.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(texts.cancel, this);
    m_cancel->setFlat(true);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton{border:none;padding:6px 12px;color:%1}")
                                .arg(cssColor(withAlpha(ink, 0.5))));
    m_ok = new QPushButton(texts.ok, this);
    m_ok->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:8px;padding:6px 16px;background:%1;color:%2}"
                                       "QPushButton:disabled{background:%3}")
                            .arg(cssColor(withAlpha(ink, 0.85)), cssColor(config.surfaceColor),
                                 cssColor(withAlpha(ink, 0.25))));
    connect(m_cancel, &QPushButton::clicked, this, &MathEditDialogState::cancel);
    connect(m_ok, &QPushButton::clicked, this, &MathEditDialogState::submit);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);

    // Index 0 is the inline title and 1 the block title, matching the lookup by m_isBlock in
    // refreshMode.
    m_titleTexts[0] = texts.inlineTitle;
    m_titleTexts[1] = texts.blockTitle;
    // Has to come last: initState fills the input and then refreshes the title, preview, slot row
    // and OK button, so all those widgets and the title texts must exist by now.
    initState(config.latex);
}

MathEditDialogState::~MathEditDialogState() = default;

// Loads the starting text, connects the input's signals and brings every dependent part up to date
// once by hand.
void MathEditDialogState::initState(const QString &latex) {
    m_isBlock = m_config.isBlock;
    QString text = latex;
    // Zero-width spaces are invisible in the input, and trimmed() would not remove them, so they
    // are taken out before the text is shown or typeset.
    text.remove(QChar(0x200B));
    text = text.trimmed();
    m_suppressAutoInsert = true;
    m_input->setPlainText(text);
    m_suppressAutoInsert = false;
    // onTextChanged compares against this text to find a typed character, so it must equal what
    // the input holds before the first keystroke.
    m_lastText = text;
    m_previewSource = text;
    // Connected after the starting text is in place, so loading it does not run the handlers. The
    // four refresh calls below do that work instead.
    connect(m_input, &QPlainTextEdit::textChanged, this, &MathEditDialogState::onTextChanged);
    // Both signals lead to the same handler because suggestions depend on the selection as well as
    // on the caret: they are hidden as soon as something is selected.
    connect(m_input, &QPlainTextEdit::cursorPositionChanged, this, &MathEditDialogState::onCaretChanged);
    connect(m_input, &QPlainTextEdit::selectionChanged, this, &MathEditDialogState::onCaretChanged);
    refreshMode();
    refreshPreview();
    refreshSlotStatus();
    refreshOk();
    // After the first frame: focus the input with the whole text selected, so typing replaces it.
    QTimer::singleShot(0, this, [this] {
        m_input->setFocus(Qt::OtherFocusReason);
        m_input->selectAll();
    });
}

// Runs for typed edits and again, nested, for the edits it makes itself through replaceRange. The
// nested run updates the stored text and the display, then stops at the suppression check.
void MathEditDialogState::onTextChanged() {
    const QString text = m_input->toPlainText();
    const QString before = m_lastText;
    // Stored before any automatic edit below, because such an edit re-enters this method and
    // stores the newer text. Assigning it later would overwrite that with the older one.
    m_lastText = text;
    m_previewSource = text;
    // Any change to the text takes back the warning that submit raised. The slot line then returns
    // to its quiet colours while slots remain.
    m_showUnfilledWarning = false;
    refreshPreview();
    refreshSlotStatus();
    refreshOk();
    if (m_suppressAutoInsert) {
        return; // our own edit: the preview is refreshed, suggestions follow the caret
    }
    const QTextCursor cursor = m_input->textCursor();
    if (!cursor.hasSelection()) {
        const int c = cursor.position();
        // Only a character typed just now closes itself; moving the caret behind one does not.
        if (const std::optional<QChar> typed = typedBefore(before, text, c)) {
            // If an opening brace already follows the caret, the script has its group, and a
            // second pair would only nest inside the formula.
            const bool atGroupStart = c >= text.size() || text[c] != u'{';
            if ((*typed == u'_' || *typed == u'^') && atGroupStart) {
                // Typing "_" after "x" gives "x_" with c = 2. Inserting the braces and the slot
                // there yields an x, an underscore, a brace at 2 and the slot at 3, which is c +
                // 1. That slot is then selected so that the next key replaces it.
                replaceRange(c, c, QStringLiteral("{") + kLatexPlaceholder + QStringLiteral("}"), c + 1);
                dismissAutocomplete();
                selectSlotAfterEdit(c + 1);
                return;
            }
            static const QString openers = QStringLiteral("{([");
            static const QString closers = QStringLiteral("})]");
            // The two strings are parallel, so an opener's index is also that of its closer. A
            // character that is not an opener gives -1 and falls through to the suggestions.
            const qsizetype kind = openers.indexOf(*typed);
            if (kind >= 0 && shouldAutoClose(text, c)) {
                // The caret stays at c, between the pair: after "(" at c = 1 the text becomes "()"
                // and typing goes on inside.
                replaceRange(c, c, QString(closers[kind]), c);
                dismissAutocomplete();
                return;
            }
        }
    }
    updateAutocomplete();
}

// Moving the caret or changing the selection can start, change or end a completion. Moves made by
// the code are skipped, since their callers decide themselves what the list should show.
void MathEditDialogState::onCaretChanged() {
    if (m_suppressAutoInsert) {
        return;
    }
    updateAutocomplete();
}

// Replaces the text from `from` up to `to` and puts the caret at caretAfter, which counts in the
// new text. With equal bounds it is a plain insertion. It ends with suppression switched off, so
// it must not be called from inside another suppressed edit that still needs the flag.
void MathEditDialogState::replaceRange(int from, int to, const QString &text, int caretAfter) {
    m_suppressAutoInsert = true;
    // This cursor is a copy, so the visible caret does not follow the positioning steps. It is
    // handed back with setTextCursor at the end. Editing through a cursor also keeps the input's
    // undo history, which setPlainText would clear.
    QTextCursor cursor = m_input->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    cursor.setPosition(caretAfter);
    m_input->setTextCursor(cursor);
    m_suppressAutoInsert = false;
}

void MathEditDialogState::selectSlotAfterEdit(int offset) {
    // The input shows the new text at once, so the slot is selected right away and the next
    // keystroke fills it.
    const QString text = m_input->toPlainText();
    // The offset is checked against the text as it now stands, so a position that holds something
    // other than a slot leaves the caret where the edit put it.
    if (offset >= 0 && offset < text.size() && text[offset] == kLatexPlaceholder) {
        selectPlaceholderAt(offset);
    }
}

// Recomputes the list from the text before the caret. It opens only with no selection, a prefix
// that can be completed and at least one match; in every other case the list is closed.
void MathEditDialogState::updateAutocomplete() {
    const QTextCursor cursor = m_input->textCursor();
    if (cursor.hasSelection()) {
        dismissAutocomplete();
        return;
    }
    const std::optional<QString> prefix = autocompletePrefixBefore(m_input->toPlainText(), cursor.position());
    const QList<AutocompleteEntry> found = prefix ? LatexAutocompleteService::suggest(*prefix) : QList<AutocompleteEntry>{};
    if (found.isEmpty()) {
        dismissAutocomplete();
        return;
    }
    m_suggestions = found.mid(0, kMaxShownSuggestions);
    // Each recomputation starts again at the first row, since an index kept from the former list
    // could point to another entry or past the end.
    m_selectedSuggestion = 0;
    m_suggestionList->setEntries(m_suggestions, m_selectedSuggestion);
    m_suggestionList->show();
}

// An empty m_suggestions is what tells handleKeyEvent that the list is closed. Hiding the widget
// alone would leave Tab, Return, Escape and the arrow keys bound to it.
void MathEditDialogState::dismissAutocomplete() {
    if (!m_suggestions.isEmpty()) {
        m_suggestions.clear();
        m_selectedSuggestion = 0;
        m_suggestionList->setEntries({}, 0);
    }
    m_suggestionList->hide();
}

void MathEditDialogState::acceptAutocomplete(const AutocompleteEntry &entry) {
    const QString text = m_input->toPlainText();
    const int caret = m_input->textCursor().anchor();
    // The command being completed starts at the nearest backslash before the caret. In "a+\al"
    // with the caret at 5 the search starts at 4 and finds 2, so 2 to 5 is replaced. A caret at 0
    // is handled apart because a start index of -1 would make lastIndexOf search from the end of
    // the text.
    const qsizetype backslash = caret > 0 ? text.lastIndexOf(QLatin1Char('\\'), caret - 1) : -1;
    if (backslash < 0) {
        return;
    }
    const int start = static_cast<int>(backslash);
    replaceRange(start, caret, entry.insertText, start + static_cast<int>(entry.insertText.size()));
    dismissAutocomplete();
    const qsizetype slot = entry.insertText.indexOf(kLatexPlaceholder);
    if (slot >= 0) {
        selectSlotAfterEdit(start + static_cast<int>(slot));
    }
}

// Replaces the selection, or inserts at the caret when nothing is selected, and then selects the
// first slot of the new text if it has one. A piece whose slot is at index 6, inserted at 4, gets
// its slot selected at 10.
void MathEditDialogState::insertSymbolAtCursor(const QString &latex) {
    const QTextCursor cursor = m_input->textCursor();
    const int start = cursor.selectionStart();
    replaceRange(start, cursor.selectionEnd(), latex, start + static_cast<int>(latex.size()));
    dismissAutocomplete();
    const qsizetype slot = latex.indexOf(kLatexPlaceholder);
    if (slot >= 0) {
        selectSlotAfterEdit(start + static_cast<int>(slot));
    }
}

void MathEditDialogState::insertSymbolAtCursor(const SymbolEntry &entry) {
    // An entry of this kind has no text to insert. It opens the generator, whose result arrives
    // later through insertStructureAtCursor, so it is not remembered as recent here either.
    if (opensStructureGenerator(entry)) {
        m_symbols->openStructureGenerator();
        return;
    }
    MathSymbolMemory::rememberRecent(entry.id);
    const QString latex = entry.latex;
    insertSymbolAtCursor(latex);
    // The insertion ran with suppression on and closed the list, so it has to be asked for again.
    // With a slot in the text there is nothing to ask, because the slot is selected and a
    // selection keeps the list closed.
    if (!latex.contains(kLatexPlaceholder)) {
        // As if typed: a command written just now offers its completions.
        updateAutocomplete();
    }
    m_input->setFocus(Qt::OtherFocusReason);
    // After the click that chose it, so the row does not lose the chip under the pointer mid-event.
    QTimer::singleShot(0, m_symbols, [symbols = m_symbols] { symbols->refreshRecent(); });
}

// Structures take the same insertion path as symbols, but they are not recorded as recent and do
// not reopen the suggestions.
void MathEditDialogState::insertStructureAtCursor(const QString &latex) {
    insertSymbolAtCursor(latex);
    m_input->setFocus(Qt::OtherFocusReason);
}

// Returns true when the key has been used up and false when the input should still get it. An open
// suggestion list is asked first, then slot navigation, then cancelling and submitting.
bool MathEditDialogState::handleKeyEvent(QKeyEvent *event) {
    // Repeats from a held key are not treated as commands, so holding Return or Escape does not
    // act again and again. They go back to eventFilter as unhandled.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) {
        return false;
    }
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (!m_suggestions.isEmpty()) {
        const int n = static_cast<int>(m_suggestions.size());
        switch (key) {
        case Qt::Key_Down:
            // Both directions wrap. With three rows, Down from row 2 gives 3 % 3 = 0, and Up from
            // row 0 gives (0 + 3 - 1) % 3 = 2. Adding n keeps the value from going negative before
            // the remainder is taken.
            m_selectedSuggestion = (m_selectedSuggestion + 1) % n;
            m_suggestionList->setEntries(m_suggestions, m_selectedSuggestion);
            return true;
        case Qt::Key_Up:
            m_selectedSuggestion = (m_selectedSuggestion + n - 1) % n;
            m_suggestionList->setEntries(m_suggestions, m_selectedSuggestion);
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Return:
            acceptAutocomplete(m_suggestions[m_selectedSuggestion]);
            return true;
        case Qt::Key_Escape:
            // The first Escape only closes the list. With m_suggestions empty, the next one
            // reaches the cancel branch below.
            dismissAutocomplete();
            return true;
        default:
            break;
        }
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // Qt reports Shift+Tab as Key_Backtab, which searches backwards. When there is no slot in
        // that direction the result is false and the key moves the focus as usual.
        return jumpToPlaceholder(key == Qt::Key_Backtab);
    }
    if (key == Qt::Key_Escape) {
        cancel();
        return true;
    }
    if (isReturnKey(event)) {
        // A block formula may have several lines, so plain Return is left to the input as a line
        // break and Ctrl+Return submits.
        if (m_isBlock) {
            if (mods & Qt::ControlModifier) {
                submit();
                return true;
            }
            return false;
        }
        // In inline mode Return submits unless Ctrl or Shift is held. Those combinations return
        // false here and are then swallowed by eventFilter.
        if (!(mods & (Qt::ControlModifier | Qt::ShiftModifier))) {
            submit();
            return true;
        }
        return false;
    }
    return false;
}

bool MathEditDialogState::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (handleKeyEvent(key)) {
            return true;
        }
        // The inline input is one line: Enter never breaks it.
        if (!m_isBlock && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool MathEditDialogState::jumpToPlaceholder(bool backwards) {
    const QString text = m_input->toPlainText();
    if (!hasLatexPlaceholder(text)) {
        return false;
    }
    const QTextCursor cursor = m_input->textCursor();
    // The search starts from the edge of the selection that lies in its direction, so a slot that
    // is selected right now is passed over and the next one is found.
    const std::optional<int> found = backwards ? prevLatexPlaceholder(text, cursor.selectionStart())
                                               : nextLatexPlaceholder(text, cursor.selectionEnd());
    if (!found) {
        return false;
    }
    selectPlaceholderAt(*found);
    return true;
}

// Selects the single character at the offset, since a slot is one character long. An offset
// outside the text does nothing.
void MathEditDialogState::selectPlaceholderAt(int offset) {
    const int length = static_cast<int>(m_input->toPlainText().size());
    if (offset < 0 || offset >= length) {
        return;
    }
    // Selecting emits caret and selection signals. They are suppressed here, and the list is
    // closed once, explicitly, afterwards.
    m_suppressAutoInsert = true;
    QTextCursor cursor = m_input->textCursor();
    cursor.setPosition(offset);
    cursor.setPosition(offset + 1, QTextCursor::KeepAnchor);
    m_input->setTextCursor(cursor);
    m_suppressAutoInsert = false;
    dismissAutocomplete();
    m_input->setFocus(Qt::OtherFocusReason);
}

// Ends the dialog with the trimmed text, unless slots are still unfilled. In that case it selects
// the first one, turns the slot line into a warning and stays open.
void MathEditDialogState::submit() {
    if (m_finished) {
        return;
    }
    dismissAutocomplete();
    const QString text = m_input->toPlainText();
    const QString trimmed = text.trimmed();
    if (hasLatexPlaceholder(trimmed)) {
        // Searched in the untrimmed text, because the offset is used in the input. An offset from
        // the trimmed text would be too small by the number of leading spaces.
        if (const std::optional<int> first = nextLatexPlaceholder(text, 0)) {
            selectPlaceholderAt(*first);
        }
        m_showUnfilledWarning = true;
        refreshSlotStatus();
        return;
    }
    // Set before the signal is emitted, because a handler may close the dialog and lead back into
    // submit or cancel.
    m_finished = true;
    emit submitted(MathEditResult{m_isBlock, trimmed});
}

void MathEditDialogState::cancel() {
    if (m_finished) {
        return;
    }
    dismissAutocomplete();
    m_finished = true;
    emit cancelled();
}

// Changes only how the formula is shown and returned; the text stays untouched. The preview must
// be renewed because display and inline formulas are typeset differently.
void MathEditDialogState::setBlockMode(bool isBlock) {
    m_isBlock = isBlock;
    refreshMode();
    refreshPreview();
}

void MathEditDialogState::setWideLayout(bool wide) {
    m_title->setVisible(wide);
    m_keyHint->setVisible(wide);
    // Reaches the title row as the first item of the column layout. Anything inserted above that
    // row in the constructor would break this lookup, and the cast would then skip the spacing.
    if (auto *row = qobject_cast<QBoxLayout *>(m_title->parentWidget()->layout()->itemAt(0)->layout())) {
        row->setSpacing(wide ? 8 : 12);
    }
}

void MathEditDialogState::refreshMode() {
    m_inlineSegment->setChecked(!m_isBlock);
    m_displaySegment->setChecked(m_isBlock);
    m_title->setText(m_titleTexts[m_isBlock ? 1 : 0]);
    m_icon->setText(m_isBlock ? QString::fromUtf16(u"\u2211") : QString::fromUtf16(u"\u03C0"));
    m_icon->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(withAlpha(m_config.inkColor, 0.6))));
    m_keyHint->setText(m_isBlock ? QString::fromUtf16(u"Ctrl+Enter \u2713  Esc \u2717")
                                 : QString::fromUtf16(u"Enter \u2713  Esc \u2717"));
    const QFontMetrics metrics(m_input->font());
    // Height around the text lines: the style sheet's padding of 12 at top and bottom, its border
    // of 1 on both sides, and the document margin twice. With a margin of 4 that is 24 + 2 + 8 =
    // 34 pixels.
    const int chrome = 2 * 12 + 2 + static_cast<int>(2 * m_input->document()->documentMargin());
    if (m_isBlock) {
        m_input->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_input->setWordWrapMode(QTextOption::WrapAnywhere);
        // Shows between two and four lines and scrolls beyond that. Setting both limits also
        // undoes the fixed height left by inline mode.
        m_input->setMinimumHeight(metrics.lineSpacing() * 2 + chrome);
        m_input->setMaximumHeight(metrics.lineSpacing() * 4 + chrome);
        m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        m_input->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_input->setFixedHeight(metrics.lineSpacing() + chrome);
        m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    m_preview->setMinimumHeight(m_isBlock ? 64 : 40);
}

// The input's own text goes along with the source because an error offset is reported, and its
// excerpt cut, in terms of what the user sees in the field.
void MathEditDialogState::refreshPreview() { m_preview->preview(m_previewSource, m_isBlock, m_input->toPlainText()); }

// The whole row, with its jump button, disappears when no slot is left. The same row serves as a
// quiet count or, after a blocked submit, as a warning in the danger colour.
void MathEditDialogState::refreshSlotStatus() {
    const int n = countLatexPlaceholders(m_input->toPlainText());
    if (n == 0) {
        m_slotRow->setVisible(false);
        return;
    }
    m_slotRow->setVisible(true);
    const QColor iconColour = m_showUnfilledWarning ? m_danger : withAlpha(m_config.inkColor, 0.4);
    const QColor textColour = m_showUnfilledWarning ? m_danger : withAlpha(m_config.inkColor, 0.45);
    m_slotIcon->setText(m_showUnfilledWarning ? QString::fromUtf16(u"\u26A0") : QString::fromUtf16(u"\u2B1A"));
    m_slotIcon->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(iconColour)));
    m_slotStatus->setText(mathSlotStatusText(n, m_showUnfilledWarning, m_language));
    m_slotStatus->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(textColour)));
}

// Text made only of white space counts as empty here, in line with the trimming in submit.
void MathEditDialogState::refreshOk() { m_ok->setEnabled(!m_previewSource.trimmed().isEmpty()); }

void MathEditDialogState::showInputContextMenu(const QPoint &globalPosition) {
    // The text field's own entries for the current selection, on a frosted panel.
    QMenu *standard = m_input->createStandardContextMenu(m_input->viewport()->mapFromGlobal(globalPosition));
    // Making the dialog the owner ties the menu's lifetime to it. The window flags are passed on
    // because setParent without them would turn the menu into an embedded child widget.
    standard->setParent(this, standard->windowFlags());
    std::vector<FrostedMenuEntry> entries;
    const QList<QAction *> actions = standard->actions();
    for (int i = 0; i < actions.size(); ++i) {
        QAction *action = actions[i];
        if (action->isSeparator() || !action->isEnabled() || !action->isVisible()) {
            continue;
        }
        // The standard entries carry their shortcut after a tab character; only the part before it
        // is shown.
        QString label = action->text().section(QLatin1Char('\t'), 0, 0);
        // Drops the mnemonic marks that a QMenu would interpret: "&Copy" becomes "Copy". In "A&&B"
        // the first ampersand is followed by another and stays, the second goes, which leaves
        // "A&B".
        label.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        // The value is the index in the full action list, not among the shown entries. Skipped
        // separators and disabled actions therefore do not shift it, and the callback can use it
        // directly.
        entries.push_back(FrostedMenuEntry::item(label, i));
    }
    if (entries.empty()) {
        standard->deleteLater();
        return;
    }
    FrostedMenuOptions options;
    options.globalPosition = globalPosition;
    options.width = frostedMenuFitWidth(entries, sizedFont(13), 320, 120);
    // The choice arrives later, when the dialog may already have been destroyed together with this
    // menu. The guarded pointer is then null and the callback stops.
    QPointer<QMenu> menu(standard);
    openFrostedMenu(m_input, std::move(entries), m_config.inkColor, m_config.surfaceColor, options,
                    [menu](std::optional<QVariant> chosen) {
                        if (!menu) {
                            return;
                        }
                        if (chosen) {
                            const QList<QAction *> all = menu->actions();
                            const int index = chosen->toInt();
                            if (index >= 0 && index < all.size()) {
                                all[index]->trigger();
                            }
                        }
                        // Released after the choice was triggered, since the actions belong to the
                        // menu. This also runs when the user closed the panel without choosing.
                        menu->deleteLater();
                    });
}

// ---------------------------------------------------------------------------------------
// MathSuggestionList

MathSuggestionList::MathSuggestionList(QColor ink, QColor surface, QColor border, QWidget *parent)
    : QWidget(parent), m_ink(ink), m_surface(surface), m_border(border) {
    setFocusPolicy(Qt::NoFocus);
    setMaximumHeight(200);
}

void MathSuggestionList::setEntries(const QList<AutocompleteEntry> &entries, int selected) {
    m_entries = entries;
    m_selected = selected;
    // The extra 8 is the margin of 4 above the first row and below the last one, as laid out in
    // rowRect. The height is capped at 200.
    setFixedHeight(std::min(200, static_cast<int>(entries.size()) * kRowHeight + 8));
    update();
}

// Painting and hit testing both use this rectangle, so the row that is drawn is also the row that
// reacts to the press.
QRect MathSuggestionList::rowRect(int row) const { return QRect(4, 4 + row * kRowHeight, width() - 8, kRowHeight); }

QSize MathSuggestionList::sizeHint() const {
    return QSize(300, std::min(200, static_cast<int>(m_entries.size()) * kRowHeight + 8));
}

void MathSuggestionList::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the outline, one pixel wide, lies on whole pixels and is
    // not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_border, 1));
    painter.setBrush(m_surface);
    painter.drawRoundedRect(box, 8, 8);
    for (int row = 0; row < m_entries.size(); ++row) {
        const QRect r = rowRect(row);
        if (row == m_selected) {
            QColor tint = m_ink;
            tint.setAlphaF(0.08F);
            painter.fillRect(r, tint);
        }
        const AutocompleteEntry &entry = m_entries[row];
        painter.setPen(m_ink);
        painter.setFont(sizedFont(14));
        painter.drawText(QRect(r.left() + 6, r.top(), 28, r.height()), Qt::AlignCenter, entry.preview);
        QColor command = m_ink;
        command.setAlphaF(0.8F);
        painter.setPen(command);
        painter.setFont(monospaceFont(12));
        // Columns counted from the row's left edge: the preview glyph takes 6 to 34, the command
        // 40 to 220, and the description starts at 230 and gets the remaining width.
        const int commandLeft = r.left() + 40;
        painter.drawText(QRect(commandLeft, r.top(), 180, r.height()), Qt::AlignVCenter | Qt::AlignLeft, entry.command);
        QColor description = m_ink;
        description.setAlphaF(0.4F);
        painter.setPen(description);
        painter.setFont(sizedFont(11));
        painter.drawText(QRect(commandLeft + 190, r.top(), r.right() - commandLeft - 190, r.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, entry.description);
    }
}

void MathSuggestionList::mousePressEvent(QMouseEvent *event) {
    for (int row = 0; row < m_entries.size(); ++row) {
        if (rowRect(row).contains(event->position().toPoint())) {
            emit activated(row);
            // Returns right after the signal because its receiver may replace the entries, and the
            // loop must not go on over a changed list.
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------
// MathPreviewBox

MathPreviewBox::MathPreviewBox(QColor ink, QColor border, QColor danger, const QString &language, const QString &hint,
                               QWidget *parent)
    : QWidget(parent), m_ink(ink), m_border(border), m_danger(danger), m_language(language) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(4);
    m_hint = new QLabel(hint, this);
    m_hint->setFont(sizedFont(13, true));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(withAlpha(ink, 0.25))));
    m_imageLabel = new QLabel(this);
    m_imageLabel->setAlignment(Qt::AlignCenter);
    m_error = new QLabel(this);
    m_error->setFont(sizedFont(12));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(danger)));
    m_excerpt = new QLabel(this);
    m_excerpt->setFont(monospaceFont(11));
    m_excerpt->setAlignment(Qt::AlignCenter);
    // The excerpt is a piece of the user's source, so it is shown literally. With automatic
    // detection a label could take angle brackets in it for markup.
    m_excerpt->setTextFormat(Qt::PlainText);
    m_excerpt->setCursor(Qt::PointingHandCursor);
    m_excerpt->setStyleSheet(QStringLiteral("color:%1;text-decoration:underline;").arg(cssColor(withAlpha(ink, 0.6))));
    m_excerpt->installEventFilter(this);
    // All four labels start hidden and share the layout. preview and showResult then show the ones
    // that fit the current state.
    for (QLabel *label : {m_hint, m_imageLabel, m_error, m_excerpt}) {
        layout->addWidget(label);
        label->hide();
    }
}

// Shows the hint for an empty formula, a cached result at once, or starts typesetting in the
// background. Until a new result arrives the former image or error stays visible, so the box does
// not flash empty at each keystroke.
void MathPreviewBox::preview(const QString &source, bool display, const QString &input) {
    // Raised on every call, also for empty and cached input, so that any request still running
    // becomes outdated. If "a" starts as 1 and "ab" as 2, the answer to 1 no longer matches and is
    // dropped.
    const quint64 generation = ++m_generation;
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty()) {
        m_pending = false;
        m_image = QImage();
        m_imageLabel->hide();
        m_error->hide();
        m_excerpt->hide();
        m_hint->show();
        // This path has nothing to wait for, yet it still announces that the box is settled, as
        // showResult does for results.
        emit settled();
        return;
    }
    m_hint->hide();
    MathTypesetRequest request;
    request.latex = trimmed;
    request.display = display;
    request.color = m_ink;
    request.fontSize = display ? 18 : 16;
    // Read anew for each request, so the image is as sharp as the screen the box is on at that
    // time.
    request.devicePixelRatio = devicePixelRatioF();
    MathTypesetService &typesetter = mathTypesetService();
    if (std::optional<MathTypesetResult> hit = typesetter.cached(request)) {
        showResult(*hit, source, input);
        return;
    }
    m_pending = true;
    // Owned by the box: if the box is destroyed while typesetting runs, the watcher goes with it
    // and the callback is not called on a dead object.
    auto *watcher = new QFutureWatcher<MathTypesetResult>(this);
    connect(watcher, &QFutureWatcher<MathTypesetResult>::finished, this,
            [this, watcher, generation, source, input] {
                watcher->deleteLater();
                // An outdated answer leaves m_pending and the labels alone, because the newer
                // request has taken them over.
                if (generation != m_generation) {
                    return; // the input changed meanwhile
                }
                showResult(watcher->result(), source, input);
            });
    // Set after the connection is made, so a future that finishes at once cannot have its signal
    // missed.
    watcher->setFuture(typesetter.typeset(request));
}

// Shows either the image or the error, never both, and clears m_pending in both cases. A result
// that is not ok must carry an error, since it is read without a further check.
void MathPreviewBox::showResult(const MathTypesetResult &result, const QString &source, const QString &input) {
    m_pending = false;
    if (result.ok()) {
        m_image = result.image;
        m_imageLabel->setPixmap(QPixmap::fromImage(result.image));
        m_imageLabel->show();
        m_error->hide();
        m_excerpt->hide();
        emit settled();
        return;
    }
    m_image = QImage();
    m_imageLabel->hide();
    const MathTypesetError &error = *result.error;
    m_error->setText(humanizeMathError(error.isParseError ? error.message : error.text(), m_language));
    m_error->show();
    m_excerpt->hide();
    // Cleared before a new offset is known, so an error without a usable position leaves nothing
    // for the excerpt's click handler to act on.
    m_excerptOffset = -1;
    if (error.isParseError && error.offset) {
        // The typesetter saw the trimmed source: count the offset in the whole input.
        int lead = 0;
        // For a source with two leading spaces, an error at 3 in the trimmed text lies at 3 + 2 =
        // 5 in the input, and that is where a click places the caret.
        while (lead < source.size() && source[lead].isSpace()) {
            ++lead;
        }
        const int offset = *error.offset + lead;
        if (std::optional<MathErrorExcerpt> excerpt = mathErrorExcerpt(input, offset)) {
            m_excerptOffset = offset;
            m_excerpt->setText(excerpt->text);
            m_excerpt->show();
        }
    }
    emit settled();
}

// isVisibleTo asks whether the label would show if the box did, so these three getters give the
// right text even while the box itself is not on screen.
QString MathPreviewBox::hintText() const { return m_hint->isVisibleTo(this) ? m_hint->text() : QString(); }
QString MathPreviewBox::errorMessage() const { return m_error->isVisibleTo(this) ? m_error->text() : QString(); }
QString MathPreviewBox::excerptText() const { return m_excerpt->isVisibleTo(this) ? m_excerpt->text() : QString(); }

bool MathPreviewBox::eventFilter(QObject *watched, QEvent *event) {
    // A plain label has no click signal, so its mouse presses are caught here and turned into one
    // that carries the error's offset.
    if (watched == m_excerpt && event->type() == QEvent::MouseButtonPress && m_excerptOffset >= 0) {
        emit excerptClicked(m_excerptOffset);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MathPreviewBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_border, 1));
    painter.setBrush(withAlpha(m_ink, 0.03));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (m_excerpt->isVisible()) {
        // The excerpt's underline in the danger colour.
        const QRect r = m_excerpt->geometry();
        const QFontMetrics metrics(m_excerpt->font());
        // The label centres its text, so the line is centred too and as wide as the text, not the
        // label. With a centre of 100 and a text 60 wide it runs from 70 to 130.
        const int w = metrics.horizontalAdvance(m_excerpt->text());
        const int y = r.center().y() + metrics.height() / 2 + 1;
        painter.setPen(QPen(withAlpha(m_danger, 0.5), 1));
        painter.drawLine(r.center().x() - w / 2, y, r.center().x() + w / 2, y);
    }
}

// ---------------------------------------------------------------------------------------
// Opening

QCoro::Task<std::optional<MathEditResult>> showMathEditDialog(QWidget *context, MathEditDialog config) {
    QWidget *window = context ? context->window() : nullptr;
    // Decided once at opening. Without a context there is no window, and the narrow form is used.
    const bool wide = window && window->width() >= kWideMinWindowWidth;
    MovableDialogOptions options;
    // The dialog shows over the context's overlay, which need not start at the window's corner.
    if (QWidget *overlay = overlayFor(context)) {
        // Only a visible overlay gives a screen position; otherwise the conversion below is told
        // that there is none.
        std::optional<QPointF> origin;
        if (overlay->isVisible()) {
            origin = QPointF(overlay->mapToGlobal(QPoint(0, 0)));
        }
        options.avoidRect = anchorInOverlaySpace(config.anchorRect, origin);
        // The wide panel opens beside the formula it edits rather than in the middle.
        if (wide && options.avoidRect) {
            // The rectangle is copied into the function, which is called later, when the dialog is
            // placed.
            options.firstPlacement = [anchor = *options.avoidRect](const QSizeF &window, const QSizeF &panel) {
                return AnchoredDialogLayout{anchor}.place(window, panel);
            };
        }
    }
    options.escapeCloses = false; // the dialog's own Escape hides suggestions first
    options.legacySelfDrag = true;
    // Built before the co_await: g++ 12 miscompiles a capturing lambda inside an awaited
    // expression (the captured configuration lost a reference and its text was freed twice).
    DialogBuilder builder = [config, wide](QWidget *parent) -> QWidget * {
        auto *state = new MathEditDialogState(config);
        // Both endings go through the route: submitting closes it with the result as its value,
        // cancelling closes it without one. That difference is what the check after the wait
        // relies on.
        QObject::connect(state, &MathEditDialogState::submitted, state, [state](const MathEditResult &result) {
            DialogRoute::pop(state, QVariant::fromValue(result));
        });
        QObject::connect(state, &MathEditDialogState::cancelled, state, [state] { DialogRoute::pop(state); });
        state->setWideLayout(wide);
        // The narrow form has no frosted panel behind it, so the dialog fills its own background
        // with the surface colour. The wide one is wrapped in a panel that provides the
        // background, border and shadow.
        if (!wide) {
            state->setParent(parent);
            state->setAutoFillBackground(true);
            QPalette palette = state->palette();
            palette.setColor(QPalette::Window, config.surfaceColor);
            state->setPalette(palette);
            return state;
        }
        state->setFixedWidth(kWideContentWidth);
        state->setMaximumHeight(kWideContentMaxHeight);
        FrostedPanelOptions panelOptions;
        panelOptions.borderRadius = 16;
        panelOptions.borderColor = config.borderColor;
        panelOptions.shadowAlpha = 0.15;
        panelOptions.shadowBlur = 24;
        panelOptions.shadowOffset = QPointF(0, 8);
        FrostStyle style = FrostStyle::dialog.copyWith(26, 0.42);
        style.sheen = 0.22;
        style.shade = 0.04;
        return FrostedPanel::level(style, state, config.inkColor, config.surfaceColor, panelOptions, parent);
    };
    std::optional<QVariant> value = co_await showMovableDialog(context, std::move(builder), options);
    // Covers cancelling and any other way of closing that brings no result of the expected type.
    if (!value || !value->canConvert<MathEditResult>()) {
        co_return std::nullopt;
    }
    co_return value->value<MathEditResult>();
}

} // namespace zd
