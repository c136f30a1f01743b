#pragma once
// One entry of the agenda's Upcoming tab: a type icon, a colour bar, the title, the time in
// words (or how long it is overdue), a repeat mark, for a standalone reminder the note it
// is linked to, and the quick actions. The actions show on hover in the wide layout and
// behind "More" in the narrow one. A tap opens the entry's editor (in multi-select mode it
// toggles the entry), a long press starts multi-select mode, a secondary click opens the
// entry's context menu.
#include "main/agenda/agenda_items.h"

#include <QColor>
#include <QFrame>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QToolButton;

namespace zd {

class AgendaItemActions;

// The agenda's per-card state: one hovered card, one open action row, the selection.
struct AgendaCardState {
    std::optional<QString> hoveredKey;
    std::optional<QString> actionsOpenKey;
    bool multiSelect = false;
    QSet<QString> selectedKeys;
};

// "#" and hexadecimal digits as an opaque colour (of a longer text the last six digits
// count); none for any other text.
std::optional<QColor> agendaEntryColor(const QString &text);

// A small icon button in `color` with a tooltip, running `onTap`.
QToolButton *agendaActionButton(QWidget *parent, const QString &name, const QColor &color, char32_t icon,
                                const QString &tooltip, std::function<void()> onTap);

class AgendaItemCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    struct Context {
        AgendaCardState *state = nullptr;
        std::shared_ptr<AgendaItemActions> actions;
        // Rebuilds the list (after a change that other cards show).
        std::function<void()> rebuild;
        bool narrow = false;
        qint64 nowMs = 0;
        // The linked note's current title; none when the note is not in the list.
        std::optional<QString> linkedTitle;
    };

    AgendaItemCard(CalReminderItem item, Context context, QWidget *parent = nullptr);

    const CalReminderItem &item() const { return m_item; }
    QString key() const { return m_key; }
    bool isSelected() const;
    bool isHovered() const;
    QColor accent() const { return m_accent; }
    QColor barColor() const { return m_barColor; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void refresh();
    void buildActions();
    void buildActionButtons();
    void toggleSelected();
    void tap();
    void longPress();

    CalReminderItem m_item;
    Context m_context;
    QString m_key;
    bool m_overdue = false;
    QColor m_accent;
    QColor m_barColor;
    QCheckBox *m_check = nullptr;
    QWidget *m_actions = nullptr;
    QSet<QWidget *> m_dropped; // buttons of the former actions, deleted later
    QTimer m_pressTimer;
    bool m_pressed = false;
    bool m_longPressed = false;
};

} // namespace zd
