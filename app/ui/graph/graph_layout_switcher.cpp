/*
 * Fills a small floating frame with widgets built from the graph page's state and turns clicks in
 * it into calls on that page. A rebuild empties the column, adds the legend, the status lines, the
 * link source row and the layout row, then fits the frame to its parent's width. The panel holds
 * no state besides the page reference, so it shows what was true at the last rebuild. Choosing
 * another source or layout makes the page rebuild, which calls back into this panel while the
 * clicked button is still sending its signal, so old widgets are deleted later and not on the
 * spot.
 */
#include "ui/graph/graph_layout_switcher.h"

#include "core/settings/first_use_hints.h"

#include "core/settings/settings_service.h"
#include "ui/common/material_icons.h"
#include "ui/graph/graph_minimap.h"
#include "ui/graph/graph_page.h"
#include "ui/graph/graph_texts.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// Gives the legend painter a widget to draw on. The colour is copied in at construction, so a
// sample keeps it until a rebuild replaces the widget.
class LineSample : public QWidget {
public:
    LineSample(QColor color, bool dashed, bool dotted, QWidget *parent) : QWidget(parent), m_painter(color, dashed, dotted) {
        setFixedSize(22, 10);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        m_painter.paint(p, QSizeF(size()));
    }

private:
    GraphLegendLinePainter m_painter;
};

// Empties a layout depth first. takeAt passes ownership of the item to the caller, so what it
// returns has to be deleted here; the loop ends when index 0 yields null.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *l = item->layout()) {
            clearLayout(l);
            delete l; // the item is the layout
            // Skips the delete at the end of the loop, which would free the same object a second
            // time.
            continue;
        }
        if (QWidget *w = item->widget()) {
            // Hidden and renamed at once: the button being clicked may be among them.
            w->hide();
            // Until the event loop runs the deferred delete, the old widget is still a child of
            // the panel; without a name it can't be found by findChild in place of its successor.
            w->setObjectName(QString());
            w->deleteLater();
        }
        // Frees the layout's wrapper or a spacer. A wrapper does not own its widget, so the
        // deferred delete above stays valid.
        delete item;
    }
}

// Walks nested layouts the same way as clearLayout. Buttons inside a container widget are not
// visited, and need not be: they appear together with their parent.
void showAll(QLayout *layout) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QLayout *l = item->layout())
            showAll(l);
        else if (QWidget *w = item->widget())
            w->show();
    }
}

