/*
 * A plain-text editor without frame, margins or scroll bars that tells its owner how high it needs
 * to be at a given width. Keys go to the owner's handler first, then through the single-line rule,
 * then to QTextEdit. Text that is set, pasted or committed by an input method passes through the
 * same line-break collapsing when the field is single-line. Each change of the contents picks the
 * wrap mode again, and a finished mouse selection or a context-menu request brings up the field's
 * toolbar.
 */
#include "views/header/header_text_field.h"
#include "views/header/header_text_field_caret.h"
#include "views/header/header_text_field_toolbar.h"

#include "theme/colors.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>

#include <cmath>

namespace zd {

HeaderTextField::HeaderTextField(QWidget *parent) : QTextEdit(parent) {
    setFrameStyle(QFrame::NoFrame);
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Without a document margin, the document height used in heightAtWidth is that of the text
    // alone.
    document()->setDocumentMargin(0);
    setContentsMargins(0, 0, 0, 0);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; }"));
    setCursorWidth(2);
    // Connected before any text is set, so the first text already gets a fitting wrap mode.
    connect(document(), &QTextDocument::contentsChanged, this, [this] { chooseWrapMode(); });
    // The caret breathes instead of blinking, in the colour of the field's text.
    m_caret = new HeaderFieldBreathingCaret(*this, palette().color(QPalette::Text));
}

// Counts UTF-16 units, not visible characters: "ab cdef" gives 4, and a character stored as a
// surrogate pair counts twice. Empty text gives 0.
int HeaderTextField::longestUnbrokenRun(const QString &text) {
    int longest = 0;
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

void HeaderTextField::chooseWrapMode() {
    if (lineWrapMode() == QTextEdit::NoWrap)
        return;
    // A run of 256 still wraps at words; 257 switches the whole field to breaking anywhere. The
    // field goes back once the long run is gone.
    const auto mode = longestUnbrokenRun(toPlainText()) > kWrapAnywhereRun ? QTextOption::WrapAnywhere
                                                                           : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != mode)
        setWordWrapMode(mode);
}

// A run becomes one space whatever its length, so "a\r\n\nb" gives "a b". Spaces already beside
// the break are kept. The expression is built once and shared by later calls.
QString HeaderTextField::collapseLineBreaks(const QString &text) {
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    QString out = text;
    out.replace(breaks, QStringLiteral(" "));
    return out;
}

void HeaderTextField::setTextKeepingNothing(const QString &text) {
    setPlainText(m_singleLine ? collapseLineBreaks(text) : text);
    // The length is read back from the document, because collapsing may have made the text shorter
    // than the argument.
    setCaret(toPlainText().size());
}

double HeaderTextField::lineHeight() const { return QFontMetricsF(font()).lineSpacing(); }

// Const for the caller, yet it changes the document's text width. The floor of 1 matters because a
// negative text width means no wrapping in QTextDocument. With a line height of 18 and two minimum
// lines the answer is at least 36; a height of 40.3 is rounded up to 41 so the last line is not
// cut.
double HeaderTextField::heightAtWidth(double width) const {
    // The width stays set: the field is placed at the same width right after.
    QTextDocument *doc = document();
    // Asking again at the same width skips a new layout of the text.
    if (doc->textWidth() != std::max(1.0, width))
        doc->setTextWidth(std::max(1.0, width));
    double h = doc->size().height();
    h = std::max(h, lineHeight() * m_minimumLines);
    return std::ceil(h);
}

bool HeaderTextField::composing() const {
    const QTextBlock block = textCursor().block();
    // Text being composed is held in the block's layout and is not yet part of the document, so
    // toPlainText would not show it.
    return block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty();
}

namespace {
// The laid-out line holding the cursor, with the block it is in.
std::optional<std::pair<QTextBlock, QTextLine>> caretLineOf(const QTextCursor &cursor) {
    const QTextBlock block = cursor.block();
    if (!block.isValid() || !block.layout())
        return std::nullopt;
    // The layout counts from the start of its block, hence the position within the block and not
    // the document position.
    const QTextLine line = block.layout()->lineForTextPosition(cursor.positionInBlock());
    if (!line.isValid())
        return std::nullopt;
    return std::make_pair(block, line);
}
} // namespace

bool HeaderTextField::caretOnFirstLine() const {
    if (toPlainText().isEmpty())
        return true;
    const auto at = caretLineOf(textCursor());
    // Without a laid-out line the answer is yes, here and in caretOnLastLine.
    if (!at)
        return true;
    // The sum is the document offset at which the caret's visual line begins. A wrapped second
    // line starting at 12 gives 12, so it is not the first even though it is in the first block.
    return at->first.position() + at->second.textStart() == 0;
}

bool HeaderTextField::caretOnLastLine() const {
    const int n = toPlainText().size();
    if (n == 0)
        return true;
    const auto at = caretLineOf(textCursor());
    if (!at)
        return true;
    // For "hello\nworld" the size is 11: the second line gives 6 + 0 + 5 = 11 and counts as last,
    // the first gives 5 and does not.
    return at->first.position() + at->second.textStart() + at->second.textLength() >= n;
}

