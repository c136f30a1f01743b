/*
 * Suggests spreadsheet functions while a formula is being typed in a table cell, and writes the
 * chosen one into the cell's text. A text change restarts a timer held by the shared table state.
 * When the timer fires, the letters before the caret become a prefix, the function table is
 * filtered by it, and the matches go to a popup list. The keyboard path runs through callbacks
 * installed on the state, the mouse path through callbacks on the list, and both end in the same
 * insertion step. The popup keeps its own copy of the entries, so highlight and content have to be
 * pushed to it again after each change.
 */
#include "views/table/table_formula_entry.h"

#include "views/table/table_component_state.h"

#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace zd {

// Rebuilt on each call so that the descriptions come from the localization current at that moment.
// Each row holds the name, the signature, the description and a sample call. Names must stay in
// upper case, because prefixes are upper-cased and compared case-sensitively. The order here is
// also the order in which suggestions are listed.
std::vector<FunctionDef> formulaFunctions() {
    const auto &t = S::current();
    return {
        {QStringLiteral("SUM"), QStringLiteral("SUM(range)"), t.table_formula_fn_sum(), QStringLiteral("SUM(A1:A10)")},
        {QStringLiteral("AVG"), QStringLiteral("AVG(range)"), t.table_formula_fn_avg(), QStringLiteral("AVG(B1:B5)")},
        {QStringLiteral("AVERAGE"), QStringLiteral("AVERAGE(range)"), t.table_formula_fn_average(), QStringLiteral("AVERAGE(B1:B5)")},
        {QStringLiteral("COUNT"), QStringLiteral("COUNT(range)"), t.table_formula_fn_count(), QStringLiteral("COUNT(A1:C10)")},
        {QStringLiteral("COUNTA"), QStringLiteral("COUNTA(range)"), t.table_formula_fn_counta(), QStringLiteral("COUNTA(A1:A10)")},
        {QStringLiteral("MIN"), QStringLiteral("MIN(range)"), t.table_formula_fn_min(), QStringLiteral("MIN(A1:A10)")},
        {QStringLiteral("MAX"), QStringLiteral("MAX(range)"), t.table_formula_fn_max(), QStringLiteral("MAX(A1:A10)")},
        {QStringLiteral("PRODUCT"), QStringLiteral("PRODUCT(range)"), t.table_formula_fn_product(), QStringLiteral("PRODUCT(A1:A5)")},
        {QStringLiteral("MEDIAN"), QStringLiteral("MEDIAN(range)"), t.table_formula_fn_median(), QStringLiteral("MEDIAN(A1:A10)")},
        {QStringLiteral("STDEV"), QStringLiteral("STDEV(range)"), t.table_formula_fn_stdev(), QStringLiteral("STDEV(A1:A10)")},
        {QStringLiteral("ABS"), QStringLiteral("ABS(value)"), t.table_formula_fn_abs(), QStringLiteral("ABS(A1)")},
        {QStringLiteral("SQRT"), QStringLiteral("SQRT(value)"), t.table_formula_fn_sqrt(), QStringLiteral("SQRT(A1)")},
        {QStringLiteral("INT"), QStringLiteral("INT(value)"), t.table_formula_fn_int(), QStringLiteral("INT(A1)")},
        {QStringLiteral("ROUND"), QStringLiteral("ROUND(value, digits)"), t.table_formula_fn_round(), QStringLiteral("ROUND(A1, 2)")},
        {QStringLiteral("ROUNDUP"), QStringLiteral("ROUNDUP(value, digits)"), t.table_formula_fn_roundup(), QStringLiteral("ROUNDUP(A1, 2)")},
        {QStringLiteral("ROUNDDOWN"), QStringLiteral("ROUNDDOWN(value, digits)"), t.table_formula_fn_rounddown(), QStringLiteral("ROUNDDOWN(A1, 2)")},
        {QStringLiteral("POWER"), QStringLiteral("POWER(base, exp)"), t.table_formula_fn_power(), QStringLiteral("POWER(A1, 2)")},
        {QStringLiteral("MOD"), QStringLiteral("MOD(number, divisor)"), t.table_formula_fn_mod(), QStringLiteral("MOD(A1, 3)")},
        {QStringLiteral("LEN"), QStringLiteral("LEN(cell)"), t.table_formula_fn_len(), QStringLiteral("LEN(A1)")},
        {QStringLiteral("SUMROW"), QStringLiteral("SUMROW(row)"), t.table_formula_fn_sumrow(), QStringLiteral("SUMROW(2)")},
        {QStringLiteral("SUMCOL"), QStringLiteral("SUMCOL(col)"), t.table_formula_fn_sumcol(), QStringLiteral("SUMCOL(A)")},
        {QStringLiteral("COUNTROW"), QStringLiteral("COUNTROW(row)"), t.table_formula_fn_countrow(), QStringLiteral("COUNTROW(1)")},
        {QStringLiteral("COUNTCOL"), QStringLiteral("COUNTCOL(col)"), t.table_formula_fn_countcol(), QStringLiteral("COUNTCOL(B)")},
        {QStringLiteral("ROW"), QStringLiteral("ROW()"), t.table_formula_fn_row(), QStringLiteral("ROW()")},
        {QStringLiteral("COL"), QStringLiteral("COL()"), t.table_formula_fn_col(), QStringLiteral("COL()")},
        {QStringLiteral("ROWS"), QStringLiteral("ROWS()"), t.table_formula_fn_rows(), QStringLiteral("ROWS()")},
        {QStringLiteral("COLS"), QStringLiteral("COLS()"), t.table_formula_fn_cols(), QStringLiteral("COLS()")},
    };
}

