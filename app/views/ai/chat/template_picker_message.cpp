/*
 * Builds the fixed frame of header, search field, chip area, scroll area and footer once, then
 * replaces only the chips and the grid as things change. The query and the selected category are
 * the shared state that filteredTemplates reads. Typing rebuilds the grid, picking a category
 * rebuilds chips and grid, and replacing the service rebuilds the grid with its footer. A click
 * travels from the card's onClick to m_onSelect with a copy of the template.
 */
#include "views/ai/chat/template_picker_message.h"

#include "core/ai/ai_service.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/chat_tone_blend.h"
#include "views/ai/chat/chat_ui_language.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zd {

namespace {

// A card that reports a click on any part of it.
class TemplateCard : public QFrame {
public:
    using QFrame::QFrame;
    // Stays empty on cards that are built disabled.
    std::function<void()> onClick;

protected:
    // Acts on release, and only if the pointer is still inside, so dragging off the card cancels
    // the click. The base class is called after onClick, so the callback must not delete the card
    // directly.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
        QFrame::mouseReleaseEvent(event);
    }
};

} // namespace

// The first key, "all", is the filter's wildcard and not a category to match. The list is built
// once, so the returned reference stays valid.
const QStringList &TemplatePickerMessage::categoryKeys() {
    static const QStringList keys{QStringLiteral("all"),  QStringLiteral("work"), QStringLiteral("study"),
                                  QStringLiteral("research"), QStringLiteral("life"), QStringLiteral("dev"),
                                  QStringLiteral("writing"),  QStringLiteral("management")};
    return keys;
}

QColor TemplatePickerMessage::categoryColor(const QString &category) {
    static const QHash<QString, QRgb> colours{{QStringLiteral("work"), 0xFF4B7BEC},     {QStringLiteral("study"), 0xFFFF9F43},
                                              {QStringLiteral("research"), 0xFFA29BFE}, {QStringLiteral("life"), 0xFF00B894},
                                              {QStringLiteral("dev"), 0xFF636E72},      {QStringLiteral("writing"), 0xFFE17055},
                                              {QStringLiteral("management"), 0xFF0984E3}};
    // Any key without an entry, "all" included, gets the last colour given here.
    return QColor::fromRgba(colours.value(category, 0xFF9BA4B5));
}

TemplatePickerMessage::TemplatePickerMessage(QColor foreground, QColor background,
                                             std::function<void(const AiTemplate &)> onSelect, QWidget *parent)
    : QFrame(parent), m_foreground(foreground), m_background(background), m_onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("templatePicker"));
    setStyleSheet(QStringLiteral("QFrame#templatePicker{border:1px solid %1;border-radius:12px;background:%2;}")
                      .arg(cssColor(b(0.12)), cssColor(b(0.03))));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    if (MaterialIcons::available()) {
        auto *icon = new QLabel(MaterialIcons::text(0xE8F0), this);
        icon->setFont(MaterialIcons::font(18));
        icon->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(b(0.7))));
        header->addWidget(icon);
    }
    auto *title = new QLabel(S::current().ai_chat_choose_a_template(), this);
    title->setObjectName(QStringLiteral("templatePickerTitle"));
    title->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(cssColor(b(0.9))));
    header->addWidget(title, 1);
    column->addLayout(header);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("templateSearch"));
    m_search->setPlaceholderText(S::current().ai_chat_search_templates());
    m_search->setClearButtonEnabled(true);
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:%2;border:none;border-radius:8px;padding:4px 8px;}")
                                .arg(cssColor(b(0.06)), cssColor(b(0.9))));
    // Trimming makes a query of spaces count as empty, which matches every template.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text.trimmed();
        rebuildGrid();
    });
    column->addWidget(m_search);

    m_chips = new QWidget(this);
    // The layout is not kept in a member; rebuildChips gets it back from m_chips and casts it to
    // QGridLayout, so its type must stay the same.
    new QGridLayout(m_chips);
    column->addWidget(m_chips);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("templateGridScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the width of the scroll area, which suits the two stretched columns
    // with the horizontal bar off. Above 280 pixels the content scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(280);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget(scroll);
    // This layout outlives each grid: rebuildGrid creates the new one under the layout's parent
    // widget and adds it here.
    m_gridHost = new QVBoxLayout(inner);
    m_gridHost->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(inner);
    column->addWidget(scroll);

    m_footer = new QLabel(this);
    m_footer->setObjectName(QStringLiteral("templatePickerFooter"));
    m_footer->setWordWrap(true);
    m_footer->setStyleSheet(QStringLiteral("color:%1;font-style:italic;").arg(cssColor(b(0.55))));
    column->addWidget(m_footer);

    // These come last because they use m_chips, m_gridHost and m_footer, which must exist by now.
    rebuildChips();
    rebuildGrid();
}