double HeaderTextField::caretGlobalX() const {
    const QRect r = cursorRect();
    return viewport()->mapToGlobal(QPointF(r.center().x() + 0.5, r.center().y())).x();
}

int HeaderTextField::offsetAt(QPointF local) const {
    const QPoint inViewport = viewport()->mapFrom(this, local.toPoint());
    return cursorForPosition(inViewport).position();
}

void HeaderTextField::setCaret(int offset) {
    QTextCursor c = textCursor();
    // QTextCursor refuses positions outside the document, so they are clamped: offset 9 in a text
    // of 5 puts the caret at 5.
    c.setPosition(std::clamp(offset, 0, int(toPlainText().size())));
    setTextCursor(c);
}

// The start becomes the anchor and the end the caret, so a range of 5 to 2 selects backwards.
// selectionRange reports it in order, as 2 and 5.
void HeaderTextField::setSelectionRange(int start, int end) {
    const int n = toPlainText().size();
    QTextCursor c = textCursor();
    c.setPosition(std::clamp(start, 0, n));
    c.setPosition(std::clamp(end, 0, n), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

std::optional<std::pair<int, int>> HeaderTextField::selectionRange() const {
    const QTextCursor c = textCursor();
    if (c.isNull())
        return std::nullopt;
    return std::make_pair(c.selectionStart(), c.selectionEnd());
}

void HeaderTextField::keyPressEvent(QKeyEvent *event) {
    if (keyHandler && keyHandler(event)) {
        event->accept();
        return;
    }
    // Return and Enter would insert a paragraph directly, without passing through
    // collapseLineBreaks. Accepting the event also keeps it from going on to the parent widget.
    if (m_singleLine && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void HeaderTextField::focusInEvent(QFocusEvent *event) {
    QTextEdit::focusInEvent(event);
    if (focusChanged)
        focusChanged();
}

void HeaderTextField::focusOutEvent(QFocusEvent *event) {
    QTextEdit::focusOutEvent(event);
    if (focusChanged)
        focusChanged();
}

void HeaderTextField::mousePressEvent(QMouseEvent *event) {
    // The base class handles the press first, so the callback runs after QTextEdit has updated its
    // caret.
    QTextEdit::mousePressEvent(event);
    if (tapped)
        tapped();
}

void HeaderTextField::insertFromMimeData(const QMimeData *source) {
    if (!source || !source->hasText())
        return;
    // Inserting through the cursor replaces the selected text, if any.
    textCursor().insertText(m_singleLine ? collapseLineBreaks(source->text()) : source->text());
}

void HeaderTextField::wheelEvent(QWheelEvent *event) { event->ignore(); }

void HeaderTextField::contextMenuEvent(QContextMenuEvent *event) {
    if (contextMenuRequested && contextMenuRequested(event->globalPos())) {
        event->accept();
        return;
    }
    // Accepted in both cases and not passed to QTextEdit, so its standard menu does not open.
    event->accept();
    showSelectionToolbar();
}

void HeaderTextField::mouseReleaseEvent(QMouseEvent *event) {
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && textCursor().hasSelection())
        showSelectionToolbar();
}

void HeaderTextField::showSelectionToolbar() {
    // The pointer is null once an earlier toolbar has been deleted. Deletion waits for the event
    // loop, so hiding first keeps the old toolbar from showing beside the new one.
    if (m_toolbar) {
        m_toolbar->hide();
        m_toolbar->deleteLater();
    }
    // Anchored above the selection's start and below its end (the caret without one).
    QTextCursor start = textCursor(), end = textCursor();
    // Two collapsed copies of the cursor give the rectangles at both ends; the field's own
    // selection is not touched. The anchors share the mean of the two left edges: 40 and 100 give
    // 70.
    start.setPosition(textCursor().selectionStart());
    end.setPosition(textCursor().selectionEnd());
    const QRect first = cursorRect(start), last = cursorRect(end);
    const QPointF above = viewport()->mapToGlobal(QPointF((first.left() + last.left()) / 2.0, first.top()));
    const QPointF below = viewport()->mapToGlobal(QPointF((first.left() + last.left()) / 2.0, last.bottom()));
    const QColor paper = toolbarPaper ? toolbarPaper() : palette().color(QPalette::Base);
    m_toolbar = showHeaderFieldSelectionToolbar(*this, above, below, paper, getHighContrastInkColor(paper),
                                                headerFieldToolbarActions(*this, openHeaderStyle));
}

void HeaderTextField::inputMethodEvent(QInputMethodEvent *event) {
    if (m_singleLine && !event->commitString().isEmpty()) {
        const QString collapsed = collapseLineBreaks(event->commitString());
        if (collapsed != event->commitString()) {
            // The event is rebuilt with the same preedit text, attributes and replacement range,
            // so only the committed text differs. A commit without line breaks goes on as it came.
            QInputMethodEvent copy(event->preeditString(), event->attributes());
            copy.setCommitString(collapsed, event->replacementStart(), event->replacementLength());
            QTextEdit::inputMethodEvent(&copy);
            return;
        }
    }
    QTextEdit::inputMethodEvent(event);
}

} // namespace zd
