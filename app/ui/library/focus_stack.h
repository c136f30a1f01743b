#pragma once
// The focus stack above the library list while the welcome panel is not shown: pills for
// the notes of today, of the last seven days and the pinned ones (each a focus filter), a
// row of quick date and filter chips, a chip that counts the active library filters and
// the most recently updated notes as chips. Folded, it is one bar of counts. The page owns
// every state it shows and performs every action; the stack only shows and calls back.
#include "ui/library/home_page_library.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QToolButton;
class QPushButton;

namespace zd {

class FlowLayout;
class NoteEntry;

struct FocusStackInputs {
    int todayCount = 0;
    int recentCount = 0;
    int pinnedCount = 0;
    FocusFilter focusFilter = FocusFilter::none;
    std::function<void(FocusFilter)> onFocusFilterChanged;
    bool quickFiltersExpanded = true;
    std::function<void()> onToggleQuickFilters;
    int activeFilterCount = 0;
    std::function<void()> onClearFilters;
    std::function<void()> onOpenFilters;
    std::function<void()> onQuickToday;
    std::function<void()> onQuickThisMonth;
    std::function<void()> onQuickMore;
    QList<std::shared_ptr<NoteEntry>> previewNotes;
    std::function<QWidget *(const std::shared_ptr<NoteEntry> &, QWidget *parent)> previewBuilder;
    bool collapsed = true;
    std::function<void()> onToggleCollapsed;
};

// A focus filter with its count; a click calls `onTap`.
class FocusPill : public QWidget {
    Q_OBJECT
public:
    FocusPill(char32_t icon, QString label, int count, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);
    bool hovered() const { return m_hovered; }
    bool selected() const { return m_selected; }
    const QString &label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString text() const;
    char32_t m_icon;
    QString m_label;
    int m_count;
    bool m_selected;
    bool m_hovered = false;
    std::function<void()> m_onTap;
};

class FocusStack : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPillGap = 6;

    explicit FocusStack(QWidget *parent = nullptr);
    void setInputs(FocusStackInputs inputs);
    const FocusStackInputs &inputs() const { return m_inputs; }

    // Whether the folded bar's compact pills show their labels at `available` width.
    static bool collapsedShowsLabels(const FocusStackInputs &inputs, int available, const QFont &font);
    // The widest a preview chip may be at `available` width (unbounded: negative).
    static int previewMaxWidth(int available);
    // The pill action: the pill's filter, or none when it is the current one.
    static FocusFilter toggled(FocusFilter current, FocusFilter pill);

    QList<FocusPill *> pills() const;
    QWidget *collapsedBar() const { return m_collapsedBar; }
    bool collapsedLabelsShown() const { return m_collapsedLabels; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void clear();

    FocusStackInputs m_inputs;
    QWidget *m_collapsedBar = nullptr;
    bool m_collapsedLabels = false;
};

} // namespace zd
