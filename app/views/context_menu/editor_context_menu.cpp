/*
 * Opens the editor's context menu and its submenus as panels on the window's overlay and runs the
 * tapped row's action. A request first removes the selection toolbar; on the next event loop turn
 * showWysContextMenuAt() stores selection, clipboard, colours and placement in m_open. The row
 * builders and showSubmenu() read that snapshot, so it must be set before a row is built. Tapping
 * an action runs it and schedules closeAllMenus(), while tapping an opener keeps the menu and puts
 * a submenu beside it. Timers and openers hold a QPointer, because this object can go before they
 * run.
 */
#include "views/context_menu/editor_context_menu.h"

#include "views/context_menu/context_menu_widgets.h"
#include "views/editor/rich_doc_editor.h"
#include "views/insert/slash_menu.h"
#include "views/links/rich_doc_links.h"
#include "core/editor/block_classification.h"
#include "core/editor/block_selection.h"
#include "core/editor/edit_guards.h"
#include "core/editor/wys_controller.h"
#include "core/links/selection_toolbar.h"
#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/overlay_layer.h"

#include "folivane/input/focus_node.h"
#include "folivane/view/folivane_view.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

using namespace folivane;

namespace {

// Code points for the icon font, written in decimal: 57678 is U+E14E. They lie in Unicode's
// private use area, so with another font they would show no meaningful character.
constexpr char32_t kCtxIconCut = 57678;
constexpr char32_t kCtxIconCopy = 57677;
constexpr char32_t kCtxIconPaste = 57679;
constexpr char32_t kCtxIconPastePlain = 60046;
constexpr char32_t kCtxIconDelete = 59694;
constexpr char32_t kCtxIconFormat = 57701;
constexpr char32_t kCtxIconParagraph = 57910;
constexpr char32_t kCtxIconInsert = 57670;
constexpr char32_t kCtxIconAi = 58975;
constexpr char32_t kCtxIconListNumber = 57922;
constexpr char32_t kCtxIconFind = 61306;
constexpr char32_t kCtxIconPrint = 59565;
constexpr char32_t kCtxIconExport = 61584;
constexpr char32_t kCtxIconSend = 62162;
constexpr char32_t kCtxIconHistory = 59571;
constexpr char32_t kCtxIconEditReminder = 59480;
constexpr char32_t kCtxIconRemindMe = 59477;
constexpr char32_t kCtxIconChevron = 58828;
constexpr char32_t kCtxIconCheck = 58984;

QColor ctxWithOpacity(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

// Draws nothing when the code point is 0 or the icon font is unavailable; the caller keeps the box
// reserved, so labels stay aligned. It leaves its own font and pen on the painter, so a caller
// that draws text afterwards must set both again.
void ctxDrawGlyph(QPainter &p, const QRectF &box, char32_t codePoint, int size, const QColor &color) {
    if (!codePoint || !MaterialIcons::available())
        return;
    p.setFont(MaterialIcons::font(size));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, MaterialIcons::text(codePoint));
}

} // namespace

// The editor becomes the QObject parent and so owns this object. The colour state is borrowed from
// the editor's links and must live as long as the menu uses it.
EditorContextMenu::EditorContextMenu(RichDocEditor &editor, EditorMenuHost *host)
    : QObject(&editor), m_editor(&editor), m_host(host), m_colors(&editor.links().colors()) {
    editor.setContextMenu(this);
    editor.installEventFilter(this);
    QPointer<EditorContextMenu> self(this);
    // The hook is stored in the editor's state and may outlast this menu; the guarded pointer then
    // turns the call into nothing.
    editor.state().formattingHooks.showListStartNumberDialog = [self](const std::shared_ptr<const ListItemNode> &item) {
        if (self)
            self->showSetListStartNumberDialog(item);
    };
}

EditorContextMenu::~EditorContextMenu() {
    closeAllMenus();
    // The editor may be gone already, or may have been given another menu since. A registration is
    // cleared just when it still points here, so a successor stays installed.
    if (m_editor && m_editor->contextMenu() == this)
        m_editor->setContextMenu(nullptr);
}

