/*
 * Carries out the commands of an image block: its menu, copying, saving, replacing, recovering a
 * missing attachment, the anchored notice and the lightbox. wireImageBlockActions fills an
 * ImageBlockHost with callbacks into one editor, and the actions reach the editor through that
 * host. The coroutines drop their strong reference to the host before they wait, because the
 * editor may close meanwhile, and those that go on to use it look it up again. Replacing,
 * recovering and saving from the lightbox meet in importAndReplaceImageNode, which stores the
 * bytes and points the node at the new reference.
 */
#include "views/editor/image_block_actions.h"

#include "core/media/attachment_refs.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/fixed_confirm.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/overlay_layer.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/editor/block_clean_menu.h"
#include "views/editor/editor_overlays.h"
#include "views/editor/rich_doc_editor.h"
#include "views/images/image_lightbox.h"

#include "folivane/editor/editor.h"
#include "folivane/model/mutable_document.h"
#include "folivane/editor/requests.h"
#include "folivane/layout/document_layout.h"
#include "folivane/input/focus_node.h"
#include "folivane/view/folivane_view.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

using namespace folivane;

namespace {

// A picked file larger than this is refused before it is read.
constexpr qint64 kImgActMaxPickedBytes = 200LL * 1024 * 1024;

// The one notice of the whole application. It becomes null when the layer is deleted, and the
// casts to ImageNoticeLayer hold because showNoticeAnchored alone assigns it.
QPointer<QWidget> g_imageNotice;

// Null for a null host, an unknown node or a state that is no longer mounted. A result that is not
// null therefore also proves the host is there, which callers rely on after a wait.
std::shared_ptr<EncryptedImageWidgetState> imgActState(const std::shared_ptr<ImageBlockHost> &host, const QString &nodeId) {
    if (!host)
        return nullptr;
    auto state = host->states.value(nodeId);
    return state && state->mounted() ? state : nullptr;
}

// A blank paper colour means the window's own background. The ink is computed from this colour, so
// both must come from the same call.
QColor imgActSurface(const ImageBlockHost &host) {
    if (!host.paperColorHex.trimmed().isEmpty())
        return host.paperColor;
    return QApplication::palette().color(QPalette::Window);
}

void imgActToast(const QString &text) {
    SnackBarDescription bar;
    bar.content = text;
    AppToast::instance().showLegacySnackBar(bar);
}

QColor imgActAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// The notice: a frosted panel over the window's overlay that a tap anywhere closes (the tap
// still reaches what lies below), or its "OK".
class ImageNoticeLayer : public QWidget {
public:
    ImageNoticeLayer(QWidget *overlay, const QPointF &position, const QString &message, const QColor &ink,
                     const QColor &surface)
        : QWidget(overlay) {
        setObjectName(QStringLiteral("imageNoticeLayer"));
        // Qt applies this attribute to a widget's children too. That is why the panel below is a
        // child of the overlay and not of this layer: its button has to receive clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(overlay->rect());
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(16, 14, 14, 10);
        column->setSpacing(14);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *icon = new QLabel(content);
        if (MaterialIcons::available()) {
            icon->setFont(MaterialIcons::font(17));
            icon->setText(MaterialIcons::text(0xE3F4));
        }
        icon->setStyleSheet(QStringLiteral("color: %1; padding-top: 1px;").arg(imgActAlpha(ink, 0.55).name(QColor::HexArgb)));
        icon->setAlignment(Qt::AlignTop);
        auto *text = new QLabel(message, content);
        text->setObjectName(QStringLiteral("imageNoticeMessage"));
        text->setWordWrap(true);
        QFont f = text->font();
        f.setPixelSize(13);
        text->setFont(f);
        text->setStyleSheet(QStringLiteral("color: %1; line-height: 150%;").arg(imgActAlpha(ink, 0.92).name(QColor::HexArgb)));
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        column->addLayout(row);
        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch(1);
        // The button lives in the panel, which is deleted later than this layer, so its handler
        // checks that the layer still exists.
        QPointer<ImageNoticeLayer> self(this);
        auto *ok = new NoticeActionButton(S::current().image_recovery_ok(), ink, [self] {
            if (self)
                self->close();
        }, content);
        ok->setObjectName(QStringLiteral("imageNoticeOk"));
        actions->addWidget(ok);
        column->addLayout(actions);
        FrostedPanelOptions options;
        options.borderRadius = 12;
        options.padding = QMarginsF();
        m_panel = FrostedPanel::level(FrostStyle::menu, content, ink, surface, options, overlay);
        m_panel->setObjectName(QStringLiteral("imageNotice"));
        m_panel->setFixedWidth(int(ImageBlockActions::kNoticeWidth));
        // Comes after the fixed width, so that the height is worked out for the message as it
        // wraps at that width.
        m_panel->adjustSize();
        m_panel->move(position.toPoint());
        m_panel->show();
        m_panel->raise();
        // A filter on the application sees presses meant for any widget, which the layer, being
        // transparent to the mouse, would not get itself.
        qApp->installEventFilter(this);
        show();
    }
    ~ImageNoticeLayer() override {
        qApp->removeEventFilter(this);
        // The panel is the overlay's child, so deleting the layer does not delete it.
        if (m_panel)
            m_panel->deleteLater();
        // Removed with its window: whoever waits for the notice goes on.
        if (!m_closed && onClosed)
            onClosed();
    }
    QWidget *panel() const { return m_panel; }
    // Closing twice is harmless: the first one removes the notice.
    void close() {
        if (m_closed)
            return;
        // Set before anything else, so that a repeated call returns at once and the destructor
        // does not run onClosed a second time.
        m_closed = true;
        qApp->removeEventFilter(this);
        hide();
        if (m_panel)
            m_panel->hide();
        if (onClosed)
            onClosed();
        // close() can be running from a click on the panel's own button, so the deletion waits for
        // the event loop.
        deleteLater();
    }
    std::function<void()> onClosed;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Closing is put off to the event loop, so the filter is not removed and onClosed does not
        // run while the press is still being delivered. With `this` as the timer's context, a
        // layer destroyed first cancels the call.
        if (event->type() == QEvent::MouseButtonPress && !m_closed) {
            auto *widget = qobject_cast<QWidget *>(watched);
            // A press on the panel's own button is its own; any other closes the notice.
            if (!(widget && m_panel && (widget == m_panel || m_panel->isAncestorOf(widget))))
                QTimer::singleShot(0, this, [this] { close(); });
        }
        return false;
    }

private:
    // A QPointer because the overlay may delete the panel before this layer.
    QPointer<QWidget> m_panel;
    bool m_closed = false;
};

} // namespace

