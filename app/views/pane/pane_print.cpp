/*
 * Puts a print button in the top right corner of the pane's page area and turns the open note into
 * a request for the print preview. A click runs handlePrint, which calls buildRequest and either
 * starts the preview or shows a toast. The request takes one of two shapes: a widget builder over
 * plain Markdown outside the rich editor, or document nodes with header fields, ink and rendering
 * services. The callbacks in it hold copies of what they need instead of reaching back into the
 * pane. The locked document helpers are static and work on stored JSON, apart from this flow.
 */
#include "views/pane/pane_print.h"

#include "core/overlay/app_toast.h"
#include "models/note/note_tag_resolver.h"
#include "folivane/model/document_node.h"
#include "l10n/localization_scope.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "utils/detached_task.h"
#include "views/ink_canvas/ink_raster_export.h"
#include "views/ink_canvas/page_ink_layer.h"
#include "views/pane/editor_pane.h"
#include "views/pane/page_geometry.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_source_mode.h"
#include "views/print/print_preview_dialog.h"
#include "views/source/markdown_source_editor.h"

#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

std::optional<QString> boxed(const BoxedOptional<QString> &value) {
    if (!value) return std::nullopt;
    return *value;
}

} // namespace

PanePrint::PanePrint(EditorPane &pane) : QObject(&pane), m_pane(pane) {
    // A child of the page area, as the insert button: it moves down with the area when the
    // symbol and formula panel opens above it instead of lying over the panel's close button.
    m_area = pane.findChild<QWidget *>(QStringLiteral("editorPageArea"), Qt::FindDirectChildrenOnly);
    // Without a page area the pane itself hosts the button, and the single event filter below is
    // enough.
    QWidget *host = m_area ? m_area.data() : &pane;
    m_button = new QToolButton(host);
    m_button->setObjectName(QStringLiteral("panePrintButton"));
    m_button->setText(QStringLiteral("🖨"));
    m_button->setToolTip(S::current().pane_print());
    m_button->setAutoRaise(true);
    connect(m_button, &QToolButton::clicked, this, &PanePrint::handlePrint);
    pane.installEventFilter(this);
    if (host != &pane)
        host->installEventFilter(this);
    place();
}

