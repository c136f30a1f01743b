/*
 * Lays out branded pages and simple form pages. In BrandScaffold a scroll area holds a canvas
 * whose children are placed by hand: eventFilter notices size and visibility changes and calls
 * relayout, which measures the parts, passes the heights to the pure function brandLayoutGeometry
 * and applies the result. The page colour takes a separate path, from changeEvent through
 * followTheme to the palette and the leaf. MobileFormScaffold uses ordinary layouts and only
 * tracks whether its body scrolls.
 */
#include "ui/common/brand_scaffold.h"

#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"

#include <QApplication>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zd {

// Dark is judged by the window colour alone: a lightness below 128 out of 255.
bool isDarkPalette(const QWidget *widget) {
    return widget->palette().color(QPalette::Window).lightness() < 128;
}

// Each scheme is built on first use and kept for the rest of the run; callers get a copy. Without
// a widget the light one is returned.
ColorScheme brandScheme(const QWidget *widget) {
    if (widget && isDarkPalette(widget)) {
        static const ColorScheme dark = Theme::getDarkTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
        return dark;
    }
    static const ColorScheme light = Theme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
    return light;
}

QColor brandPageColor(bool dark) {
    return dark ? QColor(0xFF141414) : QColor(Qt::white);
}

// Computes positions from numbers alone, without touching widgets. The brand starts 22 percent
// down the usable height and moves up only as far as the content needs; when that is not enough,
// the page grows taller than the viewport.
BrandLayoutGeometry brandLayoutGeometry(const BrandLayoutInput &in) {
    BrandLayoutGeometry g;
    const double w = in.width;
    // At least 24 stays free on each side: width 400 with a maximum of 360 gives a column of 352.
    // A width under 48 gives 0.
    g.columnWidth = std::max(0.0, std::min(in.maxWidth, w - 48));
    g.sideMargin = (w - g.columnWidth) / 2;
    // An unbounded viewport has no height to share out, so 800 stands in for it.
    const double h = (std::isfinite(in.viewportHeight) ? in.viewportHeight : 800);
    const double usableBottom = std::max(in.safeTop, h - in.safeBottom);
    g.usableHeight = usableBottom - in.safeTop;
    double top = in.safeTop + 0.22 * g.usableHeight;
    double needed = top + in.brandHeight + 32 + in.bodyHeight;
    if (in.footerHeight)
        needed += 32 + *in.footerHeight;
    // With a viewport of 800, no safe areas, brand 150, body 400 and footer 60, the top starts at
    // 176 and the content needs 850. Adding the 24 below overshoots by 74, so the top moves to
    // 102. It never goes above 16 under the safe area.
    if (needed + 24 > usableBottom)
        top = std::max(in.safeTop + 16, top - (needed + 24 - usableBottom));
    g.brandTop = top;
    g.bodyTop = top + in.brandHeight + 32;
    g.footerTop = g.bodyTop + in.bodyHeight + 32;
    double content = g.bodyTop + in.bodyHeight;
    if (in.footerHeight)
        content = g.footerTop + *in.footerHeight;
    // Fills the viewport at least. In the example above the footer ends at 776 and the height
    // stays 800; with a body of 600 the top stops at 16, the footer ends at 890 and the height
    // becomes 914, so the page scrolls.
    g.height = std::max(h, content + 24 + in.safeBottom);
    return g;
}

QuenLeafIcon::QuenLeafIcon(double size, QColor color, QWidget *parent) : QWidget(parent), m_size(size), m_color(color) {
    setObjectName(QStringLiteral("quenLeaf"));
    setFixedSize(sizeHint());
}

QSize QuenLeafIcon::sizeHint() const {
    // Rounded up, so that a fractional size is not clipped at the right or bottom edge.
    const int s = static_cast<int>(std::ceil(m_size));
    return {s, s};
}

void QuenLeafIcon::setColor(const QColor &color) {
    m_color = color;
    update();
}

void QuenLeafIcon::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // All points are fractions of the size, so the shape scales without other changes.
    const double s = m_size;
    // A leaf pointing up and to the right: two arcs meeting at the tip and the stem.
    QPainterPath leaf;
    leaf.moveTo(0.18 * s, 0.86 * s);
    leaf.cubicTo(0.10 * s, 0.45 * s, 0.40 * s, 0.12 * s, 0.88 * s, 0.10 * s);
    leaf.cubicTo(0.90 * s, 0.55 * s, 0.62 * s, 0.88 * s, 0.18 * s, 0.86 * s);
    p.fillPath(leaf, m_color);
    // The vein has the page colour and so looks cut out of the leaf. It is about 2.6 wide at size
    // 72 and never thinner than 1.
    QPen vein(brandPageColor(isDarkPalette(this)), std::max(1.0, s / 28));
    vein.setCapStyle(Qt::RoundCap);
    p.setPen(vein);
    p.drawLine(QPointF(0.22 * s, 0.82 * s), QPointF(0.74 * s, 0.26 * s));
}

