#pragma once

// Whether a block embedded in the document (an ink canvas, a canvas) holds the keyboard focus.
// The blocks report it; the editor keeps its own flag and the pane's, which the pane hands over
// in the editor's params, and takes its own selection away while the block is edited.
#include <QObject>
#include <QPointer>

namespace zd {

class RichDocEditor;

// A true-or-false value that tells its listeners when it changes.
class FlagNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool value() const { return m_value; }
    void setValue(bool on);
signals:
    void changed(bool on);

private:
    bool m_value = false;
};

class EmbeddedFocus {
public:
    explicit EmbeddedFocus(RichDocEditor &editor) : m_editor(editor) {}
    // A pane flag still set by this editor is cleared: no block of it holds the focus any more.
    ~EmbeddedFocus();
    EmbeddedFocus(const EmbeddedFocus &) = delete;
    EmbeddedFocus &operator=(const EmbeddedFocus &) = delete;

    // True while an embedded block of this editor holds the keyboard focus.
    FlagNotifier &active() { return m_active; }
    // An embedded block took the keyboard focus: both flags go on and the document selection
    // is cleared, so the editor shows no caret or highlight while the block is edited.
    void handleEmbeddedFocus();
    // The keyboard focus left the embedded block (or came back to the text).
    void handleEmbeddedFocusReturn();

private:
    void setPaneFlag(bool on);

    RichDocEditor &m_editor;
    FlagNotifier m_active;
    // The pane flag this editor set last, so it is the one cleared again.
    QPointer<FlagNotifier> m_paneFlagSet;
};

} // namespace zd
