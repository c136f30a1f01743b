#pragma once
// The full view of ghost text, used when the caret's text column is known: up to two lines
// laid out inline after the caret (the document text beneath covered with the paper colour,
// fading out below), or, for a longer suggestion, a card under or above the caret's line
// with "Discard" and "Accept". Once a suggestion needed the card it stays one.
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTextLayout;
class QScrollArea;

namespace zd {

// The ghost text laid out after the caret within its column.
struct InlineLayout {
    QString text;
    double drop = 0;
    double indent = 0;
    double maxWidth = 0;
    int lineCount = 0;
    double firstLineHeight = 0;
    double height = 0;
    std::optional<QRectF> pillBox;
    std::shared_ptr<QTextLayout> layout;

    // Lays out `text` in `font` with the first line starting `caretOffset` into a column
    // `width` wide, reserving room for the pill (`pillSize` plus 6) after the last word.
    static InlineLayout compute(QSizeF pillSize, const QFont &font, const QString &text, double caretOffset, double width,
                                double lineHeightFactor = 1.4);
    QList<QRectF> coverRects() const;
};

// Where the card goes and how tall its body is. `contentHeight` is the body's laid-out text
// plus its insets, `line` one body line.
struct GhostCardPlacement {
    double top = 0;
    double bodyHeight = 0;
    bool scrolls = false;
};
GhostCardPlacement ghostCardPlacement(double caretY, double lineHeight, double contentHeight, double line,
                                      std::optional<double> screenHeight, double topInset = 0, double bottomInset = 0);

class GhostFullView : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString text;
        QPointF caret;
        double columnLeft = 0;
        double columnRight = 0;
        double lineHeight = 0;
        QColor textColor;
        QColor paperColor;
        QFont baseFont;
        bool lined = false;
        bool showHint = false;
        bool forceCard = false;
        std::function<void()> onOverflow;
        std::function<void()> onAccept;
        std::function<void()> onDismiss;
    };
    GhostFullView(Args args, QWidget *overlay);
    ~GhostFullView() override;

    void setText(const QString &text, bool forceCard);
    bool showsCard() const { return m_card != nullptr; }
    const std::optional<InlineLayout> &inlineLayout() const { return m_inline; }
    QWidget *card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void buildCard(const QString &shown);
    Args m_args;
    std::optional<InlineLayout> m_inline;
    QWidget *m_card = nullptr;
    QScrollArea *m_cardBody = nullptr;
    QWidget *m_pill = nullptr;
};

} // namespace zd
