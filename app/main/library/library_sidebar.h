#pragma once
#include <map>
// The open vault's body: on wide windows the activity bar, the library sidebar (resizable
// by its handle, collapsible by the tab at the left edge of the main area) and the main
// area; on narrow windows the main area alone, with the library pane sliding in over it
// from the left above a dimming scrim. The sidebar also owns the selection of its panel
// (library, calendar, tags), the list mode remembered per navigation dimension and the
// header row of list-mode tabs.
#include "main/library/nav_prefs.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QHBoxLayout;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace zd {

class SidebarResizeHandle;

class HomePageState;
class LibraryControls;
class MultiSelectToolbar;

// The library's current list mode, one for the whole process; `titles` until the
// navigation preferences are read.
extern ListMode listMode;

// Which sidebar panel is selected, and whether the narrow layout's more panel is open.
struct SidebarPanelSelection {
    ActivityItem current = ActivityItem::library; // never graph or more
    bool moreOpen = false;

    // A tap on an activity item; true only when `current` changed.
    bool select(ActivityItem item);
    // The saved last activity and, for preferences saved before it existed, the saved
    // last dimension.
    void restore(const std::optional<QString> &lastActivity, const std::optional<QString> &lastDimension);
    ActivityItem active() const { return moreOpen ? ActivityItem::more : current; }
};

// The icon code point and label of a list mode's view tab.
std::pair<char32_t, QString> iconAndLabelForListMode(ListMode mode);

class LibraryFilterBinding;
class LibraryFilterPanel;
class LibraryFilterTitleBar;

class LibrarySidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPhoneThreshold = 635;
    static constexpr int kActivityBarWidth = 48;
    static constexpr int kMargin = 12;
    static constexpr int kHandleWidth = 6;
    static constexpr int kCollapseStripWidth = 24;
    static constexpr int kDragStripWidth = 40;
    static constexpr int kTabFadeMs = 200;
    static constexpr int kPaneSlideMs = 250;
    static constexpr int kCompactHeaderWidth = 480;
    static constexpr double kScrimOpacity = 0.35;
    static constexpr int kListTopInset = 64;
    static constexpr int kToggleTurnMs = 200;

    struct Hooks {
        // Saves the navigation preferences (the page gathers them with storeInto).
        std::function<void()> saveNavPrefs;
        // Opens the vault centre (its button shows only when given).
        std::function<void()> openVaultCenter;
    };

    // The lower group of the activity bar, top to bottom: entries that open the vault's
    // and the application's functions. Each slot holds at most one entry.
    enum class BottomSlot { receive = 1, switchVault, vaultCenter, settings, help };
    struct BottomItem {
        QString name; // the button's object name; "activity_bottom_<slot>" when empty
        char32_t icon = 0;
        std::function<QString()> tooltip;
        std::function<bool()> shown; // none: always shown
        std::function<void()> onTap;
    };

    LibrarySidebar(LibraryControls &controls, Hooks hooks = {}, QWidget *parent = nullptr);
    ~LibrarySidebar() override;

    // Where the page places the search chrome (top of the pane) and the list body (the
    // rest of the pane), and the widget that fills the main area.
    QVBoxLayout *headerSlot() const { return m_headerSlot; }
    QVBoxLayout *listBodySlot() const { return m_listSlot; }
    // Where the page places the signals bar, under the list body.
    QVBoxLayout *footerSlot() const { return m_footerSlot; }
    void setMainContent(QWidget *content);
    // The sort button, shown in the header row while the list mode sorts.
    void setSortButton(QWidget *button);
    // A further button of the header row, placed before the sort button.
    void addHeaderButton(QWidget *button);
    // A button at the foot of the activity bar (the settings button).
    void addActivityFooterButton(QWidget *button);

    QWidget *libraryPane() const { return m_pane; }
    // The multi-selection toolbar over the list body; null outside multi-selection.
    MultiSelectToolbar *multiSelectToolbar() const;
    QWidget *activityBar() const { return m_activityBar; }
    // Places (or replaces) the entry of a lower-group slot.
    void setBottomItem(BottomSlot slot, BottomItem item);
    // Redraws the activity bar (entries shown by what the page holds, e.g. an open vault).
    void refreshActivityItems() { refreshActivityBar(); }

    // ---- layout
    bool isPhoneLayout() const { return m_phone; }
    // The stored width (always used clamped to 240..800).
    double sidebarWidth() const { return m_width; }
    double clampedSidebarWidth() const;
    void setSidebarWidth(double width);
    // Position of the narrow layout's pane: 0 hidden, 1 shown.
    double panePosition() const { return m_panePos; }
    // Whether the pane stays open when a close drag ends at `position` with `velocity`
    // (pixels per second, negative towards closing).
    static bool paneStaysOpen(double velocity, double position);

    // The room the list body leaves at its top for what lies over it: 64 while the library
    // panel shows its search bar and no filter sub-view, else 0.
    int listTopInset() const;

    // ---- panels and list modes
    const SidebarPanelSelection &panelSelection() const { return m_selection; }
    ActivityItem activeActivity() const { return m_selection.active(); }
    NavDimension navDimension() const { return dimensionOf(m_selection.current); }
    const QHash<NavDimension, ListMode> &viewPrefs() const { return m_viewPrefs; }
    static QList<ListMode> allowedModesFor(NavDimension dimension);
    // Selects the activity and restores its dimension's list mode; neither rebuilds nor saves.
    void setActiveActivity(ActivityItem item);
    // Changes the list mode and remembers it for the current dimension, then saves.
    void switchToListMode(ListMode mode);
    // The library activity in titles mode, sidebar open; the remembered mode stays.
    void jumpToLibraryTitlesList();
    // The activity bar reported a tap on an item.
    void onActivitySelected(ActivityItem item);
    // Whether a panel's item shows in the activity bar (library and calendar by default;
    // tags once its tag views exist).
    void setPanelAvailable(ActivityItem item, bool available);
    // The Filter button of the header row shows once the filter panel exists.
    // The filter sub-view's title bar and panel (shown while the sub-view is open).
    LibraryFilterPanel *filterPanel() const { return m_filterPanel; }
    // The Filter button's tap: closes the filter panel, or opens it on the library panel.
    // Saves nothing.
    void onFilterTapped();
    // The Search & Focus chevron's turn in degrees: 0 with the bar shown, 180 hidden.
    double searchToggleTurn() const { return m_toggleAngle; }

    // Applies the restored preferences (panel, list modes, width, collapse) / writes the
    // sidebar's share back.
    void restore(const NavPrefs &prefs);
    void storeInto(NavPrefs &prefs) const;

