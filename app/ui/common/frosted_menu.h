#pragma once
// Frosted pop-up and context menus: typed entries on a frosted panel in the window's
// overlay, placed beside an anchor widget or at a pointer position, completing with the
// chosen entry's value (none when dismissed). At most one menu is open at a time; a click
// outside closes it (and still reaches what lies beneath), Escape closes it while it has
// the focus.
#include <QColor>
#include <QCoro/QCoroTask>
#include <QFont>
#include <QIcon>
#include <QMarginsF>
#include <QPoint>
#include <QToolButton>
#include <QVariant>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace zd {

struct FrostedMenuEntry {
    using Close = std::function<void(std::optional<QVariant>)>;

    std::optional<QVariant> value;
    QString label;
    std::optional<char32_t> icon; // a code point of the icon font
    double iconFill = 0;
    bool enabled = true;
    bool selected = false;
    std::optional<QFont> labelStyle;
    std::optional<QColor> color;
    std::optional<QColor> iconColor;
    std::optional<QString> shortcut;
    // A custom, non-interactive row.
    std::function<QWidget *(QWidget *parent)> child;
    std::optional<QString> semanticsIdentifier;
    // A custom interactive row; it closes the menu through the given function.
    std::function<QWidget *(QWidget *parent, Close close)> builder;
    bool isDivider = false;
    bool isHeader = false;
    std::optional<double> height;
    // Entries of a submenu (one level deep).
    std::vector<FrostedMenuEntry> children;
    std::optional<QString> submenuHint;
    double submenuWidth = 220;

    bool hasSubmenu() const { return !children.empty(); }
    // The separator every caller uses: a 7-pixel gap.
    static FrostedMenuEntry separator();
    static FrostedMenuEntry item(QString label, QVariant value);
};

struct FrostedMenuOptions {
    bool alignRight = false;
    std::optional<QPoint> globalPosition; // none: anchored at the calling widget
    QMarginsF keepClearOf;
    QString menuKey;
    double menuMaxHeight = std::numeric_limits<double>::infinity();
    QPointF offset{0, 6};
    bool takeFocus = true;
    double width = 220;
};

// Opens a menu; `done` runs once with the chosen value, or none when the menu is dismissed
// or cannot be shown (no window, an anchor that is not shown): then after the current turn.
void openFrostedMenu(QWidget *context, std::vector<FrostedMenuEntry> entries, const QColor &onSurface,
                     const QColor &surface, const FrostedMenuOptions &options,
                     std::function<void(std::optional<QVariant>)> done);
QCoro::Task<std::optional<QVariant>> showFrostedMenu(QWidget *context, std::vector<FrostedMenuEntry> entries,
                                                     QColor onSurface, QColor surface,
                                                     FrostedMenuOptions options = {});
// Closes the open menu, if any, with no value.
void dismissFrostedMenu();
// The open menu's main panel (tests and callers that place things beside it).
QWidget *openFrostedMenuPanel();

// The width a menu needs for its visible entries, at least `requested` and at most the
// larger of `maxWidth` and `requested`.
double frostedMenuFitWidth(const std::vector<FrostedMenuEntry> &entries, const QFont &base, double maxWidth,
                           double requested);

// An icon button that opens a frosted menu below itself and reports the choice.
class FrostedMenuButton : public QToolButton {
    Q_OBJECT
public:
    using ItemBuilder = std::function<std::vector<FrostedMenuEntry>()>;
    using OnSelected = std::function<void(const QVariant &)>;

    FrostedMenuButton(const QIcon &icon, const QString &tooltip, QColor surface, QColor onSurface,
                      ItemBuilder itemBuilder, OnSelected onSelected, double width = 220, int iconSize = 20,
                      std::function<void()> onOpen = {}, QWidget *parent = nullptr);

private:
    void open();

    QColor m_surface;
    QColor m_onSurface;
    ItemBuilder m_itemBuilder;
    OnSelected m_onSelected;
    double m_width;
    std::function<void()> m_onOpen;
};

} // namespace zd
