#pragma once
// The message field of the chat input: multi-line plain text that grows from one to five
// lines and then scrolls. Key presses are offered to the owner first (send, history); what
// the owner does not take is handled as ordinary editing.
#include <QPlainTextEdit>

#include <functional>

namespace zd {

class AiChatInputField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 5;

    explicit AiChatInputField(QWidget *parent = nullptr);

    // Answers true when it consumed the key.
    std::function<bool(QKeyEvent *)> keyHandler;
    // Called with the new focus state.
    std::function<void(bool)> focusHandler;

    // Visible lines the field is sized for now (1 … 5).
    int shownLines() const { return m_lines; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();
    int heightFor(int lines) const;

    int m_lines = 1;
};

} // namespace zd
