/*
 * Registers the builders for rules, captions, attachments, code, quotes and unknown blocks, and
 * routes mouse events to the blocks they make. The two halves share one pointer object per editor:
 * routing writes the hovered rule's id into it, and the rule builder is given the same hover
 * record. Routing finds the component under the pointer, then decides by its type. Moves and
 * leaves only update hover and cursor and are passed on, while presses on these blocks are taken.
 * An attachment acts on release, so its press is remembered in between.
 */
#include "views/editor/block_kind_wiring.h"

#include "core/editor/rich_doc_editor_state.h"
#include "views/editor/asset_block_builder.h"
#include "views/editor/custom_blocks.h"
#include "views/editor/editor_hover_cursor.h"
#include "views/editor/hr_block_builder.h"
#include "views/editor/opaque_block_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/text_block_builders.h"

#include "core/editor/key_handler.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"
#include "utils/errors.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace zd {

namespace {

// What the pointer does among this editor's rules and attachments; one per editor, its child.
class BlockKindPointer final : public QObject {
public:
    // Finds the editor's pointer object among its children, or makes it on first use. As a child
    // it is deleted with the editor, and it outlasts single builds of the view, so hover and press
    // state carry over. The name is checked first, then the type by dynamic_cast, because the
    // class declares no Q_OBJECT.
    static BlockKindPointer &of(RichDocEditor &owner) {
        static const QString kName = QStringLiteral("zdBlockKindPointer");
        for (QObject *child : owner.children())
            if (child->objectName() == kName)
                if (auto *found = dynamic_cast<BlockKindPointer *>(child))
                    return *found;
        auto *made = new BlockKindPointer(&owner);
        made->setObjectName(kName);
        return *made;
    }
    explicit BlockKindPointer(QObject *parent) : QObject(parent) {}

    // Shared ownership lets the rule builder's config hold the same record that routing updates,
    // so a hover change needs only a repaint, not new builders.
    std::shared_ptr<BlockPointerHover> hover = std::make_shared<BlockPointerHover>();
    // The attachment icon a primary press went down on: its node and box in the document.
    struct Pressed {
        QString nodeId;
        // Measured from the component's top left, like Hit::local, which the release is tested
        // against.
        QRectF box;
    };
    std::optional<Pressed> pressed;
    bool holdsHandCursor = false;
};

std::optional<QColor> inkOf(const RichDocEditorParams &params) {
    if (!QColor::isValidColorName(params.fontColor))
        return std::nullopt;
    return QColor::fromString(params.fontColor);
}

struct Hit {
    folivane::Component *component = nullptr;
    QString nodeId;
    QRectF box; // in the document
    QPointF local;
};

// The layout answers with the nearest position even for a point in a margin, so the rectangle test
// drops blocks the pointer is not really on. A miss returns a Hit with a null component, which
// then fails every type test. For a component at (40, 300), the document point (52, 310) gives the
// local point (12, 10).
Hit componentAt(folivane::FolivaneView &view, QPointF viewportPoint) {
    const QPointF doc = view.viewportToDocument(viewportPoint);
    const auto position = view.documentLayout().getDocumentPositionNearestToOffset(doc);
    if (!position)
        return {};
    const QString id = position->nodeId();
    auto *component = view.documentLayout().getViewComponentByNodeId(id);
    const auto rect = view.documentLayout().componentRect(id);
    if (!component || !rect || !rect->contains(doc))
        return {};
    return {component, id, *rect, doc - rect->topLeft()};
}

} // namespace

void addBlockKindBuilders(CustomBlockRegistry &builders, RichDocEditor &owner) {
    const RichDocEditorParams &params = owner.params();
    BlockKindPointer &pointer = BlockKindPointer::of(owner);
    // The callbacks below are stored in builders and run later, so they hold the editor weakly and
    // test it before use.
    const QPointer<RichDocEditor> self(&owner);
    // Stays 0 when the page has no paper or its paper has no rows.
    const double ruleUnit = params.paper && params.paper->rows ? params.paper->rows->lineHeight : 0;

    HrBuilderConfig rule;
    rule.context = owner.blockSelectionContext();
    rule.paperColorHex = params.paperColorHex;
    rule.inkColorHex = params.fontColor;
    rule.ruleUnit = ruleUnit;
    rule.hover = pointer.hover;
    rule.onDelete = [self](const QString &nodeId) {
        if (self)
            deleteRuleNodeById(self->state(), nodeId);
    };
    builders.add(BuilderSlot::hr, std::make_shared<HrComponentBuilder>(std::move(rule)));

    CaptionBuilderConfig caption;
    caption.paperColorHex = params.paperColorHex;
    caption.fontSize = owner.state().keys().runtimeFontSize();
    caption.fontFamily = params.fontFamily.value_or(QString());
    caption.cache = owner.customBlockCaches()->cache(QStringLiteral("imageCaption"));
    caption.typography = owner.blockTypography();
    builders.add(BuilderSlot::imageCaption, std::make_shared<ImageCaptionComponentBuilder>(std::move(caption)));

    // Only the note's own attachments open from the block: a stored id that names another
    // scheme (a file path, a script) is refused, and the refusal logged by the block.
    AssetBuilderConfig asset;
    asset.cache = owner.customBlockCaches()->cache(QStringLiteral("asset"));
    asset.textColor = inkOf(params);
    // The id is checked before the opener, so a foreign id is reported as such even where nothing
    // could open it. The opener is read from the editor at the time of the call, not captured
    // here.
    asset.onOpenAttachment = [self](const QString &resourceId, const QString &displayName, const std::optional<QString> &) {
        const std::optional<QString> reference = AssetBlockComponentBuilder::referenceToOpen(resourceId);
        if (!reference)
            throw StateError(QStringLiteral("not an attachment of the note: ") + resourceId);
        if (!self || !self->params().onOpenAttachment)
            throw StateError(QStringLiteral("no attachment opener here"));
        self->params().onOpenAttachment(*reference, displayName);
    };
    builders.add(BuilderSlot::asset, std::make_shared<AssetBlockComponentBuilder>(std::move(asset)));

    builders.add(BuilderSlot::codeBlock,
                 std::make_shared<CodeBlockComponentBuilder>(owner.customBlockCaches()->cache(QStringLiteral("codeBlock")),
                                                               inkOf(params), ruleUnit));
    builders.add(BuilderSlot::blockquote, std::make_shared<BlockquoteLookBuilder>(inkOf(params), owner.blockTypography()));
    builders.add(BuilderSlot::opaque, std::make_shared<OpaqueBlockBuilder>(params.paperColorHex, owner.blockSelectionContext()));
}

