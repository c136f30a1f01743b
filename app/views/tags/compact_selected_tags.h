#pragma once
// The tags chosen for a note as a compact wrap of chips: each chip shows the tag with its
// first parent, is removed with one click and reorders the selection when dropped onto
// another chip. A tag with several parents carries a marker that opens the parent picker,
// a floating checklist that adds or removes the tag's parent links, cycles refused.
#include "theme/color_scheme.h"

#include <QAbstractButton>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace zd {

class ParentPickerPopover;
class TagService;

// The selection of a popover, shared with it and changed in place.
struct TagSelection {
    QStringList list;
    QSet<QString> set;
};

struct CompactSelectedTagsConfig {
    ColorScheme scheme;
    std::shared_ptr<TagSelection> selection;
    // Runs a change and then rebuilds the host panel.
    std::function<void(std::function<void()>)> update;
};

// One selected tag: grip, first parent (with the extra-parent marker and a chevron), the
// tag chip and a close button; a drag source and a drop target for reordering.
class SelectedTagChip : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kMimeType = "application/x-zd-selected-tag-index";
    static constexpr int kLiftMs = 150;

    struct Config {
        QString tagId;
        ColorScheme scheme;
        std::function<void()> remove;
        std::function<void(int dragged, int target)> reorder;
        int index = 0;
    };
    SelectedTagChip(TagService &tags, Config config, QWidget *parent = nullptr);
    ~SelectedTagChip() override;

    const QString &tagId() const { return m_config.tagId; }
    int index() const { return m_config.index; }
    // The face's parts (null when not shown).
    QLabel *parentLabel() const { return m_parentLabel; }
    QAbstractButton *extraParentMarker() const { return m_marker; }
    QAbstractButton *closeButton() const { return m_close; }
    bool dropHovered() const { return m_dropHover; }
    ParentPickerPopover *openPicker() const { return m_picker; }

    // "Belongs to: a, b, c".
    static QString buildParentsTooltip(const QStringList &parents);
    // Opens the parent picker for the chip's tag at the marker.
    void showParentPicker();
    // The face drawn for a drag (no marker) as a picture.
    QPixmap dragPicture() const;
    // Whether a chip is being dragged now; wraps hold their rebuilds until it ends.
    static bool dragRunning() { return s_dragsRunning > 0; }

signals:
    void dragEnded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    static std::optional<int> payloadOf(const QMimeData *mime);
    void buildChipContent(QWidget *host, int extraParentCount, bool isDragging);
    void setDropHover(bool on);
    void startDrag();

    static int s_dragsRunning;

    TagService &m_tags;
    Config m_config;
    QWidget *m_face = nullptr;
    QLabel *m_parentLabel = nullptr;
    QAbstractButton *m_marker = nullptr;
    QAbstractButton *m_close = nullptr;
    QPointer<ParentPickerPopover> m_picker;
    bool m_dropHover = false;
    bool m_dragging = false;
    double m_shift = 0;
    QVariantAnimation *m_shiftAnimation = nullptr;
    class QTimer *m_lift = nullptr;
};

class CompactSelectedTags : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapseAbove = 3;

    CompactSelectedTags(TagService &tags, CompactSelectedTagsConfig config, QWidget *parent = nullptr);

    // Rebuilds with the selection as it is now; the expanded flag stays.
    void rebuild();
    bool expanded() const { return m_expanded; }
    QList<SelectedTagChip *> chips() const { return m_chips; }
    // The "+N" chip or the collapse chip; null when neither is shown.
    QAbstractButton *toggleChip() const { return m_toggle; }

    // Moves the tag at `from` to directly before the tag at `to`.
    static void reorder(QStringList &list, int from, int to);

private:
    void runChange(std::function<void()> change);

    TagService &m_tags;
    CompactSelectedTagsConfig m_config;
    bool m_expanded = false;
    bool m_rebuildPending = false;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QList<SelectedTagChip *> m_chips;
    QAbstractButton *m_toggle = nullptr;
};

// The floating checklist of a tag's parents. It lives in the window's overlay above a
// transparent layer that closes it when clicked.
class ParentPickerPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 260;
    static constexpr int kMaxHeight = 400;

    struct Config {
        QString tagId;
        // Global top-left corner of the marker that opened it.
        QPoint anchor;
        ColorScheme scheme;
        std::function<void()> close;
    };
    // Shows the picker in the overlay of `context`'s window.
    static ParentPickerPopover *open(TagService &tags, Config config, QWidget *context);
    ~ParentPickerPopover() override;

    const QSet<QString> &selectedParents() const { return m_selectedParents; }
    const QStringList &allCandidates() const { return m_allCandidates; }
    // The panel's top-left corner in a space of `area` for an anchor in the same space.
    static QPoint placement(const QPoint &anchor, const QSize &area);
    QWidget *panel() const { return m_panel; }
    QCheckBox *checkBoxFor(const QString &candidate) const;
    QWidget *rowFor(const QString &candidate) const;

    void toggleParent(const QString &candidate);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ParentPickerPopover(TagService &tags, Config config, QWidget *overlay);
    void initState();
    void buildRows();

    TagService &m_tags;
    Config m_config;
    QSet<QString> m_selectedParents;
    QStringList m_allCandidates;
    QWidget *m_panel = nullptr;
    QWidget *m_rowsHost = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace zd