// The service is not owned, so it has to stay alive while it is set. Null goes back to the
// process-wide instance.
void TemplatePickerMessage::setAiService(AiService *service) {
    m_service = service;
    rebuildGrid();
}

QColor TemplatePickerMessage::b(double t) const { return chatToneBlend(m_background, m_foreground, t); }

// The provider is looked up at each grid rebuild and not watched, so a provider that appears later
// shows only after the next rebuild.
bool TemplatePickerMessage::aiAvailable() const {
    AiService &service = m_service ? *m_service : AiService::instance();
    return service.provider() != nullptr;
}

// The key is not checked against categoryKeys. An unknown one leaves no chip checked and matches
// only templates that carry exactly that category.
void TemplatePickerMessage::setSelectedCategory(const QString &category) {
    m_selectedCategory = category;
    rebuildChips();
    rebuildGrid();
}

// A template must pass both tests: its category, and the query found in at least one of its four
// texts. The query is lowered first, so "Plan" finds a name containing "plan" or "PLAN". The
// service's order is kept.
QList<AiTemplate> TemplatePickerMessage::filteredTemplates() const {
    QList<AiTemplate> out;
    const QString q = m_query.toLower();
    for (const AiTemplate &t : AiTemplateService::templates()) {
        if (m_selectedCategory != QLatin1String("all") && t.category != m_selectedCategory)
            continue;
        if (!q.isEmpty() && !t.name.toLower().contains(q) && !t.nameZh.contains(q) && !t.description.toLower().contains(q) &&
            !t.descriptionZh.contains(q))
            continue;
        out.append(t);
    }
    return out;
}

void TemplatePickerMessage::rebuildChips() {
    auto *grid = static_cast<QGridLayout *>(m_chips->layout());
    // takeAt hands over the item, which is deleted here at once. Its widget must wait for the
    // event loop, because this can run inside the clicked signal of one of these very chips.
    while (QLayoutItem *item = grid->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const bool chinese = chatUiChinese();
    int i = 0;
    for (const QString &key : categoryKeys()) {
        auto *chip = new QPushButton(AiTemplate::categoryLabel(key, chinese), m_chips);
        chip->setObjectName(QStringLiteral("templateCategory:") + key);
        chip->setCheckable(true);
        // A click toggles a checkable button by itself, but the rebuild that follows sets the mark
        // from m_selectedCategory again, so clicking the selected chip does not clear it.
        chip->setChecked(key == m_selectedCategory);
        chip->setCursor(Qt::PointingHandCursor);
        const bool on = key == m_selectedCategory;
        chip->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:10px;padding:3px 8px;}")
                                .arg(cssColor(on ? b(0.85) : b(0.06)), cssColor(on ? b(0.0) : b(0.75))));
        connect(chip, &QPushButton::clicked, this, [this, key] { setSelectedCategory(key); });
        // Four chips to a row: index 6, "writing", lands in row 1, column 2.
        grid->addWidget(chip, i / 4, i % 4);
        ++i;
    }
}

