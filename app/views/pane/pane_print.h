#pragma once
// Printing the open note from the editor pane: the pane's print button
// gathers what the print preview needs — the rich editor's body, the page margins, paper and
// orientation of the note's page settings, the body's text style, the note header's fields,
// the paper colour and the page ink — and opens the preview. In the Markdown source mode the
// preview gets a printable view of the source instead. Attachment images are fetched for the
// preview the way the pane reads them: through its attachment access, else the file service.
#include "models/note/shared_json.h"
#include "views/pane/pane_attachment_access.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QSizeF;
class QToolButton;
class QWidget;

namespace zd {

class EditorPane;
class NoteService;
struct PrintPreviewRequest;

// Block id to the block's top in document coordinates, and the page's top inset.
struct LockBlockTops {
    double pageTopInset = 0;
    QHash<QString, double> tops;
};

class PanePrint : public QObject {
    Q_OBJECT
public:
    explicit PanePrint(EditorPane &pane);

    QToolButton *button() const { return m_button; }
    // Opens the preview for the open note; "Print failed" when a rich note has no body.
    void handlePrint();
    // What the preview gets for the open note; none (and the toast) when there is nothing to print.
    std::optional<PrintPreviewRequest> buildRequest() const;

    // The resource id an image reference names: "att://" or "attachment://" then the
    // percent-encoded id; none for any other reference.
    static std::optional<QString> printResourceId(const QString &reference);
    // The image bytes of a reference in the note, read through `access` when it has a reader
    // (else from this process's vault); none (logged) when it names nothing.
    static QCoro::Task<std::optional<QByteArray>> resolveImageForPrint(QString noteId, QString reference,
                                                                       PaneAttachmentAccess access = {});
    // The printable view of Markdown source text at `width`: "No content" for empty text.
    static QWidget *buildMarkdownPrintContent(const QString &markdown, double width, double fontSize,
                                              double lineHeight, QWidget *parent);
    // The stored document the locked-layout PDF reads: a private copy of `read` (never the note
    // service's cached value) with the measured block tops put into its meta and, unless
    // decorations are shown, the decorations taken out.
    static SharedJson lockedPrintDocument(const SharedJson &read, const std::optional<LockBlockTops> &tops,
                                          bool showsDecorations);
    // Reads the note's stored document through the note service and prepares it as above.
    static QCoro::Task<std::optional<SharedJson>> readLockedPrintDocument(NoteService &notes, QString noteId,
                                                                          std::optional<QString> password,
                                                                          std::optional<LockBlockTops> tops,
                                                                          bool showsDecorations);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    EditorPane &m_pane;
    QPointer<QWidget> m_area;
    QToolButton *m_button = nullptr;
};

} // namespace zd