namespace {

// Characters after which a new function name may begin. Digits, spaces and ")" are not among them,
// so meeting one of those while scanning back means there is no prefix.
bool endsFunctionPrefix(QChar c) {
    static const QString kStops = QStringLiteral("=+-*/(,");
    return kStops.contains(c);
}

// Plain ASCII range test, so accented and non-Latin letters end the search instead of counting as
// part of a name.
bool asciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

} // namespace

// Walks back from the caret over letters to the nearest stop character and returns the index just
// after it, or -1 when there is no prefix. For "=SUM(AV" with the caret at 7, the "(" at index 4
// gives 5. For "=A1" the digit gives -1, so cell references bring up no suggestions.
int findFunctionPrefixStart(const QString &text, int caret) {
    if (caret < 1 || caret > text.size())
        return -1;
    // Stays 0 when no stop character is met, so a text made of letters alone counts as a prefix
    // from its beginning.
    int start = 0;
    for (int i = caret - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (endsFunctionPrefix(c)) {
            start = i + 1;
            break;
        }
        if (!asciiLetter(c))
            return -1;
    }
    // A stop character right before the caret makes start equal to caret: "=SU+" with the caret at
    // 4 has nothing typed after the "+", hence -1.
    return start < caret ? start : -1;
}

// Returns the prefix in upper case, so "=su" yields "SU" and matches the names in the table. An
// out-of-range caret yields no value, since findFunctionPrefixStart rejects it.
std::optional<QString> extractFunctionPrefix(const CellEditValue &value) {
    const int caret = value.selectionBase;
    const int start = findFunctionPrefixStart(value.text, caret);
    if (start < 0)
        return std::nullopt;
    const QString prefix = value.text.mid(start, caret - start).toUpper();
    if (prefix.isEmpty())
        return std::nullopt;
    return prefix;
}

// An empty prefix gives no suggestions rather than the whole table, which every name would
// otherwise match. "RO" gives ROUND, ROUNDUP, ROUNDDOWN, ROW and ROWS, in table order.
std::vector<FunctionDef> functionSuggestions(const QString &prefix) {
    std::vector<FunctionDef> out;
    if (prefix.isEmpty())
        return out;
    // The table is a temporary that lives until the loop ends, so its matching rows can be moved
    // out instead of copied.
    for (FunctionDef &function : formulaFunctions())
        if (function.name.startsWith(prefix))
            out.push_back(std::move(function));
    return out;
}

