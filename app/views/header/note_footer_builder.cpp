/*
 * Turns a footer node and the pane's colours into a view model, then into a component that only
 * reserves room in the document. The component takes its height from a live NoteFooterView, shared
 * through the mount so that it outlives the component. place() lays that view over the reserved
 * rectangle, so the component itself paints nothing.
 */
#include "views/header/note_footer_builder.h"

#include <cmath>

namespace zd {

using folivane::NodePosition;

// A missing rectangle or one under a pixel high hides the view; a footer without links has height
// 0 and ends up here.
void NoteFooterMount::place(const std::optional<QRectF> &viewportRect) const {
    if (!view)
        return;
    if (!viewportRect || viewportRect->height() < 1) {
        view->hide();
        return;
    }
    // Rounds outwards to whole pixels: a top of 10.4 and a height of 20 give 10 to 31, so no edge
    // is cut.
    const QRect target = viewportRect->toAlignedRect();
    if (view->geometry() != target)
        view->setGeometry(target);
    if (!view->isVisible())
        view->show();
}

std::shared_ptr<NoteFooterViewModel> NoteFooterComponentBuilder::viewModelFor(const folivane::DocumentNodePtr &node) const {
    const auto footer = folivane::nodeAs<NoteFooterNode>(node);
    if (!footer)
        return nullptr;
    NoteFooterViewModel::Values v;
    v.noteId = footer->noteId();
    v.incoming = footer->incomingLinks();
    v.outgoing = footer->outgoingLinks();
    v.paperColorHex = paperColorHex;
    v.fontColorHex = fontColorHex;
    return std::make_shared<NoteFooterViewModel>(std::move(v));
}

folivane::MutableComponentViewModelPtr NoteFooterComponentBuilder::createViewModel(
    const folivane::MutableDocument &, const std::shared_ptr<const folivane::DocumentNode> &node) const {
    return viewModelFor(node);
}

// shared_from_this() needs the builder to be owned by a shared_ptr already. A view model of
// another type gives null.
std::unique_ptr<folivane::Component> NoteFooterComponentBuilder::createComponent(
    const folivane::SingleColumnDocumentComponentContext &context, const folivane::ComponentViewModelPtr &viewModel) const {
    auto footer = std::dynamic_pointer_cast<const NoteFooterViewModel>(viewModel);
    if (!footer)
        return nullptr;
    return std::make_unique<NoteFooterComponent>(context.componentKey, std::move(footer), shared_from_this());
}

NoteFooterComponent::NoteFooterComponent(QString key, std::shared_ptr<const NoteFooterViewModel> viewModel,
                                         std::shared_ptr<const NoteFooterComponentBuilder> builder)
    : folivane::BoxComponent(std::move(key), 1.0, std::nullopt, Qt::transparent), m_viewModel(std::move(viewModel)),
      m_builder(std::move(builder)) {
    setPaddingOverride(folivane::EdgeInsets{});
    const auto &mount = m_builder->mount();
    // One live view per editor: its fold and tab survive rebuilds of the component.
    if (mount && mount->view) {
        m_view = mount->view;
    } else if (mount && mount->parent) {
        // The parent widget owns this view; storing it in the mount lets the next component find
        // it instead of making a second one.
        m_view = new NoteFooterView(mount->parent);
        mount->view = m_view;
    } else {
        // Without a parent to live in, the component owns the view, and fold and tab go with it.
        m_ownView = std::make_unique<NoteFooterView>();
        m_view = m_ownView.get();
    }
    m_view->setValues(m_viewModel->values, m_builder->onOpenNote, m_builder->onOpenNoteBlock);
    // The view can outlive this component, and the lambda holds a bare this, so the connection is
    // kept for the destructor to cut.
    m_heightHook = QObject::connect(m_view, &NoteFooterView::heightMayChange, m_view, [this] { invalidateLayout(); });
}

NoteFooterComponent::~NoteFooterComponent() { QObject::disconnect(m_heightHook); }

// An unbounded width is measured as 600. If the view has been deleted, the guarded pointer is null
// and the height is 0.
QSizeF NoteFooterComponent::layout(double maxWidth) {
    const double width = std::isfinite(maxWidth) ? maxWidth : 600.0;
    const double height = m_view ? m_view->heightAt(int(std::lround(width))) : 0.0;
    m_size = QSizeF(width, height);
    return m_size;
}

QRectF NoteFooterComponent::getRectForPosition(const NodePosition &) const { return QRectF(); }

// The footer counts as one block: a selection covers its whole box, while a single position has no
// rectangle.
QRectF NoteFooterComponent::getRectForSelection(const NodePosition &, const NodePosition &) const {
    return QRectF(QPointF(0, 0), m_size);
}

void NoteFooterComponent::paintContent(QPainter &, const QRectF &) const {}

} // namespace zd
