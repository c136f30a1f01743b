#include "ui/tags/tag_cloud_view.h"
#include "theme/colors.h"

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

double tagCloudWeight(int noteCount, int manualChildren) { return noteCount * 0.5 + 1.0 + manualChildren * 0.3; }

double tagCloudScale(double weight, double maxWeight) { return weight / std::max(1.0, maxWeight) * 0.5 + 0.85; }

TagCenterEmptyState::TagCenterEmptyState(char32_t icon, const QString &searchQuery,
                                         std::function<void(std::optional<QString>)> onCreateTag, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tagCenterEmptyState"));
    const ColorScheme s = tagUiScheme(parent);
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
    auto *text = new QLabel(searching ? tagUiText(u"No matching results", u"Keine passenden Ergebnisse", u"\u65E0\u5339\u914D\u7ED3\u679C")
                                      : tagUiText(u"No tags yet", u"Noch keine Tags", u"\u6682\u65E0\u6807\u7B7E"),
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
        label = tagUiText(u"New Tag", u"Neuer Tag", u"\u65B0\u5EFA\u6807\u7B7E");
    else if (tagUiGerman())
        label = QString::fromUtf16(u"Tag \u201E") + q + QString::fromUtf16(u"\u201C erstellen");
    else
        label = tagUiText(u"Create tag \u201C", u"", u"\u65B0\u5EFA\u6807\u7B7E\u300C") + q + tagUiText(u"\u201D", u"", u"\u300D");
    auto *create = new QPushButton(QStringLiteral("+") + QLatin1Char(' ') + label, this);
    create->setObjectName(QStringLiteral("tag_center_empty_create"));
    create->setMinimumSize(44, 44);
    create->setStyleSheet(QStringLiteral("QPushButton{border:1px solid %1;border-radius:20px;padding:6px 16px;color:%2}")
                              .arg(cssColor(s.outline), cssColor(s.primary)));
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
    m_arrangement.clear();
    if (tags.isEmpty())
        return new TagCenterEmptyState(kCloudIcon, in.searchQuery, in.onCreateTag, this);

    QHash<QString, double> weights;
    double maxWeight = 1.0;
    for (const TagNode *node : tags) {
        const double w = tagCloudWeight(in.noteCounts.value(node->tagId, 0), int(graph.getChildren(node->tagId).size()));
        weights.insert(node->tagId, w);
        maxWeight = std::max(maxWeight, w);
    }
    // Seeded anew at every build, so equal input keeps its arrangement.
    std::mt19937 random(42);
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
    auto *hintText = new QLabel(tagUiText(u"Click a tag to edit its style. Tag size indicates usage frequency",
                                          u"Klicke auf einen Tag, um seinen Stil zu bearbeiten. Die Gr\u00F6\u00DFe zeigt, wie oft er verwendet wird",
                                          u"\u70B9\u51FB\u6807\u7B7E\u53EF\u7F16\u8F91\u6837\u5F0F\uFF0C\u6807\u7B7E\u5927\u5C0F\u8868\u793A\u4F7F\u7528\u9891\u7387"),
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
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *cloud = new QWidget(scroll);
    auto *flowHost = new QVBoxLayout(cloud);
    flowHost->setContentsMargins(24, 24, 24, 24);
    auto *flowWidget = new QWidget(cloud);
    auto *flow = new FlowLayout({.itemGap = 12, .lineGap = 12, .lineAlignment = Qt::AlignHCenter, .centreInLine = true}, flowWidget);
    for (const TagNode *node : tags) {
        const QString id = node->tagId;
        m_arrangement.append(id);
        const double scale = tagCloudScale(weights.value(id), maxWeight);
        auto *chip = new TagChipLabel(id, node->name, tagService().getStyle(id), flowWidget,
                                      {.dense = false, .selected = in.selectedTagId == id, .scale = scale});
        if (in.onEditStyle)
            chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &TagChipLabel::clicked, this, [this, id] {
            if (inputs().onEditStyle)
                inputs().onEditStyle(id);
        });
        connect(chip, &TagChipLabel::contextMenuAt, this, [this, id](QPoint pos) { showContextMenu(id, pos); });
        flow->addWidget(chip);
    }
    flowHost->addWidget(flowWidget);
    flowHost->addStretch(1);
    scroll->setWidget(cloud);
    column->addWidget(scroll, 1);
    return root;
}

} // namespace zd
