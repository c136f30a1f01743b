/*
 * Turns the tags that pass the search into chips whose size grows with their notes and children,
 * or into an offer to create a tag when none is left. build() filters first, then weighs the tags
 * to find the largest weight, then shuffles, and only then makes the chips, since their scales
 * depend on that maximum. Clicks and menu requests go back through the inputs and the base view.
 */
#include "ui/tags/tag_cloud_view.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/tags/tag_service.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "views/tag_dialogs/tag_chip_label.h"
#include "views/tag_dialogs/tag_ui_support.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <random>

namespace zd {

namespace {

constexpr char32_t kCloudIcon = 0xE2BD;

} // namespace

// The 1.0 gives a tag without notes or children some weight. With 4 notes and 2 children the
// result is 2 + 1 + 0.6 = 3.6.
double tagCloudWeight(int noteCount, int manualChildren) { return noteCount * 0.5 + 1.0 + manualChildren * 0.3; }

// Scales run from just above 0.85 up to 1.35 for the heaviest tag. With a maximum of 3.6, weight
// 3.6 gives 1.35 and weight 1 about 0.99; the floor of 1.0 keeps the divisor away from zero.
double tagCloudScale(double weight, double maxWeight) { return weight / std::max(1.0, maxWeight) * 0.5 + 0.85; }

TagCenterEmptyState::TagCenterEmptyState(char32_t icon, const QString &searchQuery,
                                         std::function<void(std::optional<QString>)> onCreateTag, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tagCenterEmptyState"));
    const ColorScheme s = tagUiScheme(parent);
    // Text of spaces alone counts as no search, and a new tag is offered the name without outer
    // spaces.
    const QString q = searchQuery.trimmed();
    const bool searching = !q.isEmpty();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addStretch(1);
    auto *glyph = new QLabel(MaterialIcons::text(icon), this);
    glyph->setFont(MaterialIcons::font(56));
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(s.onSurfaceVariant)));
    column->addWidget(glyph);
    auto *text = new QLabel(searching ? S::current().tags_no_matching_results()
                                      : S::current().tags_no_tags_yet(),
                            this);
    text->setObjectName(QStringLiteral("tagCenterEmptyText"));
    QFont f = text->font();
    f.setPixelSize(16);
    text->setFont(f);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(s.onSurfaceVariant)));
    column->addWidget(text);
    QString label;
    if (!searching)
        label = S::current().tags_new_tag();
    else
        label = S::current().tags_create_tag_named(q);
    auto *create = new QPushButton(QStringLiteral("+") + QLatin1Char(' ') + label, this);
    create->setObjectName(QStringLiteral("tag_center_empty_create"));
    create->setMinimumSize(44, 44);
    create->setStyleSheet(QStringLiteral("QPushButton{border:1px solid %1;border-radius:20px;padding:6px 16px;color:%2}")
                              .arg(cssColor(s.outline), cssColor(s.primary)));
    // The receiver gets the trimmed search text as the proposed name, or nothing when there was no
    // search; without a callback the button does nothing.
    connect(create, &QPushButton::clicked, this, [onCreateTag, searching, q] {
        if (onCreateTag)
            onCreateTag(searching ? std::optional<QString>(q) : std::nullopt);
    });
    column->addWidget(create, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

QWidget *TagCloudView::build() {
    const TagCenterViewInputs &in = inputs();
    const TagGraph &graph = tagService().graph();
    QList<const TagNode *> tags;
    for (const TagNode *node : graph.nodes())
        if (in.searchQuery.isEmpty() || matches(node->name, in.searchQuery))
            tags.append(node);
    // Cleared before the early return, so an empty result also reports an empty arrangement.
    m_arrangement.clear();
    if (tags.isEmpty())
        return new TagCenterEmptyState(kCloudIcon, in.searchQuery, in.onCreateTag, this);

    QHash<QString, double> weights;
    double maxWeight = 1.0;
    for (const TagNode *node : tags) {
        // A tag missing from the counts has 0 notes. The maximum covers the shown tags only, so a
        // search that hides the heaviest tag can enlarge the rest.
        const double w = tagCloudWeight(in.noteCounts.value(node->tagId, 0), int(graph.getChildren(node->tagId).size()));
        weights.insert(node->tagId, w);
        maxWeight = std::max(maxWeight, w);
    }
    // Seeded anew at every build, so equal input keeps its arrangement.
    std::mt19937 random(42);
    // The order depends on the number and graph order of the tags as well as the seed, so a search
    // can rearrange the chips it leaves.
    std::shuffle(tags.begin(), tags.end(), random);

    const ColorScheme s = tagUiScheme(this);
    auto *root = new QWidget(this);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    auto *hint = new QWidget(root);
    auto *hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(24, 16, 24, 8);
    hintRow->setSpacing(8);
    auto *info = new QLabel(MaterialIcons::text(0xE88E), hint);
    info->setFont(MaterialIcons::font(14));
    auto *hintText = new QLabel(S::current().tags_click_a_tag_to_edit(),
                                hint);
    QFont f = hintText->font();
    f.setPixelSize(12);
    hintText->setFont(f);
    for (QLabel *l : {info, hintText})
        l->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(s.onSurfaceVariant)));
    hintRow->addWidget(info);
    hintRow->addWidget(hintText, 1);
    column->addWidget(hint);
    // The hint promises the style editor; it shows once there is one to open.
    hint->setVisible(bool(in.onEditStyle));

    auto *scroll = new QScrollArea(root);
    scroll->setObjectName(QStringLiteral("tagCloudScroll"));
    // The cloud takes the viewport's width, so the chips wrap to it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *cloud = new QWidget(scroll);
    auto *flowHost = new QVBoxLayout(cloud);
    flowHost->setContentsMargins(24, 24, 24, 24);
    auto *flowWidget = new QWidget(cloud);
    auto *flow = new FlowLayout({.itemGap = 12, .lineGap = 12, .lineAlignment = Qt::AlignHCenter, .centreInLine = true}, flowWidget);
    for (const TagNode *node : tags) {
        // The handlers below keep a copy of the id, so they don't depend on the node, which a
        // graph change may remove.
        const QString id = node->tagId;
        m_arrangement.append(id);
        const double scale = tagCloudScale(weights.value(id), maxWeight);
        auto *chip = new TagChipLabel(id, node->name, tagService().getStyle(id), flowWidget,
                                      {.dense = false, .selected = in.selectedTagId == id, .scale = scale});
        if (in.onEditStyle)
            chip->setCursor(Qt::PointingHandCursor);
        // Looked up at click time; without a style editor a click does nothing.
        connect(chip, &TagChipLabel::clicked, this, [this, id] {
            if (inputs().onEditStyle)
                inputs().onEditStyle(id);
        });
        connect(chip, &TagChipLabel::contextMenuAt, this, [this, id](QPoint pos) { showContextMenu(id, pos); });
        flow->addWidget(chip);
    }
    flowHost->addWidget(flowWidget);
    // Takes the spare height, so a few chips stay at the top.
    flowHost->addStretch(1);
    scroll->setWidget(cloud);
    column->addWidget(scroll, 1);
    return root;
}

} // namespace zd
