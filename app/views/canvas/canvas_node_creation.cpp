/*
 * Builds new canvas nodes from user actions and supplies the default sizes, minimum sizes and
 * media types they need. Each creation path asks the shared widget state whether there is room,
 * builds a centred node with a fresh id, fills in the fields of its kind and ends in addSelected,
 * which stores, selects and announces it. Text, group and dropped-note nodes are made
 * synchronously. The picker paths are coroutines that suspend while the user chooses, so after
 * each wait they check that the widget still exists before touching the state again.
 */
#include "views/canvas/canvas_node_creation.h"

#include "l10n/app_localizations.h"
#include "utils/errors.h"
#include "views/canvas/canvas_node_renderer.h"
#include "views/canvas/infinite_canvas_widget.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QtDebug>

namespace zd {

// Comparing addresses, not contents, tells whether a type has its own renderer: an unregistered
// type yields the very fallback object. A registered renderer's size therefore wins over the
// table, and an unknown type with no renderer gets 200 by 120.
QSizeF canvasDefaultNodeSize(const QString &type) {
    const CanvasNodeRendererRegistry &registry = CanvasNodeRendererRegistry::instance();
    if (&registry.get(type) != &registry.fallback())
        return registry.get(type).defaultSize();
    // The built-in types' sizes, also before their renderers are registered.
    static const QHash<QString, QSizeF> sizes = {{QStringLiteral("text"), {140, 44}},
                                                {QStringLiteral("note_ref"), {220, 140}},
                                                {QStringLiteral("group"), {400, 300}},
                                                {QStringLiteral("image"), {240, 180}},
                                                {QStringLiteral("web_embed"), {300, 180}}};
    return sizes.value(type, QSizeF(200, 120));
}

QSizeF canvasMinNodeSize(const QString &type) {
    const CanvasNodeRendererRegistry &registry = CanvasNodeRendererRegistry::instance();
    if (&registry.get(type) != &registry.fallback())
        return registry.get(type).minSize();
    // "text" has no entry, so until its renderer is registered its minimum is the general 60 by
    // 40.
    static const QHash<QString, QSizeF> sizes = {{QStringLiteral("note_ref"), {100, 40}},
                                                {QStringLiteral("group"), {120, 80}},
                                                {QStringLiteral("image"), {80, 40}},
                                                {QStringLiteral("web_embed"), {180, 90}}};
    return sizes.value(type, QSizeF(60, 40));
}

// Matching ignores case, so "Report.PDF" gives application/pdf. Table order does not matter,
// because the whole ending is compared: "a.docx" does not end in ".doc". A name with no listed
// ending gets the generic binary type.
QString canvasMimeFromPath(const QString &path) {
    const QString lower = path.toLower();
    static const std::pair<const char *, const char *> table[] = {
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".bmp", "image/bmp"},
        {".pdf", "application/pdf"},
        {".doc", "application/msword"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".ppt", "application/vnd.ms-powerpoint"},
        {".pptx", "application/vnd.ms-powerpoint"},
        {".xls", "application/vnd.ms-excel"},
        {".xlsx", "application/vnd.ms-excel"},
        {".txt", "text/plain"},
        {".md", "text/markdown"},
    };
    for (const auto &[ending, mime] : table)
        if (lower.endsWith(QLatin1String(ending)))
            return QString::fromLatin1(mime);
    return QStringLiteral("application/octet-stream");
}

namespace {

// x and y hold the top-left corner, hence the half-size shift: a 140 by 44 node centred on (100,
// 100) is stored at (30, 78).
CanvasNode centredNode(const QString &id, const QString &type, QPointF p, QSizeF size) {
    CanvasNode node;
    node.id = id;
    node.type = type;
    node.width = size.width();
    node.height = size.height();
    node.x = p.x() - size.width() / 2;
    node.y = p.y() - size.height() / 2;
    return node;
}

} // namespace

void CanvasNodeCreation::addSelected(CanvasNode node, bool editing) {
    // Copied first, because the node is moved into the list on the next line and its id is still
    // needed for the selection.
    const QString id = node.id;
    m_state.m_data->nodes.append(std::move(node));
    m_state.setState([&] {
        m_state.selectedNodeIds.clear();
        m_state.selectedEdgeIds.clear();
        m_state.selectedNodeIds.insert(id);
        // Without editing, the id is reset, so an edit open on another node does not carry on
        // beside the new selection.
        if (editing)
            m_state.editingNodeId = id;
        else
            m_state.editingNodeId.reset();
    });
    m_state.notifyCanvasChanged();
}

// The new card reuses the last node size and colour held in the state; the type's default size
// applies only when no last size is set. It opens straight into editing.
bool CanvasNodeCreation::createTextNode(QPointF p) {
    if (m_state.refuseNewNodeAtCapacity())
        return false;
    const QString type = QStringLiteral("text");
    CanvasNode node = centredNode(m_state.newId(QStringLiteral("n_")), type, p, m_state.lastNodeSize.value_or(canvasDefaultNodeSize(type)));
    node.text = QString();
    node.color = m_state.lastNodeColor;
    addSelected(std::move(node), true);
    return true;
}

