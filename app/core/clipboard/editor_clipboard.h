#pragma once
// Copy, cut and paste of the rich editor: selection text, the system clipboard (plain text
// only), the in-process rich record, the paste chain (tab-separated tables, HTML, the rich
// record, Markdown, plain text; images, files and attachment references through the host)
// and the insertion of parsed nodes at the caret. Works on the editor state and changes the
// document only through its edit pipeline.
#include "core/clipboard/clipboard_port.h"
#include "core/clipboard/internal_rich_clipboard.h"
#include "core/editor/rich_doc_editor_state.h"

#include <QString>

#include <functional>
#include <optional>

namespace zd {

// Material Symbols code points of the clipboard toasts.
inline constexpr int kIconCopy = 0xE14D;
inline constexpr int kIconCut = 0xE14E;
inline constexpr int kIconBrokenImage = 0xE3AD;

// What the editor pane lends the clipboard.
struct ClipboardHost {
    std::function<QString()> noteId;
    // The note's resource reader (att://, attachment://, qx://asset/ references). The reader
    // handed out must not refer to the editor: the rich record keeps it to re-read resources
    // above its cache limit, bound to the note it was made for.
    std::function<InternalRichClipboard::ResourceReader()> resourceReader;
    // Imports bytes as a new attachment of the note being edited and answers its reference.
    // The bytes go straight into the encrypted attachments; nothing is written in the clear.
    std::function<std::optional<QString>(const QByteArray &bytes, const QString &fileName)> importResourceBytes;
    std::function<void(const QString &message, int icon)> showToast;
    std::function<void()> requestFocus;
    std::function<QString()> localeName;
    // The paste handlers of images, files, canvas blocks and attachment references, which the
    // chain asks around its text handlers; each may be absent. `leadingPaste` goes first and
    // answers the name of the handler that took the paste; `mixedTextResourcePaste` goes last,
    // after the Markdown handler.
    std::function<std::optional<QString>(const QMimeData &data)> leadingPaste;
    std::function<bool(const QMimeData &data)> mixedTextResourcePaste;
};

class EditorClipboard {
public:
    EditorClipboard(RichDocEditorState &state, ClipboardPort &clipboard, ClipboardHost host = {});

    // ---- selection text
    std::optional<QString> plainTextFromSelection(const folivane::DocumentSelection &selection) const;
    std::optional<QString> getSelectedText() const;
    QString getSelectedTextMultiNode() const;
    static std::optional<QString> extractTextFromNode(const DocumentNodePtr &node);

    // ---- copy and cut
    // False when the clipboard write failed (nothing else happened then).
    bool copySelectionToClipboardFromContextMenu();
    void cutSelectionToClipboardFromContextMenu();
    bool deleteSelectionForContextMenuCut(const folivane::DocumentSelection &selection, bool skipSnapshot = false);
    void cacheResourceBytesForCopy(const folivane::DocumentSelection &selection, const QString &plainText);
    int copyGeneration() const { return m_copyGeneration; }

    // ---- paste
    void handleCtrlVPaste();
    void pasteFromClipboardFromContextMenu();
    void pasteAsPlainText();
    bool handleClipboardPasteAll();
    void insertPlainTextAtCaret(const QString &text);
    bool parkCaretForPaste(const QString &thenInsert = {});
    bool pasteInFlight() const { return m_pasteInFlight; }
    // The name of the handler that took the last paste, or "" when none did.
    const QString &lastPasteHandler() const { return m_lastHandler; }

    bool handleTsvTablePaste(const QMimeData &data);
    bool handleHtmlPaste(const QMimeData &data);
    bool handleInternalRichClipboardPaste(const QMimeData &data);
    bool handleMarkdownTextPaste(const QMimeData &data);
    void insertParsedNodesAtCaret(const NodeList &nodes);

    bool clipboardSourceIsCurrentNote() const;
    bool resourceReadableInCurrentNote(const QString &reference) const;
    std::optional<QString> importCachedResourceBytes(const QByteArray &bytes, const QString &fileName) const;

    // Pasted plain text above this many characters is refused with a toast.
    static constexpr int kMaxPlainPasteChars = 64 * 1024 * 1024;
    // A plain paste makes at most this many new nodes; longer texts put several lines into
    // each node, joined by line breaks, so that the cost stays linear in the text.
    static constexpr int kMaxPastedLineNodes = 100000;
    // Markdown with more blocks than this is pasted as plain text.
    static constexpr int kMaxParsedPasteNodes = 100000;
    // The lines of a plain-text paste: its first line, then at most kMaxPastedLineNodes
    // entries, each of as many consecutive lines (joined by their breaks) as that needs.
    static QStringList splitPastedLines(const QString &text);

private:
    QString text(const char *key) const;
    void toast(const QString &message, int icon) const;
    std::optional<folivane::DocumentSelection> selection() const;
    void placeCaretAtNearest(int index);
    void placeCaretAtEnd(const QString &nodeId);
    void insertTextAtSelection(const QString &text);
    void insertMultiLine(const QStringList &lines, bool parked);

    RichDocEditorState &m_state;
    ClipboardPort &m_clipboard;
    ClipboardHost m_host;
    int m_copyGeneration = 0;
    bool m_pasteInFlight = false;
    QString m_lastHandler;
};

// The localised clipboard messages; the French locale and unknown ones read English.
QString clipboardText(const QString &localeName, const char *key);

} // namespace zd
