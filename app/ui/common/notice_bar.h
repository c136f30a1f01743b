#pragma once
// The notice bars an editor shows above a note: a frosted card in the paper's colours with a
// glyph, a title, a body and a right-aligned row of text buttons, the last of which (in the
// quieter dismiss style) lets the notice go.
#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace zd {

class NoticeBar : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString text;
        QString objectName;
        std::function<void()> onTap;
        bool dismiss = false; // the quiet style of the button that lets the notice go
    };

    NoticeBar(const QColor &paperColor, char32_t glyph, const QString &title, const QString &body,
              const QList<Action> &actions, QWidget *parent = nullptr);

    // The paper's high-contrast ink the bar writes with.
    QColor ink() const { return m_ink; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    const QList<QPushButton *> &buttons() const { return m_buttons; }

private:
    QColor m_ink;
    QLabel *m_title;
    QLabel *m_body;
    QList<QPushButton *> m_buttons;
};

// Shown when a note's handwriting was written at another screen width: lock the layout at
// the width in use, at the width the handwriting needs (only when offered), or not now.
class PageLayoutAlignNoticeBar : public NoticeBar {
    Q_OBJECT
public:
    PageLayoutAlignNoticeBar(const QColor &paperColor, std::function<void()> onUseThisWidth,
                             std::function<void()> onFitHandwriting, std::function<void()> onDismiss,
                             QWidget *parent = nullptr);
};

} // namespace zd
