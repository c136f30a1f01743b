#pragma once
// Pieces the style tab's segment files share: the colour of a style sheet, section titles, the
// small icon buttons, the paper drawn small on style and preset cards, and the dialog of colour
// dots the paper, line and text colours open.
#include "config/picker_config.h"

#include <QCheckBox>
#include <QColor>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;
class QToolButton;

namespace zd::page_tab_parts {

inline constexpr char32_t kIconCheck = 0xE5CA;

QString css(const QColor &c);

// The colour a share `t` (0 to 1) of the way from `from` to `to`, alpha included.
QColor mixColor(const QColor &from, const QColor &to, double t);

QLabel *sectionTitle(const QString &text, const QColor &ink, QWidget *parent);

QToolButton *iconButton(char32_t icon, int px, const QColor &color, QWidget *parent);

// The paper of a style card or a preset card, drawn small.
class PaperThumbnail : public QWidget {
public:
    PaperThumbnail(QColor paper, QString style, QColor line, QColor text, bool lined, bool textSample, QWidget *parent)
        : QWidget(parent), m_paper(paper), m_style(std::move(style)), m_line(line), m_text(text), m_lined(lined),
          m_textSample(textSample) {}

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_paper;
    QString m_style;
    QColor m_line, m_text;
    bool m_lined, m_textSample;
};

// The compact switch of a switch row, 24 high: a track in the accent colour when on with its
// knob at the right, in the ink at 25 % when off with the knob at the left. The whole switch
// takes the tap.
class SwitchBox : public QCheckBox {
public:
    SwitchBox(QColor accent, QColor ink, QWidget *parent);
    QSize sizeHint() const override { return {40, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    QColor m_accent, m_ink;
};

// A dialog of round colour dots in groups; a tap closes it with the dot's hex.
QWidget *colorDotsDialog(QWidget *parent, const QString &title, const std::vector<std::pair<QString, std::vector<PaperColorOption>>> &groups,
                         const QString &current, const QColor &ink, const QColor &background, int dot);

} // namespace zd::page_tab_parts