// Replaces the prefix before the caret with the function's name and parentheses, and leaves the
// caret between them. "=SU" with the caret at 3 and SUM chosen becomes "=SUM()" with the caret at
// 1 + 3 + 1 = 5.
CellEditValue insertFunctionCall(const CellEditValue &value, const FunctionDef &function) {
    const QString &text = value.text;
    int caret = value.selectionBase;
    // A caret outside the text is treated as being at its end, which keeps the left and mid calls
    // below within range.
    if (caret < 0 || caret > text.size())
        caret = int(text.size());
    int start = findFunctionPrefixStart(text, caret);
    // With no prefix to replace, the call is inserted at the caret and nothing is removed.
    if (start < 0)
        start = caret;
    const QString after = text.mid(caret);
    // A ")" already standing at the caret serves as the closing one, so "=SU)" becomes "=SUM()"
    // and not "=SUM())".
    const QString parens = after.startsWith(u')') ? QStringLiteral("(") : QStringLiteral("()");
    return CellEditValue::caretAt(text.left(start) + function.name + parens + after, start + int(function.name.size()) + 1);
}

// ---- the list's view

FormulaSuggestionList::FormulaSuggestionList(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QXFormulaSuggestions"));
    setFocusPolicy(Qt::NoFocus);
    // Without a parent the widget is a window of its own; with one it is drawn inside that parent
    // and needs a translucent background for its rounded corners.
    if (isWindow()) {
        // Over everything the application shows, placed in global coordinates; it never takes
        // the keyboard from the cell editor.
        setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
    } else {
        setAttribute(Qt::WA_TranslucentBackground, true);
    }
}

// Takes over the entries and resizes the widget to the visible rows. The scroll offset survives
// from the previous list, so it is clamped to the new length before the highlight is brought into
// view. The inner std::max calls keep the upper bounds at 0 for an empty or short list, as
// std::clamp requires a bound no lower than the first.
void FormulaSuggestionList::setEntries(std::vector<FunctionDef> entries, int highlighted) {
    m_entries = std::move(entries);
    m_highlighted = std::clamp(highlighted, 0, std::max(0, int(m_entries.size()) - 1));
    m_scroll = std::clamp(m_scroll, 0, std::max(0, int(m_entries.size()) - kMaxVisible));
    keepHighlightVisible();
    const int visible = std::min(int(m_entries.size()), kMaxVisible);
    setFixedSize(kMaxWidth, visible * kEntryHeight + 2 * kPadding);
    update();
}

// Scrolls by the least amount needed. A highlight at m_scroll + kMaxVisible is one row below the
// view, so m_scroll grows by exactly one.
void FormulaSuggestionList::keepHighlightVisible() {
    if (m_highlighted < m_scroll)
        m_scroll = m_highlighted;
    else if (m_highlighted >= m_scroll + kMaxVisible)
        m_scroll = m_highlighted - kMaxVisible + 1;
}

// Rows are placed relative to m_scroll: the first visible entry lies at kPadding, and entries
// scrolled away get rectangles outside the visible rows.
QRect FormulaSuggestionList::entryRect(int index) const {
    return QRect(0, kPadding + (index - m_scroll) * kEntryHeight, width(), kEntryHeight);
}

// Tests the same range of rows that paintEvent draws. A point in the padding above or below them
// gives -1.
int FormulaSuggestionList::entryAt(QPoint point) const {
    for (int i = m_scroll; i < int(m_entries.size()) && i < m_scroll + kMaxVisible; ++i)
        if (entryRect(i).contains(point))
            return i;
    return -1;
}