// The callbacks hold the editor through a QPointer, so a host that outlives it gets null, false or
// no effect. The paper colour and the two attachment functions are copied now; when those params
// change, this has to be called again.
void wireImageBlockActions(ImageBlockHost &host, RichDocEditor &editor) {
    const QPointer<RichDocEditor> self(&editor);
    host.context = [self]() -> QWidget * { return self.data(); };
    host.paperColorHex = editor.params().paperColorHex;
    host.importBytes = editor.params().onImportAttachmentBytes;
    host.recoverMissing = editor.params().onRecoverMissingAttachment;
    host.resourceReadable = [self](const QString &reference) {
        return self && self->clipboard() && self->clipboard()->resourceReadableInCurrentNote(reference);
    };
    host.afterReplace = [self] {
        if (!self)
            return;
        // The draft is marked as changed first and then sent at once, without waiting for a
        // further edit.
        self->state().drafts().markMdDirty();
        self->state().drafts().emitDraftNowFromDoc(QStringLiteral("imageReplace"));
    };
    host.focusEditor = [self] {
        if (auto *focus = self ? self->focusNode() : nullptr; focus && !focus->hasFocus())
            focus->requestFocus(Qt::OtherFocusReason);
    };
    host.blockGlobalRect = [self](const QString &nodeId) -> std::optional<QRectF> {
        FolivaneView *view = self ? self->editorView() : nullptr;
        if (!view)
            return std::nullopt;
        const auto box = view->documentLayout().componentRect(nodeId);
        if (!box)
            return std::nullopt;
        const auto &layout = view->documentLayout();
        // Both corners are converted, instead of adding the size to one of them, so any scaling in
        // the conversion also reaches the size.
        return QRectF(layout.getGlobalOffsetFromDocumentOffset(box->topLeft()),
                      layout.getGlobalOffsetFromDocumentOffset(box->bottomRight()));
    };
}

