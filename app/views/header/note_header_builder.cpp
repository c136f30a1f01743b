/*
 * Links the header node of a document to one live header widget. The builder merges the node's
 * content with its own settings into a view model, and the component made from it adopts or
 * creates the widget and reserves its height. The widget is shared through the mount, so focus and
 * editing state need not end with a component. Field commands such as copy or focus go through the
 * builder to the registered widget and report false when there is none.
 */
#include "views/header/note_header_builder.h"

#include "views/header/header_text_field.h"
#include "views/header/note_header_state.h"

#include <QPainter>

#include <cmath>

namespace zd {

using folivane::NodePosition;

// Only a missing rectangle hides the header. Otherwise it is moved before it is shown, so it does
// not appear at its old place first.
void NoteHeaderMount::place(const std::optional<QRectF> &viewportRect) const {
    if (!state)
        return;
    if (!viewportRect) {
        state->hide();
        return;
    }
    const QRect target = viewportRect->toAlignedRect();
    if (state->geometry() != target)
        state->setGeometry(target);
    if (!state->isVisible())
        state->show();
}

NoteHeaderComponentBuilder::NoteHeaderComponentBuilder(Settings settings, NoteHeaderCallbacks callbacks)
    : m_settings(std::move(settings)), m_callbacks(std::move(callbacks)) {}

// Takes over look and behaviour only; this builder's mount and registered widget stay as they are,
// so a live header is not lost.
void NoteHeaderComponentBuilder::adopt(const NoteHeaderComponentBuilder &other) {
    m_settings = other.m_settings;
    m_callbacks = other.m_callbacks;
    headerSettingsAction = other.headerSettingsAction;
    tagDotColorOf = other.tagDotColorOf;
}

// Text and flags come from the node, colours, font and margin from the settings. A node of another
// kind gives null, which createViewModel() passes on.
std::shared_ptr<NoteHeaderViewModel> NoteHeaderComponentBuilder::viewModelFor(const folivane::DocumentNodePtr &node) const {
    const auto header = folivane::nodeAs<NoteHeaderNode>(node);
    if (!header)
        return nullptr;
    NoteHeaderViewModel::Values v;
    v.noteId = header->noteId();
    v.title = header->title();
    v.tags = header->tags();
    v.createdMs = header->createdMs();
    v.pinned = header->pinned();
    v.hasReminder = header->hasReminder();
    v.hidden = header->hidden();
    v.hasNp = header->hasNp();
    v.backlinkCount = header->backlinkCount();
    v.paperColorHex = m_settings.paperColorHex;
    v.fontFamily = m_settings.fontFamily;
    v.topMargin = m_settings.topMargin;
    v.baseFontSize = m_settings.baseFontSize;
    v.kind = header->kind();
    v.headerStyle = header->headerStyle();
    v.subtitle = header->subtitle();
    v.authorLine = header->authorLine();
    v.abstractText = header->abstractText();
    v.coverImageId = header->coverImageId();
    v.titleAlign = header->titleAlign();
    return std::make_shared<NoteHeaderViewModel>(kNoteHeaderNodeId, std::move(v));
}

folivane::MutableComponentViewModelPtr NoteHeaderComponentBuilder::createViewModel(const folivane::MutableDocument &,
                                                                                   const std::shared_ptr<const folivane::DocumentNode> &node) const {
    return viewModelFor(node);
}

// The component shares ownership of the builder, which must therefore already be held by a
// shared_ptr.
std::unique_ptr<folivane::Component> NoteHeaderComponentBuilder::createComponent(
    const folivane::SingleColumnDocumentComponentContext &context, const folivane::ComponentViewModelPtr &viewModel) const {
    auto header = std::dynamic_pointer_cast<const NoteHeaderViewModel>(viewModel);
    if (!header)
        return nullptr;
    return std::make_unique<NoteHeaderComponent>(context.componentKey, std::move(header), shared_from_this());
}

// The latest registration wins; there is one slot.
void NoteHeaderComponentBuilder::registerState(NoteHeaderComponentState *state) const { m_registered = state; }

// Clears the slot only for the widget that holds it, so a late call from an old header cannot
// remove a newer one.
void NoteHeaderComponentBuilder::unregisterState(const NoteHeaderComponentState *state) const {
    if (m_registered == state)
        m_registered = nullptr;
}

NoteHeaderComponentState *NoteHeaderComponentBuilder::registeredState() const { return m_registered.data(); }

// The result tells whether there was a header to focus, not where the caret ended up.
bool NoteHeaderComponentBuilder::focusTitleAtEnd() const {
    if (!m_registered)
        return false;
    m_registered->focusTitleAtEnd();
    return true;
}

// False means either that no header is registered or that the header itself declined; the field
// commands below answer in the same way.
bool NoteHeaderComponentBuilder::focusLastFieldAtX(double globalX) const {
    return m_registered && m_registered->focusLastFieldAtX(globalX);
}

bool NoteHeaderComponentBuilder::focusHeaderFieldAt(QPoint global) const {
    return m_registered && m_registered->focusFieldAt(global);
}

bool NoteHeaderComponentBuilder::headerFieldHasSelection() const { return m_registered && m_registered->hasSelection(); }
bool NoteHeaderComponentBuilder::headerFieldSelectAll() const { return m_registered && m_registered->selectAll(); }
bool NoteHeaderComponentBuilder::headerFieldCopy() const { return m_registered && m_registered->copy(); }
bool NoteHeaderComponentBuilder::headerFieldCut() const { return m_registered && m_registered->cut(); }
bool NoteHeaderComponentBuilder::headerFieldPaste() const { return m_registered && m_registered->paste(); }

QTextEdit *NoteHeaderComponentBuilder::getActiveFieldController() const {
    return m_registered ? m_registered->focusedField() : nullptr;
}

// A hidden header counts as having no title box, even though its field still exists.
QWidget *NoteHeaderComponentBuilder::getTitleRenderBox() const {
    if (!m_registered || !m_registered->isVisible())
        return nullptr;
    return m_registered->titleField();
}

// ---- component

NoteHeaderComponent::NoteHeaderComponent(QString key, std::shared_ptr<const NoteHeaderViewModel> viewModel,
                                         std::shared_ptr<const NoteHeaderComponentBuilder> builder)
    : folivane::BoxComponent(std::move(key), 1.0, std::nullopt, Qt::transparent), m_viewModel(std::move(viewModel)),
      m_builder(std::move(builder)) {
    setPaddingOverride(folivane::EdgeInsets{});
    const auto &mount = m_builder->mount();
    const auto &callbacks = m_builder->callbacks();
    const bool pinned = m_builder->settings().headerMetaPinned;
    // A live widget is updated in place, which keeps one header per mount. A new one belongs to
    // the mount's parent, and without a parent the component owns it.
    if (mount && mount->state) {
        m_state = mount->state;
        m_state->didUpdateWidget(m_viewModel, m_builder, callbacks, pinned);
    } else if (mount && mount->parent) {
        m_state = new NoteHeaderComponentState(m_viewModel, m_builder, callbacks, pinned, mount->parent);
        mount->state = m_state;
    } else {
        m_ownState = std::make_unique<NoteHeaderComponentState>(m_viewModel, m_builder, callbacks, pinned);
        m_state = m_ownState.get();
    }
    // Applied on every build, because a reused widget may still carry an older scale or
    // typography.
    if (mount) {
        m_state->wheelTarget = mount->wheelTarget;
        m_state->setTypography(mount->typography);
        m_state->setDisplayScale(mount->scale);
    }
    // There is a single hook, and a new component takes it from the previous one. The owner is
    // recorded so that the previous component's destructor can tell the hook is no longer its own.
    m_state->onHeightMayChange = [this] { invalidateLayout(); };
    m_state->heightHookOwner = this;
}

NoteHeaderComponent::~NoteHeaderComponent() {
    // Components may overlap during a rebuild: if a newer one has taken the hook, clearing it here
    // would stop its height updates. A deleted widget reads as null and is skipped.
    if (m_state && m_state->heightHookOwner == this) {
        m_state->onHeightMayChange = nullptr;
        m_state->heightHookOwner = nullptr;
    }
}

NoteHeaderComponentState *NoteHeaderComponent::state() const { return m_state.data(); }

QSizeF NoteHeaderComponent::layout(double maxWidth) {
    // A header made before its editor view had a viewport moves into it once there is one.
    const auto &mount = m_builder->mount();
    // Skipped when the mount already has a widget, so a second header is not put into the same
    // view.
    if (m_ownState && mount && mount->parent && !mount->state) {
        // Released before it gets a parent, since the parent deletes its children and two owners
        // would delete it twice. setParent() also hides the widget until place() shows it again.
        NoteHeaderComponentState *state = m_ownState.release();
        state->setParent(mount->parent);
        mount->state = state;
    }
    // An unbounded width is laid out as 600, and a widget that is gone gives height 0.
    const double width = std::isfinite(maxWidth) ? maxWidth : 600.0;
    const double height = m_state ? m_state->layoutAt(width) : 0.0;
    m_size = QSizeF(width, height);
    return m_size;
}

QRectF NoteHeaderComponent::getRectForPosition(const NodePosition &) const { return QRectF(); }

// Unlike the footer, the header reports no rectangle for a selection either.
QRectF NoteHeaderComponent::getRectForSelection(const NodePosition &, const NodePosition &) const { return QRectF(); }

// The widget laid over this box does the drawing.
void NoteHeaderComponent::paintContent(QPainter &, const QRectF &) const {}

} // namespace zd
