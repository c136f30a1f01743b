#pragma once
// The status row under the rich body: the note's word count (when the footer stats are on)
// and the page zoom read-out with its popover of zoom steps, packed to the end of the row.
#include <QColor>
#include <QFrame>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "utils/clock.h"

class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;
class QPushButton;

namespace folivane {
class ScrollController;
}

namespace zd {

class EditorReadingProgress;

// The word count and the reading progress of the open note. Rebuilt whenever the count or
// the scroll offset changes; the ink comes from the paper colour.
class EditorStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit EditorStatusBar(QWidget *parent = nullptr);
    ~EditorStatusBar() override;
    void setWordCount(qint64 count);
    qint64 wordCount() const { return m_count; }
    QString wordText() const;
    // The editor's scroll controller; the bar follows its offset.
    void setScrollController(std::shared_ptr<folivane::ScrollController> controller);
    void setPaperColorHex(const QString &hex);
    // The width of the view (narrow below 360: the word count is left out) and compact
    // (below 600: smaller, fainter text under the editor).
    void setWindowWidth(double width);
    // Floating over the content: stronger ink, no tooltips, no pointer input.
    void setFloating(bool floating);
    QColor ink() const { return m_ink; }
    // Reads the count and the scroll offset again.
    void rebuild();
    // Takes the texts of the current language again (the count's wording, the tooltips).
    void retranslate();
    // The reading tooltip for a fraction: "37% through the note".
    static QString readingTooltip(double fraction);
    bool recheckScheduled() const { return m_recheckScheduled; }
    // The clock of the tooltip delay (the system clock when none).
    void setClock(Clock *clock);
    static constexpr int kTooltipDelayMs = 400;

protected:
    // Hovering an item shows its tooltip after 400 ms.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyStyle();
    void scheduleRecheck();

    QLabel *m_words = nullptr;
    QLabel *m_separator = nullptr;
    QWidget *m_progressBox = nullptr;
    EditorReadingProgress *m_progress = nullptr;
    std::shared_ptr<folivane::ScrollController> m_scroll;
    int m_scrollListener = 0;
    QString m_paperHex;
    double m_windowWidth = 800;
    bool m_floating = false;
    bool m_recheckScheduled = false;
    QColor m_ink;
    qint64 m_count = -1;
    Clock *m_clock = nullptr;
    std::optional<Clock::TimerId> m_tooltipTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

struct PageZoomControlConfig {
    double minZoom = 0.25;
    double maxZoom = 4.0;
    double resetZoom = 1.0;
    // Applies a new zoom (the pane clamps and stores it).
    std::function<void(double)> onSetZoom;
    // Told true when the popover opens and false when it closes.
    std::function<void(bool)> onPopoverVisibilityChanged;
};

// The zoom read-out ("100%"); clicking it opens a popover with a minus and a plus step and a
// "Reset" link.
class PageZoomControl : public QWidget {
    Q_OBJECT
public:
    explicit PageZoomControl(PageZoomControlConfig config, QWidget *parent = nullptr);
    ~PageZoomControl() override;
    // The zoom shown (the pane's current page zoom).
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    int pct() const;
    void setCompact(bool compact);
    // The read-out's ink: the muted ink of the paper under the editor, the readable status
    // ink when floating; the high-contrast ink while hovered. The popover is drawn on the paper.
    void setPaperColorHex(const QString &hex);
    void setFloating(bool floating);
    QColor idleColor() const;
    QColor hoverColor() const;

    void handleZoom(double zoom);
    void handleReset();
    void togglePopover();
    void showPopover();
    void hidePopover(bool notify = true);
    bool popoverOpen() const;
    QToolButton *readout() const { return m_readout; }
    QWidget *popover() const { return m_popover; }

    // The percentage a step leads to from `pct`: down to the largest multiple of 10 below it,
    // up to the next multiple of 10 above it, kept within `minPct`..`maxPct`.
    static int stepDown(int pct, int minPct);
    static int stepUp(int pct, int maxPct);
    // A slider's raw percentage snapped to 50, 75, 100, 125, 150 or 200 when within 4 % of
    // one of them, else rounded; kept within `lowest`..`highest`.
    static int pageZoomSnapPercent(double raw, int lowest, int highest);
    // The popover's percentage: clamped, applied and written into the field.
    void setPct(int pct);
    void commitInput();
    QLineEdit *input() const { return m_input; }
    QSlider *slider() const { return m_slider; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int minPct() const;
    int maxPct() const;
    void refresh();
    void applyStyle();

    PageZoomControlConfig m_config;
    double m_zoom = 1.0;
    QToolButton *m_readout = nullptr;
    QFrame *m_popover = nullptr;
    QToolButton *m_minus = nullptr;
    QToolButton *m_plus = nullptr;
    QPushButton *m_reset = nullptr;
    QLineEdit *m_input = nullptr;
    QSlider *m_slider = nullptr;
    bool m_inputDirty = false;
    bool m_open = false;
    bool m_compact = false;
    bool m_floating = false;
    QString m_paperHex;
};

// The row: padding 10 left and 12 right, items aligned to the end: the status bar (while the
// footer stats are on), a gap, the page zoom control.
class PaneStatusRow : public QWidget {
    Q_OBJECT
public:
    PaneStatusRow(bool showStats, PageZoomControlConfig zoom, QWidget *parent = nullptr);
    EditorStatusBar *statusBar() const { return m_bar; }
    PageZoomControl *zoomControl() const { return m_zoom; }
    void setShowStats(bool show);
    bool showsStats() const { return m_showStats; }
    // Narrow below 600 of view width: tighter padding and gap.
    void setViewWidth(double width);
    void setPaperColorHex(const QString &hex);
    // Floating over the content: shrinks to its content.
    void setFloating(bool floating);
    bool floating() const { return m_floating; }

private:
    void applyMetrics();
    void applyBackground();

    EditorStatusBar *m_bar = nullptr;
    QWidget *m_gap = nullptr;
    PageZoomControl *m_zoom = nullptr;
    bool m_showStats = true;
    bool m_narrow = false;
    bool m_floating = false;
    QString m_paperHex;
};

} // namespace zd