bool EditorContextMenu::eventFilter(QObject *watched, QEvent *event) {
    // The layers sit on the window's overlay and not inside the editor, so hiding the editor would
    // leave them on screen. A new parent can also mean another overlay. Returning false lets the
    // editor handle the event as usual.
    if (watched == m_editor.data() && (event->type() == QEvent::Hide || event->type() == QEvent::ParentChange) &&
        (m_menuLayer || m_submenuLayer))
        closeAllMenus();
    return false;
}

// The gate for deferred work and for opening a menu. The m_disposed flag is needed besides the
// guarded pointer, because an editor that was disposed may still exist as an object.
bool EditorContextMenu::mounted() const {
    return !m_disposed && m_editor && m_editor->state().mounted() && m_editor->editorView();
}

WysController *EditorContextMenu::controller() const { return m_editor ? m_editor->params().controller : nullptr; }

QWidget *EditorContextMenu::overlay() const { return m_editor ? overlayFor(m_editor) : nullptr; }

bool EditorContextMenu::selectionToolbarSuppressed() const {
    return m_editor && m_editor->links().toolbar().selToolbarSuppressed;
}

void EditorContextMenu::editorDisposed() {
    // Set before closing, so that a timer still pending from showEditorContextMenuForBlock() finds
    // mounted() false and opens nothing.
    m_disposed = true;
    closeAllMenus();
}

// Prepares the editor and leaves the opening to a timer. The steps are ordered: focus first, then
// the toolbar is suppressed and removed, then the menu is built on a later turn of the event loop.
void EditorContextMenu::showEditorContextMenuForBlock(QPointF global) {
    if (!mounted())
        return;
    if (FocusNode *focus = m_editor->focusNode(); focus && !focus->hasFocus())
        focus->requestFocus(Qt::MouseFocusReason);
    SelectionToolbarController &toolbar = m_editor->links().toolbar();
    // Raised before the toolbar is removed and held for 500 ms. That normally covers the selection
    // change which maybeSelectAtomicNodeForContextMenu() may make on the next turn and which could
    // otherwise bring the toolbar back over the menu.
    toolbar.selToolbarSuppressed = true;
    toolbar.removeSelectionToolbarWys();
    QPointer<EditorContextMenu> self(this);
    // The zero delay lets the handler of the current mouse event return before the menu is built.
    // The editor can go in between, hence the second mounted() check.
    QTimer::singleShot(0, this, [self, global] {
        if (self && self->mounted())
            self->showWysContextMenuAt(global);
    });
    // The flag falls by time and not when the menu closes, so selectionToolbarSuppressed() can be
    // false while the menu is still open.
    QTimer::singleShot(500, this, [self] {
        if (self && self->mounted())
            self->m_editor->links().toolbar().selToolbarSuppressed = false;
    });
}

// Finds the node under the pointer and selects it from its beginning to its end if it is an image
// or an atomic paragraph. Every early return leaves the selection as it was.
void EditorContextMenu::maybeSelectAtomicNodeForContextMenu(QPointF global) {
    FolivaneView *view = m_editor ? m_editor->editorView() : nullptr;
    MutableDocumentComposer *composer = m_editor ? m_editor->state().composer() : nullptr;
    const MutableDocument *document = m_editor ? m_editor->state().tryGetDocumentOrNull() : nullptr;
    if (!view || !view->viewport() || !composer || !document)
        return;
    // The point passes through three coordinate systems: screen, viewport, then document. The last
    // step matters in a scrolled note, where viewport and document offsets differ.
    const QPointF local = view->viewport()->mapFromGlobal(global);
    const auto position = view->documentLayout().getDocumentPositionAtOffset(view->viewportToDocument(local));
    if (!position)
        return;
    const DocumentNodePtr node = document->getNodeById(position->nodeId());
    if (!node)
        return;
    // A right click inside a mixed selection keeps it.
    const SelectionComposition composition =
        selectionComposition(*document, &BlockClassification::isBlockForComposition, composer->selection());
    if (composition.kind == SelectionKind::mixed && composition.containsBlock(node->id()))
        return;
    const bool image = nodeAs<ImageNode>(node) != nullptr;
    // A code_block is left out even if it counts as atomic, so a right click in one keeps the
    // caret or the partial selection there.
    const bool atomic = nodeAs<ParagraphNode>(node) && isAtomicParagraphNode(node) &&
                        node->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QLatin1String("code_block");
    if (!image && !atomic)
        return;
    const DocumentSelection whole(DocumentPosition(node->id(), node->beginningPosition()),
                                  DocumentPosition(node->id(), node->endPosition()));
    // An equal selection is not set again, so a second right click on the same image causes no
    // further selection change.
    if (composer->selection() != std::optional<DocumentSelection>(whole))
        composer->setSelectionWithReason(whole);
}