bool CanvasNodeCreation::createGroupNode(QPointF p) {
    if (m_state.refuseNewNodeAtCapacity())
        return false;
    const QString type = QStringLiteral("group");
    CanvasNode node = centredNode(m_state.newId(QStringLiteral("n_")), type, p, canvasDefaultNodeSize(type));
    node.label = QString();
    addSelected(std::move(node), false);
    return true;
}

// Without a note picker in the host, the card is still created, only with no target note.
// Cancelling an available picker creates nothing.
QCoro::Task<void> CanvasNodeCreation::createNoteRefNode(QPointF p) {
    if (m_state.refuseNewNodeAtCapacity())
        co_return;
    std::optional<std::pair<QString, QString>> chosen;
    if (m_state.m_host.notePicker) {
        // Lives in the coroutine's own frame and turns null when the widget is destroyed, so it
        // can be tested after the wait without reading m_state.
        QPointer<InfiniteCanvasWidget> view(&m_state.m_view);
        m_state.menuOpen = true;
        chosen = co_await m_state.m_host.notePicker();
        if (!view)
            co_return;
        // Cleared before the cancel test, so that a cancelled pick also leaves the flag off.
        m_state.menuOpen = false;
        if (!chosen)
            co_return;
        // Asked again because nodes may have been added while the picker was open.
        if (m_state.refuseNewNodeAtCapacity())
            co_return;
    }
    const QString type = QStringLiteral("note_ref");
    CanvasNode node = centredNode(m_state.newId(QStringLiteral("n_")), type, p, canvasDefaultNodeSize(type));
    if (chosen) {
        node.targetNoteId = chosen->first;
        node.targetTitle = chosen->second;
    }
    addSelected(std::move(node), false);
}

QCoro::Task<void> CanvasNodeCreation::createFileNode(QPointF p) { return pickAndCreateFileNode(p, false); }
QCoro::Task<void> CanvasNodeCreation::createImageNode(QPointF p) { return pickAndCreateFileNode(p, true); }

// Shared by file and picture cards; imagesOnly affects only what the picker is asked for. Does
// nothing when the host has no attachment store.
QCoro::Task<void> CanvasNodeCreation::pickAndCreateFileNode(QPointF p, bool imagesOnly) {
    if (!m_state.m_host.attachmentStore)
        co_return;
    QPointer<InfiniteCanvasWidget> view(&m_state.m_view);
    m_state.menuOpen = true;
    const QString path = co_await m_state.filePicker(imagesOnly);
    if (!view)
        co_return;
    m_state.menuOpen = false;
    if (path.isEmpty())
        co_return;
    // The picked file is the user's own: it is imported (copied) and never deleted here.
    std::optional<QString> resourceId;
    // An exception leaves resourceId unset, so a throwing import ends in the same message as one
    // that returns no id or an empty one.
    try {
        resourceId = co_await m_state.m_host.attachmentStore(path);
    } catch (const std::exception &e) {
        qWarning() << "[canvas] importing" << path << "failed:" << errorMessage(e);
    }
    // The import suspends too, so the check made after the picker no longer counts.
    if (!view)
        co_return;
    // Splits at both slash kinds and takes the last piece: "C:\pics\a.png" gives "a.png".
    const QString name = path.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    if (!resourceId || resourceId->isEmpty()) {
        m_state.toast(localizationsOrEnglish(QLocale())->canvas_the_file_could_not_be().arg(name));
        co_return;
    }
    if (m_state.refuseNewNodeAtCapacity())
        co_return;
    // Every imported file becomes an "image" node, a PDF included; the mime field tells them
    // apart.
    const QString type = QStringLiteral("image");
    CanvasNode node = centredNode(m_state.newId(QStringLiteral("n_")), type, p, canvasDefaultNodeSize(type));
    node.label = name;
    node.resourceId = *resourceId;
    node.mime = canvasMimeFromPath(path);
    addSelected(std::move(node), false);
}

// The drop point arrives in view coordinates and is converted to canvas coordinates before
// centring.
bool CanvasNodeCreation::createNoteRefFromDrop(QPointF viewPoint, const QString &noteId, const QString &title) {
    if (m_state.isReadOnly())
        return false;
    if (m_state.refuseNewNodeAtCapacity())
        return false;
    const QString type = QStringLiteral("note_ref");
    CanvasNode node = centredNode(m_state.newId(QStringLiteral("n_")), type, m_state.screenToCanvas(viewPoint), canvasDefaultNodeSize(type));
    node.targetNoteId = noteId;
    node.targetTitle = title;
    addSelected(std::move(node), false);
    return true;
}

// The centre is worked out at the call, so for the picker variants below, moving the view while a
// picker is open does not shift where the node lands.
void CanvasNodeCreation::createTextNodeAtCenter() { createTextNode(m_state.viewportCenterInCanvas()); }
void CanvasNodeCreation::createGroupNodeAtCenter() { createGroupNode(m_state.viewportCenterInCanvas()); }
QCoro::Task<void> CanvasNodeCreation::createNoteRefNodeAtCenter() { return createNoteRefNode(m_state.viewportCenterInCanvas()); }
QCoro::Task<void> CanvasNodeCreation::createImageNodeAtCenter() { return createImageNode(m_state.viewportCenterInCanvas()); }
QCoro::Task<void> CanvasNodeCreation::createFileNodeAtCenter() { return createFileNode(m_state.viewportCenterInCanvas()); }

} // namespace zd