// The ids are a contract with showContextMenu, which compares them as strings. For the align
// items, what follows "align_" is also the value written to the node, so an id cannot be renamed
// here alone.
std::vector<BlockMenuItem> imageBlockMenuItems(bool firstNode, bool hasCaption, const QString &align) {
    const auto &t = S::current();
    // The comparison is exact: an empty or unknown alignment puts a tick on none of the three
    // items.
    auto mark = [&align](const char *value) -> std::optional<QString> {
        return align == QLatin1String(value) ? std::optional<QString>(QStringLiteral("✓")) : std::nullopt;
    };
    std::vector<BlockMenuItem> items;
    if (firstNode) {
        items.push_back({QStringLiteral("insert_above"), 0xE25A, t.image_menu_insert_above()});
        items.push_back(BlockMenuItem::separator());
    }
    if (!hasCaption) {
        items.push_back({QStringLiteral("add_caption"), 0xE048, t.image_menu_add_caption()});
        items.push_back(BlockMenuItem::separator());
    }
    items.push_back({QStringLiteral("copy"), 0xE14D, t.image_menu_copy()});
    items.push_back({QStringLiteral("save_as"), 0xF090, t.image_menu_save_as()});
    items.push_back(BlockMenuItem::separator());
    // Right-to-left layout swaps the two glyphs only; the ids, labels and stored values stay as
    // they are.
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    items.push_back({QStringLiteral("align_left"), rtl ? 0xE237 : 0xE236, t.image_menu_align_left(), true, false, false, mark("left")});
    items.push_back({QStringLiteral("align_center"), 0xE234, t.image_menu_align_center(), true, false, false, mark("center")});
    items.push_back({QStringLiteral("align_right"), rtl ? 0xE236 : 0xE237, t.image_menu_align_right(), true, false, false, mark("right")});
    items.push_back(BlockMenuItem::separator());
    items.push_back({QStringLiteral("replace"), 0xE881, t.image_menu_replace()});
    items.push_back(BlockMenuItem::separator());
    items.push_back({QStringLiteral("delete"), 0xE92E, t.image_menu_delete(), true, true});
    return items;
}

// Takes only the extension from the attachment's name. At time 1000, "a.jpeg" gives
// "image_1000.jpeg": the limit of 5 characters includes the dot. A name with ".backup" or without
// a dot gives "image_1000.png".
QString imageSaveAsSuggestedName(const QString &reference, qint64 nowMs) {
    const QString name = attachmentNameFromUrl(reference);
    // The last dot counts, so "a.tar.gz" yields ".gz".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot >= 0 ? name.mid(dot) : QString();
    // Only a plain extension is kept: no separators or odd characters from outside input.
    static const QRegularExpression plain(QStringLiteral("^\\.[A-Za-z0-9]+$"));
    if (extension.isEmpty() || extension.size() > 5 || !plain.match(extension).hasMatch())
        extension = QStringLiteral(".png");
    return QStringLiteral("image_") + QString::number(nowMs) + extension;
}

