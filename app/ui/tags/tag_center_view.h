#pragma once
// What the tag center page hands each of its views, and the base the views share: inputs
// set at every rebuild, a content widget built anew from the tag graph each time.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace zd {

class TagService;

struct TagCenterViewInputs {
    QString searchQuery;
    std::optional<QString> selectedTagId;
    QHash<QString, int> noteCounts;
    std::function<void(QString)> onTagSelected;
    // Empty while no style editor exists; the views then offer no style entry.
    std::function<void(QString)> onEditStyle;
    std::function<void()> onRefresh;
    std::function<void(QString)> onFilterNotes;
    std::function<void(std::optional<QString>)> onCreateTag;
};

class TagCenterView : public QWidget {
    Q_OBJECT
public:
    // `tags` is the service the view shows and changes; it outlives the view.
    explicit TagCenterView(TagService &tags, QWidget *parent = nullptr);

    void setInputs(TagCenterViewInputs inputs);
    const TagCenterViewInputs &inputs() const { return m_inputs; }
    // Replaces the content with a fresh build; the old content goes after the current event.
    void rebuild();
    QWidget *content() const { return m_content; }

protected:
    virtual QWidget *build() = 0;
    TagService &tagService() const { return m_tags; }
    // Shows the tag menu for `tagId` and carries out the choice; refreshes after changes.
    void showContextMenu(const QString &tagId, const QPoint &globalPos);
    // The page's refresh followed by a rebuild.
    void refreshAndRebuild();
    // `row` of `tagId` wrapped for dragging: a drop on it moves (or, appending, adds) the dragged
    // tag under `tagId` and refreshes; a click selects the tag.
    QWidget *wrapForDrag(const QString &tagId, QWidget *row, QWidget *parent);
    // Tags whose lower-cased name contains the lower-cased search text, in graph order.
    static bool matches(const QString &name, const QString &query);

private:
    TagService &m_tags;
    TagCenterViewInputs m_inputs;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_layout;
};

} // namespace zd