QFont sized(const QFont &base, double px, bool semibold = false) {
    QFont f = base;
    f.setPixelSize(int(px + 0.5));
    if (semibold)
        f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace

// Leaves the panel empty, as the page's state is first read in rebuild. The page is held by
// reference and must outlive the panel.
GraphLayoutSwitcher::GraphLayoutSwitcher(GraphPage &page, QWidget *parent) : QFrame(parent), m_page(page) {
    setObjectName(QStringLiteral("graph_layout_switcher"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // A layout built with a widget as its parent installs itself there, which is why layout()
    // works on the next lines and why rebuild may cast it back to QVBoxLayout.
    new QVBoxLayout(this);
    layout()->setContentsMargins(8, 8, 8, 8);
    layout()->setSpacing(4);
}

// Throws the contents away and makes them afresh instead of updating them, so pointers to widgets
// in this panel must not be kept across a call.
void GraphLayoutSwitcher::rebuild(bool wide) {
    clearLayout(layout());
    auto *col = static_cast<QVBoxLayout *>(layout());
    const QString &lang = m_page.languageCode;
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const QColor accent = palette().color(QPalette::Highlight);
    // Side of the square layout buttons; it also sets the smallest width the panel may shrink to,
    // three buttons side by side.
    const int touch = wide ? 34 : 44;
    const int textWidth = wide ? 236 : 280;

    auto legendRow = [&](bool inferredStyle, const QString &label, bool dotted) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new LineSample(secondary, inferredStyle && !dotted, inferredStyle && dotted, this));
        auto *text = new QLabel(label, this);
        text->setFont(sized(font(), 11.5));
        row->addWidget(text, 1);
        col->addLayout(row);
        // Handed back so that the caller can name the label.
        return text;
    };
    auto statusLine = [&](const QString &text, const QString &key) {
        auto *l = new QLabel(text, this);
        l->setWordWrap(true);
        l->setMaximumWidth(textWidth);
        l->setFont(sized(font(), 11.5));
        if (!key.isEmpty())
            l->setObjectName(key);
        col->addWidget(l);
    };

    const bool inferredShown = m_page.linkSource != GraphLinkSource::mine;
    QList<GraphEdge> anchored;
    int unanchored = 0;
    if (inferredShown) {
        // Splits the inferred edges by whether they carry anchor text. Those with some go to the
        // batch button and the rest are just counted: 7 edges with 5 anchored leave 2 for the
        // status line.
        for (const GraphEdge &e : m_page.inferredEdges)
            if (e.anchor && !e.anchor->isEmpty())
                anchored.append(e);
        unanchored = int(m_page.inferredEdges.size() - anchored.size());
    }
    QString semantic;
    const kg::SemanticState &s = m_page.semanticState;
    // Progress is reported even when relations already exist, for example as "3 / 40" after the
    // text. The other two messages explain an empty result, so they need an inferred count of
    // zero.
    if (s.status == kg::SemanticStatus::building)
        semantic = GraphTexts(lang)->graph_indexing_notes_for_similar_content() +
                   QString::number(s.done) + QStringLiteral(" / ") + QString::number(s.total);
    else if (s.status == kg::SemanticStatus::unavailable && m_page.inferredCount == 0)
        semantic = GraphTexts(lang)->graph_set_an_embedding_model_in();
    else if (s.status == kg::SemanticStatus::tooFew && m_page.inferredCount == 0)
        semantic = GraphTexts(lang)->graph_too_few_notes_yet_to();

    if (inferredShown) {
        if (m_page.inferredCount > 0) {
            if (m_page.linkSource == GraphLinkSource::mixed)
                legendRow(false, GraphTexts(lang)->graph_links_you_wrote(), false)->setObjectName(QStringLiteral("graph_legend_written"));
            legendRow(true, GraphTexts(lang)->graph_inferred_relations(), false)
                ->setObjectName(QStringLiteral("graph_legend_inferred"));
            if (m_page.aiConfirmedCount > 0)
                legendRow(true, GraphTexts(lang)->graph_checked_by_ai_2(), true)->setObjectName(QStringLiteral("graph_legend_ai"));
        } else {
            statusLine(GraphTexts(lang)->graph_no_new_relations_found(), QStringLiteral("graph_no_relations"));
        }
        // The button's number is the count of anchored edges, which can be lower than the page's
        // inferred count.
        if (!anchored.isEmpty()) {
            const int n = int(anchored.size());
            auto *batch = new QPushButton(GraphTexts(lang)->graph_add_links(n), this);
            batch->setObjectName(QStringLiteral("graph_batch_adopt"));
            batch->setFlat(true);
            batch->setFont(sized(font(), wide ? 12.5 : 14, true));
            batch->setFixedHeight(wide ? 30 : 44);
            QPalette pal = batch->palette();
            pal.setColor(QPalette::ButtonText, accent);
            batch->setPalette(pal);
            GraphPage *page = &m_page;
            // The list is captured by value because the local one ends with this call and the page
            // may replace its own before the click. With the panel as context, the connection ends
            // when the panel is destroyed.
            connect(batch, &QPushButton::clicked, this, [page, anchored] { page->batchAdoptInferred(anchored); });
            col->addWidget(batch);
        }
        if (unanchored > 0) {
            statusLine(GraphTexts(lang)->graph_unanchored_links(unanchored), QStringLiteral("graph_batch_no_anchor"));
        }
        if (!semantic.isEmpty())
            statusLine(semantic, QStringLiteral("graph_semantic_status"));
    } else {
        legendRow(false, GraphTexts(lang)->graph_links_you_wrote(), false)->setObjectName(QStringLiteral("graph_legend_written"));
    }
    col->addSpacing(4);

    // Link source row.
    auto *sources = new QWidget(this);
    sources->setAccessibleName(GraphTexts(lang)->graph_relations_to_show());
    auto *sourceRow = new QHBoxLayout(sources);
    sourceRow->setContentsMargins(0, 0, 0, 0);
    sourceRow->setSpacing(2);
    struct Source {
        GraphLinkSource value;
        const char *name;
        QString label, tip;
    };
    const Source list[] = {
        {GraphLinkSource::mine, "mine", GraphTexts(lang)->graph_mine(), GraphTexts(lang)->graph_only_the_links_you_wrote()},
        {GraphLinkSource::inferred, "inferred", GraphTexts(lang)->graph_inferred(),
         GraphTexts(lang)->graph_only_relations_daveruz_found_that()},
        {GraphLinkSource::mixed, "mixed", GraphTexts(lang)->graph_all(),
         GraphTexts(lang)->graph_your_links_plus_relations_daveruz()},
    };
    SettingsService *settings = m_page.settings;
    for (const Source &src : list) {
        auto *item = new QToolButton(sources);
        item->setObjectName(QStringLiteral("graph_source_") + QLatin1String(src.name));
        const bool selected = src.value == m_page.linkSource;
        QString label = src.label;
        // The count is advertised on the mixed button while just the written links are shown.
        // settings is tested before the hint check, whose arguments read through that pointer.
        const bool plusBadge = src.value == GraphLinkSource::mixed && m_page.linkSource == GraphLinkSource::mine &&
                               m_page.inferredCount > 0 && settings &&
                               FirstUseHints::canShow(FirstUseHint::graphLinkSourcePlusN,
                                                      FirstUseHintCopies{settings->firstUseHintsEnabled(),
                                                                         settings->aiGhostHintShownCount(),
                                                                         settings->graphLinkSourceHintSeen()});
        // With 5 inferred relations this appends " +5". The accessible name below keeps the plain
        // label.
        if (plusBadge)
            label += QStringLiteral(" +") + QString::number(m_page.inferredCount);
        item->setText(label);
        item->setToolTip(src.tip);
        item->setAccessibleName(src.label);
        item->setCheckable(true);
        item->setChecked(selected);
        item->setAutoRaise(!selected);
        item->setFont(sized(font(), wide ? 12.5 : 14, selected));
        item->setFixedHeight(wide ? 30 : 44);
        item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        GraphPage *page = &m_page;
        // Copied out because src refers to an element of a local array that is gone by the time of
        // a click.
        const GraphLinkSource value = src.value;
        connect(item, &QToolButton::clicked, this, [page, value] { page->setLinkSource(value); });
        sourceRow->addWidget(item, 1);
    }
    col->addWidget(sources);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    col->addWidget(divider);

    // Layout row.
    auto *layouts = new QWidget(this);
    layouts->setAccessibleName(GraphTexts(lang)->graph_graph_layout());
    auto *layoutRow = new QHBoxLayout(layouts);
    layoutRow->setContentsMargins(0, 0, 0, 0);
    struct Layout {
        GraphLayoutMode value;
        const char *name;
        char32_t icon;
        QString label, description;
    };
    const Layout modes[] = {
        {GraphLayoutMode::network, "network", 0xE268, GraphTexts(lang)->graph_network(),
         GraphTexts(lang)->graph_linked_notes_pull_together()},
        {GraphLayoutMode::rings, "rings", 0xE3FA, GraphTexts(lang)->graph_rings(),
         GraphTexts(lang)->graph_earlier_notes_sit_toward_the()},
        {GraphLayoutMode::sphere, "sphere", 0xE80B, GraphTexts(lang)->graph_sphere(),
         GraphTexts(lang)->graph_drag_to_turn_the_globe()},
    };
    // One stretch before the loop and one after each button give equal gaps at both ends and
    // between the buttons.
    layoutRow->addStretch(1);
    for (const Layout &mode : modes) {
        auto *button = new QToolButton(layouts);
        button->setObjectName(QStringLiteral("graph_layout_") + QLatin1String(mode.name));
        button->setFixedSize(touch, touch);
        button->setFont(MaterialIcons::font(wide ? 18 : 22));
        button->setText(MaterialIcons::text(mode.icon));
        button->setToolTip(mode.label + QStringLiteral(" · ") + mode.description);
        button->setAccessibleName(mode.label);
        button->setCheckable(true);
        button->setChecked(mode.value == m_page.layoutMode);
        button->setAutoRaise(mode.value != m_page.layoutMode);
        GraphPage *page = &m_page;
        const GraphLayoutMode value = mode.value;
        connect(button, &QToolButton::clicked, this, [page, value] { page->setLayoutMode(value); });
        layoutRow->addWidget(button);
        layoutRow->addStretch(1);
    }
    col->addWidget(layouts);

    // Children made while the panel is on screen show only when asked to.
    showAll(layout());
    // Lays out the new children at once, so that the size hint used below belongs to them.
    layout()->activate();
    const int minWidth = wide ? 236 : 280;
    // The page places the panel 16 from the left, so 32 less than the parent's width leaves the
    // same gap on the right.
    const int available = parentWidget() ? parentWidget()->width() - 32 : minWidth;
    const int maxWidth = std::max(3 * touch, available);
    // Capping the minimum at the maximum keeps the clamp below valid. In a narrow window with a
    // parent 250 wide, available is 218, which exceeds 3 * 44 = 132, so both bounds become 218 and
    // the width is fixed there.
    setMinimumWidth(std::min(minWidth, maxWidth));
    setMaximumWidth(maxWidth);
    resize(std::clamp(sizeHint().width(), minimumWidth(), maxWidth), sizeHint().height());
}

} // namespace zd