void FormulaSuggestionList::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::Text);
    QColor surface = m_surface;
    if (!surface.isValid()) {
        surface = palette().color(QPalette::Base);
        surface.setAlphaF(0.98f);
    }
    // Inset by one pixel so that the border and part of the shadow fit within the widget.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A window of its own has no one to show through its corners: it starts opaque.
    if (isWindow()) {
        QColor opaque = surface;
        opaque.setAlpha(255);
        painter.fillRect(rect(), opaque);
    }
    // A soft shadow below the frame (elevation 6, black at 26 %).
    for (int i = 3; i >= 1; --i) {
        // Drawn from the outermost layer inwards with alpha 16, 22 and 33, so the shade deepens
        // towards the frame. The frame is painted afterwards and covers the middle.
        QColor shade(0, 0, 0, 66 / (i + 1));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(frame.translated(0, i * 0.5).adjusted(-i * 0.3, 0, i * 0.3, 0), 8, 8);
    }
    QColor border = ink;
    border.setAlphaF(0.15f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(surface);
    painter.drawRoundedRect(frame, 8, 8);

    QPainterPath clip;
    clip.addRoundedRect(frame, 8, 8);
    // Keeps the highlight bar and row contents from spilling over the rounded corners.
    painter.setClipPath(clip);
    QColor iconColor = palette().color(QPalette::Highlight);
    iconColor.setAlphaF(0.7f);
    QFont signatureFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    signatureFont.setPixelSize(12);
    signatureFont.setWeight(QFont::DemiBold);
    QFont descriptionFont = font();
    descriptionFont.setPixelSize(10);
    const bool icons = MaterialIcons::available();
    for (int i = m_scroll; i < int(m_entries.size()) && i < m_scroll + kMaxVisible; ++i) {
        const QRect box = entryRect(i);
        if (i == m_highlighted) {
            QColor shade = ink;
            shade.setAlphaF(0.12f);
            painter.fillRect(box, shade);
        }
        const QRect inner = box.adjusted(12, 4, -12, -4);
        if (icons) {
            painter.setFont(MaterialIcons::font(16));
            painter.setPen(iconColor);
            painter.drawText(QRect(inner.left(), inner.top(), 16, inner.height()), Qt::AlignCenter,
                             MaterialIcons::text(MaterialIcons::codePoint(u"functions").value_or(0xE24A)));
        }
        int right = inner.right();
        if (i == m_highlighted) {
            QFont enter = font();
            enter.setPixelSize(14);
            painter.setFont(enter);
            QColor faint = ink;
            faint.setAlphaF(0.3f);
            painter.setPen(faint);
            const int w = QFontMetrics(enter).horizontalAdvance(QStringLiteral("↵")) + 2;
            painter.drawText(QRect(right - w, inner.top(), w, inner.height()), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("↵"));
            // The Enter sign takes its width from the text area, so a long signature or
            // description is elided before it instead of running under it.
            right -= w + 4;
        }
        // The icon column of 16 pixels and its gap of 8 stay reserved even when the icon font is
        // not available.
        const int left = inner.left() + 16 + 8;
        const QFontMetrics signatureMetrics(signatureFont);
        const QFontMetrics descriptionMetrics(descriptionFont);
        const int textHeight = signatureMetrics.height() + 1 + descriptionMetrics.height();
        const int top = inner.top() + std::max(0, (inner.height() - textHeight) / 2);
        painter.setFont(signatureFont);
        painter.setPen(ink);
        painter.drawText(QRect(left, top, right - left, signatureMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         signatureMetrics.elidedText(m_entries[size_t(i)].signature, Qt::ElideRight, right - left));
        painter.setFont(descriptionFont);
        QColor soft = ink;
        soft.setAlphaF(0.55f);
        painter.setPen(soft);
        painter.drawText(QRect(left, top + signatureMetrics.height() + 1, right - left, descriptionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         descriptionMetrics.elidedText(m_entries[size_t(i)].description, Qt::ElideRight, right - left));
    }
}

// Remembers the row under a left press; another button records -1 and so can't choose anything.
// onPressed is reported for any button.
void FormulaSuggestionList::mousePressEvent(QMouseEvent *event) {
    event->accept();
    m_pressedEntry = event->button() == Qt::LeftButton ? entryAt(event->position().toPoint()) : -1;
    if (onPressed)
        onPressed();
}

// A choice needs press and release on the same row, so dragging off a row cancels it. After a
// choice onReleased is not called, because insertFunction clears the pointer flag and restores the
// focus itself.
void FormulaSuggestionList::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    const int pressed = std::exchange(m_pressedEntry, -1);
    const int at = entryAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && pressed >= 0 && pressed == at && onChosen) {
        onChosen(at);
        return;
    }
    if (onReleased)
        onReleased();
}