bool PanePrint::eventFilter(QObject *watched, QEvent *event) {
    // The button is in no layout, so it has to be moved by hand whenever the pane or the page area
    // is resized or shown.
    if ((watched == &m_pane || watched == m_area) && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QObject::eventFilter(watched, event);
}

void PanePrint::place() {
    const QWidget *host = m_button->parentWidget();
    m_button->adjustSize();
    // Keeps 8 pixels from the right and top edges: a host 800 wide and a button 30 wide give x =
    // 762. The size must be adjusted first, since x depends on the button's width.
    m_button->move(host->width() - m_button->width() - 8, 8);
    // Siblings created later would otherwise be stacked above the button.
    m_button->raise();
}

std::optional<QString> PanePrint::printResourceId(const QString &reference) {
    QString rest;
    if (reference.startsWith(QLatin1String("att://"))) rest = reference.mid(6);
    else if (reference.startsWith(QLatin1String("attachment://"))) rest = reference.mid(13);
    else return std::nullopt;
    const QString id = QUrl::fromPercentEncoding(rest.toUtf8());
    // A bare prefix names no resource, so it counts as no reference.
    if (id.isEmpty()) return std::nullopt;
    return id;
}

// The parameters are taken by value because a coroutine may resume after the caller's arguments
// are gone. Exceptions derived from std::exception end here as an empty result, so one unreadable
// image does not abort the caller.
QCoro::Task<std::optional<QByteArray>> PanePrint::resolveImageForPrint(QString noteId, QString reference,
                                                                      PaneAttachmentAccess access) {
    const std::optional<QString> id = printResourceId(reference);
    if (!id) co_return std::nullopt;
    try {
        // A window without a vault of its own reads the note's images where the pane reads them.
        if (access.read) {
            QByteArray bytes = co_await access.read(noteId, *id);
            co_return bytes;
        }
        QByteArray bytes =
            co_await FileService::instance().resolveResourceOrThrow(noteId, *id, QStringLiteral("printImageResolve"));
        co_return bytes;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Print] image resolve failed: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QWidget *PanePrint::buildMarkdownPrintContent(const QString &markdown, double width, double fontSize, double lineHeight,
                                              QWidget *parent) {
    if (markdown.trimmed().isEmpty()) {
        auto *empty = new QLabel(S::current().pane_no_content(), parent);
        empty->setObjectName(QStringLiteral("printNoContent"));
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    auto *view = new QTextBrowser(parent);
    view->setObjectName(QStringLiteral("printMarkdownContent"));
    view->setFrameShape(QFrame::NoFrame);
    // The view is a still picture for paper, so scroll bars and text interaction are switched off.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setTextInteractionFlags(Qt::NoTextInteraction);
    view->document()->setDocumentMargin(16);
    view->document()->setDefaultStyleSheet(
        QStringLiteral("body{color:rgba(0,0,0,0.87);font-size:%1px;line-height:%2;} code{background:#EEEEEE;"
                       "font-family:monospace;} pre{background:#F5F5F5;} h1{font-size:24px;font-weight:bold;}"
                       "h2{font-size:20px;font-weight:bold;} h3{font-size:18px;font-weight:bold;}")
            .arg(fontSize)
            .arg(lineHeight));
    view->setMarkdown(markdown);
    // The fraction is dropped, so a width of 595.9 becomes 595 and the view never exceeds the
    // width asked for.
    view->setFixedWidth(int(width));
    QPalette pal = view->palette();
    // A transparent base lets whatever is painted behind the view, such as a coloured page, show
    // through.
    pal.setColor(QPalette::Base, Qt::transparent);
    view->setPalette(pal);
    return view;
}

SharedJson PanePrint::lockedPrintDocument(const SharedJson &read, const std::optional<LockBlockTops> &tops,
                                          bool showsDecorations) {
    // A copy of our own: the value read may be the note service's cached document, which the
    // editor and the next save still read.
    Json document = read.get();
    auto meta = document.find("meta");
    // A document whose meta is missing or not an object is returned as it was read, without block
    // tops.
    if (meta == document.end() || !meta->is_object()) return SharedJson(std::move(document));
    if (tops) {
        Json map = Json::object();
        for (auto it = tops->tops.cbegin(); it != tops->tops.cend(); ++it) map[it.key().toStdString()] = it.value();
        (*meta)["_export_lock_block_tops"] = std::move(map);
        (*meta)["_export_page_top_inset"] = tops->pageTopInset;
    }
    // Erasing by key does nothing when the note has no decorations.
    if (!showsDecorations) meta->erase("decorations");
    return SharedJson(std::move(document));
}

QCoro::Task<std::optional<SharedJson>> PanePrint::readLockedPrintDocument(NoteService &notes, QString noteId,
                                                                          std::optional<QString> password,
                                                                          std::optional<LockBlockTops> tops,
                                                                          bool showsDecorations) {
    const std::optional<SharedJson> read = co_await notes.tryReadPrimaryJson(noteId, password);
    // A read that yields nothing is passed on as none, so the caller can tell it from an empty
    // document.
    if (!read) co_return std::nullopt;
    co_return lockedPrintDocument(*read, tops, showsDecorations);
}

// Only gathers data and shows no message itself; handlePrint reports an empty result. None is
// returned when no note is open or a rich body is blank, whereas source text that is empty still
// gives a request, whose view says there is no content.
std::optional<PrintPreviewRequest> PanePrint::buildRequest() const {
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    if (!note) return std::nullopt;
    const NoteMeta &meta = note->meta();
    const AppSettings &settings = m_pane.settings();
    const PageSettings page = page_geometry::resolvePageSettings(settings, meta);
    PrintPreviewRequest r;
    r.title = meta.title.isEmpty() ? S::current().pane_untitled_note() : meta.title;
    r.editorMargins = PageMargins{page.marginTopMm, page.marginRightMm, page.marginBottomMm, page.marginLeftMm};
    r.orientationName = page.size.orientation;
    r.paperPresetId = page.size.paperPreset;
    r.paperColorHex = m_pane.paperColor().name();
    const double fontSize = settings.editorFontSize;
    const double lineHeight = settings.editorLineHeight;
    if (!m_pane.isWysiwyg()) {
        // The text is copied now, so the builder can run later, and more than once, without
        // touching the editor.
        const QString markdown =
            m_pane.sourceMode() && m_pane.sourceMode()->editor() ? m_pane.sourceMode()->editor()->toPlainText() : QString();
        r.contentBuilder = [markdown, fontSize, lineHeight](QSizeF size, QWidget *parent) {
            return buildMarkdownPrintContent(markdown, size.width(), fontSize, lineHeight, parent);
        };
        // The plain Markdown request ends here: header fields, ink and services are left at their
        // defaults.
        return r;
    }
    std::optional<std::vector<folivane::DocumentNodePtr>> nodes = m_pane.header()->controller().geometry().getDocumentNodes();
    // A body of nothing but one empty paragraph prints nothing either.
    const auto blank = [](const folivane::DocumentNodePtr &node) {
        const auto *paragraph = dynamic_cast<const folivane::ParagraphNode *>(node.get());
        return paragraph && paragraph->text().text().trimmed().isEmpty();
    };
    // Only a lone blank paragraph counts as nothing. Two empty paragraphs, or a single node of
    // another type, still go to the preview.
    if (!nodes || nodes->empty() || (nodes->size() == 1 && blank(nodes->front()))) return std::nullopt;
    r.documentNodes = std::move(nodes);
    folivane::TextStyle style;
    // An alpha of 222 out of 255 is about 0.87, the same text strength the Markdown view uses.
    style.color = QColor(0, 0, 0, 222);
    style.fontSize = fontSize;
    style.height = lineHeight;
    style.fontFamily = settings.editorFontFamily;
    r.baseTextStyle = style;
    r.headerPresetId = meta.headerPresetId.value_or(QString());
    r.coverImageId = boxed(meta.coverImageId);
    r.subtitle = boxed(meta.subtitle);
    r.authorLine = boxed(meta.authorLine);
    r.abstractText = boxed(meta.abstractText);
    r.tags = meta.displayTags(paneTags(m_pane.inputs().vault));
    // A note with no stored update time is printed with the current time.
    r.updatedAt = meta.updatedMs ? QDateTime::fromMSecsSinceEpoch(*meta.updatedMs) : QDateTime::currentDateTime();
    r.firstLineIndentEnabled = settings.editorFirstLineIndent;
    r.pageInkBlobId = meta.pageInkBlobId.value_or(QString());
    // Anchors come from the live ink layer; without one the map stays empty, though the ink blob
    // id above is still passed.
    if (const PageInkLayer *layer = m_pane.pageInkLayer())
        for (const auto &[strokeId, anchor] : layer->anchors()) r.pageInkAnchors.insert(strokeId, anchor);
    // Millimetres to pixels at 96 per inch: a 25.4 mm margin gives 96, and 20 mm gives about 75.6.
    r.editorMarginTopPx = page.marginTopMm * 96.0 / 25.4;
    r.editorMarginLeftPx = page.marginLeftMm * 96.0 / 25.4;
    const QString noteId = note->id();
    // A plain lambda that passes copies to a static coroutine. Were it a coroutine itself, its
    // captures would live in the lambda object and could be gone when it resumes.
    r.services.imageResolver = [noteId, access = m_pane.inputs().attachments](const QString &reference) {
        return resolveImageForPrint(noteId, reference, access);
    };
    // Handwriting over the pages and in ink canvases, drawn by the ink exporter.
    r.services.rasterizePageInk = [](QSizeF size, QList<InkStroke> strokes,
                                     double pixelRatio) -> QCoro::Task<std::optional<QByteArray>> {
        // No strokes and a failed export both become none, so the caller never receives an empty
        // image.
        if (strokes.isEmpty()) co_return std::nullopt;
        QByteArray png = co_await InkRasterExporter::exportPageInkToPng(size, std::move(strokes), pixelRatio);
        if (png.isEmpty()) co_return std::nullopt;
        co_return png;
    };
    // Only strokes are drawn, on white: the decoration and entity lists handed to the exporter are
    // empty. Unlike the page ink callback, this one returns the bytes as they come, even when
    // empty.
    r.services.rasterizeInkCanvas = [](InkCanvasAttrs attrs, QList<InkStroke> strokes) -> QCoro::Task<QByteArray> {
        QList<Decoration> decorations;
        QList<InkEntityPtr> entities;
        const QColor paper(Qt::white);
        QByteArray png = co_await InkRasterExporter::exportToPng(std::move(attrs), std::move(decorations), paper,
                                                                 std::move(strokes), std::move(entities), false);
        co_return png;
    };
    return r;
}

void PanePrint::handlePrint() {
    std::optional<PrintPreviewRequest> request = buildRequest();
    if (!request) {
        qWarning() << "[Print] the open note has no printable body";
        AppToast::instance().show(S::current().pane_print_failed());
        return;
    }
    // The click handler does not wait for the preview; the request is moved in, so it must not be
    // used afterwards.
    runDetachedTask(PrintPreviewDialog::show(&m_pane, std::move(*request)), QStringLiteral("[Print] print preview"));
}

} // namespace zd