// Tells whether the Paste rows are enabled: text is tried first, then images, then URLs. A missing
// clipboard or missing data counts as nothing to paste.
bool EditorContextMenu::probeClipboard() const {
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return false;
    if (!data->text().isEmpty())
        return true;
    const QStringList formats = data->formats();
    // Encoded images are found by their format name and Qt's own image type by hasImage(). Either
    // way no picture has to be decoded just to enable a row.
    if (formats.contains(QStringLiteral("image/png")) || formats.contains(QStringLiteral("image/jpeg")) ||
        data->hasImage())
        return true;
    return formats.contains(QStringLiteral("text/uri-list")) || data->hasUrls();
}

// Used both to paint the rows and to measure the submenu's width in showSubmenu(); changing one
// use without the other would make labels and width disagree. Without an editor the application
// font stands in.
QFont EditorContextMenu::rowFont() const {
    QFont f = m_editor ? m_editor->font() : QApplication::font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    return f;
}

QFont EditorContextMenu::titleFont() const {
    QFont f = rowFont();
    f.setPixelSize(12);
    return f;
}

// Takes the snapshot, computes the place from an estimated height and then builds the panel there.
// If the editor is not mounted or the overlay has no area, it returns without a menu.
void EditorContextMenu::showWysContextMenuAt(QPointF global) {
    if (!mounted())
        return;
    hideWysContextMenu();
    m_editor->slashMenu().hideWysInsertMenu();
    SelectionToolbarController &toolbar = m_editor->links().toolbar();
    toolbar.removeSelectionToolbarWys();
    // Must come before the selection is read below: a right click on an unselected image then
    // finds the image selected, and Cut and Copy are enabled.
    maybeSelectAtomicNodeForContextMenu(global);

    auto state = std::make_unique<ContextMenuState>();
    RichDocEditorState &editorState = m_editor->state();
    const auto selection = editorState.composer() ? editorState.composer()->selection() : std::nullopt;
    state->hasSelection = selection && !selection->isCollapsed();
    if (selection) {
        // The base end of the selection decides. A selection that starts in a numbered item and
        // ends in a plain paragraph still gets the List Number row.
        auto item = nodeAs<ListItemNode>(editorState.tryGetNodeById(selection->base().nodeId()));
        if (item && item->type() == ListItemType::ordered)
            state->orderedListNode = item;
    }
    state->canPaste = probeClipboard();
    // The editor may have gone while the clipboard answered: then there is nothing to show.
    if (!mounted())
        return;
    QWidget *root = overlay();
    if (!root || root->size().isEmpty())
        return;

    const QString paper = m_editor->params().paperColorHex;
    // The note's paper colour is the panel's surface; with no paper colour set, the editor's
    // window colour takes its place.
    state->surface = paper.isEmpty() ? m_editor->palette().color(QPalette::Window) : colorFromHex(paper);
    state->ink = inkColorFor(paper);
    state->enabledColour = ctxWithOpacity(state->ink, 0.85);
    state->disabledColour = ctxWithOpacity(state->ink, 0.3);
    state->hoverColour = ctxWithOpacity(state->ink, 0.08);
    state->showAi = m_host && m_host->aiAvailable();
    state->canDelete = toolbar.canOfferDeleteSelection(toolbar.composition());
    // The reminder row needs a host, so buildMainRows() may use the host without a null check when
    // it asks for the reminder. A non-empty selection hides the row.
    state->showReminder = !state->hasSelection && m_host && m_host->hasReminderAction();
    // These flags feed the height estimate and must match the conditions under which
    // buildMainRows() adds its optional rows. A new optional row has to be entered in both places,
    // or the menu is placed for the wrong height.
    state->rows.ai = state->showAi;
    state->rows.listNumber = state->orderedListNode != nullptr;
    state->rows.insertOrCard = true;
    state->rows.reminder = state->showReminder;
    state->rows.deleteSelection = state->canDelete;
    // The vertical range keeps the same margin above and below. If the margin were 8, an overlay
    // 800 high would give 8 to 792.
    state->limits.top = kContextMenuEdge;
    state->limits.bottom = root->height() - kContextMenuEdge;
    state->limits.overlayWidth = root->width();
    state->placement =
        placeContextMenu(root->mapFromGlobal(global), contextMenuEstimatedHeight(state->rows), state->limits);
    // buildMainRows() and buildRow() dereference m_open, so the snapshot moves in before the first
    // row is made. This also replaces any snapshot left by an earlier menu.
    m_open = std::move(state);

    QPointer<EditorContextMenu> self(this);
    auto *layer = new ContextMenuLayer(root, true, [self] {
        if (self)
            self->closeAllMenus();
    });
    layer->setObjectName(QStringLiteral("editorContextMenuLayer"));
    auto *box = new QWidget;
    box->setFixedWidth(int(kContextMenuWidth));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildMainRows(box));
    QWidget *content = box;
    // The rows do not fit the limits, so they go into a scroll area of the height that the
    // placement allows. The scroll area takes ownership of the box and becomes the panel's content
    // in its place.
    if (m_open->placement.needsScroll) {
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->setWidget(box);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setFixedWidth(int(kContextMenuWidth));
        scroll->setFixedHeight(int(m_open->placement.maxHeight));
        content = scroll;
    }
    FrostedPanelOptions options;
    options.borderRadius = 12;
    auto *panel = FrostedPanel::level(FrostStyle::menu, content, m_open->ink, m_open->surface, options, layer);
    panel->setObjectName(QStringLiteral("editorContextMenuPanel"));
    panel->adjustSize();
    panel->move(QPoint(qRound(m_open->placement.left), qRound(m_open->placement.top)));
    layer->show();
    layer->raise();
    panel->show();
    // Guarded pointers: if the overlay goes and takes its children along, both read null and the
    // close methods have nothing to do.
    m_menuLayer = layer;
    m_menuPanel = panel;
}