// Moves the view by one row per 120 units, so a delta of 240 scrolls two rows up. The highlight
// stays where it is and may leave the view until the next setEntries brings it back.
void FormulaSuggestionList::wheelEvent(QWheelEvent *event) {
    event->accept();
    const int steps = event->angleDelta().y() / 120;
    m_scroll = std::clamp(m_scroll - steps, 0, std::max(0, int(m_entries.size()) - kMaxVisible));
    update();
}

// ---- the suggestions of one table

namespace {

// Hides the list when the inline editor goes away without a change of its text.
class EditorHideWatcher final : public QObject {
public:
    // The parent is the watched editor, so the watcher is destroyed along with it.
    EditorHideWatcher(QObject *parent, std::function<void()> hidden) : QObject(parent), m_hidden(std::move(hidden)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Hide)
            m_hidden();
        // The event is passed on, so the editor still handles its own hiding.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_hidden;
};

} // namespace

// Installs the callbacks through which the table state drives the suggestions. They capture this
// object, so it must stay alive for as long as the state may call them or the timer may fire.
TableFormulaEntry::TableFormulaEntry(TableComponentState &state) : m_state(state) {
    // Reports 0 while the list is hidden, whatever m_items holds.
    state.autocompleteCount = [this] { return m_list && m_list->isVisible() ? int(m_items.size()) : 0; };
    state.autocompleteIndexNow = [this] { return m_index; };
    state.moveAutocomplete = [this](int delta) { moveHighlight(delta); };
    state.insertAutocompleteChoice = [this] {
        if (m_index >= 0 && m_index < int(m_items.size()))
            insertFunction(m_items[size_t(m_index)]);
    };
    state.hideAutocomplete = [this] { hideAutocomplete(); };
    // The state's 80 ms timer is made after its pieces: it is reached when the first formula
    // text changes.
    state.onFormulaTextChanged = [this] {
        QTimer *timer = m_state.formulaRefTimer;
        if (!timer)
            return;
        // The property marks the timer as connected. Without it, each text change would add
        // another connection and updateAutocomplete would run several times per timeout.
        if (!timer->property("qxSuggestions").toBool()) {
            timer->setProperty("qxSuggestions", true);
            QObject::connect(timer, &QTimer::timeout, &m_state, [this] { updateAutocomplete(); });
        }
        // Starting a running timer restarts it, so quick typing postpones the update until a pause
        // of one interval.
        timer->start();
    };
}

// The list has no parent that would delete it, and the watcher belongs to an editor that may
// outlive this object while its callback captures this. Both are therefore deleted here.
TableFormulaEntry::~TableFormulaEntry() {
    delete m_editorWatch.data();
    delete m_list.data();
}

// Recomputes the suggestions from the current text and caret. The list is hidden when inline
// editing has ended, the text does not start with "=", or nothing matches; otherwise the highlight
// returns to the first row.
void TableFormulaEntry::updateAutocomplete() {
    const CellEditValue &value = m_state.cellEditingController.value();
    if (!m_state.inlineEditing || !value.text.startsWith(u'=')) {
        hideAutocomplete();
        return;
    }
    const auto prefix = extractFunctionPrefix(value);
    std::vector<FunctionDef> found = prefix ? functionSuggestions(*prefix) : std::vector<FunctionDef>{};
    if (found.empty()) {
        hideAutocomplete();
        return;
    }
    m_items = std::move(found);
    m_index = 0;
    showAutocomplete();
}

