#pragma once
// A fenced code block of an AI reply: the code unwrapped in a monospace face, scrolling
// sideways, with a copy button in the top-right corner that shows a check for a moment
// after copying.
#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace zd {

class AiChatIconButton;

class CodeBlockView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCopiedMs = 1400;

    CodeBlockView(const QString &code, const QColor &foreground, const QColor &background, QWidget *parent = nullptr);

    // The text of a code element as shown: one trailing line feed dropped.
    static QString codeTextOf(const QString &elementText);

    void setCode(const QString &code);
    QString code() const { return m_code; }
    bool copied() const { return m_copied; }
    AiChatIconButton *copyButton() const { return m_copy; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // Puts the code on the clipboard as plain text and shows the check for 1.4 seconds.
    void copy();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showCopied(bool copied);

    QString m_code;
    QColor m_foreground;
    QColor m_background;
    bool m_copied = false;
    QTimer m_reset;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_text = nullptr;
    AiChatIconButton *m_copy = nullptr;
};

} // namespace zd