QString imageRecoveryMessage(AttachmentRecoveryStatus status, const QString &resourceId, int candidateCount, bool readable) {
    const auto &t = S::current();
    // There is no default label, so a compiler that checks enum switches can point out a status
    // added later.
    switch (status) {
    case AttachmentRecoveryStatus::recovered:
        // A recovery whose result cannot be read back is told to the user as a failed save.
        return readable ? t.image_recovery_recovered() : t.image_recovery_save_failed();
    case AttachmentRecoveryStatus::alreadyPresent:
        return t.image_recovery_already_present();
    case AttachmentRecoveryStatus::notFound:
        return t.image_recovery_not_found(resourceId);
    case AttachmentRecoveryStatus::ambiguous:
        return t.image_recovery_ambiguous(candidateCount);
    case AttachmentRecoveryStatus::blockedByNp:
        return t.image_recovery_blocked_by_np();
    case AttachmentRecoveryStatus::unavailable:
        return t.image_recovery_unavailable();
    }
    // Reached only by a value outside the listed statuses.
    return t.image_recovery_not_found(resourceId);
}

// Both arguments are in the overlay's coordinates. The notice goes 8 px below the block, or above
// it when there is no room.
QPointF imageNoticePosition(const QRectF &view, const QSizeF &overlay) {
    // The inner maximum keeps the upper bound at 8 or more on a narrow overlay; std::clamp is
    // undefined when the upper bound lies below the lower one.
    const double left = std::clamp(view.left(), 8.0, std::max(8.0, overlay.width() - ImageBlockActions::kNoticeWidth - 8));
    double top = view.bottom() + 8;
    // Uses the nominal height, since the panel does not exist yet. In an overlay 600 high, a block
    // from 500 to 590 would put the notice at 598, past the limit of 592, so it moves up to 492
    // less its height, but not above 8.
    if (top + ImageBlockActions::kNoticeHeight > overlay.height() - 8)
        top = std::max(8.0, view.top() - ImageBlockActions::kNoticeHeight - 8);
    return {left, top};
}

QWidget *ImageBlockActions::openNotice() {
    auto *layer = static_cast<ImageNoticeLayer *>(g_imageNotice.data());
    // A closed layer stays alive until the event loop deletes it; close() has hidden it, so the
    // visibility test counts it as gone.
    return layer && layer->isVisible() ? layer->panel() : nullptr;
}

// Answers false, without a toast, when the block is not mounted or its bytes are not loaded.
bool ImageBlockActions::copyImage(const std::shared_ptr<ImageBlockHost> &host, const QString &nodeId) {
    const auto state = imgActState(host, nodeId);
    if (!state || !state->bytes())
        return false;
    // The bytes as they are, under the PNG type, whatever the attachment's own format.
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), *state->bytes());
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
    imgActToast(S::current().image_menu_copied());
    return true;
}

void ImageBlockActions::saveImageAs(const std::shared_ptr<ImageBlockHost> &host, const QString &nodeId) {
    const auto state = imgActState(host, nodeId);
    if (!state || !state->bytes())
        return;
    const QString suggested = imageSaveAsSuggestedName(state->params().url, QDateTime::currentMSecsSinceEpoch());
    const QString title = S::current().image_menu_save_title();
    std::optional<QString> path;
    // When the host supplies a picker it replaces the system dialog. In both cases an empty path
    // means the user cancelled.
    if (host->pickSavePath) {
        path = host->pickSavePath(title, suggested);
    } else {
        QWidget *context = host->context ? host->context() : nullptr;
        const QString picked = QFileDialog::getSaveFileName(context, title, suggested);
        if (!picked.isEmpty())
            path = picked;
    }
    // The dialog runs its own event loop, during which the block may be removed or its picture
    // changed. The state is looked up again, and the bytes it holds now are the ones saved.
    const auto after = imgActState(host, nodeId);
    if (!path || path->isEmpty() || !after || !after->bytes())
        return;
    const QByteArray bytes = *after->bytes();
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed save leaves
    // an existing file at that path as it was.
    QSaveFile file(*path);
    // A short write counts as a failure too, and commit() is reached only after a full write.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString why = file.errorString();
        qWarning().noquote() << QStringLiteral("[Image] Save As failed: ") + why;
        imgActToast(S::current().image_menu_save_failed(why));
        return;
    }
    imgActToast(S::current().image_menu_saved_to(*path));
}

