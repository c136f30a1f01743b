#pragma once
// The in-place editor of a sticky note: shown by a host instead of the note's view while
// the user edits its text, where the view sat and looking like it (same paper, text style,
// scale, opacity and rotation). Typing re-lays the note out (the font steps down from 14
// towards 11, then the note grows taller). Losing the focus commits the text after the
// current frame; Escape cancels. At most one of the two callbacks is called, once.
#include "core/decorations/decoration.h"
#include "views/decoration/sticky_note_layout.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QPlainTextEdit;

namespace zd {

class StickyNoteEditorBody;

class StickyNoteInlineEditor : public QWidget {
    Q_OBJECT
public:
    // `scale` is the host's zoom (the layer's scale, the canvas zoom, 1 on an ink canvas);
    // the note is drawn at the decoration's transform scale × it.
    StickyNoteInlineEditor(const Decoration &decoration, std::function<void(const QString &)> onCommit,
                           std::function<void()> onCancel, double scale, QWidget *parent = nullptr);
    ~StickyNoteInlineEditor() override;

    // New colours, transform or zoom; the text typed so far stays.
    void setDecoration(const Decoration &decoration);
    void setScale(double scale);

    QString text() const;
    bool closed() const { return m_closed; }
    // Closed by leaving it, with its text still to be handed over after the current frame.
    bool commitPending() const { return m_commitPending; }
    StickyNoteLayout currentLayout() const { return m_layout; }
    // The field the user types into.
    QPlainTextEdit *field() const;
    // Places the editor so that the centre of its note is at `centre` (parent coordinates).
    void placeCentredOn(QPointF centre);
    // Size of the note as shown: layout size × effective scale (before rotation).
    QSizeF visualSize() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void closeWithCommit();
    double effectiveScale() const;

    Decoration m_decoration;
    std::function<void(const QString &)> m_onCommit;
    std::function<void()> m_onCancel;
    double m_scale;
    bool m_closed = false;
    bool m_commitPending = false;
    QString m_lastBuildText;
    StickyNoteLayout m_layout;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsView *m_view = nullptr;
    QGraphicsProxyWidget *m_proxy = nullptr;
    StickyNoteEditorBody *m_body = nullptr;
    QPointF m_centre;
    bool m_placed = false;
};

} // namespace zd
