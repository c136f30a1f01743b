/*
 * Runs what the tag views share: replacing the content widget, opening the tag menu and turning a
 * drop on a row into a tag change. Data comes in through the inputs; a change made by menu or drop
 * goes back out through onRefresh, after which build() makes new content. Menu and drop work in
 * coroutines that can outlast the view, so they hold it by QPointer and check it before use.
 */
#include "ui/tags/tag_center_view.h"

#include "core/tags/tag_service.h"
#include "ui/tags/tag_drag_drop.h"
#include "views/tag_dialogs/tag_context_menus.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QPointer>
#include <QVBoxLayout>

namespace zd {

namespace {

// showContextMenu drops the returned task, so the arguments are held by value, except the service,
// which must outlive the menu, and exceptions end in the log here.
QCoro::Task<void> runMenu(QPointer<TagCenterView> view, TagService &tags, QString tagId, QPoint globalPos,
                          TagContextCallbacks callbacks, bool showEditStyle) {
    try {
        // Calls are made into locals before they are awaited: g++ 12 destroys temporaries of
        // a co_await expression twice.
        const TagContextMenuOptions options{.showManageTags = false, .showEditStyle = showEditStyle};
        auto menu = showTagContextMenu(tags, view, globalPos, bool(callbacks.onFilter), tagId, options);
        const std::optional<TagContextResult> result = co_await std::move(menu);
        // The view may have been closed or hidden while the menu was open; the choice is then
        // discarded.
        if (!result || !view || !view->isVisible())
            co_return;
        auto handling = handleTagContextResult(tags, view, *result, std::move(callbacks));
        co_await std::move(handling);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Tags] tag menu failed: ") + QString::fromUtf8(e.what());
    }
}

} // namespace

TagCenterView::TagCenterView(TagService &tags, QWidget *parent) : QWidget(parent), m_tags(tags) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void TagCenterView::setInputs(TagCenterViewInputs inputs) { m_inputs = std::move(inputs); }

void TagCenterView::rebuild() {
    if (m_content) {
        m_content->hide();
        m_layout->removeWidget(m_content);
        // Deleted later because a drop on a row can lead here while that row's event handler still
        // runs.
        m_content->deleteLater();
    }
    m_content = build();
    m_layout->addWidget(m_content);
    m_content->show();
}

void TagCenterView::refreshAndRebuild() {
    // The refresh goes first so that build() sees any inputs it sets.
    if (m_inputs.onRefresh)
        m_inputs.onRefresh();
    rebuild();
}

bool TagCenterView::matches(const QString &name, const QString &query) {
    return query.isEmpty() || name.toLower().contains(query.toLower());
}

void TagCenterView::showContextMenu(const QString &tagId, const QPoint &globalPos) {
    QPointer<TagCenterView> self(this);
    TagContextCallbacks cb;
    cb.onEditStyle = m_inputs.onEditStyle;
    cb.onFilter = m_inputs.onFilterNotes;
    cb.onChanged = [self] {
        if (self)
            self->refreshAndRebuild();
    };
    runMenu(self, m_tags, tagId, globalPos, std::move(cb), bool(m_inputs.onEditStyle));
}

QWidget *TagCenterView::wrapForDrag(const QString &tagId, QWidget *row, QWidget *parent) {
    QPointer<TagCenterView> self(this);
    auto *wrapper = new TagDragWrapper(
        m_tags, tagId, row,
        [self, tagId](QString dragged, bool append) {
            if (!self)
                return;
            handleTagDrop(
                self->tagService(), self, dragged, tagId,
                [self] {
                    if (self)
                        self->refreshAndRebuild();
                },
                append);
        },
        parent);
    connect(wrapper, &TagDragWrapper::clicked, this, [this, tagId] {
        // Read at the click, so inputs set after the row was built count.
        if (inputs().onTagSelected)
            inputs().onTagSelected(tagId);
    });
    return wrapper;
}

} // namespace zd
