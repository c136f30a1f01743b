#pragma once
// The component builder of the virtual footer block: makes the footer's view model from the
// footer node and the pane's colours, and the component that reserves the footer's height in
// the document while the live footer view is laid over it.
#include "core/header/note_footer_node.h"
#include "views/header/note_footer_view.h"

#include "folivane/layout/block_components.h"

#include <QPointer>

#include <memory>

namespace zd {

// Where the live footer view lives inside one editor view.
struct NoteFooterMount {
    QPointer<QWidget> parent;
    QPointer<NoteFooterView> view;
    // Places the view over the footer component's rectangle (viewport coordinates).
    void place(const std::optional<QRectF> &viewportRect) const;
};

class NoteFooterComponentBuilder final : public folivane::ComponentBuilder,
                                         public std::enable_shared_from_this<NoteFooterComponentBuilder> {
public:
    QString paperColorHex;
    QString fontColorHex;
    NoteFooterView::OpenNote onOpenNote;
    NoteFooterView::OpenNoteBlock onOpenNoteBlock;

    folivane::MutableComponentViewModelPtr createViewModel(const folivane::MutableDocument &document,
                                                           const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;
    std::shared_ptr<NoteFooterViewModel> viewModelFor(const folivane::DocumentNodePtr &node) const;
    void setMount(std::shared_ptr<NoteFooterMount> mount) { m_mount = std::move(mount); }
    const std::shared_ptr<NoteFooterMount> &mount() const { return m_mount; }

private:
    std::shared_ptr<NoteFooterMount> m_mount;
};

class NoteFooterComponent final : public folivane::BoxComponent {
public:
    NoteFooterComponent(QString key, std::shared_ptr<const NoteFooterViewModel> viewModel,
                        std::shared_ptr<const NoteFooterComponentBuilder> builder);
    ~NoteFooterComponent() override;

    QSizeF layout(double maxWidth) override;
    QRectF getRectForPosition(const folivane::NodePosition &position) const override;
    QRectF getRectForSelection(const folivane::NodePosition &base, const folivane::NodePosition &extent) const override;
    NoteFooterView *view() const { return m_view.data(); }

protected:
    void paintContent(QPainter &painter, const QRectF &box) const override;

private:
    std::shared_ptr<const NoteFooterViewModel> m_viewModel;
    std::shared_ptr<const NoteFooterComponentBuilder> m_builder;
    QPointer<NoteFooterView> m_view;
    std::unique_ptr<NoteFooterView> m_ownView;
    QMetaObject::Connection m_heightHook;
};

} // namespace zd