QCoro::Task<void> ImageBlockActions::showContextMenu(std::shared_ptr<ImageBlockHost> hostIn, QString nodeId,
                                                     QPointF globalPosition) {
    std::weak_ptr<ImageBlockHost> weak = hostIn;
    // Parameters live in the coroutine's frame. Without this reset the host would be kept alive
    // for as long as the menu stays open.
    hostIn.reset();
    auto host = weak.lock();
    const auto state = imgActState(host, nodeId);
    Editor *editor = host && host->editor ? host->editor() : nullptr;
    QWidget *context = host && host->context ? host->context() : nullptr;
    if (!state || !editor || !context)
        co_return;
    const MutableDocument &document = editor->document();
    // Everything the menu needs from the document and the host is read before the wait; the
    // document reference is not used after it.
    const bool firstNode = document.getNodeIndexById(nodeId) == 0;
    const bool hasCaption = ImageProxyBuilder::captionIdAfter(document, nodeId).has_value();
    const QColor surface = imgActSurface(*host);
    const QColor ink = getHighContrastInkColor(surface);
    const std::vector<BlockMenuItem> items = imageBlockMenuItems(firstNode, hasCaption, state->params().align);
    // Drops the strong reference for the time of the wait; the weak one finds the host again.
    host.reset();
    QCoro::Task<std::optional<QString>> menu = showBlockCleanMenu(context, ink, items, surface, globalPosition);
    const std::optional<QString> chosen = co_await menu;
    host = weak.lock();
    // No choice means the menu was dismissed. The second test covers the host and the node, either
    // of which may have gone while the menu was open.
    if (!chosen || !imgActState(host, nodeId))
        co_return;
    // Fetched again, since the pointer from before the wait may belong to an editor that has
    // closed.
    editor = host->editor ? host->editor() : nullptr;
    if (!editor)
        co_return;
    const QString id = *chosen;
    if (id == QLatin1String("insert_above") || id == QLatin1String("add_caption")) {
        const QString newId = host->newNodeId ? host->newNodeId() : QString();
        if (id == QLatin1String("insert_above"))
            ImageProxyBuilder::insertLineAbove(*editor, nodeId, newId);
        else
            ImageProxyBuilder::addCaption(*editor, nodeId, newId);
        // The caret stands in the new block: typing goes there.
        if (host->focusEditor)
            host->focusEditor();
    } else if (id.startsWith(QLatin1String("align_"))) {
        // The 6 characters of "align_" are cut off, so "align_center" stores "center".
        ImageProxyBuilder::setMetadata(*editor, nodeId, QStringLiteral("align"), id.mid(6));
    } else if (id == QLatin1String("copy")) {
        copyImage(host, nodeId);
    } else if (id == QLatin1String("save_as")) {
        saveImageAs(host, nodeId);
    } else if (id == QLatin1String("replace")) {
        QCoro::Task<void> replacing = replaceImage(host, nodeId);
        // The called coroutine has its own copy of the pointer and drops it before it waits, so
        // with this reset neither of them holds the host.
        host.reset();
        co_await replacing;
    } else if (id == QLatin1String("delete")) {
        const auto &t = S::current();
        FixedConfirmTexts texts;
        texts.title = t.image_menu_delete_title();
        texts.text = t.image_menu_delete_text();
        texts.no = t.image_menu_cancel();
        texts.yes = t.image_menu_delete();
        texts.objectName = QStringLiteral("imageDeleteConfirm");
        host.reset();
        QCoro::Task<bool> asking = askFixedConfirm(context, texts);
        const bool confirmed = co_await asking;
        host = weak.lock();
        // The confirmation was one more wait, so host, node and editor are checked once more; a
        // null here means there is nothing left to delete.
        Editor *now = host && imgActState(host, nodeId) && host->editor ? host->editor() : nullptr;
        if (confirmed && now)
            ImageProxyBuilder::deleteImage(*now, nodeId);
    }
}