signals:
    void listModeChanged(ListMode mode);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Scrim;
    class DragStrip;

    void onRebuilt();
    void relayout();
    void layoutDesk();
    void layoutPhone();
    void refreshActivityBar();
    void refreshHeaderRow();
    void refreshCollapseTab();
    void refreshMultiSelectToolbar();
    void refreshFilterPanel();
    void toggleSearchBar();
    void paintSearchToggle();
    void animatePaneTo(double target);
    void setPanePosition(double position);
    void dragWidthBy(double delta);
    void endWidthDrag();
    void paneDragBy(double dx);
    void paneDragEnded(double velocity, bool openingStrip);
    void save();
    HomePageState &state() const;
    bool collapsed() const;

    LibraryControls &m_controls;
    Hooks m_hooks;
    SidebarPanelSelection m_selection;
    QHash<NavDimension, ListMode> m_viewPrefs;
    QHash<ActivityItem, bool> m_available;
    QVBoxLayout *m_bottomGroup = nullptr;
    std::map<BottomSlot, std::pair<QToolButton *, BottomItem>> m_bottomItems;
    double m_width = NavPrefs::kDefaultSidebarWidth;
    bool m_phone = false;
    bool m_phoneCheckScheduled = false;
    double m_panePos = 1;
    bool m_tabHovered = false;
    bool m_phonePaneOpen = false;

    QWidget *m_activityBar;
    QHash<ActivityItem, QToolButton *> m_activityButtons;
    QWidget *m_pane;
    QVBoxLayout *m_headerSlot;
    QWidget *m_headerRow;
    QHBoxLayout *m_tabsLayout;
    QList<QToolButton *> m_modeTabs;
    QPointer<QWidget> m_sortButton;
    QToolButton *m_searchToggle = nullptr;
    QToolButton *m_filterButton = nullptr;
    std::unique_ptr<LibraryFilterBinding> m_filterBinding;
    LibraryFilterTitleBar *m_filterTitle = nullptr;
    LibraryFilterPanel *m_filterPanel = nullptr;
    QVariantAnimation *m_toggleTurn = nullptr;
    double m_toggleAngle = 0;
    QVBoxLayout *m_toolbarSlot;
    QPointer<MultiSelectToolbar> m_toolbar;
    QVBoxLayout *m_listSlot;
    QVBoxLayout *m_footerSlot = nullptr;
    QWidget *m_main;
    QPointer<QWidget> m_mainContent;
    SidebarResizeHandle *m_handle;
    QWidget *m_collapseStrip;
    QToolButton *m_collapseTab;
    QVariantAnimation *m_tabFade;
    Scrim *m_scrim;
    DragStrip *m_openStrip;
    DragStrip *m_closeStrip;
    QVariantAnimation *m_paneAnimation;
};

} // namespace zd
