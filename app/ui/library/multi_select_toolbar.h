#pragma once
// The bar over the library list while several notes are selected: how many are selected,
// and buttons to invert the selection, select every note and leave multi-selection. Below
// it a hint on the mouse gestures shows for three seconds after the bar first appears, then
// fades out and goes.
#include "theme/color_scheme.h"
#include "utils/clock.h"

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace zd {

class MultiSelectToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kHintFadeAfterMs = 3'000;
    static constexpr qint64 kHintRemoveAfterMs = 3'600;
    static constexpr int kHintFadeMs = 500;
    static constexpr int kCountSwitchMs = 200;

    struct Actions {
        std::function<void()> onSelectAll;
        std::function<void()> onExit;
        std::function<void()> onInvertSelection;
    };

    // The hint's steps run on `clock` (the system clock when none), counted from now.
    MultiSelectToolbar(int selectedCount, Actions actions, Clock *clock = nullptr, QWidget *parent = nullptr);
    ~MultiSelectToolbar() override;

    int selectedCount() const { return m_count; }
    // A new count slides in; the same count again changes nothing.
    void setSelectedCount(int count);
    void setActions(Actions actions) { m_actions = std::move(actions); }
    void setColorScheme(const ColorScheme &scheme);

    // "Selected: N item(s)" and the gesture hint in the display language.
    static QString countText(int count);
    static QString hintText();

    QString shownCountText() const;
    // The hint's target opacity (1 until the fade starts, then 0) and whether it is shown.
    double hintOpacity() const { return m_hintOpacity; }
    bool showHint() const { return m_showHint; }
    bool countSwitchRunning() const;

    QToolButton *invertButton() const { return m_invert; }
    QToolButton *selectAllButton() const { return m_selectAll; }
    QToolButton *exitButton() const { return m_exit; }
    QLabel *hintLabel() const { return m_hint; }

private:
    class CountText;
    void applyColors();
    void fadeHint();
    void removeHint();

    Clock *m_clock;
    Actions m_actions;
    ColorScheme m_scheme;
    int m_count;
    double m_hintOpacity = 1.0;
    bool m_showHint = true;
    Clock::TimerId m_fadeTimer = 0;
    Clock::TimerId m_removeTimer = 0;
    QWidget *m_bar;
    QLabel *m_icon;
    CountText *m_countText;
    QToolButton *m_invert;
    QToolButton *m_selectAll;
    QToolButton *m_exit;
    QLabel *m_hint;
    QVariantAnimation *m_hintFade;
};

} // namespace zd
