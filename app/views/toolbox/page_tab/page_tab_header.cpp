/*
 * Builds the style tab's header controls: a two-column grid of header styles with small previews,
 * a row of density cards, the drop cap switch and a hint about header fields. Which cards look
 * selected is read from the model during the build. A tap only calls the model, so another card
 * shows as selected after the segment is built again. The grid takes its measures from the scroll
 * area's viewport, which therefore has to exist before a build for the modern layout. For other
 * layouts the result is an empty page.
 */
#include "views/toolbox/page_tab/page_tab.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "ui/common/tap_frame.h"
#include "views/header/header_style_preview.h"
#include "views/toolbox/page_tab/page_tab_parts.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

using namespace page_tab_parts;

// ── header ──

QString PageTab::getDensityLabel(HeaderDensity density) {
    const auto &s = S::current();
    // There is no default case, so compilers that check switches over enums can point out a
    // density added without a label. A value outside the three falls through to the empty string
    // below.
    switch (density) {
    case HeaderDensity::compact:
        return s.page_density_compact();
    case HeaderDensity::comfortable:
        return s.page_density_comfortable();
    case HeaderDensity::expanded:
        return s.page_density_expanded();
    }
    return {};
}

QString PageTab::getDensityDescription(HeaderDensity density) {
    const auto &s = S::current();
    // Gives the tooltip of the card that getDensityLabel names. A new density needs a case in
    // both, otherwise its card appears with an empty label or no tooltip.
    switch (density) {
    case HeaderDensity::compact:
        return s.page_density_compact_desc();
    case HeaderDensity::comfortable:
        return s.page_density_comfortable_desc();
    case HeaderDensity::expanded:
        return s.page_density_expanded_desc();
    }
    return {};
}

QWidget *PageTab::buildStyleCard(HeaderStyle style, bool selected, double width, double height) {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const HeaderStyleMeta &meta = HeaderPresetRegistry::getMeta(style);
    // The card starts without a parent; buildHeaderSegment gives it the page as its parent before
    // adding it to the grid. The style is captured by value, so the tap does not depend on this
    // call's arguments.
    auto *card = new TapFrame([this, style] { m_model->selectHeaderStyle(style); }, nullptr);
    card->setObjectName(QStringLiteral("headerStyle_") + headerStyleId(style));
    card->setProperty("selected", selected);
    card->setCursor(Qt::PointingHandCursor);
    card->setFixedSize(qRound(width), qRound(height));
    // The object name serves as the selector, so it has to be set before this line. Without the
    // selector the border and background would also reach the labels inside the card.
    card->setStyleSheet(QStringLiteral("#%1{background:%2;border:%3px solid %4;border-radius:10px;}")
                            .arg(card->objectName(),
                                 css(selected ? colorWithOpacity(accent, 0.08) : colorWithOpacity(ink, 0.02)),
                                 selected ? QStringLiteral("2") : QStringLiteral("1"),
                                 css(selected ? colorWithOpacity(accent, 0.6) : colorWithOpacity(ink, 0.12))));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(6, 6, 6, 0);
    col->setSpacing(0);
    const QColor panel = colorOfHex(m_model->inputs().panelColorHex);
    // The preview gets the card's size less 40 for the footer's share of the height and less 12
    // for the side margins of 6 each. A card of 144 by 122.4 leaves 82.4 in height and 132 in
    // width. The floor of 10 keeps very small cards from asking for a zero or negative size: a
    // height of 45.9 would leave 5.9, and 10 is passed instead. Height comes before width in this
    // call.
    col->addWidget(HeaderStylePreviewBuilder::build(ink, panel, style, std::max(10.0, height - 40), std::max(10.0, width - 12), card),
                   1);
    auto *footer = new QFrame(card);
    footer->setObjectName(QStringLiteral("styleCardFooter"));
    footer->setStyleSheet(QStringLiteral("#styleCardFooter{background:%1;border-bottom-left-radius:9px;border-bottom-right-radius:9px;}")
                              .arg(css(selected ? colorWithOpacity(accent, 0.05) : colorWithOpacity(ink, 0.03))));
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(0);
    auto *label = new QLabel(PageTabState::getHeaderStyleLabel(style), footer);
    label->setObjectName(QStringLiteral("styleLabel"));
    label->setStyleSheet(QStringLiteral("color:%1;font-size:11pt;font-weight:%2;")
                             .arg(css(selected ? accent : colorWithOpacity(ink, 0.75)),
                                  selected ? QStringLiteral("600") : QStringLiteral("500")));
    // The stretch gives the name the spare width and pushes the feature icons to the right edge.
    row->addWidget(label, 1);
    // The fields the style shows, as small icons.
    const auto &s = S::current();
    const struct {
        bool on;
        char32_t icon;
        QString tip;
    } features[] = {{meta.supportsCover, 0xE3F4, s.page_feature_cover()},
                    {meta.supportsSubtitle, 0xE262, s.page_feature_subtitle()},
                    {meta.supportsAuthorLine, 0xE7FD, s.page_feature_author()},
                    {meta.supportsAbstract, 0xE873, s.page_feature_abstract()}};
    const QColor iconColor = selected ? colorWithOpacity(accent, 0.6) : colorWithOpacity(ink, 0.35);
    // Icons appear in the order of the table, and unsupported fields leave no gap. A style with
    // none of the four shows just its name.
    for (const auto &f : features) {
        if (!f.on)
            continue;
        auto *icon = new QLabel(MaterialIcons::text(f.icon), footer);
        icon->setObjectName(QStringLiteral("featureIcon"));
        icon->setFont(MaterialIcons::font(12));
        icon->setToolTip(f.tip);
        icon->setStyleSheet(QStringLiteral("color:%1;padding-left:2px;").arg(css(iconColor)));
        row->addWidget(icon);
    }
    col->addWidget(footer);
    return card;
}