// Makes one row from its spec and the snapshot's colours. What painting and tapping need is copied
// into the two callbacks, so the row still paints after m_open has been reset and while it waits
// for deletion.
QWidget *EditorContextMenu::buildRow(QWidget *parent, const ContextMenuRowSpec &spec) {
    const ContextMenuState &s = *m_open;
    QColor color = spec.enabled ? spec.color.value_or(s.enabledColour) : s.disabledColour;
    // A spec's own colour counts for enabled action rows, such as the danger colour of Delete.
    // Openers and sub-items fall back to the common colours here.
    if (spec.kind != ContextMenuRowSpec::Kind::action)
        color = spec.enabled ? s.enabledColour : s.disabledColour;
    const QColor hover = s.hoverColour;
    QFont font = rowFont();
    if (spec.kind == ContextMenuRowSpec::Kind::subItem && spec.selected)
        font.setWeight(QFont::DemiBold);
    const auto kind = spec.kind;
    const QString label = spec.label;
    const char32_t icon = spec.icon;
    const bool selected = spec.selected;
    auto paint = [=](QPainter &p, const QRectF &box, bool hovered) {
        if (hovered)
            p.fillRect(box, hover);
        // In a row 240 wide starting at 0, the icon takes 16 to 34 and the text begins at 46. The
        // right bound is 224, or 208 with a chevron, which leaves 208 - 34 - 12 = 162 for an
        // opener's label.
        QRectF iconBox(box.left() + 16, box.center().y() - 9, 18, 18);
        ctxDrawGlyph(p, iconBox, icon, 18, color);
        double right = box.right() - 16;
        if (kind == ContextMenuRowSpec::Kind::submenu) {
            ctxDrawGlyph(p, QRectF(right - 16, box.center().y() - 8, 16, 16), kCtxIconChevron, 16, color);
            right -= 16;
        } else if (kind == ContextMenuRowSpec::Kind::subItem && selected) {
            ctxDrawGlyph(p, QRectF(right - 16, box.center().y() - 8, 16, 16), kCtxIconCheck, 16, color);
            right -= 16;
        }
        // Set after the glyphs, because ctxDrawGlyph() has put the icon font on the painter.
        p.setFont(font);
        p.setPen(color);
        // The width is held at 0 or more, so a very narrow row cannot produce a negative
        // rectangle.
        const QRectF text(iconBox.right() + 12, box.top(), std::max(0.0, right - iconBox.right() - 12), box.height());
        // Openers and sub-items are shortened with an ellipsis because a chevron or check mark may
        // follow the text; an action's label is passed on whole.
        const QString shown = kind == ContextMenuRowSpec::Kind::action
                                  ? label
                                  : QFontMetricsF(font).elidedText(label, Qt::ElideRight, text.width());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shown);
    };
    // Stays empty for a disabled row, so its action cannot run.
    std::function<void()> tap;
    if (spec.enabled) {
        QPointer<EditorContextMenu> self(this);
        const auto onTap = spec.onTap;
        if (kind == ContextMenuRowSpec::Kind::submenu) {
            // An opener does not schedule a close: the menu must stay under the submenu it opens.
            tap = [onTap] {
                if (onTap)
                    onTap();
            };
        } else {
            // The action runs before the close is scheduled. It may destroy the editor and this
            // menu with it, so the pointer is tested after the call.
            tap = [self, onTap] {
                if (onTap)
                    onTap();
                if (self)
                    self->scheduleCloseAll();
            };
        }
    }
    auto *row = new ContextMenuCell(parent, std::move(paint), std::move(tap), spec.enabled);
    row->setObjectName(QStringLiteral("editorContextMenuRow"));
    row->setAccessibleName(label);
    row->setProperty("zdEnabled", spec.enabled);
    row->setProperty("zdSelected", spec.selected);
    row->setFixedHeight(int(kContextMenuRowHeight));
    return row;
}