namespace {

// Stacks leaf, name and tagline with fixed gaps. The leaf's colour here is just a start value,
// which followTheme replaces.
QWidget *brandBlock(bool dark, QWidget *parent) {
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("brandBlock"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *leaf = new QuenLeafIcon(72, QColor(dark ? kBrandGreenDark : kBrandGreen), block);
    column->addWidget(leaf, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *name = new QLabel(S::current().ui_app_name(), block);
    name->setObjectName(QStringLiteral("brandName"));
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 2);
    nameFont.setWeight(QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    column->addSpacing(8);
    auto *tagline = new QLabel(S::current().ui_tagline(), block);
    tagline->setObjectName(QStringLiteral("brandTagline"));
    QFont tagFont = tagline->font();
    tagFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    tagline->setFont(tagFont);
    tagline->setAlignment(Qt::AlignHCenter);
    column->addWidget(tagline);
    return block;
}

// The height a widget wants at a given width; 0 for null. A widget whose height does not depend on
// width gets the largest of its hint and its minimum heights, so it is not squeezed below them.
double heightAt(QWidget *w, int width) {
    if (!w)
        return 0;
    if (w->hasHeightForWidth())
        return w->heightForWidth(width);
    return std::max({w->sizeHint().height(), w->minimumSizeHint().height(), w->minimumHeight()});
}

} // namespace

BrandScaffold::BrandScaffold(QWidget *body, QList<QWidget *> footer, std::optional<double> bodyMinHeight,
                             double maxWidth, QWidget *parent)
    : QWidget(parent), m_body(body), m_bodyMinHeight(bodyMinHeight), m_maxWidth(maxWidth) {
    setObjectName(QStringLiteral("brandScaffold"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // relayout sets the canvas size itself; a resizable scroll area would change it as well.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll);
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("brandCanvas"));
    m_brand = brandBlock(false, m_canvas);
    // The canvas has no layout, so the body becomes its child here and gets its place in relayout.
    m_body->setParent(m_canvas);
    if (!footer.isEmpty()) {
        m_footer = new QWidget(m_canvas);
        m_footer->setObjectName(QStringLiteral("brandFooter"));
        auto *column = new QVBoxLayout(m_footer);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (QWidget *w : footer)
            column->addWidget(w);
    }
    m_scroll->setWidget(m_canvas);
    // The filters go in after all parts exist, since relayout uses the scroll area, brand, body
    // and canvas without null checks. Only the footer may be absent.
    m_scroll->viewport()->installEventFilter(this);
    // A body or footer whose size hint changes asks its parent, the canvas, for a layout.
    m_canvas->installEventFilter(this);
    m_body->installEventFilter(this);
    if (m_footer)
        m_footer->installEventFilter(this);
    followTheme();
}

void BrandScaffold::followTheme() {
    // Looks at the parent's palette and not its own, because its own window colour is overwritten
    // below and would only confirm the last choice.
    const QWidget *host = parentWidget();
    const bool dark = (host ? host->palette() : QApplication::palette()).color(QPalette::Window).lightness() < 128;
    if (m_themed && dark == m_dark)
        return;
    // Both fields are set before setPalette, which sends a PaletteChange back into this method
    // through changeEvent; the check above then ends that second call.
    m_themed = true;
    m_dark = dark;
    // The page colour shows through everything the scaffold holds.
    QPalette page = palette();
    page.setColor(QPalette::Window, brandPageColor(dark));
    setPalette(page);
    if (auto *leaf = m_brand->findChild<QuenLeafIcon *>())
        leaf->setColor(QColor::fromRgba(dark ? kBrandGreenDark : kBrandGreen));
    update();
}

void BrandScaffold::changeEvent(QEvent *event) {
    // A new parent can bring a different palette, so a change of parent counts as much as a change
    // of colours.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange)
        followTheme();
    QWidget::changeEvent(event);
}

void BrandScaffold::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), brandPageColor(m_dark));
}

