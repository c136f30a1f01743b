#pragma once
// Image blocks of the rich editor: the view model and builder that lay each `ImageNode` out as
// an encrypted image view, the node edits the view makes on its own node, and the pointer
// routing (resize handle, tap to retry, whole-block selection, hover) from the editor view.
#include "core/media/encrypted_image_state.h"
#include "core/typography/editor_typography.h"
#include "services/attachments/attachment_recovery_service.h"

#include "folivane/layout/block_components.h"
#include "folivane/layout/selection_aware.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QRectF>

#include <memory>

class QEvent;
class QWidget;

namespace folivane {
class Editor;
class FolivaneView;
class MutableDocument;
} // namespace folivane

namespace zd {

class ImageProxyViewModel final : public folivane::SelectionAwareViewModelMixin {
public:
    ImageProxyViewModel(QString nodeId, QString url, QString align, std::optional<QString> captionId,
                        std::optional<double> width);
    QString url;
    std::optional<double> width;
    QString align;
    std::optional<QString> captionId;

    folivane::MutableComponentViewModelPtr copy() const override;
    bool equals(const folivane::SingleColumnLayoutComponentViewModel &other) const override;
    size_t hash() const override;
    size_t hashCode() const { return hash(); }
};

class BlockSelectionContext;

// What the pane's search for a missing attachment found: when the bytes could not be put back
// into the note in place, the found bytes themselves (read into memory; no file is left).
struct ImageRecoveryFound {
    AttachmentRecoveryStatus status = AttachmentRecoveryStatus::notFound;
    bool inPlace = false;
    std::optional<QByteArray> bytes;
    QString fileName;
    int candidateCount = 0;
};

// What the builder and the views share: the editor's edit pipeline, the pane's byte reader and
// the states of the image views, found again by node id when the layout rebuilds a component.
struct ImageBlockHost {
    std::function<folivane::Editor *()> editor;
    std::function<QString()> newNodeId;
    EncryptedImageWidgetState::LoadBytes loadBytes;
    std::function<void(const QString &reference, const QString &name)> onOpenAttachment;
    std::function<QString()> localeName;
    QColor textColor = QColor(0x33, 0x33, 0x33);
    QColor paperColor = QColor(Qt::white);
    QString fontFamily;
    double fontSize = 16;
    // The editor's rows: on ruled paper image blocks take whole rows. With the unified rhythm
    // aligned to the rule an image is centred in its own rows; otherwise one with a caption
    // hands its height to the caption, which rounds the pair up to whole rows.
    EditorTypography typography;
    Clock *clock = nullptr;
    // The image views' states by node id. They outlive the components (a rebuilt view finds its
    // image already read); `dropStatesNotIn` lets go of the states of removed images.
    QHash<QString, std::shared_ptr<EncryptedImageWidgetState>> states;
    void dropStatesNotIn(const folivane::MutableDocument *document);
    // The blocks whose menu the selection toolbar offers now.
    QSet<QString> offeredMenus;
    // The editor's block selection: a right click on an image inside a selection that holds
    // more than blocks opens the editor's menu for the whole selection; none: the image menu.
    std::function<const BlockSelectionContext *()> selectionContext;

    // ---- the image menu, replacement, recovery and lightbox; each may be absent
    // The editor's widget: menus, dialogs, notices and the lightbox open over its window.
    std::function<QWidget *()> context;
    QString paperColorHex;
    // Stores bytes as an attachment of the note (the note's own one when it holds the same
    // bytes) and answers its reference; none when they could not be stored.
    std::function<QCoro::Task<std::optional<QString>>(QByteArray bytes, QString fileName)> importBytes;
    // Searches the vault for a missing attachment of the note.
    std::function<QCoro::Task<ImageRecoveryFound>(QString resourceId)> recoverMissing;
    std::function<bool(const QString &reference)> resourceReadable;
    // After an image node was pointed at a new attachment: the document is dirty and its
    // draft is written at once.
    std::function<void()> afterReplace;
    // Gives the editor the keyboard (a line or caption added from the menu takes the typing).
    std::function<void()> focusEditor;
    // A block's box on the screen (global coordinates), when laid out.
    std::function<std::optional<QRectF>(const QString &nodeId)> blockGlobalRect;
    // The file dialogs; none: the system's (tests answer for them).
    std::function<std::optional<QString>(const QString &title, const QString &suggestedName)> pickSavePath;
    std::function<std::optional<QString>(const QString &title, const QString &filter)> pickImagePath;
};

class ImageProxyBuilder final : public folivane::ComponentBuilder {
public:
    explicit ImageProxyBuilder(std::shared_ptr<ImageBlockHost> host) : m_host(std::move(host)) {}

