#pragma once
// The small round-cornered icon control of the chat views: one Material Symbols glyph in a
// box that may be filled and outlined. The look is set from outside (colours per state);
// the label lives in the tooltip.
#include <QAbstractButton>
#include <QColor>

namespace zd {

// Code points of the glyphs the chat views draw.
namespace ChatGlyph {
inline constexpr char32_t arrowUpward = 0xE5D8;
inline constexpr char32_t stop = 0xE047;
inline constexpr char32_t contentCopy = 0xE14D;
inline constexpr char32_t check = 0xE5CA;
inline constexpr char32_t description = 0xE873;
inline constexpr char32_t history = 0xE889;
inline constexpr char32_t info = 0xE88E;
inline constexpr char32_t close = 0xE5CD;
inline constexpr char32_t chevronRight = 0xE5CC;
inline constexpr char32_t error = 0xE000;
inline constexpr char32_t title = 0xE264;
inline constexpr char32_t label = 0xE893;
inline constexpr char32_t localLibrary = 0xE54B;
inline constexpr char32_t textSelect = 0xE262;
inline constexpr char32_t article = 0xEF42;
inline constexpr char32_t keyboardHide = 0xE31A;
inline constexpr char32_t chatBubble = 0xE0CA;
inline constexpr char32_t translate = 0xE8E2;
inline constexpr char32_t arrowForward = 0xE5C8;
inline constexpr char32_t editNote = 0xE745;
inline constexpr char32_t summarize = 0xF071;
inline constexpr char32_t moreHoriz = 0xE5D3;
inline constexpr char32_t expandLess = 0xE5CE;
inline constexpr char32_t arrowDropDown = 0xE5C5;
inline constexpr char32_t contentPaste = 0xE14F;
inline constexpr char32_t findReplace = 0xE881;
inline constexpr char32_t noteAdd = 0xE89C;
inline constexpr char32_t playlistAdd = 0xE03B;
inline constexpr char32_t alarmAdd = 0xE856;
inline constexpr char32_t checklist = 0xE6B1;
inline constexpr char32_t keyPoints = 0xE0EE; // format_list_bulleted
inline constexpr char32_t dashboardCustomize = 0xE99B;
inline constexpr char32_t sell = 0xF05B;
inline constexpr char32_t alarm = 0xE855;
inline constexpr char32_t eventNote = 0xE616;
inline constexpr char32_t hub = 0xE9F4;
inline constexpr char32_t moreVert = 0xE5D4;
inline constexpr char32_t autoFixHigh = 0xE663;
} // namespace ChatGlyph

class AiChatIconButton : public QAbstractButton {
    Q_OBJECT
public:
    AiChatIconButton(char32_t glyph, int side, QWidget *parent = nullptr);

    char32_t glyph() const { return m_glyph; }
    void setGlyph(char32_t glyph);
    // The glyph colour, the box fill and the box outline (transparent: none).
    void setColors(const QColor &icon, const QColor &fill = Qt::transparent, const QColor &edge = Qt::transparent);
    QColor iconColor() const { return m_icon; }
    QColor fillColor() const { return m_fill; }
    QColor edgeColor() const { return m_edge; }
    // A text drawn after the glyph (the All Notes badge, a label of a labelled button).
    void setTrailingText(const QString &text);
    QString trailingText() const { return m_trailing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_glyph;
    int m_side;
    QColor m_icon;
    QColor m_fill = Qt::transparent;
    QColor m_edge = Qt::transparent;
    QString m_trailing;
};

} // namespace zd