bool BrandScaffold::eventFilter(QObject *watched, QEvent *event) {
    const auto type = event->type();
    // A Resize counts only from the viewport, because relayout itself resizes the canvas, body and
    // footer. Showing or hiding one of those does count, as it can change the heights. The event
    // is passed on in every case.
    if ((watched == m_scroll->viewport() && type == QEvent::Resize) || type == QEvent::LayoutRequest ||
        (watched != m_scroll->viewport() && (type == QEvent::Show || type == QEvent::Hide)))
        relayout();
    return QWidget::eventFilter(watched, event);
}

void BrandScaffold::relayout() {
    // Setting geometry can send events straight back through the filter, so a nested call returns
    // at once.
    if (m_laying)
        return;
    m_laying = true;
    const int width = m_scroll->viewport()->width();
    BrandLayoutInput in;
    in.width = width;
    in.viewportHeight = m_scroll->viewport()->height();
    in.maxWidth = m_maxWidth;
    // The same column width that brandLayoutGeometry derives, needed earlier because the heights
    // measured next depend on it.
    const int column = static_cast<int>(std::max(0.0, std::min(m_maxWidth, width - 48.0)));
    in.brandHeight = heightAt(m_brand, column);
    double bodyHeight = heightAt(m_body, column);
    if (m_bodyMinHeight) {
        const double usable = in.viewportHeight - in.safeTop - in.safeBottom;
        bodyHeight = std::min(bodyHeight, std::max(usable, in.viewportHeight));
    }
    in.bodyHeight = bodyHeight;
    if (m_footer)
        in.footerHeight = heightAt(m_footer, column);
    m_geometry = brandLayoutGeometry(in);
    const auto &g = m_geometry;
    // The brand block keeps its natural width and is centred in the column: with a column of 352,
    // a margin of 24 and a brand 200 wide, it starts at x = 100.
    const int brandWidth = std::min(column, std::max(m_brand->sizeHint().width(), 0));
    m_brand->setGeometry(int(g.sideMargin + (g.columnWidth - brandWidth) / 2), int(g.brandTop), brandWidth,
                         int(in.brandHeight));
    m_body->setGeometry(int(g.sideMargin), int(g.bodyTop), column, int(in.bodyHeight));
    if (m_footer)
        m_footer->setGeometry(int(g.sideMargin), int(g.footerTop), column, int(*in.footerHeight));
    // Rounded up so that a fraction of the last pixel row stays within the scroll range.
    m_canvas->resize(width, int(std::ceil(g.height)));
    m_laying = false;
}

// The title and action bar stay fixed while the body between them scrolls. Secondary actions keep
// their own width on the left, and the primary action takes the rest of the row.
MobileFormScaffold::MobileFormScaffold(const QString &title, QWidget *body, QWidget *primaryAction,
                                       QList<QWidget *> secondaryActions, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("mobileFormScaffold"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("mobileFormTitle"));
    QFont f = titleLabel->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setWeight(QFont::DemiBold);
    titleLabel->setFont(f);
    titleLabel->setContentsMargins(16, 12, 16, 12);
    column->addWidget(titleLabel);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(16, 16, 16, 16);
    holderLayout->addWidget(body);
    // The stretch takes up spare height, so a short body stays at the top.
    holderLayout->addStretch(1);
    m_scroll->setWidget(holder);
    column->addWidget(m_scroll, 1);
    m_divider = new QFrame(this);
    m_divider->setObjectName(QStringLiteral("mobileFormDivider"));
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFixedHeight(1);
    m_divider->hide();
    column->addWidget(m_divider);
    m_actionBar = new QWidget(this);
    m_actionBar->setObjectName(QStringLiteral("mobileFormActions"));
    auto *row = new QHBoxLayout(m_actionBar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    for (QWidget *w : secondaryActions)
        row->addWidget(w);
    row->addWidget(primaryAction, 1);
    column->addWidget(m_actionBar);
    // The range also changes when the body grows or shrinks without a resize of this widget, so
    // resizeEvent alone would miss it.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { onScrollMetrics(); });
}

void MobileFormScaffold::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    onScrollMetrics();
}

void MobileFormScaffold::onScrollMetrics() {
    // A maximum above 0 means that the body is taller than its view; the divider then marks where
    // it passes under the action bar.
    const bool scrollable = m_scroll->verticalScrollBar()->maximum() > 0;
    // Acts only when the state flips, so the frequent range signals do not touch the divider each
    // time.
    if (scrollable == m_scrollable)
        return;
    m_scrollable = scrollable;
    m_divider->setVisible(scrollable);
}

} // namespace zd