// Forces the kind to subItem and records label, icon and state in m_open for measuring. It belongs
// inside the build callback of showSubmenu(), between the clearing of the entries and the width
// calculation; a row made later would not be counted.
QWidget *EditorContextMenu::buildSubItem(QWidget *parent, ContextMenuRowSpec spec) {
    spec.kind = ContextMenuRowSpec::Kind::subItem;
    FrostedMenuEntry entry;
    entry.value = 0;
    entry.label = spec.label;
    entry.icon = spec.icon;
    entry.selected = spec.selected;
    entry.submenuWidth = 220;
    m_open->subItemEntries.push_back(std::move(entry));
    return buildRow(parent, spec);
}

// Waits for the next event loop turn, so that the tapped row's handler has returned before its
// layer is hidden and the snapshot dropped.
void EditorContextMenu::scheduleCloseAll() {
    QPointer<EditorContextMenu> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->closeAllMenus();
    });
}

// Builds the rows in three groups: clipboard, submenu openers and note actions. A row that cannot
// act now is either disabled, as Cut is without a selection, or left out, as Delete and the
// reminder are.
QWidget *EditorContextMenu::buildMainRows(QWidget *parent) {
    auto *rows = new QWidget(parent);
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const ContextMenuState &s = *m_open;
    const auto &t = S::current();
    // The clipboard rows look up the editor and its clipboard object when tapped, so either may
    // have gone since the menu opened.
    QPointer<RichDocEditor> editor(m_editor);
    using Kind = ContextMenuRowSpec::Kind;
    auto add = [&](ContextMenuRowSpec spec) { column->addWidget(buildRow(rows, spec)); };
    column->addSpacing(4);
    add({Kind::action, t.ctxmenu_cut(), kCtxIconCut, s.hasSelection, false, std::nullopt, [editor] {
             if (editor && editor->clipboard())
                 editor->clipboard()->cutSelectionToClipboardFromContextMenu();
         }});
    add({Kind::action, t.ctxmenu_copy(), kCtxIconCopy, s.hasSelection, false, std::nullopt, [editor] {
             if (editor && editor->clipboard())
                 editor->clipboard()->copySelectionToClipboardFromContextMenu();
         }});
    add({Kind::action, t.ctxmenu_paste(), kCtxIconPaste, s.canPaste, false, std::nullopt, [editor] {
             if (editor && editor->clipboard())
                 editor->clipboard()->pasteFromClipboardFromContextMenu();
         }});
    add({Kind::action, t.ctxmenu_paste_plain(), kCtxIconPastePlain, s.canPaste, false, std::nullopt, [editor] {
             if (editor && editor->clipboard())
                 editor->clipboard()->pasteAsPlainText();
         }});
    if (s.canDelete) {
        // The surface's lightness picks the theme, not the application's own mode: white paper
        // (1.0) takes the light theme, black paper (0.0) the dark one. The danger colour is
        // therefore derived for the panel it appears on.
        const bool dark = s.surface.lightnessF() < 0.5;
        const ThemeData theme = dark ? Theme::getDarkTheme(s.ink) : Theme::getLightTheme(s.ink);
        add({Kind::action, t.ctxmenu_delete_selection(), kCtxIconDelete, true, false,
             StatusColor::danger(theme.colorScheme, s.surface, 3.0), [editor] {
                 if (editor)
                     editor->deleteSelectionFromMenu();
             }});
    }
    column->addSpacing(7);
    QPointer<EditorContextMenu> self(this);
    add({Kind::submenu, t.ctxmenu_format(), kCtxIconFormat, true, false, std::nullopt, [self] {
             if (self)
                 self->showFormatSubmenu();
         }});
    add({Kind::submenu, t.ctxmenu_paragraph(), kCtxIconParagraph, true, false, std::nullopt, [self] {
             if (self)
                 self->showParagraphSubmenu();
         }});
    if (s.rows.insertOrCard)
        add({Kind::submenu, t.ctxmenu_insert(), kCtxIconInsert, true, false, std::nullopt, [self] {
                 if (self)
                     self->showInsertSubmenu();
             }});
    if (s.showAi)
        add({Kind::submenu, t.ctxmenu_ai_operations(), kCtxIconAi, true, false, std::nullopt, [self] {
                 if (self)
                     self->showAiSubmenu();
             }});
    if (s.orderedListNode) {
        // The shared pointer keeps the list item object alive until the row is destroyed, even if
        // the document drops it meanwhile.
        auto item = s.orderedListNode;
        add({Kind::submenu, t.ctxmenu_list_number(), kCtxIconListNumber, true, false, std::nullopt, [self, item] {
                 if (self)
                     self->showListNumberSubmenu(item);
             }});
    }
    column->addSpacing(7);
    // A plain pointer copied while building: setHost() does not reach rows that already exist, and
    // the host must outlive the open menu.
    EditorMenuHost *host = m_host;
    add({Kind::action, t.ctxmenu_find_replace(), kCtxIconFind, true, false, std::nullopt, [host] {
             if (host)
                 host->find();
         }});
    add({Kind::action, t.ctxmenu_print_note(), kCtxIconPrint, true, false, std::nullopt, [host] {
             if (host)
                 host->print();
         }});
    // The can...() questions are asked once, while the row is built; a later change in the host
    // shows when the menu is next opened.
    add({Kind::action, t.ctxmenu_export(), kCtxIconExport, host && host->canExport(), false, std::nullopt, [host] {
             if (host)
                 host->exportNote();
         }});
    add({Kind::action, t.ctxmenu_send_to_device(), kCtxIconSend, host && host->canSendToDevice(), false, std::nullopt,
         [host] {
             if (host)
                 host->sendToDevice();
         }});
    add({Kind::action, t.ctxmenu_note_history(), kCtxIconHistory, host && host->canShowHistory(), false, std::nullopt,
         [host] {
             if (host)
                 host->showHistory();
         }});
    if (s.showReminder) {
        const bool has = host->noteHasReminder();
        add({Kind::action, has ? t.ctxmenu_edit_reminder() : t.ctxmenu_remind_me(),
             has ? kCtxIconEditReminder : kCtxIconRemindMe, true, false, std::nullopt, [host] {
                 if (host)
                     host->editReminder();
             }});
    }
    column->addSpacing(4);
    return rows;
}