    folivane::MutableComponentViewModelPtr createViewModel(const folivane::MutableDocument &document,
                                                           const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;
    static std::optional<QString> captionIdAfter(const folivane::MutableDocument &document, const QString &nodeId);

    // ---- the edits the view makes on its node, looked up by id when they run
    static void setMetadata(folivane::Editor &editor, const QString &nodeId, const QString &key, const QVariant &value);
    static void deleteImage(folivane::Editor &editor, const QString &nodeId);
    static void addCaption(folivane::Editor &editor, const QString &nodeId, const QString &newId);
    static void insertLineAbove(folivane::Editor &editor, const QString &nodeId, const QString &newId);

private:
    std::shared_ptr<ImageBlockHost> m_host;
};

// The view of one image block, painted by the document layout.
class EncryptedImageComponent final : public folivane::BoxComponent {
public:
    EncryptedImageComponent(QString key, const ImageProxyViewModel &viewModel,
                            std::shared_ptr<EncryptedImageWidgetState> state, std::shared_ptr<ImageBlockHost> host);
    ~EncryptedImageComponent() override;

    QSizeF layout(double maxWidth) override;
    EncryptedImageWidgetState &state() const { return *m_state; }
    const std::shared_ptr<EncryptedImageWidgetState> &sharedState() const { return m_state; }
    // Inside the component's box: the image, message or placeholder, and the resize handle.
    QRectF contentRect() const { return m_content; }
    std::optional<QRectF> resizeHandleRect() const;
    const QString &nodeId() const { return m_nodeId; }
    // What the block's views share (its menu and lightbox reach the editor through it).
    const std::shared_ptr<ImageBlockHost> &host() const { return m_host; }

    static constexpr double kHandleInset = 6;
    static constexpr double kHandleLength = 48;
    static constexpr double kHandleHitWidth = 22;
    static constexpr double kHandleThickness = 8;

protected:
    void paintContent(QPainter &painter, const QRectF &box) const override;

private:
    void paintMessage(QPainter &painter, const QRectF &rect, const QString &text, const QColor &color) const;
    QString m_nodeId;
    QString m_align;
    std::optional<QString> m_captionId;
    std::shared_ptr<EncryptedImageWidgetState> m_state;
    std::shared_ptr<ImageBlockHost> m_host;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    QRectF m_content;
};

// Routes the editor view's pointer events to image blocks: dragging the resize handle, a tap on
// the failure box (retry), a tap on the image (whole-block selection), a tap on the chip of a
// file that is no picture (opens it), hover for the handle.
class ImagePointerRouter {
public:
    explicit ImagePointerRouter(std::shared_ptr<ImageBlockHost> host) : m_host(std::move(host)) {}
    // True when the event was taken by an image block.
    bool handle(QEvent *event, folivane::FolivaneView &view);

private:
    struct Hit {
        EncryptedImageComponent *component = nullptr;
        QPointF local; // inside the component's box
    };
    Hit hitAt(folivane::FolivaneView &view, QPointF viewportPoint) const;
    static void openAttachmentOf(const EncryptedImageWidgetState &state);
    std::shared_ptr<ImageBlockHost> m_host;
    std::weak_ptr<EncryptedImageWidgetState> m_dragging;
    std::weak_ptr<EncryptedImageWidgetState> m_hovered;
    std::weak_ptr<EncryptedImageWidgetState> m_pressedFailure;
    std::weak_ptr<EncryptedImageWidgetState> m_pressedChip;
};

} // namespace zd
