#pragma once
// Find and replace in the Markdown source editor: its search bar, shown over the editor's top
// right corner, and the matches of the find text in the source. Control+F opens the bar, Control+G
// opens it with the replace row; either scans the source for the find text and selects the first
// match. While the bar shows, the matches follow every change of the text. Replacing writes the
// source as one undo step, as typing would, so the note stores it the same way.
#include "core/source/source_find.h"

#include <QObject>
#include <QPointer>

namespace zd {

class MarkdownSourceEditor;
class SourceSearchBar;

class SourceSearch : public QObject {
    Q_OBJECT
public:
    // Registers the find keys of `editor` and makes the bar a child of it.
    explicit SourceSearch(MarkdownSourceEditor *editor, QObject *parent = nullptr);
    ~SourceSearch() override;

    SourceSearchBar *bar() const { return m_bar; }
    bool barShown() const { return m_shown; }
    const SourceFindModel &model() const { return m_model; }

    // The find keys: the bar (with the replace row when asked), the matches of the find text
    // scanned anew and the first one selected; the find text takes the keyboard.
    void openBar(bool withReplace);
    // The bar shows and its find text takes the keyboard; nothing is scanned.
    void activate();
    // Hides the bar, forgets the find and replacement texts and the matches, and returns the
    // keyboard to the editor.
    void close();
    // The find text changed: the matches are scanned anew and the first one is selected.
    void setQuery(const QString &query);
    void setReplacement(const QString &replacement);
    // Select the next or the previous match (wrapping) and return the keyboard to the editor.
    void findNext();
    void findPrevious();
    // Replace the current match, or all matches, and return the keyboard to the editor.
    void replaceOne();
    void replaceAll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectCurrent();
    void showCounter();
    void place();
    void followColors();
    void refocusEditor();
    void textChanged();

    QPointer<MarkdownSourceEditor> m_editor;
    SourceSearchBar *m_bar = nullptr;
    SourceFindModel m_model;
    bool m_shown = false;
    // Set while this writes the source itself (the matches are already scanned).
    bool m_writing = false;
};

} // namespace zd