// Builds the rows first, measures them, and then sizes and places the panel. itemTop is the
// opener's position, and estimatedHeight serves the placement while the real height follows from
// the rows.
void EditorContextMenu::showSubmenu(double itemTop, double requestedWidth, double estimatedHeight,
                                    const QString &title,
                                    const std::function<void(QWidget *, QVBoxLayout *)> &build) {
    // Runs before the checks, so opening one submenu replaces another and a failed call leaves
    // none open.
    closeSubmenu();
    QWidget *root = overlay();
    // hideWysContextMenu() removes the layer but keeps m_open, so the snapshot alone does not
    // prove that a menu is showing.
    if (!m_open || !root || !m_menuLayer)
        return;
    // Entries of the previous submenu would otherwise count towards this one's width.
    m_open->subItemEntries.clear();
    auto *rows = new QWidget;
    auto *rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    build(rows, rowColumn);
    // Measured without an upper bound to get the natural width; contextSubmenuWidth() then settles
    // it against the requested width and the overlay.
    const double fit = frostedMenuFitWidth(m_open->subItemEntries, rowFont(), std::numeric_limits<double>::infinity(), 0);
    const double width = contextSubmenuWidth(requestedWidth, fit, root->width());
    const QPointF at = placeContextSubmenu(m_open->placement.left, m_open->placement.top, itemTop, width,
                                           estimatedHeight, m_open->limits);

    auto *box = new QWidget;
    box->setFixedWidth(int(width));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The caption is a cell without a tap action and disabled. Its height of 29 less 8 above and
    // below leaves 13 pixels for the 12 pixel title.
    auto *caption = new ContextMenuCell(
        box,
        [title, font = titleFont(), color = m_open->enabledColour](QPainter &p, const QRectF &r, bool) {
            p.setFont(font);
            p.setPen(color);
            p.drawText(r.adjusted(16, 8, -16, -8), Qt::AlignVCenter | Qt::AlignLeft, title);
        },
        nullptr, false);
    caption->setObjectName(QStringLiteral("editorContextSubmenuTitle"));
    caption->setAccessibleName(title);
    caption->setFixedHeight(29);
    column->addWidget(caption);
    column->addSpacing(7);
    auto *scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(rows);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget(), which turns automatic background filling on for the widget it
    // receives; the fill would cover the frosted panel.
    rows->setAutoFillBackground(false);
    const double maxHeight = m_open->limits.bottom - m_open->limits.top;
    const int rowsHeight = rows->sizeHint().height();
    // The 36 is the caption's 29 plus the gap of 7. With limits 600 apart, rows 300 high keep 300
    // and rows 900 high are cut to 564 and scroll. In a very low window the height stops at 0.
    scroll->setFixedHeight(int(std::min<double>(rowsHeight, std::max(0.0, maxHeight - 36))));
    column->addWidget(scroll);

    QPointer<EditorContextMenu> self(this);
    auto *layer = new ContextMenuLayer(root, false, nullptr);
    layer->setObjectName(QStringLiteral("editorContextSubmenuLayer"));
    FrostedPanelOptions options;
    options.borderRadius = 12;
    auto *panel = FrostedPanel::level(FrostStyle::menu, box, m_open->ink, m_open->surface, options, layer);
    panel->setObjectName(QStringLiteral("editorContextSubmenuPanel"));
    // The size must be final before the mask below is taken from the panel's geometry, or part of
    // the panel would be cut off.
    panel->adjustSize();
    panel->move(at.toPoint());
    // Only the panel takes the pointer; the rest of the layer lets presses reach the barrier.
    layer->setMask(QRegion(panel->geometry()));
    layer->show();
    layer->raise();
    panel->show();
    m_submenuLayer = layer;
    m_submenuPanel = panel;
}

// Hides the layer at once but deletes it later, since the call may come from a handler of a widget
// inside it. The snapshot stays, so another submenu can open from the same menu. With nothing open
// it does nothing.
void EditorContextMenu::closeSubmenu() {
    if (QWidget *layer = m_submenuLayer.data()) {
        layer->hide();
        layer->deleteLater();
    }
    m_submenuLayer = nullptr;
    m_submenuPanel = nullptr;
}

void EditorContextMenu::hideWysContextMenu() {
    if (QWidget *layer = m_menuLayer.data()) {
        layer->hide();
        layer->deleteLater();
    }
    m_menuLayer = nullptr;
    m_menuPanel = nullptr;
    // A submenu without its menu would float alone: an outside hide removes it as well.
    closeSubmenu();
}

// Drops the snapshot last. It must not run while rows are being built, because the builders hold a
// reference into m_open.
void EditorContextMenu::closeAllMenus() {
    closeSubmenu();
    hideWysContextMenu();
    m_open.reset();
}

} // namespace zd
