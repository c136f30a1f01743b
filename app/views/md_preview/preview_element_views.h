#pragma once
// The Markdown preview's views of its own elements: inline and display math (display
// formulas with their equation label in a column at the right), highlighted text, wiki links
// that follow the link when tapped, and the collapsible block of a details section.
#include "core/md_preview/preview_syntaxes.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QTextBrowser;
class QToolButton;

namespace zd {

class MathFormulaView;

// The preview's paragraph style, as the builders take it.
struct PreviewTextStyle {
    qreal fontSize = 14;
    QColor color = Qt::black;
};

// "tex-inline": typeset in text style, a little larger than the text around it.
class TexInlineView : public QWidget {
    Q_OBJECT
public:
    TexInlineView(const mdblocks::MdNode &element, const PreviewTextStyle &style, QWidget *parent = nullptr);
    MathFormulaView *formula() const { return m_formula; }
    static qreal scaleFor(qreal fontSize) { return fontSize >= 24 ? 1.04 : 1.08; }

private:
    MathFormulaView *m_formula = nullptr;
};

// "tex-block": typeset in display style, centred, with its label (or none) at the right.
class TexBlockView : public QWidget {
    Q_OBJECT
public:
    TexBlockView(const mdblocks::MdNode &element, mdpreview::TexNumberingController &counter,
                 const PreviewTextStyle &style, QWidget *parent = nullptr);
    MathFormulaView *formula() const { return m_formula; }
    QLabel *labelView() const { return m_label; }
    static qreal scaleFor(qreal fontSize) { return fontSize >= 24 ? 1.1 : 1.15; }

private:
    MathFormulaView *m_formula = nullptr;
    QLabel *m_label = nullptr;
};

// "mark": the text on a yellow ground.
QLabel *buildMarkView(const mdblocks::MdNode &element, const PreviewTextStyle *preferred, QWidget *parent = nullptr);

// "wiki-link": the label, blue and underlined; a tap passes the target on.
class WikiLinkView : public QLabel {
    Q_OBJECT
public:
    WikiLinkView(const mdblocks::MdNode &element, const PreviewTextStyle &style,
                 std::function<void(const QString &target)> onTap, QWidget *parent = nullptr);
    QString target() const { return m_target; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_target;
    std::function<void(const QString &)> m_onTap;
};

// A details section: its title and an arrow; a tap on the header shows or hides the body.
class FinalFoldableBlock : public QWidget {
    Q_OBJECT
public:
    FinalFoldableBlock(QString title, QString body, QColor color, QWidget *parent = nullptr);
    bool expanded() const { return m_expanded; }
    QWidget *header() const { return m_header; }
    QTextBrowser *bodyView() const { return m_body; }
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    QString m_title;
    QColor m_color;
    bool m_expanded = false;
    QWidget *m_header = nullptr;
    QLabel *m_arrow = nullptr;
    QTextBrowser *m_body = nullptr;
};

} // namespace zd
