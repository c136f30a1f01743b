#pragma once
// The find and replace bar of one rich editor: made from the editor state's find fields when
// the state opens it, rebuilt after every change of the state, placed at the top right of
// the editor's visible area shifted by the drag offset, removed when the state closes it;
// and the find keys of the document (Ctrl+F, Ctrl+H, Escape, F3 and Shift+F3).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace zd {

class RichDocEditorState;
class FrostedPanel;
class FindReplacePanelOverlay;

class RichDocFind : public QObject {
    Q_OBJECT
public:
    struct Host {
        // The editor view; the bar is its child.
        QWidget *editor = nullptr;
        // The note's paper colour as hex text ("" for none).
        std::function<QString()> paperColorHex;
        // Gives the keyboard back to the document.
        std::function<void()> focusDocument;
    };
    // Installs the state's find overlay hooks.
    RichDocFind(RichDocEditorState &state, Host host, QObject *parent = nullptr);
    ~RichDocFind() override;

    // The state changed: the bar shows its new fields.
    void sync();
    // Measures the editor's visible area again and moves the bar when it changed.
    void place();
    // A key pressed (or repeated) in the document: true when it was a find key and acted.
    bool documentKey(const QKeyEvent &event);

    FrostedPanel *panel() const;
    FindReplacePanelOverlay *bar() const;
    // The colours the bar is built with for a paper colour (hex, "" for none) and a fallback
    // surface: the paper (else the fallback) and the ink that reads on it.
    static std::pair<QColor, QColor> colorsFor(const QString &paperColorHex, const QColor &fallbackSurface);

private:
    void ensurePanel();
    void removePanel();
    void focusQuery();
    void step(int delta);
    QRect overlayRect() const;

    RichDocEditorState &m_state;
    Host m_host;
    QPointer<QWidget> m_panel;
};

} // namespace zd
