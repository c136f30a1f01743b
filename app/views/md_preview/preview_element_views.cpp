/*
 * Turns parsed preview elements into the widgets that show them: formulas, marked text, wiki links
 * and foldable sections. The math views hand the element's text to a MathFormulaView inside a
 * sideways scroll area and size that area only when the formula reports that it has settled. The
 * link and foldable views act on a left-button release, one calling the function it was given, the
 * other flipping the flag that its drawing and layout follow. Element text is set as plain text
 * throughout; the foldable body alone is read as Markdown, with raw HTML off and resource loading
 * blocked.
 */
#include "views/md_preview/preview_element_views.h"

#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "views/math/math_formula_view.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTextDocument>

namespace zd {

namespace {

// Takes the colour by value, so the caller's copy keeps its alpha. The alpha is replaced, not
// multiplied: a colour already at 0.5 comes back at 0.6 when 0.6 is asked for.
QColor previewAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// Wraps content that may be wider than the preview. With widgetResizable off the content keeps its
// own size and a long formula scrolls sideways instead of being squeezed. There is no vertical
// bar, so the caller has to set the area's height to fit the content.
QScrollArea *previewSideScroll(QWidget *content, QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership here, which is why callers can create the content without a
    // parent.
    scroll->setWidget(content);
    return scroll;
}

// The body of a details section: Markdown without raw HTML, loading nothing from anywhere
// (an image named in it stays a placeholder rather than reading a file or the network).
class PreviewBodyDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

class PreviewBodyBrowser : public QTextBrowser {
public:
    explicit PreviewBodyBrowser(QWidget *parent) : QTextBrowser(parent) {
        // The document's own loadResource would ask its parent browser, and the browser's would
        // look for a file. Both are overridden, so neither route loads anything.
        setDocument(new PreviewBodyDocument(this));
        // A clicked link leaves the body text in place, as the browser neither navigates nor opens
        // it outside.
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextBrowser{background:transparent}"));
    }
    QVariant loadResource(int, const QUrl &) override { return {}; }
    QSize sizeHint() const override {
        // The height follows the laid-out document, with 4 pixels to spare, because both scroll
        // bars are off and text below the edge would have no bar to reach it.
        return QSize(QTextBrowser::sizeHint().width(), static_cast<int>(document()->size().height()) + 4);
    }
};

} // namespace

TexInlineView::TexInlineView(const mdblocks::MdNode &element, const PreviewTextStyle &style, QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 2);
    m_formula = new MathFormulaView;
    // The size is scaled for the text around it: 14 gives 14 * 1.08 = 15.12, and 24 gives 24 *
    // 1.04 = 24.96.
    m_formula->setFormula(element.textContent(), false, style.fontSize * scaleFor(style.fontSize), style.color);
    QScrollArea *scroll = previewSideScroll(m_formula, this);
    // The formula's size is known only once it settles. The scroll area does not resize its
    // content, so the formula is adjusted first and its new height read after. With the scroll
    // area as context, the connection ends when that area goes.
    connect(m_formula, &MathFormulaView::settled, scroll, [scroll, formula = m_formula] {
        formula->adjustSize();
        scroll->setFixedHeight(formula->height());
    });
    column->addWidget(scroll);
}

TexBlockView::TexBlockView(const mdblocks::MdNode &element, mdpreview::TexNumberingController &counter,
                           const PreviewTextStyle &style, QWidget *parent)
    : QWidget(parent) {
    const mdpreview::TexBlockLabel label = mdpreview::texBlockLabel(element.textContent(), counter);
    const qreal size = style.fontSize * scaleFor(style.fontSize);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    m_formula = new MathFormulaView;
    m_formula->setFormula(label.source, true, size, style.color);
    QScrollArea *scroll = previewSideScroll(m_formula, this);
    scroll->setAlignment(Qt::AlignCenter);
    connect(m_formula, &MathFormulaView::settled, scroll, [scroll, formula = m_formula] {
        formula->adjustSize();
        scroll->setFixedHeight(formula->height() + 2);
    });
    row->addWidget(scroll, 1);
    // Without a label the text is empty but the fixed width stays, so formulas with and without a
    // number are centred in the same space.
    m_label = new QLabel(label.label.value_or(QString()), this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFixedWidth(56);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font = m_label->font();
    // For a font size of 14, size is 14 * 1.15 = 16.1, and 16.1 * 0.9 = 14.49 is cut to 14. The
    // floor of 1 is there because QFont rejects a pixel size of zero or less.
    font.setPixelSize(std::max(1, static_cast<int>(size * 0.9)));
    m_label->setFont(font);
    m_label->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(style.color)));
    row->addWidget(m_label);
}