// Picks a file, reads it whole and hands the bytes on. Cancelling ends silently, while an
// unreadable, oversized or empty file ends with a toast.
QCoro::Task<void> ImageBlockActions::replaceImage(std::shared_ptr<ImageBlockHost> hostIn, QString nodeId) {
    std::weak_ptr<ImageBlockHost> weak = hostIn;
    hostIn.reset();
    auto host = weak.lock();
    if (!imgActState(host, nodeId))
        co_return;
    const QString title = S::current().image_menu_pick_title();
    const QString filter = S::current().image_menu_file_filter();
    std::optional<QString> path;
    if (host->pickImagePath) {
        path = host->pickImagePath(title, filter);
    } else {
        const QString picked = QFileDialog::getOpenFileName(host->context ? host->context() : nullptr, title, QString(), filter);
        if (!picked.isEmpty())
            path = picked;
    }
    if (!path || path->isEmpty())
        co_return;
    // The picked file is read into memory and stored from there.
    QFile file(*path);
    // Gathers the reason from any of the checks, so that logging and the toast are written once.
    QString failure;
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly))
        failure = file.errorString();
    else if (file.size() > kImgActMaxPickedBytes)
        failure = QStringLiteral("larger than %1 MB").arg(kImgActMaxPickedBytes / (1024 * 1024));
    else
        bytes = file.readAll();
    // Stops an empty file before it can be stored as the new picture.
    if (failure.isEmpty() && bytes.isEmpty())
        failure = QStringLiteral("the file is empty");
    if (!failure.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[Image] replacement not read: ") + failure;
        imgActToast(S::current().image_menu_replace_failed(failure));
        co_return;
    }
    // Kept from before the import, which may change the node's reference, for the comparison at
    // the end.
    const QString oldUrl = imgActState(host, nodeId)->params().url;
    host.reset();
    QCoro::Task<std::optional<QString>> importing =
        importAndReplaceImageNode(weak.lock(), bytes, QFileInfo(*path).fileName(), nodeId);
    const std::optional<QString> reference = co_await importing;
    host = weak.lock();
    // The import has already edited the document, but the block's state may still hold its former
    // params. The last test then passes the new reference to the state directly.
    const auto state = imgActState(host, nodeId);
    if (!reference || !state)
        co_return;
    // Identical bytes answer the reference the node holds already: read it again all the same.
    if (*reference == oldUrl || state->params().url != *reference)
        state->replacedWith(*reference);
}

// Stores the bytes through the host's importer and puts the resulting reference into the node.
// None means there was no importer or it gave no reference.
QCoro::Task<std::optional<QString>> ImageBlockActions::importAndReplaceImageNode(std::shared_ptr<ImageBlockHost> hostIn,
                                                                                 QByteArray bytes, QString fileName,
                                                                                 QString nodeId) {
    std::weak_ptr<ImageBlockHost> weak = hostIn;
    // A copy of the function, so it can be called after the host has been let go.
    auto importer = hostIn ? hostIn->importBytes : nullptr;
    hostIn.reset();
    if (!importer)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> importing = importer(std::move(bytes), std::move(fileName));
    const std::optional<QString> reference = co_await importing;
    auto host = weak.lock();
    Editor *editor = host && host->editor ? host->editor() : nullptr;
    // The reference is returned even when the editor has closed. The bytes are stored then but no
    // node was changed, so callers cannot take a reference as proof of a replacement.
    if (!reference || !editor)
        co_return reference;
    // Looked up only now, because during the import the node may have been deleted or become
    // another kind; in that case nothing is replaced.
    const auto image = nodeAs<ImageNode>(editor->document().getNodeById(nodeId));
    if (image) {
        // The new node keeps the id, alternative text and metadata, so alignment and width survive
        // and lookups by node id still work.
        editor->execute(std::make_shared<ReplaceNodeRequest>(
            nodeId, std::make_shared<ImageNode>(nodeId, *reference, image->altText(), image->metadata())));
        // Runs after the edit, so the draft it sends has the new reference.
        if (host->afterReplace)
            host->afterReplace();
    }
    co_return reference;
}

