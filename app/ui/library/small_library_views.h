#pragma once
// Three small views of the library sidebar: the banner that leads back to the library's
// titles list, the time column of note rows and the icon tab of the sidebar's view
// switchers (list modes, tag sub-views).
#include "theme/color_scheme.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace zd {

// One clickable line: the label and, while the pointer is over it, a forward arrow.
class JumpToLibraryBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kArrowFadeMs = 120;

    JumpToLibraryBanner(QString label, std::function<void()> onJump, QWidget *parent = nullptr);
    bool hovered() const { return m_hovered; }
    double arrowOpacity() const { return m_arrowOpacity; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void fadeArrowTo(double target);
    QString m_label;
    std::function<void()> m_onJump;
    bool m_hovered = false;
    double m_arrowOpacity = 0;
    QVariantAnimation *m_fade;
};

// A note row's time, right-aligned on one line; aligned labels are at least 56 wide so the
// times of consecutive rows form a column.
class ListTimeLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int kAlignedWidth = 56;

    struct Style {
        QColor colour;
        QFont font;
    };
    // Secondary ink, size 11, line height 1.
    static Style style(const ColorScheme &scheme, const QFont &base = QFont());

    ListTimeLabel(const QString &text, bool aligned, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    bool m_aligned;
};

// The icon tab of a view switcher: the icon (filled while selected), the label beside it
// when there is room, an underline under the selected tab. A click on the selected tab
// does nothing.
class SidebarViewTab : public QToolButton {
    Q_OBJECT
public:
    SidebarViewTab(char32_t icon, const QString &label, int iconSize, std::function<void()> onTap, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return isChecked(); }
    void setShowLabel(bool show);
    bool showLabel() const { return m_showLabel; }
    char32_t glyph() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    int m_iconSize;
    bool m_showLabel = true;
    std::function<void()> m_onTap;
};

} // namespace zd