QLabel *buildMarkView(const mdblocks::MdNode &element, const PreviewTextStyle *preferred, QWidget *parent) {
    auto *label = new QLabel(element.textContent(), parent);
    label->setTextFormat(Qt::PlainText);
    // Yellow accent at 60 %.
    const QColor ground = previewAlpha(QColor(0xFF, 0xFF, 0x00), 0.6);
    QString css = QStringLiteral("background:%1;padding:1px 2px;").arg(cssColor(ground));
    // A null style leaves the label's own font and text colour alone; only the ground and padding
    // are applied.
    if (preferred) {
        css += QStringLiteral("color:black;");
        QFont font = label->font();
        font.setPixelSize(static_cast<int>(preferred->fontSize));
        label->setFont(font);
    }
    label->setStyleSheet(css);
    return label;
}

WikiLinkView::WikiLinkView(const mdblocks::MdNode &element, const PreviewTextStyle &style,
                           std::function<void(const QString &)> onTap, QWidget *parent)
    : QLabel(parent), m_onTap(std::move(onTap)) {
    const QString *href = element.attr(QStringLiteral("href"));
    // A link with no href keeps an empty target, and a tap still passes that empty string on.
    m_target = href ? *href : QString();
    setTextFormat(Qt::PlainText);
    setText(element.textContent());
    QFont font = this->font();
    font.setPixelSize(static_cast<int>(style.fontSize));
    font.setUnderline(true);
    setFont(font);
    // Blue accent.
    setStyleSheet(QStringLiteral("color:%1").arg(cssColor(QColor(0x44, 0x8A, 0xFF))));
    setCursor(Qt::PointingHandCursor);
}

void WikiLinkView::mouseReleaseEvent(QMouseEvent *event) {
    // Releasing outside the label cancels the tap. The m_onTap test matters because calling an
    // empty std::function throws.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        m_onTap(m_target);
    }
    QLabel::mouseReleaseEvent(event);
}

FinalFoldableBlock::FinalFoldableBlock(QString title, QString body, QColor color, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_color(color) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    m_header = new QWidget(this);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->installEventFilter(this);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(6, 8, 8, 8);
    row->setSpacing(8);
    m_arrow = new QLabel(m_header);
    m_arrow->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(previewAlpha(color, 0.6))));
    // Reads m_title, as the title parameter has already been moved from.
    auto *titleLabel = new QLabel(m_title, m_header);
    titleLabel->setTextFormat(Qt::PlainText);
    QFont font = titleLabel->font();
    font.setWeight(QFont::DemiBold);
    titleLabel->setFont(font);
    titleLabel->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(color)));
    row->addWidget(m_arrow);
    row->addWidget(titleLabel, 1);
    column->addWidget(m_header);
    // The body as Markdown with the standard syntaxes only; raw HTML is not rendered.
    m_body = new PreviewBodyBrowser(this);
    // Set through the document because QTextEdit::setMarkdown takes no feature flags, and
    // MarkdownNoHTML has to be passed.
    m_body->document()->setMarkdown(body, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                           QTextDocument::MarkdownNoHTML));
    m_body->setContentsMargins(16, 4, 0, 8);
    auto *bodyRow = new QHBoxLayout;
    bodyRow->setContentsMargins(14, 0, 0, 0);
    bodyRow->addWidget(m_body);
    column->addLayout(bodyRow);
    // Comes last because refresh uses both m_arrow and m_body; it also hides the body, since a
    // section starts collapsed.
    refresh();
}

// Brings the arrow, the body's visibility and the painted ground into line with m_expanded, so it
// has to run after each change of that flag. Without the icon font the arrow is a plain Unicode
// triangle.
void FinalFoldableBlock::refresh() {
    if (MaterialIcons::available()) {
        m_arrow->setFont(MaterialIcons::font(20));
        m_arrow->setText(MaterialIcons::text(m_expanded ? 0xE5CF : 0xE5CC));
    } else {
        m_arrow->setText(m_expanded ? QString::fromUtf16(u"\u25BE") : QString::fromUtf16(u"\u25B8"));
    }
    m_body->setVisible(m_expanded);
    update();
}

void FinalFoldableBlock::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 6 pixel inset equals the layout's top and bottom margins, so the tint covers header and
    // body but not the gap between neighbouring blocks. A block 100 high is tinted from 6 to 94.
    const QRectF box = QRectF(rect()).adjusted(0, 6, 0, -6);
    if (m_expanded) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(previewAlpha(m_color, 0.03));
        painter.drawRoundedRect(box, 6, 6);
        // The body's left border.
        const QRect body = m_body->geometry();
        // Painted on this widget, beneath the body, and visible because the browser and its
        // viewport are transparent.
        painter.fillRect(QRectF(body.left(), body.top(), 2, body.height()), previewAlpha(m_color, 0.3));
    }
}

bool FinalFoldableBlock::eventFilter(QObject *watched, QEvent *event) {
    // The header is a plain QWidget, so its releases are caught by this filter instead of a
    // subclass. A release that toggles is consumed; other events go on to the base class.
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        m_expanded = !m_expanded;
        refresh();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
