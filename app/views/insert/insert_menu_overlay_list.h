#pragma once
// The floating list of insert items the slash menu shows under the caret: the items matching
// the typed query, one row each (icon, label), the highlighted row tinted and semi-bold, group
// gaps while no query narrows the list, "No matching block" when nothing matches. It never
// takes the keyboard; its owner keeps the highlight and rebuilds it with a new configuration.
#include "core/insert/insert_menu.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QLabel;
class QVariantAnimation;

namespace zd {

struct InsertMenuOverlayListConfig {
    QString query;
    int selectedIndex = 0;
    std::function<void(const QString &id)> onSelect;
    QColor surfaceColor = Qt::white;
    QColor inkColor = Qt::black;
    double width = 248;
    double maxHeight = 340;
};

class InsertMenuRow;

class InsertMenuOverlayList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGroupGap = 7;

    explicit InsertMenuOverlayList(InsertMenuOverlayListConfig config, QWidget *parent = nullptr);
    ~InsertMenuOverlayList() override;

    // Rebuilds with a new configuration; a changed query or index brings the highlighted row
    // into view after the next frame.
    void setConfig(InsertMenuOverlayListConfig config);
    const InsertMenuOverlayListConfig &config() const { return m_config; }

    // What shows (tests and the owner's placement).
    const std::vector<InsertMenuRow *> &rows() const { return m_rows; }
    InsertMenuRow *highlightedRow() const;
    int groupGapCount() const { return m_gapCount; }
    // The "No matching block" text, or null while rows show.
    QLabel *emptyLabel() const { return m_empty; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The height the list takes: its rows, at most the maximum height.
    int preferredHeight() const;

private:
    void build();
    void scheduleRevealHighlighted();
    void revealHighlighted();

    InsertMenuOverlayListConfig m_config;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QLabel *m_empty = nullptr;
    std::vector<InsertMenuRow *> m_rows;
    int m_gapCount = 0;
    int m_contentHeight = 0;
    bool m_revealScheduled = false;
    QPointer<QVariantAnimation> m_scrollAnimation;
};

// One row of the list: the item's icon and label; a click selects the item.
class InsertMenuRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadX = 12;
    static constexpr int kPadY = 9;
    static constexpr int kIcon = 18;
    static constexpr int kGap = 10;

    InsertMenuRow(InsertMenuItem item, bool highlighted, QColor ink, std::function<void(const QString &)> onSelect,
                  QWidget *parent = nullptr);
    const InsertMenuItem &item() const { return m_item; }
    bool highlighted() const { return m_highlighted; }
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QFont labelFont() const;

    InsertMenuItem m_item;
    QString m_label;
    bool m_highlighted;
    QColor m_ink;
    std::function<void(const QString &)> m_onSelect;
    bool m_pressed = false;
};

} // namespace zd
