/*
 * Joins a search bar laid over the editor to a model of the matches in the editor's text. The
 * bar's signals and the two find keys end in methods here, which update the model, select the
 * current match through setProgramValue() and refresh the counter. Edits made elsewhere come in
 * through textChanged() and rebuild the matches while the bar is shown; m_writing keeps the
 * search's own replacements out of that path.
 */
#include "views/source/source_search.h"

#include "views/source/markdown_source_editor.h"
#include "views/source/source_search_bar.h"

#include <QEvent>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

namespace zd {

namespace {
// Where the bar sits over the editor: at its top, this far from its right edge.
constexpr int kRightInset = 24;
} // namespace

SourceSearch::SourceSearch(MarkdownSourceEditor *editor, QObject *parent) : QObject(parent), m_editor(editor) {
    m_bar = new SourceSearchBar(editor);
    m_bar->hide();
    editor->installEventFilter(this);
    editor->setKeyAction(MarkdownSourceEditor::kFind, [this] { openBar(false); });
    editor->setKeyAction(MarkdownSourceEditor::kFindReplace, [this] { openBar(true); });
    connect(editor, &QPlainTextEdit::textChanged, this, &SourceSearch::textChanged);
    connect(m_bar, &SourceSearchBar::queryEdited, this, &SourceSearch::setQuery);
    connect(m_bar, &SourceSearchBar::replacementEdited, this, &SourceSearch::setReplacement);
    connect(m_bar, &SourceSearchBar::nextRequested, this, &SourceSearch::findNext);
    connect(m_bar, &SourceSearchBar::previousRequested, this, &SourceSearch::findPrevious);
    connect(m_bar, &SourceSearchBar::replaceOneRequested, this, &SourceSearch::replaceOne);
    connect(m_bar, &SourceSearchBar::replaceAllRequested, this, &SourceSearch::replaceAll);
    connect(m_bar, &SourceSearchBar::closeRequested, this, &SourceSearch::close);
}

SourceSearch::~SourceSearch() = default;

// The replace row is set before activate(), because place() takes the bar's height from its size
// hint.
void SourceSearch::openBar(bool withReplace) {
    if (!m_editor)
        return;
    m_bar->setReplaceRowShown(withReplace);
    activate();
    m_model.rebuild(m_editor->text());
    selectCurrent();
    showCounter();
}

void SourceSearch::activate() {
    if (!m_editor)
        return;
    m_shown = true;
    followColors();
    place();
    m_bar->show();
    m_bar->raise();
    showCounter();
    m_bar->queryField()->setFocus(Qt::ShortcutFocusReason);
    m_bar->queryField()->selectAll();
}

void SourceSearch::close() {
    m_shown = false;
    m_bar->hide();
    m_bar->setReplaceRowShown(false);
    m_model.clear();
    m_bar->setQuery(QString());
    m_bar->setReplacement(QString());
    showCounter();
    refocusEditor();
}

// Unlike findNext() and findPrevious(), this does not move the focus to the editor, so typing in
// the query field can go on while matches are being selected.
void SourceSearch::setQuery(const QString &query) {
    if (!m_editor)
        return;
    m_model.setQuery(query);
    m_bar->setQuery(query);
    m_model.rebuild(m_editor->text());
    selectCurrent();
    showCounter();
}

void SourceSearch::setReplacement(const QString &replacement) {
    m_model.setReplacement(replacement);
    m_bar->setReplacement(replacement);
}

void SourceSearch::findNext() {
    if (!m_model.next())
        return;
    selectCurrent();
    showCounter();
    refocusEditor();
}

void SourceSearch::findPrevious() {
    if (!m_model.previous())
        return;
    selectCurrent();
    showCounter();
    refocusEditor();
}

void SourceSearch::replaceOne() {
    if (!m_editor || m_editor->isReadOnly())
        return;
    const std::optional<SourceTextValue> next = m_model.replaceOne(m_editor->text());
    if (next) {
        // textChanged() runs inside setProgramValue(), so the flag has to be up around the call;
        // otherwise the matches would be rebuilt in the middle of the replacement.
        m_writing = true;
        m_editor->setProgramValue(*next);
        m_writing = false;
    }
    showCounter();
    refocusEditor();
}

void SourceSearch::replaceAll() {
    if (!m_editor || m_editor->isReadOnly())
        return;
    const std::optional<SourceTextValue> next = m_model.replaceAll(m_editor->text());
    if (!next)
        return;
    m_writing = true;
    m_editor->setProgramValue(*next);
    m_writing = false;
    showCounter();
    refocusEditor();
}

void SourceSearch::selectCurrent() {
    if (!m_editor)
        return;
    if (const std::optional<SourceTextValue> match = m_model.selectCurrent(m_editor->text()))
        m_editor->setProgramValue(*match);
}

// With no matches the index is passed as -1, whatever the model's own index says.
void SourceSearch::showCounter() { m_bar->setMatches(m_model.count(), m_model.count() ? m_model.index() : -1); }

void SourceSearch::textChanged() {
    // The source changed under the bar (typing, undo, another note shown): the matches and
    // the counter follow it; the selection stays where the user has it.
    if (!m_shown || m_writing || !m_editor)
        return;
    m_model.rebuild(m_editor->text(), true);
    showCounter();
}

// The zero timer waits until the current event has been handled, so the focus change comes after
// it. The editor is checked when the timer fires, as it may be gone or hidden by then, and a
// destroyed search cancels the call.
void SourceSearch::refocusEditor() {
    QTimer::singleShot(0, this, [this] {
        if (m_editor && m_editor->isVisible())
            m_editor->setFocus(Qt::OtherFocusReason);
    });
}

void SourceSearch::place() {
    if (!m_editor)
        return;
    const QSize hint = m_bar->sizeHint();
    // In an editor 500 wide, a hint of 600 is cut to 500 - 48 = 452 and the bar starts at 24; a
    // hint of 300 fits and starts at 176. Below a width of 48 the result is held at 0 instead of
    // going negative.
    const int width = std::max(0, std::min(hint.width(), m_editor->width() - 2 * kRightInset));
    m_bar->setGeometry(m_editor->width() - kRightInset - width, 0, width, hint.height());
}

void SourceSearch::followColors() {
    if (m_editor)
        m_bar->setColors(m_editor->palette().color(QPalette::Base), m_editor->palette().color(QPalette::Text));
}

// Only watches: the base class's result is returned, so the editor still gets its events. Resizes
// are skipped while the bar is hidden because activate() places it anew before showing it.
bool SourceSearch::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_editor) {
        if (event->type() == QEvent::Resize && m_shown)
            place();
        else if (event->type() == QEvent::PaletteChange)
            followColors();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zd