QWidget *PageTab::buildHeaderSegment() {
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(16, 4, 16, 16);
    col->setSpacing(0);
    // The header's choices are laid out for the modern editor only.
    if (!m_model->modernLayout()) {
        // The caller still gets a valid page rather than null, with nothing in it but the margins
        // and the stretch.
        col->addStretch();
        return page;
    }
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    const auto &s = S::current();
    col->addWidget(sectionTitle(s.page_header_style_title(), ink, page));
    col->addSpacing(12);
    // The 32 is the page's left and right margins of 16. With a viewport 332 wide, 300 remain;
    // less the gap of 12, each of the two cards is 144 wide and 122.4 high. Below 152 the floor of
    // 120 applies, which gives cards of 54. The width is measured once and the cards have a fixed
    // size, so they do not follow a later resize until the segment is built again.
    const double available = std::max(120, m_scroll->viewport()->width() - 32);
    const double cardWidth = (available - 12) / 2;
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    int i = 0;
    for (HeaderStyle style : HeaderPresetRegistry::availableStyles()) {
        QWidget *card = buildStyleCard(style, style == m_model->headerStyle(), cardWidth, cardWidth * 0.85);
        card->setParent(page);
        // Fills the grid row by row: the third style, with i at 2, starts the second row in the
        // left column.
        grid->addWidget(card, i / 2, i % 2);
        ++i;
    }
    col->addLayout(grid);

    col->addSpacing(16);
    col->addWidget(sectionTitle(s.page_density_title(), ink, page));
    col->addSpacing(8);
    auto *densities = new QHBoxLayout;
    densities->setSpacing(8);
    const struct {
        HeaderDensity density;
        char32_t icon;
    } kDensities[] = {{HeaderDensity::compact, 0xE3C8}, {HeaderDensity::comfortable, 0xE3C9}, {HeaderDensity::expanded, 0xE3CA}};
    for (const auto &d : kDensities) {
        const bool selected = d.density == m_model->headerDensity();
        // A copy for the tap handler, which outlives both the loop variable and the local array.
        const HeaderDensity density = d.density;
        // Unlike the density chips of the decoration segment, the selected card keeps its handler,
        // so tapping it hands the model the density it already has.
        auto *card = new TapFrame([this, density] { m_model->updateHeaderDensity(density); }, page);
        card->setObjectName(QStringLiteral("density_") + headerDensityId(density));
        card->setProperty("selected", selected);
        card->setToolTip(getDensityDescription(density));
        card->setCursor(Qt::PointingHandCursor);
        card->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:8px;}")
                                .arg(card->objectName(),
                                     css(selected ? colorWithOpacity(accent, 0.1) : colorWithOpacity(ink, 0.03)),
                                     css(selected ? colorWithOpacity(accent, 0.3) : colorWithOpacity(ink, 0.1))));
        auto *dcol = new QVBoxLayout(card);
        dcol->setContentsMargins(8, 10, 8, 10);
        dcol->setSpacing(4);
        auto *icon = new QLabel(MaterialIcons::text(d.icon), card);
        icon->setFont(MaterialIcons::font(16));
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("color:%1;").arg(css(selected ? accent : colorWithOpacity(ink, 0.45))));
        dcol->addWidget(icon);
        auto *label = new QLabel(getDensityLabel(density), card);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color:%1;font-weight:%2;")
                                 .arg(css(selected ? accent : colorWithOpacity(ink, 0.7)),
                                      selected ? QStringLiteral("600") : QStringLiteral("500")));
        dcol->addWidget(label);
        // Equal stretch shares the row's width among the density cards, so they need no measured
        // size as the style cards do.
        densities->addWidget(card, 1);
    }
    col->addLayout(densities);

    col->addSpacing(16);
    auto *dropRow = new QHBoxLayout;
    auto *dropLabel = new QLabel(s.page_drop_cap(), page);
    dropLabel->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    dropRow->addWidget(dropLabel, 1);
    auto *drop = new SwitchBox(m_model->accentColor(), ink, page);
    drop->setObjectName(QStringLiteral("dropCapSwitch"));
    // Set before the signal is connected, so that showing the stored state does not call
    // setDropCap as if the user had pressed the switch.
    drop->setChecked(m_model->dropCapEnabled());
    connect(drop, &QCheckBox::toggled, this, [this](bool on) { m_model->setDropCap(on); });
    dropRow->addWidget(drop);
    col->addLayout(dropRow);

    const HeaderStyleMeta &meta = HeaderPresetRegistry::getMeta(m_model->headerStyle());
    // The hint depends on the style now selected in the model and appears when that style supports
    // at least one of the four fields. These are the same flags that give the style cards their
    // icons.
    if (meta.supportsSubtitle || meta.supportsAuthorLine || meta.supportsAbstract || meta.supportsCover) {
        col->addSpacing(12);
        auto *hint = new QFrame(page);
        hint->setObjectName(QStringLiteral("headerHint"));
        hint->setStyleSheet(QStringLiteral("#headerHint{background:%1;border:1px solid %2;border-radius:8px;}")
                                .arg(css(colorWithOpacity(ink, 0.03)), css(colorWithOpacity(ink, 0.08))));
        auto *hrow = new QHBoxLayout(hint);
        hrow->setContentsMargins(10, 10, 10, 10);
        hrow->setSpacing(8);
        auto *info = new QLabel(MaterialIcons::text(0xE88E), hint);
        info->setFont(MaterialIcons::font(14));
        info->setStyleSheet(QStringLiteral("color:%1;").arg(css(colorWithOpacity(ink, 0.5))));
        // Aligned to the top so that the icon stays beside the first line when the text wraps.
        hrow->addWidget(info, 0, Qt::AlignTop);
        auto *text = new QLabel(s.page_header_fields_hint(), hint);
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
        hrow->addWidget(text, 1);
        col->addWidget(hint);
    }
    col->addStretch();
    return page;
}

} // namespace zd
