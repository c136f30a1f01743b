/*
 * Edits the text of one cell in place while holding no text itself: each edit builds a new
 * CellEditValue and hands it to the controller, whose listener marks the layout stale and asks for
 * a repaint. The layout is rebuilt lazily, when painting, caret placement or hit testing next
 * needs it. A key is offered first to the injected keyHandler, then to the shortcut table, then to
 * ordinary editing and last to QWidget. Input method text goes into the same value, marked by a
 * composing range. Positions are UTF-16 units of the controller's text throughout.
 */
#include "views/table/inline_cell_editor.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTimerEvent>

#include <algorithm>

namespace zd {

namespace {

// The text the layout shows: line feeds become line separators (one unit each, so offsets
// stay the controller's).
QString inlineLayoutText(const QString &text) {
    // QTextLayout breaks a line at a line separator but not at a line feed. "a\nb" stays three
    // units long, with b still at 2.
    QString out = text;
    out.replace(u'\n', QChar::LineSeparator);
    return out;
}

// relayout measures this string and paintEvent draws it; both must use the same form or the room
// kept doesn't fit. A source x^2 is shown as $x^2$.
QString formulaShownSource(const InlineMathPlaceholder &math) { return QLatin1Char('$') + math.latex + QLatin1Char('$'); }

} // namespace

InlineCellEditor::InlineCellEditor(CellEditingController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_liveFlag(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("QXTableCellEditor"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setCursor(Qt::IBeamCursor);
    m_style.setFontPointSize(14);
    // The listener is not taken off the controller, so it may be called after the editor is gone.
    // The expired flag then makes it return before it touches a member.
    std::weak_ptr<bool> live = m_liveFlag;
    m_controller.addListener([this, live] {
        if (live.expired())
            return;
        m_layoutDirty = true;
        // Each change shows the caret at once, so it isn't in the dark half of its blink while the
        // user types.
        m_caretVisible = true;
        update();
        // Lets the input method ask again for the caret's rectangle, so its window follows the
        // text.
        updateMicroFocus();
    });
}

// Drops the strong reference taken in the constructor, which turns the controller's listener into
// a no-op.
InlineCellEditor::~InlineCellEditor() { m_liveFlag.reset(); }

void InlineCellEditor::setTextStyle(const QTextCharFormat &style, Qt::Alignment alignment, const QColor &ink, const QColor &accent) {
    m_style = style;
    // A style without a point size gets the same 14 points the constructor sets.
    if (!m_style.hasProperty(QTextFormat::FontPointSize))
        m_style.setFontPointSize(14);
    m_alignment = alignment;
    m_ink = ink;
    m_accent = accent;
    m_layoutDirty = true;
    update();
}

void InlineCellEditor::setFrame(const QMarginsF &margins, const QColor &border, const QColor &fill) {
    m_margins = margins;
    m_border = border;
    m_fill = fill;
    m_layoutDirty = true;
    update();
}

// The area for text in widget coordinates. A strip above takes its height and 4 more pixels: with
// the box's top at 6 and a strip of 20, text starts at 30. The limit at the bottom gives an empty
// area in a low cell, not one of negative height.
QRectF InlineCellEditor::textRect() const {
    QRectF box = QRectF(rect()).marginsRemoved(m_margins);
    if (m_paintAbove)
        box.setTop(std::min(box.bottom(), box.top() + m_aboveHeight + 4));
    return box;
}

void InlineCellEditor::setAbove(double height, std::function<void(QPainter &, const QRectF &)> paint) {
    // Read before paint is moved from in the next statement. Without a painter the height is 0,
    // and textRect leaves no gap either.
    m_aboveHeight = paint ? std::max(0.0, height) : 0;
    m_paintAbove = std::move(paint);
    m_layoutDirty = true;
    update();
}

// Rebuilds the cached layout only if it is stale or the width has changed, so callers may call it
// freely and must do so before they read m_layout. At least 1 pixel of width is assumed, even for
// a cell narrower than its margins.
void InlineCellEditor::relayout() const {
    const double width = std::max(1.0, textRect().width());
    if (!m_layoutDirty && m_layout && m_layoutWidth == width)
        return;
    const CellTextSpan span = m_controller.buildTextSpan(m_style, m_ink, m_accent, true);
    const QString &text = m_controller.text();
    m_layout = std::make_unique<QTextLayout>(inlineLayoutText(text), span.base.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(m_alignment & Qt::AlignHorizontal_Mask);
    m_layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    if (!span.plain)
        formats = span.runs;
    // Each inline formula keeps its one character; the room its source takes is added after it.
    for (const auto &[at, math] : span.formulas) {
        // The placeholder character is widened by letter spacing to the width of the formula's
        // source. With a source of 40 and a character of 10 the spacing is 30, and the following
        // text starts 40 further on. The character itself is transparent, since paintEvent draws
        // the source over that room.
        QTextCharFormat f = span.base;
        const QFontMetricsF fm(span.base.font());
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(fm.horizontalAdvance(formulaShownSource(math)) - fm.horizontalAdvance(QChar(0xFFFC)));
        f.setForeground(Qt::transparent);
        formats.push_back({at, 1, f});
    }
    m_layout->setFormats(formats);
    m_layout->beginLayout();
    double y = 0;
    // createLine gives an invalid line once the text is used up. The width must be set before the
    // height is read, as it decides how much text the line takes. Lines are stacked from 0;
    // callers add the vertical centring.
    while (true) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    m_layout->endLayout();
    m_layoutWidth = width;
    m_layoutDirty = false;
}

// Measures with a layout of its own, so asking about another width leaves the cached one alone.
// Empty text still counts as one line of the font.
double InlineCellEditor::textHeightForWidth(double width) const {
    QTextLayout probe(inlineLayoutText(m_controller.text()), m_style.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    probe.setTextOption(option);
    probe.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = probe.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, width));
        y += line.height();
    }
    probe.endLayout();
    return std::max(y, QFontMetricsF(m_style.font()).height());
}

QRectF InlineCellEditor::caretRect() const {
    relayout();
    const QRectF box = textRect();
    // An invalid selection with a negative extent puts the caret rectangle at the start.
    const int pos = std::clamp(m_controller.value().selectionExtent, 0, int(m_controller.text().size()));
    const double textH = m_layout->boundingRect().height();
    // Text lower than the box is centred: 40 in a box of 100 starts 30 down. Taller text starts at
    // the top. positionAt and paintEvent use the same sum, and all three must agree or clicks and
    // caret miss the drawn text.
    const double top = box.top() + std::max(0.0, (box.height() - textH) / 2);
    if (m_layout->lineCount() == 0)
        return QRectF(box.left(), top, 2, QFontMetricsF(m_style.font()).height());
    QTextLine line = m_layout->lineForTextPosition(pos);
    // A position that belongs to no line falls back to the last one.
    if (!line.isValid())
        line = m_layout->lineAt(m_layout->lineCount() - 1);
    const double x = line.cursorToX(pos);
    return QRectF(box.left() + x, top + line.y(), 2, line.height());
}

// Turns a point in widget coordinates into a text position, the reverse of caretRect.
int InlineCellEditor::positionAt(const QPointF &point) const {
    relayout();
    const QRectF box = textRect();
    const double textH = m_layout->boundingRect().height();
    const double top = box.top() + std::max(0.0, (box.height() - textH) / 2);
    const QPointF local = point - QPointF(box.left(), top);
    if (m_layout->lineCount() == 0)
        return 0;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        if (local.y() < line.y() + line.height() || i == m_layout->lineCount() - 1)
            return line.xToCursor(local.x());
    }
    return int(m_controller.text().size());
}

void InlineCellEditor::paintEvent(QPaintEvent *) {
    relayout();
    QPainter painter(this);
    const QRectF box = QRectF(rect());
    if (m_fill.isValid() && m_fill.alpha() > 0)
        painter.fillRect(box, m_fill);
    if (m_border.isValid()) {
        // A faint stroke 3 wide lies under the sharp one of 1. Each rectangle is inset by half its
        // pen width, so the strokes stay inside the widget.
        QColor shadow = m_border;
        shadow.setAlphaF(0.06f);
        painter.setPen(QPen(shadow, 3));
        painter.drawRect(box.adjusted(1.5, 1.5, -1.5, -1.5));
        painter.setPen(QPen(m_border, 1));
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const QRectF text = textRect();
    const double textH = m_layout->boundingRect().height();
    const QPointF origin(text.left(), text.top() + std::max(0.0, (text.height() - textH) / 2));
    // Set after the frame is drawn, so that overlong text and the strip above can't paint over the
    // outermost pixel.
    painter.setClipRect(box.adjusted(1, 1, -1, -1));
    if (m_paintAbove) {
        const QRectF inner = box.marginsRemoved(m_margins);
        m_paintAbove(painter, QRectF(inner.left(), inner.top(), inner.width(), std::min(m_aboveHeight, inner.height())));
    }

    // A foreground in the style wins over the ink given separately.
    QColor ink = m_style.hasProperty(QTextFormat::ForegroundBrush) ? m_style.foreground().color() : m_ink;
    const CellEditValue &value = m_controller.value();
    QList<QTextLayout::FormatRange> selections;
    if (value.selectionValid() && !value.collapsed()) {
        QColor selection = ink;
        // Light ink implies a dark background, on which the selection needs more opacity to be
        // seen.
        const bool dark = ink.lightnessF() > 0.5;
        selection.setAlphaF(dark ? 0.35f : 0.22f);
        QTextCharFormat f;
        f.setBackground(selection);
        // The range is a start and a length: a selection from 2 to 5 becomes 2 and 3.
        selections.push_back({value.selectionStart(), value.selectionEnd() - value.selectionStart(), f});
    }
    painter.setPen(ink);
    m_layout->draw(&painter, origin, selections);

    // Inline formulas: their source in italics in the room kept after their character.
    const CellTextSpan span = m_controller.buildTextSpan(m_style, m_ink, m_accent, false);
    for (const auto &[at, math] : span.formulas) {
        const QTextLine line = m_layout->lineForTextPosition(at);
        if (!line.isValid())
            continue;
        QFont italic = m_style.font();
        italic.setItalic(true);
        painter.setFont(italic);
        QColor c = ink;
        painter.setPen(c);
        const double x = origin.x() + line.cursorToX(at);
        // drawText takes the baseline, hence the ascent added to the line's top.
        painter.drawText(QPointF(x, origin.y() + line.y() + line.ascent()), formulaShownSource(math));
    }
    // Drawn last, over text and selection, and only in the visible half of the blink.
    if (hasFocus() && m_caretVisible && value.selectionValid()) {
        QColor caret = ink;
        caret.setAlphaF(0.95f);
        painter.fillRect(caretRect(), caret);
    }
}

bool InlineCellEditor::event(QEvent *event) {
    // Tab and Shift+Tab belong to the editor, not to the focus chain.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Called directly because QWidget's own handling would use the key to move the focus.
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the cell editor acts on are not taken by the window's shortcuts.
        auto *key = static_cast<QKeyEvent *>(event);
        const TableKey k = TableKey::from(*key);
        // Accepting the override makes Qt deliver the key to this widget as an ordinary key press
        // instead of triggering a shortcut.
        if (k.mod() || key->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// The base is the end that stays put, the extent the one that moves and carries the caret; base
// may be greater than extent. Both are held within the text. Clearing the composing range leaves
// the text alone, so provisional input becomes ordinary text.
void InlineCellEditor::setSelection(int base, int extent) {
    CellEditValue v = m_controller.value();
    const int n = int(v.text.size());
    v.selectionBase = std::clamp(base, 0, n);
    v.selectionExtent = std::clamp(extent, 0, n);
    v.composingStart = v.composingEnd = -1;
    m_controller.setValue(v);
}

// Typing and deleting by key both end here. Replacing 1 to 3 of "hello" with "X" gives "hXlo" with
// the caret at 2. An end before the start is raised to it, which makes the call a plain insertion.
void InlineCellEditor::replaceRange(int start, int end, const QString &text) {
    CellEditValue v = m_controller.value();
    const int n = int(v.text.size());
    start = std::clamp(start, 0, n);
    end = std::clamp(end, start, n);
    v.text = v.text.left(start) + text + v.text.mid(end);
    v.selectionBase = v.selectionExtent = start + int(text.size());
    v.composingStart = v.composingEnd = -1;
    m_controller.setValue(v);
}

void InlineCellEditor::insertText(const QString &text) {
    const CellEditValue &v = m_controller.value();
    // With no valid selection the text is appended at the end.
    if (!v.selectionValid()) {
        replaceRange(int(v.text.size()), int(v.text.size()), text);
        return;
    }
    replaceRange(v.selectionStart(), v.selectionEnd(), text);
}

// Going left it stops only at the start of a word, going right only at the end of one, so blanks
// between are skipped. In "foo bar", left from 7 gives 4, and right from 3 passes 4 and gives 7.
// When the finder runs out, the matching end of the text is returned.
int InlineCellEditor::wordBoundary(int from, int direction) const {
    const QString &text = m_controller.text();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(std::clamp(from, 0, int(text.size())));
    int at = from;
    while (true) {
        at = direction < 0 ? int(finder.toPreviousBoundary()) : int(finder.toNextBoundary());
        if (at < 0)
            return direction < 0 ? 0 : int(text.size());
        if (finder.boundaryReasons() & (direction < 0 ? QTextBoundaryFinder::StartOfItem : QTextBoundaryFinder::EndOfItem))
            return at;
    }
}

// True tells the caller it is finished: either a selection was deleted, or there is no valid one
// and nothing may be deleted. False leaves a plain caret to act on.
bool InlineCellEditor::deleteSelectionFirst() {
    const CellEditValue &v = m_controller.value();
    if (!v.selectionValid())
        return true;
    if (!v.collapsed()) {
        replaceRange(v.selectionStart(), v.selectionEnd(), QString());
        return true;
    }
    return false;
}

void InlineCellEditor::deleteBackward(bool word) {
    if (deleteSelectionFirst())
        return;
    const CellEditValue &v = m_controller.value();
    if (v.selectionExtent == 0)
        return;
    int from = word ? wordBoundary(v.selectionExtent, -1) : v.selectionExtent - 1;
    // A character outside the basic plane takes two units and must go as a whole. With such a
    // character at 0 and the caret at 2, from is first 1, on the low half, and steps back to 0.
    if (!word && from > 0 && v.text.at(from).isLowSurrogate() && v.text.at(from - 1).isHighSurrogate())
        --from;
    replaceRange(from, v.selectionExtent, QString());
}

void InlineCellEditor::deleteForward(bool word) {
    if (deleteSelectionFirst())
        return;
    const CellEditValue &v = m_controller.value();
    const int n = int(v.text.size());
    if (v.selectionExtent >= n)
        return;
    int to = word ? wordBoundary(v.selectionExtent, 1) : v.selectionExtent + 1;
    // If the end fell between the two halves of a pair, it moves past the second, so no lone half
    // remains.
    if (!word && to < n && v.text.at(to).isLowSurrogate())
        ++to;
    replaceRange(v.selectionExtent, to, QString());
}

bool InlineCellEditor::ordinaryEditing(QKeyEvent *event) {
    const CellEditValue &v = m_controller.value();
    const int n = int(v.text.size());
    // Without a valid selection, keys act as if the caret stood at the end of the text.
    const int base = v.selectionValid() ? v.selectionBase : n;
    const int extent = v.selectionValid() ? v.selectionExtent : n;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool word = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    // With Shift the base stays and the selection grows or shrinks; otherwise both ends go to the
    // target and the selection collapses.
    auto moveTo = [&](int to) { setSelection(shift ? base : to, to); };
    switch (event->key()) {
    case Qt::Key_Backspace:
        deleteBackward(word);
        return true;
    case Qt::Key_Delete:
        deleteForward(word);
        return true;
    case Qt::Key_Left:
        moveTo(word ? wordBoundary(extent, -1) : std::max(0, extent - 1));
        return true;
    case Qt::Key_Right:
        moveTo(word ? wordBoundary(extent, 1) : std::min(n, extent + 1));
        return true;
    case Qt::Key_Home: {
        // Home and End work on displayed lines, so the layout has to match the present text and
        // width first.
        relayout();
        const QTextLine line = m_layout->lineForTextPosition(extent);
        moveTo((event->modifiers() & Qt::ControlModifier) || !line.isValid() ? 0 : line.textStart());
        return true;
    }
    case Qt::Key_End: {
        relayout();
        const QTextLine line = m_layout->lineForTextPosition(extent);
        if ((event->modifiers() & Qt::ControlModifier) || !line.isValid()) {
            moveTo(n);
        } else {
            // A wrapped or broken line ends before the blank or line break it was broken at.
            int end = std::min(n, line.textStart() + line.textLength());
            // For "ab cd" wrapped after the blank, the first line has 3 units; end goes from 3 to
            // 2, since 3 would already put the caret on the next line. The text's last line keeps
            // its trailing blank, because end equals n there.
            if (end < n && end > line.textStart() && (v.text.at(end - 1) == u'\n' || v.text.at(end - 1) == u' '))
                --end;
            moveTo(end);
        }
        return true;
    }
    default:
        break;
    }
    const QString text = event->text();
    if (!text.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        const char16_t first = text.at(0).unicode();
        // Control characters and DEL arrive as text too but must not be inserted; they are left to
        // the base class.
        if (first >= 32 && first != 127) {
            insertText(text);
            return true;
        }
    }
    return false;
}

void InlineCellEditor::keyPressEvent(QKeyEvent *event) {
    // The handler may destroy the editor. If it also reports the key as ignored, this pointer
    // tells that no member may be used any more.
    const QPointer<InlineCellEditor> self(this);
    const TableKey key = TableKey::from(*event);
    if (keyHandler) {
        const KeyResult result = keyHandler(key);
        if (result != KeyResult::ignored) {
            event->accept();
            return;
        }
        if (!self)
            return;
    }
    const InlineShortcut shortcut = inlineEditorShortcut(key, suggestionsShown && suggestionsShown());
    // onCancel and onCommit may close the editor, so after them only the event is touched, which
    // belongs to the caller.
    switch (shortcut.kind) {
    case InlineShortcut::Kind::cancel:
        if (onCancel)
            onCancel();
        event->accept();
        return;
    case InlineShortcut::Kind::swallow:
        event->accept();
        return;
    case InlineShortcut::Kind::deleteBackward:
        deleteBackward(false);
        event->accept();
        return;
    case InlineShortcut::Kind::deleteForward:
        deleteForward(false);
        event->accept();
        return;
    case InlineShortcut::Kind::newline:
        // Without a valid selection no line feed is added, yet the key is still consumed.
        if (m_controller.value().selectionValid())
            insertText(QStringLiteral("\n"));
        event->accept();
        return;
    case InlineShortcut::Kind::commit:
        if (onCommit)
            onCommit(shortcut.dRow, shortcut.dCol, shortcut.edge, shortcut.wrap);
        event->accept();
        return;
    case InlineShortcut::Kind::none:
        break;
    }
    // Commit keys while the suggestion list is up, and Up/Down, go no further.
    if (key.key == Qt::Key_Return || key.key == Qt::Key_Enter || key.key == Qt::Key_Tab || key.key == Qt::Key_Backtab) {
        event->accept();
        return;
    }
    if (ordinaryEditing(event)) {
        event->accept();
        return;
    }
    // Nobody wanted the key: the base class ignores the event, which lets it travel on to the
    // parent.
    QWidget::keyPressEvent(event);
}

void InlineCellEditor::inputMethodEvent(QInputMethodEvent *event) {
    CellEditValue v = m_controller.value();
    const int n = int(v.text.size());
    // New input replaces the previous provisional text if there is any, otherwise the selection,
    // otherwise it goes at the end. With "ab" and the caret at 2, a preedit "ni" gives "abni" with
    // 2 to 4 composing; a commit of "X" then replaces that range and gives "abX".
    int start = v.composingStart >= 0 ? v.composingStart : (v.selectionValid() ? v.selectionStart() : n);
    int end = v.composingStart >= 0 ? v.composingEnd : (v.selectionValid() ? v.selectionEnd() : n);
    start = std::clamp(start, 0, n);
    end = std::clamp(end, start, n);
    const QString commit = event->commitString();
    const QString preedit = event->preeditString();
    v.text = v.text.left(start) + commit + preedit + v.text.mid(end);
    const int caret = start + int(commit.size()) + int(preedit.size());
    v.selectionBase = v.selectionExtent = caret;
    // An empty preedit ends the composition. If nothing is committed either, the provisional text
    // has just been cut out, which is how a cancelled composition disappears.
    if (preedit.isEmpty()) {
        v.composingStart = v.composingEnd = -1;
    } else {
        v.composingStart = start + int(commit.size());
        v.composingEnd = caret;
    }
    m_controller.setValue(v);
    event->accept();
}

QVariant InlineCellEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImCursorRectangle:
        return caretRect().toRect();
    case Qt::ImFont:
        return m_style.font();
    case Qt::ImCursorPosition:
        // Qt expects a position within the text, so the negative values of an invalid selection
        // are reported as 0.
        return std::max(0, m_controller.value().selectionExtent);
    case Qt::ImAnchorPosition:
        return std::max(0, m_controller.value().selectionBase);
    case Qt::ImSurroundingText:
        // The controller's own text, with its line feeds, which the positions reported above refer
        // to.
        return m_controller.text();
    case Qt::ImCurrentSelection: {
        const CellEditValue &v = m_controller.value();
        return v.selectionValid() ? v.text.mid(v.selectionStart(), v.selectionEnd() - v.selectionStart()) : QString();
    }
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void InlineCellEditor::mousePressEvent(QMouseEvent *event) {
    // Only when the right button is the sole one held; focus and selection stay as they were.
    if (event->buttons() == Qt::RightButton && onSecondaryPress) {
        onSecondaryPress(event->globalPosition());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const int pos = positionAt(event->position());
    const CellEditValue &v = m_controller.value();
    // Shift keeps the old base and moves the extent to the click. A plain click sets both, which
    // gives a following drag its fixed end.
    if (event->modifiers() & Qt::ShiftModifier)
        setSelection(v.selectionValid() ? v.selectionBase : pos, pos);
    else
        setSelection(pos, pos);
    event->accept();
}

void InlineCellEditor::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const CellEditValue &v = m_controller.value();
    // Only the extent follows the mouse, so dragging back over the starting point reverses the
    // selection.
    setSelection(v.selectionValid() ? v.selectionBase : 0, positionAt(event->position()));
    event->accept();
}

void InlineCellEditor::mouseDoubleClickEvent(QMouseEvent *event) {
    const int pos = positionAt(event->position());
    // The search to the left starts one further on, so that a click right at a word's start finds
    // that word. In "foo bar" with pos 4, left from 5 gives 4 and right from 4 gives 7, selecting
    // "bar"; left from 4 would have given 0.
    setSelection(wordBoundary(pos + 1, -1), wordBoundary(pos, 1));
    event->accept();
}

void InlineCellEditor::timerEvent(QTimerEvent *event) {
    if (event->timerId() != m_blinkTimer) {
        QWidget::timerEvent(event);
        return;
    }
    m_caretVisible = !m_caretVisible;
    update();
}

void InlineCellEditor::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    if (m_blinkTimer == 0) {
        // The flash time covers a full cycle of on and off, so half of it is one phase: 1000 ms
        // gives a change every 500. A time of 0 means no blinking; no timer runs then and the
        // caret stays visible.
        const int interval = QGuiApplication::styleHints()->cursorFlashTime() / 2;
        if (interval > 0)
            m_blinkTimer = startTimer(interval);
    }
    m_caretVisible = true;
    update();
    emit focusChanged(true);
}

void InlineCellEditor::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    // No timer runs without focus, as the caret isn't painted then. The zero id lets the next
    // focus-in start a new one.
    if (m_blinkTimer) {
        killTimer(m_blinkTimer);
        m_blinkTimer = 0;
    }
    update();
    emit focusChanged(false);
}

} // namespace zd