// Answers the message to show. None means there is nothing to say: the url names no resource, the
// editor closed during a wait, or the search reported a recovery without bytes.
QCoro::Task<std::optional<QString>> ImageBlockActions::recoverMissingImage(std::shared_ptr<ImageBlockHost> hostIn,
                                                                           QString url, QString nodeId) {
    const std::optional<QString> id = resourceIdFromAttachmentUrl(url);
    if (!id || id->isEmpty() || !hostIn)
        co_return std::nullopt;
    std::weak_ptr<ImageBlockHost> weak = hostIn;
    auto search = hostIn->recoverMissing;
    hostIn.reset();
    if (!search)
        co_return imageRecoveryMessage(AttachmentRecoveryStatus::unavailable, *id, 0, false);
    QCoro::Task<ImageRecoveryFound> searching = search(*id);
    ImageRecoveryFound found = co_await searching;
    auto host = weak.lock();
    if (!host || !host->editor || !host->editor())
        co_return std::nullopt;
    if (found.status != AttachmentRecoveryStatus::recovered)
        co_return imageRecoveryMessage(found.status, *id, found.candidateCount, false);
    // After a recovery in place the old url stays the one to read; otherwise the import below
    // supplies a new one.
    std::optional<QString> readBack = url;
    if (!found.inPlace) {
        if (!found.bytes)
            co_return std::nullopt;
        host.reset();
        // The resource id stands in when the search found no file name.
        QCoro::Task<std::optional<QString>> importing = importAndReplaceImageNode(
            weak.lock(), std::move(*found.bytes), found.fileName.isEmpty() ? *id : found.fileName, nodeId);
        readBack = co_await importing;
        host = weak.lock();
        if (!host || !host->editor || !host->editor())
            co_return std::nullopt;
    }
    // Success is claimed only after the resource is found readable. With no reference or no check
    // to run, the message is the one for a failed save.
    const bool readable = readBack && host->resourceReadable && host->resourceReadable(*readBack);
    co_return imageRecoveryMessage(AttachmentRecoveryStatus::recovered, *id, 0, readable);
}

// Shows the notice beside the block and finishes when it has closed, so a caller can wait for the
// user. It finishes at once when the block, its place or the overlay is not available.
QCoro::Task<void> ImageBlockActions::showNoticeAnchored(std::shared_ptr<ImageBlockHost> host, QString nodeId,
                                                        QString message) {
    QWidget *context = host && host->context ? host->context() : nullptr;
    QWidget *overlay = context ? overlayFor(context) : nullptr;
    const auto box = host && host->blockGlobalRect ? host->blockGlobalRect(nodeId) : std::nullopt;
    if (!imgActState(host, nodeId) || !overlay || !box || overlay->width() <= 0 || overlay->height() <= 0)
        co_return;
    const QColor surface = imgActSurface(*host);
    const QColor ink = getHighContrastInkColor(surface);
    host.reset();
    // The block's rectangle is global, while the layer is placed in the overlay; only the corner
    // needs mapping, the size is kept.
    const QRectF local(QPointF(overlay->mapFromGlobal(box->topLeft().toPoint())), box->size());
    // Closing the older notice runs its onClosed, so whoever waits for that one goes on instead of
    // waiting for ever.
    if (g_imageNotice)
        static_cast<ImageNoticeLayer *>(g_imageNotice.data())->close();
    auto *layer = new ImageNoticeLayer(overlay, imageNoticePosition(local, QSizeF(overlay->size())), message, ink, surface);
    g_imageNotice = layer;
    // Serves as a signal to wait on. Started with 0, it resumes the coroutine from the event loop
    // and not from inside close() or the layer's destructor.
    QTimer wake;
    wake.setSingleShot(true);
    // The timer lives in this coroutine's frame, which may be destroyed before the layer; onClosed
    // then finds a null pointer and does nothing.
    QPointer<QTimer> guard(&wake);
    layer->onClosed = [guard] {
        if (guard)
            guard->start(0);
    };
    co_await qCoro(&wake, &QTimer::timeout);
}