bool routeBlockKindPointer(QEvent *event, RichDocEditor &owner) {
    folivane::FolivaneView *view = owner.editorView();
    if (!view)
        return false;
    const auto type = event->type();
    BlockKindPointer &pointer = BlockKindPointer::of(owner);
    if (type == QEvent::Leave) {
        // The pointer left the editor: no rule is hovered, no icon holds the hand.
        if (!pointer.hover->ruleId.isEmpty()) {
            pointer.hover->ruleId.clear();
            view->viewport()->update();
        }
        if (pointer.holdsHandCursor) {
            pointer.holdsHandCursor = false;
            owner.hoverCursor().set(std::nullopt);
        }
        return false;
    }
    // A double click's second press arrives as MouseButtonDblClick. The branches below take it but
    // act only on MouseButtonPress, so double-clicking an icon opens it once: the second press
    // stores nothing and its release finds nothing pending.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonDblClick)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // The event's position is used as a viewport point, so events must come in the viewport's
    // coordinates.
    const Hit hit = componentAt(*view, mouse->position());
    auto *rule = dynamic_cast<HrComponent *>(hit.component);
    auto *asset = dynamic_cast<AssetSurface *>(hit.component);

    if (type == QEvent::MouseMove) {
        const QString hovered = rule ? rule->nodeId() : QString();
        if (hovered != pointer.hover->ruleId) {
            pointer.hover->ruleId = hovered;
            view->viewport()->update();
        }
        // The cursor is set only on entering or leaving an icon, so other moves do not overwrite
        // it.
        const bool overIcon = asset && bool(asset->actionAt(hit.local));
        if (overIcon != pointer.holdsHandCursor) {
            pointer.holdsHandCursor = overIcon;
            owner.hoverCursor().set(overIcon ? std::optional<Qt::CursorShape>(Qt::PointingHandCursor) : std::nullopt);
        }
        return false;
    }
    if (type == QEvent::MouseButtonRelease) {
        if (mouse->button() != Qt::LeftButton || !pointer.pressed)
            return false;
        // Copied, then cleared, so one press can start at most one action even when the release
        // lands elsewhere. The release is taken either way, as its press was. The timer has the
        // editor as its context, so a pending action is dropped if the editor is destroyed first.
        const BlockKindPointer::Pressed pressed = *pointer.pressed;
        pointer.pressed.reset();
        // The action runs once the release is handled, when it lands on the icon it went down on.
        if (asset && hit.nodeId == pressed.nodeId && pressed.box.contains(hit.local))
            if (std::function<void()> action = asset->actionAt(hit.local))
                QTimer::singleShot(0, &owner, std::move(action));
        return true;
    }
    if (mouse->button() != Qt::LeftButton)
        return false;
    // A press on a rule or on an unknown block's card selects the block whole (Shift held on
    // this press extends the selection to it).
    const auto selectWhole = [&owner, mouse](const QString &nodeId) {
        // The modifiers are replaced in a local copy, which leaves the editor's shared context
        // unchanged. Without a context nothing is selected, yet the caller still takes the press.
        if (const auto &context = owner.blockSelectionContext()) {
            BlockSelectionContext pressContext = *context;
            pressContext.keyboardModifiers = [modifiers = mouse->modifiers()] { return modifiers; };
            pressContext.selectWholeNode(nodeId);
        }
    };
    if (rule) {
        if (type == QEvent::MouseButtonPress) {
            // Tested before selecting, so a press on the close button deletes the rule without
            // first selecting it. A hidden button does not count, and a press there selects.
            if (rule->closeButtonShown() && rule->closeButtonRect().contains(hit.local)) {
                rule->requestDelete();
                return true;
            }
            selectWhole(rule->nodeId());
        }
        return true;
    }
    if (dynamic_cast<OpaqueCard *>(hit.component)) {
        if (type == QEvent::MouseButtonPress)
            selectWhole(hit.nodeId);
        return true;
    }
    if (asset && asset->actionAt(hit.local)) {
        if (type == QEvent::MouseButtonPress) {
            // The release must land in the same box as the press: pressing the icon and letting go
            // over the open area does nothing.
            const QRectF box = asset->iconRect().contains(hit.local) ? asset->iconRect() : asset->openRect();
            pointer.pressed = BlockKindPointer::Pressed{hit.nodeId, box};
        }
        return true;
    }
    return false;
}

} // namespace zd