QWidget *TemplatePickerMessage::templateCard(const AiTemplate &tpl, bool enabled) {
    // The card belongs to the current m_grid, so rebuildGrid has to create that first; the card is
    // then deleted along with it.
    auto *card = new TemplateCard(m_grid);
    card->setObjectName(QStringLiteral("templateCard:") + tpl.id);
    card->setEnabled(enabled);
    card->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    card->setStyleSheet(QStringLiteral("QFrame#%1{background:%2;border-radius:10px;}").arg(card->objectName(), cssColor(b(0.05))));
    if (enabled) {
        // A copy is needed because tpl refers into a list local to rebuildGrid, which is gone by
        // the time of a click.
        const AiTemplate chosen = tpl;
        card->onClick = [this, chosen] {
            if (m_onSelect)
                m_onSelect(chosen);
        };
    } else {
        auto *fade = new QGraphicsOpacityEffect(card);
        fade->setOpacity(0.45);
        card->setGraphicsEffect(fade);
    }
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(8, 6, 8, 6);
    auto *tile = new QLabel(tpl.emoji, card);
    QColor tint = categoryColor(tpl.category);
    tint.setAlphaF(0.18f);
    tile->setFixedSize(28, 28);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:%1;border-radius:7px;").arg(cssColor(tint)));
    // The tile and the name let the mouse through, so the card receives the press and release
    // itself, in its own coordinates.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *name = new QLabel(card);
    name->setObjectName(QStringLiteral("templateCardName"));
    // The language is chosen when the card is built. The name is cut at 140 pixels and the tooltip
    // holds it whole.
    const QString text = chatUiChinese() ? tpl.nameZh : tpl.name;
    name->setText(name->fontMetrics().elidedText(text, Qt::ElideRight, 140));
    name->setToolTip(text);
    name->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(b(0.9))));
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(tile);
    row->addWidget(name, 1);
    return card;
}

void TemplatePickerMessage::rebuildGrid() {
    if (m_grid) {
        // Deletion is deferred, so the old grid is hidden first; a hidden widget takes no room in
        // the layout beside its successor.
        m_grid->hide();
        m_grid->deleteLater();
    }
    m_grid = new QWidget(m_gridHost->parentWidget());
    m_grid->setObjectName(QStringLiteral("templateGrid"));
    const bool enabled = aiAvailable();
    const QList<AiTemplate> list = filteredTemplates();
    if (list.isEmpty()) {
        auto *column = new QVBoxLayout(m_grid);
        auto *none = new QLabel(S::current().ai_chat_no_matching_templates(), m_grid);
        none->setObjectName(QStringLiteral("templateNoMatch"));
        none->setAlignment(Qt::AlignCenter);
        none->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(readableOnPaper(b(0.5), m_background))));
        column->addWidget(none);
    } else {
        auto *grid = new QGridLayout(m_grid);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        // Fills row by row, two to a row: index 3 goes to row 1, column 1.
        for (qsizetype i = 0; i < list.size(); ++i)
            grid->addWidget(templateCard(list[i], enabled), int(i / 2), int(i % 2));
        // An odd count leaves the last row half full, and an empty widget takes the free cell:
        // with 5 templates the last card is in row 2, column 0 and the filler in row 2, column 1.
        if (list.size() % 2 == 1) {
            auto *empty = new QWidget(m_grid);
            empty->setObjectName(QStringLiteral("templateEmptyCell"));
            grid->addWidget(empty, int(list.size() / 2), 1);
        }
    }
    m_gridHost->addWidget(m_grid);
    // A child created after its parent became visible stays hidden until it is shown.
    m_grid->show();
    // Uses the same flag as the cards, so the footer and the cards cannot disagree.
    m_footer->setText(enabled ? S::current().ai_chat_ai_will_generate_based_on()
                              : S::current().ai_chat_ai_service_not_available_please());
}

} // namespace zd