void ImageBlockActions::showLightbox(const std::shared_ptr<ImageBlockHost> &host, const QString &nodeId) {
    const auto state = imgActState(host, nodeId);
    if (!state || !state->bytes())
        return;
    // A picture that cannot be drawn goes to the attachment handler, if there is one, and the
    // lightbox stays shut.
    if (state->notDrawable()) {
        if (state->params().onOpenAttachment)
            state->params().onOpenAttachment(state->params().url, attachmentNameFromUrl(state->params().url));
        return;
    }
    QWidget *context = host->context ? host->context() : nullptr;
    if (!context)
        return;
    ImageLightboxParams params;
    params.bytes = *state->bytes();
    params.nodeId = nodeId;
    params.paper = imgActSurface(*host);
    params.ink = getHighContrastInkColor(params.paper);
    // The lightbox may outlive the host. Holding it weakly lets the host go, and a save made after
    // that throws in persistEditedImageBytes.
    std::weak_ptr<ImageBlockHost> weak = host;
    // A plain function that returns the task, not a coroutine itself. The task has its own copies
    // of the arguments, so it does not depend on the lambda's captures while it runs.
    params.persist = [weak, nodeId](QByteArray bytes, bool resetWidth) -> QCoro::Task<void> {
        return persistEditedImageBytes(weak.lock(), nodeId, std::move(bytes), resetWidth);
    };
    openImageLightbox(context, std::move(params));
}

// Reports failure by throwing, so the lightbox that awaits it learns that the edit was not stored.
// A null host, as after the editor has closed, ends in the first throw.
QCoro::Task<void> ImageBlockActions::persistEditedImageBytes(std::shared_ptr<ImageBlockHost> hostIn, QString nodeId,
                                                             QByteArray bytes, bool resetWidth) {
    std::weak_ptr<ImageBlockHost> weak = hostIn;
    hostIn.reset();
    auto host = weak.lock();
    Editor *editor = host && host->editor ? host->editor() : nullptr;
    if (!editor)
        throw StateError(QStringLiteral("the editor is closed"));
    // An invalid QVariant stands for no width. It is set before the import because the replacement
    // copies the metadata the node has at that moment.
    if (resetWidth)
        ImageProxyBuilder::setMetadata(*editor, nodeId, QStringLiteral("width"), QVariant());
    // Stays empty when the node has no state; the comparison below is then skipped as well, unless
    // one has been mounted meanwhile.
    const QString oldUrl = host->states.contains(nodeId) ? host->states.value(nodeId)->params().url : QString();
    host.reset();
    // Stored from memory: no plain copy of the picture touches a file.
    QCoro::Task<std::optional<QString>> importing =
        importAndReplaceImageNode(weak.lock(), std::move(bytes), QStringLiteral("image.png"), nodeId);
    const std::optional<QString> reference = co_await importing;
    if (!reference)
        throw IoError(QStringLiteral("the edited picture could not be stored"));
    // As in replaceImage, the state is told directly when the reference has not changed or has not
    // reached it yet.
    host = weak.lock();
    if (const auto state = imgActState(host, nodeId); state && (*reference == oldUrl || state->params().url != *reference))
        state->replacedWith(*reference);
}

} // namespace zd
