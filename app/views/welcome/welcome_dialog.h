#pragma once
// The feature tour: a header, three pages side by side (essential shortcuts, key features,
// tips) that turn with Previous / Next or a swipe, and a page indicator. Nothing is stored
// while it is open; it always opens on the first page.
#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class QPropertyAnimation;

namespace zd {

class WelcomePager;

class WelcomeDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageCount = 3;
    static constexpr int kMaxWidth = 520;
    static constexpr int kMaxHeight = 480;
    static constexpr int kWideWindow = 600;

    explicit WelcomeDialog(QWidget *parent = nullptr);

    int currentPage() const { return m_currentPage; }
    // On the last page closes the dialog; otherwise turns to the next page.
    void nextPage();
    // Turns to the previous page; nothing on the first.
    void previousPage();

    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }
    WelcomePager *pager() const { return m_pager; }
    QWidget *dots() const { return m_dots; }

signals:
    void closeRequested();

private:
    void onPageShown(int page);

    int m_currentPage = 0;
    WelcomePager *m_pager = nullptr;
    QWidget *m_dots = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
};

// The paged view: pages side by side, each filling the width; turning animates the offset over
// 300 ms; a horizontal drag of more than a fifth of the width turns to the neighbour.
class WelcomePager : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double offset READ offset WRITE setOffset)
public:
    explicit WelcomePager(QWidget *parent = nullptr);
    void addPage(QWidget *page);
    int count() const { return int(m_pages.size()); }
    int page() const { return m_page; }
    void animateToPage(int page);
    double offset() const { return m_offset; }
    void setOffset(double offset);
    QSize sizeHint() const override;

signals:
    // The page the view came to rest on.
    void pageChanged(int page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutPages();
    void settle(int page);

    QList<QWidget *> m_pages;
    int m_page = 0;
    double m_offset = 0;
    QPropertyAnimation *m_animation = nullptr;
    bool m_dragging = false;
    double m_dragStartX = 0;
    double m_dragStartOffset = 0;
};

// Shows the tour over `context`'s window; completes when it has closed.
QCoro::Task<void> showWelcomeDialog(QWidget *context);

} // namespace zd
