#pragma once
// The editor pane's Markdown source mode. The note's rich document stays loaded under it (the
// pane's load decision and save chain work on it as in rich mode); the source editor shows the
// document's Markdown in its place. Typing is handed back to the rich document after a short
// pause, and at once before every flush, save, note switch or return to rich mode, so the
// stored note and the draft file follow the source through the existing save chain.
#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class QWidget;

namespace zd {

class MarkdownLatexHoverPreview;
class MarkdownSourceEditor;
class MarkdownPreviewView;
class RichBody;

class PaneSourceMode : public QObject {
    Q_OBJECT
public:
    // How long typing pauses before the source reaches the rich document.
    static constexpr int kApplyDelayMs = 600;

    struct Host {
        // The pane's rich body (null while none is built).
        std::function<RichBody *()> body;
        // The note's content changed (the pane tells its page).
        std::function<void()> onChanged;
        // The rendered view's way to the note's attachments and its taps; each is optional.
        std::function<void(const QString &reference, std::function<void(QByteArray)> done)> loadAttachment;
        std::function<void(const QString &url)> onLinkTap;
        std::function<void(const QString &target)> onWikiLinkTap;
        // The find bar's text, marked wherever it occurs outside code in the rendering.
        std::function<QString()> findText;
    };

    // The source editor is made a child of `column` and stays hidden until the mode is entered.
    PaneSourceMode(QWidget *column, Host host);
    ~PaneSourceMode() override;

    MarkdownSourceEditor *editor() const { return m_editor; }
    // The typeset card of the formula a press lands in.
    MarkdownLatexHoverPreview *latexPreview() const { return m_latexPreview; }
    bool active() const { return m_active; }
    // Enters the mode (the rich body is hidden, the source shows its Markdown) or leaves it (the
    // source is handed to the rich body first, which shows again).
    void setActive(bool active);
    // A rich body was built (a note opened or rebuilt): in source mode it stays hidden and the
    // source shows its Markdown once it has loaded.
    void bodyBuilt();
    // A note switch: what the source held for the left note was applied by the flush before.
    void noteSwitched();
    // Hands the source text to the rich document now when it changed since it was shown.
    void applyPending();
    // The same while the pane is torn down: into the rich document's model alone, building no
    // view of it (the widgets are going).
    void applyPendingWithoutView();
    bool pendingEdits() const { return m_pending; }
    // True once the source shows the open note's Markdown (typing is refused before).
    bool filled() const { return m_filled; }
    // The pane is going: nothing of it is asked for any more.
    void detachHost();
    void setColors(const QString &paperHex, const QString &inkHex);
    // The rendered Markdown in place of the text field (while the mode is active); the
    // source stays what is edited and saved.
    void setPreviewShown(bool shown);
    void togglePreview() { setPreviewShown(!m_previewShown); }
    bool previewShown() const { return m_previewShown; }
    MarkdownPreviewView *previewView() const { return m_preview; }
    void setFont(const QString &family, double pixelSize);

signals:
    // The source shows the open note's Markdown.
    void filledFromBody();

private:
    void fillFromBody();
    void onEdited();
    void handOver(bool buildView);
    // Ctrl+V and Shift+Insert: copied HTML as Markdown, else the copied plain text unless it
    // is blank, replacing the selection with the caret after it.
    void pasteFromKeyboard();
    void insertAtCaret(const QString &text);
    // Whether `widget` is the rich body or inside it.
    bool bodyHolds(const QWidget *widget) const;

    Host m_host;
    MarkdownSourceEditor *m_editor = nullptr;
    MarkdownLatexHoverPreview *m_latexPreview = nullptr;
    QTimer *m_applyTimer = nullptr;
    QTimer *m_fillPoll = nullptr;
    QMetaObject::Connection m_focusWatch;
    bool m_active = false;
    bool m_previewShown = false;
    MarkdownPreviewView *m_preview = nullptr;
    QWidget *m_column = nullptr;
    QString m_paperHex;
    QString m_inkHex;
    QString m_fontFamily;
    double m_fontSize = 0;
    void syncPreview();
    bool m_filled = false;
    bool m_pending = false;
    // The Markdown last exchanged with the rich document.
    QString m_synced;
};

} // namespace zd
