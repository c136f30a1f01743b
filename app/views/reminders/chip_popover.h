#pragma once
// The panel a reminder chip opens under itself: placed in the window's overlay above all
// content, its top-left corner 4 pixels below the chip's bottom-left corner and following
// the chip when it moves (a list scrolls); a transparent layer behind it closes it on a
// click outside; Escape inside it closes it. It goes when the chip goes. Shared by the time
// chip and the repeat chip.
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace zd {

class ChipPopoverCard : public QFrame {
    Q_OBJECT
public:
    explicit ChipPopoverCard(QWidget *parent) : QFrame(parent) {}

signals:
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // A raised card: the surface colour in rounded corners over a soft shadow.
    void paintEvent(QPaintEvent *event) override;
};

class ChipPopover : public QObject {
    Q_OBJECT
public:
    static constexpr int kGap = 4;

    // Opens `content` (taken over) in a card `width` wide under `chip`; `onClosed` runs once
    // when the panel goes, whatever closed it.
    ChipPopover(QWidget *chip, QWidget *content, int width, std::function<void()> onClosed);
    ~ChipPopover() override;

    void close();
    ChipPopoverCard *card() const { return m_card; }
    QWidget *barrier() const { return m_barrier; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_chip;
    QPointer<QWidget> m_overlay;
    QPointer<QWidget> m_barrier;
    QPointer<ChipPopoverCard> m_card;
    std::function<void()> m_onClosed;
    bool m_closed = false;
};

// A chip that opens its panel under itself on a click and closes it on the next.
class PopoverChip : public QWidget {
    Q_OBJECT
public:
    explicit PopoverChip(QWidget *parent);
    ~PopoverChip() override;

    bool isPopoverOpen() const { return m_open; }
    void togglePopover();
    void showPopover();
    void removeOverlay();

protected:
    // Whether a click opens the panel now.
    virtual bool canOpen() const { return true; }
    // The panel's content, taken over by the panel, and its width.
    virtual QWidget *buildPanel(int &width) = 0;
    // The content of the open panel; null while it is closed.
    QWidget *panelContent() const { return m_content; }
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_open = false;
    QPointer<ChipPopover> m_popover;
    QPointer<QWidget> m_content;
};

} // namespace zd
