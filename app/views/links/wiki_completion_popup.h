#pragma once
// The wiki-link completion list: a frosted panel in the window's overlay under or over the
// caret, one 56-px row per completion (icon, label, the selected row tinted and bold) or a
// progress ring while a note's blocks are fetched. It never takes the keyboard: keys reach it
// through the editor's keyboard actions, taps insert the row.
#include "core/links/wiki_completion.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace zd {

class FrostedPanel;

class WikiCompletionPopup : public QObject, public WikiCompletionView {
    Q_OBJECT
public:
    // `caretRect` answers the caret's rectangle in the editor widget's coordinates, none when
    // it is not laid out; `paperColorHex` the editor's paper colour text.
    WikiCompletionPopup(WikiLinkCompletion &completion, QWidget *editor, std::function<std::optional<QRectF>()> caretRect,
                        std::function<QString()> paperColorHex);
    ~WikiCompletionPopup() override;

    bool present() override;
    void rebuild() override;
    void dismiss() override;
    void scrollToRow(int row) override;

    // For tests and the row painter.
    QWidget *panel() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    QColor ink() const { return m_ink; }
    QColor paper() const { return m_paper; }
    WikiLinkCompletion &completion() const { return m_completion; }

private:
    WikiLinkCompletion &m_completion;
    QPointer<QWidget> m_editor;
    std::function<std::optional<QRectF>()> m_caretRect;
    std::function<QString()> m_paperColorHex;
    QPointer<FrostedPanel> m_panel;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_rows = nullptr;
    QColor m_ink;
    QColor m_paper;
};

} // namespace zd
