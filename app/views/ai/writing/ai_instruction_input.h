#pragma once
// The small floating panel in which the user types a free-form instruction for the AI on the
// selected text. OK hands the trimmed instruction on (a blank one only closes); Cancel, the
// close button, Escape and a press outside close it.
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace zd {

// 380 wide, placed below the anchor when 190 fit there, else above it.
QRect aiInstructionInputRect(QSize layer, QPoint anchor, QPoint dragOffset, int topInset = 0, int bottomInset = 0);

class AiInstructionInputOverlay : public QWidget {
    Q_OBJECT
public:
    AiInstructionInputOverlay(QPoint anchor, QColor surfaceColor, QColor inkColor, std::function<void(const QString &)> onSubmit,
                              QWidget *layer);
    ~AiInstructionInputOverlay() override;
    void submit();
    void cancel();
    QPlainTextEdit *field() const { return m_field; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    std::function<void(const QString &)> m_onSubmit;
    QPoint m_anchorInLayer;
    QPoint m_dragOffset;
    QPoint m_dragFrom;
    bool m_dragging = false;
    bool m_removed = false;
    QWidget *m_titleRow = nullptr;
    QPlainTextEdit *m_field = nullptr;
};

// Opens the panel in `layer`; it deletes itself when closed.
AiInstructionInputOverlay *showAiInstructionInput(QPoint anchor, QColor inkColor, std::function<void(const QString &)> onSubmit,
                                                  QWidget *layer, QColor surfaceColor);

} // namespace zd