// Global position for the list: near the bottom edge of the visible editor, else at a fixed offset
// into the grid, else a constant point. For an editor 40 pixels high, the y offset is 40 - 9 + 2 =
// 33.
QPoint TableFormulaEntry::listPosition() const {
    if (QWidget *editor = m_state.inlineEditFocusNode.data(); editor && editor->isVisible() && editor->height() > 0)
        return editor->mapToGlobal(QPoint(11, editor->height() - 9 + 2));
    if (m_state.mounted() && !m_state.m_gridSize.isEmpty())
        return m_state.mapToGlobal(m_state.m_gridOrigin.toPoint() + QPoint(40, 40));
    return QPoint(80, 38);
}

void TableFormulaEntry::showAutocomplete() {
    if (!m_list) {
        // Created on first use and kept for later ones; the null parent makes it a window of its
        // own.
        m_list = new FormulaSuggestionList(nullptr);
        m_list->onChosen = [this](int index) {
            if (index >= 0 && index < int(m_items.size()))
                insertFunction(m_items[size_t(index)]);
        };
        m_list->onPressed = [this] { m_state.autocompletePointerDown = true; };
        m_list->onReleased = [this] {
            // Runs after the frame so that the effects of the release settle first. If
            // hideAutocomplete has cleared the flag meanwhile, nothing is left to do; otherwise
            // the focus returns to an editor that lost it while still in use.
            m_state.afterFrame([this] {
                if (!std::exchange(m_state.autocompletePointerDown, false))
                    return;
                QWidget *editor = m_state.inlineEditFocusNode.data();
                if (m_state.inlineEditing && editor && !editor->hasFocus())
                    editor->setFocus(Qt::OtherFocusReason);
            });
        };
    }
    // The inline editor can be replaced between calls. A watcher parented to an earlier editor is
    // deleted, which also removes its event filter, and a new one is made for the current editor.
    if (QWidget *editor = m_state.inlineEditFocusNode.data(); editor && (!m_editorWatch || m_editorWatch->parent() != editor)) {
        delete m_editorWatch.data();
        m_editorWatch = new EditorHideWatcher(editor, [this] { hideAutocomplete(); });
        editor->installEventFilter(m_editorWatch);
    }
    m_list->setSurface(m_state.menuSurfaceColor());
    // Has to come before the position is clamped, because it sets the width and height used there.
    m_list->setEntries(m_items, m_index);
    QPoint at = listPosition();
    // Kept on the editor's screen.
    if (const QScreen *screen = m_state.screen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: on an area from 0 with width
        // 1920, a list 300 wide can start at 1619... at most 1919 + 1 - 300 = 1620. The inner
        // std::max keeps the bounds in order when the list is wider than the screen.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - m_list->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - m_list->height())));
    }
    m_list->move(at);
    m_list->show();
    m_list->raise();
}

// Also drops the items and the pointer flag, so a later keyboard choice finds nothing to insert
// and a pending release handler does nothing. Calling it again has no further effect.
void TableFormulaEntry::hideAutocomplete() {
    if (m_list)
        m_list->hide();
    m_items.clear();
    m_index = 0;
    m_state.autocompletePointerDown = false;
}

// Stops at both ends without wrapping: with five items and index 4, a delta of 1 leaves 4.
void TableFormulaEntry::moveHighlight(int delta) {
    if (m_items.empty())
        return;
    m_index = std::clamp(m_index + delta, 0, int(m_items.size()) - 1);
    if (m_list)
        m_list->setEntries(m_items, m_index);
}

// Shared end of the keyboard and mouse paths. The argument may refer to an element of m_items,
// which hideAutocomplete clears, so the new text must be built first and function must not be read
// after that call.
void TableFormulaEntry::insertFunction(const FunctionDef &function) {
    m_state.cellEditingController.setValue(insertFunctionCall(m_state.cellEditingController.value(), function));
    hideAutocomplete();
    if (QWidget *editor = m_state.inlineEditFocusNode.data())
        editor->setFocus(Qt::OtherFocusReason);
    m_state.autocompletePointerDown = false;
}

} // namespace zd
