/*
 * Builds the templates tab and its cards, and keeps the card list in step with the folder, the
 * search text, the type and the category. Control runs in a circle: loadTemplates copies the
 * manager's two lists into the tab, and rebuildList drops the old cards and makes new ones from
 * those lists after filtering. Typing, switching type or picking a category goes straight to
 * rebuildList without reading the folder again. While m_loading is set, a busy bar replaces the
 * cards. A tapped card calls its onTap, which passes the template's content, tags and type on to
 * the onInsert callback.
 */
#include "views/toolbox/templates_tab.h"

#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "services/templates/template_manager.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

using templates::TemplateItem;
using templates::TemplateType;

namespace {

// The chips appear in this order. "all" is the id that applyCategory treats as no filter; the
// other ids are compared with a template's category text as they stand, so they must not be
// translated.
const char *const kTtCategories[] = {"all", "work", "study", "research", "life"};

QString ttCategoryLabel(const QString &id) {
    const auto &t = S::current();
    if (id == QLatin1String("work"))
        return t.templates_category_work();
    if (id == QLatin1String("study"))
        return t.templates_category_study();
    if (id == QLatin1String("research"))
        return t.templates_category_research();
    if (id == QLatin1String("life"))
        return t.templates_category_life();
    // An id without a branch of its own also ends here, so a category added to the list above
    // needs a branch or its chip reads like the first one.
    return t.templates_category_all();
}

QString ttRgba(const QColor &c) { return cssColor(c); }

// A glyph of the icon font as an icon of 16 pixels.
QIcon ttGlyphIcon(char32_t glyph, const QColor &colour) {
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined content, so it is cleared before the glyph is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(MaterialIcons::font(16));
    p.setPen(colour);
    p.drawText(pixmap.rect(), Qt::AlignCenter, MaterialIcons::text(glyph));
    return QIcon(pixmap);
}

} // namespace

// ---- one card

TemplateCard::TemplateCard(TemplateItem item, TemplateType type, QColor ink, QWidget *parent)
    : QFrame(parent), m_item(std::move(item)), m_type(type), m_ink(ink) {
    // restyle() selects on this name. QLabel is itself a QFrame, so a plain QFrame rule would also
    // put the card's border and background on the labels inside it.
    setObjectName(QStringLiteral("templateCard"));
    setCursor(Qt::PointingHandCursor);
    // A template without a category is looked up as an empty string and gets the grey of
    // categoryColor's last line.
    m_color = categoryColor(m_item.category.value_or(QString()));
    auto *row = new QHBoxLayout(this);
    // The left, top and bottom margins are zero so that the coloured stripe reaches the card's
    // edges; the text column brings its own 8 pixels above and below.
    row->setContentsMargins(0, 0, 10, 0);
    row->setSpacing(10);
    auto *stripe = new QWidget(this);
    stripe->setFixedWidth(4);
    stripe->setStyleSheet(QStringLiteral("background:%1;border:none").arg(ttRgba(m_color)));
    row->addWidget(stripe);
    auto *emoji = new QLabel(emojiText(), this);
    emoji->setObjectName(QStringLiteral("templateCardEmoji"));
    emoji->setFixedSize(36, 36);
    emoji->setAlignment(Qt::AlignCenter);
    emoji->setStyleSheet(QStringLiteral("background:%1;border:none;border-radius:8px;font-size:18px")
                             .arg(ttRgba(colorWithOpacity(m_color, 0.15))));
    row->addWidget(emoji, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(3);
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("templateCardTitle"));
    // The heavier font is set before the title is measured, because the elision to 220 pixels uses
    // the label's own metrics and bolder text runs wider. The tooltip keeps the full title.
    QFont heavy = title->font();
    heavy.setWeight(QFont::DemiBold);
    title->setFont(heavy);
    title->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none").arg(ttRgba(m_ink)));
    title->setText(title->fontMetrics().elidedText(m_item.title, Qt::ElideRight, 220));
    title->setToolTip(m_item.title);
    column->addWidget(title);
    auto *preview = new QLabel(previewText(), this);
    preview->setObjectName(QStringLiteral("templateCardPreview"));
    preview->setWordWrap(true);
    // Room for two lines of text plus 2 pixels; a longer preview is clipped by the label's height,
    // not elided.
    preview->setMaximumHeight(preview->fontMetrics().lineSpacing() * 2 + 2);
    preview->setStyleSheet(
        QStringLiteral("color:%1;background:transparent;border:none").arg(ttRgba(colorWithOpacity(m_ink, 0.6))));
    column->addWidget(preview);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(4);
    auto chip = [&](const QString &label, const QColor &colour) {
        auto *c = new QLabel(label, this);
        c->setObjectName(QStringLiteral("templateCardChip"));
        c->setStyleSheet(QStringLiteral("color:%1;background:%2;border:none;border-radius:4px;padding:1px 5px;font-size:10px")
                             .arg(ttRgba(colour), ttRgba(colorWithOpacity(colour, 0.12))));
        chips->addWidget(c);
    };
    if (m_item.category && !m_item.category->isEmpty())
        chip(*m_item.category, m_color);
    // mid() copes with a shorter list, so a template with no tag or one tag needs no check; a
    // third tag and later ones are not shown.
    for (const QString &tag : m_item.tags.mid(0, 2))
        chip(tag, colorWithOpacity(m_ink, 0.45));
    chips->addStretch(1);
    column->addLayout(chips);
    row->addLayout(column, 1);
    m_arrow = new QLabel(MaterialIcons::text(0xE5E1), this); // arrow_forward_ios
    m_arrow->setFont(MaterialIcons::font(14));
    row->addWidget(m_arrow, 0, Qt::AlignVCenter);
    // Comes last because restyle() writes to m_arrow, which has to exist by then.
    restyle();
}

QString TemplateCard::emojiText() const {
    return m_item.emoji && !m_item.emoji->isEmpty() ? *m_item.emoji : QStringLiteral("🧩");
}

// A summary made of blanks is trimmed to nothing and counts as missing, so the preview then comes
// from the content.
QString TemplateCard::previewText() const {
    const QString summary = m_item.summary.value_or(QString()).trimmed();
    return summary.isEmpty() ? firstParagraph(m_item.content) : summary;
}

// Line ends are unified first, so that a blank line is found in files with either kind. For "#
// Plan\r\n\r\nBuy milk" the blank line is found at index 6, the text is cut to "# Plan", one mark
// and the space after it are skipped, and "Plan" remains. Text without a blank line is used whole.
QString TemplateCard::firstParagraph(const QString &text) {
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const qsizetype cut = s.indexOf(QStringLiteral("\n\n"));
    if (cut >= 0)
        s.truncate(cut);
    s = s.trimmed();
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == QLatin1Char('#'))
        ++i;
    // Spaces are skipped only after at least one mark. The marks need no space behind them, so
    // "##Plan" also becomes "Plan".
    if (i > 0) {
        while (i < s.size() && s.at(i).isSpace())
            ++i;
        s = s.mid(i);
    }
    return s;
}

QColor TemplateCard::categoryColor(const QString &category) {
    if (category == QLatin1String("work"))
        return QColor(0xFF4B7BECu);
    if (category == QLatin1String("study"))
        return QColor(0xFFFF9F43u);
    if (category == QLatin1String("research"))
        return QColor(0xFFA29BFEu);
    if (category == QLatin1String("life"))
        return QColor(0xFF00B894u);
    return QColor(0xFF9BA4B5u);
}

// Hovering raises the background from 4 to 10 percent of the category colour and the border from
// 18 to 45 percent, and turns the arrow from faint ink to the full category colour. The
// constructor and both hover handlers come through here, so m_hovered must be set before the call.
void TemplateCard::restyle() {
    setStyleSheet(QStringLiteral("QFrame#templateCard{background:%1;border:1px solid %2;border-radius:10px}")
                      .arg(ttRgba(colorWithOpacity(m_color, m_hovered ? 0.10 : 0.04)),
                           ttRgba(colorWithOpacity(m_color, m_hovered ? 0.45 : 0.18))));
    m_arrow->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none")
                               .arg(ttRgba(m_hovered ? m_color : colorWithOpacity(m_ink, 0.25))));
}

void TemplateCard::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    restyle();
    QFrame::enterEvent(event);
}

void TemplateCard::leaveEvent(QEvent *event) {
    m_hovered = false;
    restyle();
    QFrame::leaveEvent(event);
}

void TemplateCard::mouseReleaseEvent(QMouseEvent *event) {
    // A release outside the card does not count, so dragging off it after the press cancels the
    // tap. Other buttons, and a card without onTap, go to the base class.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) {
        onTap(m_item, m_type);
        event->accept();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

// ---- the tab

TemplatesTab::TemplatesTab(TemplatesTabInputs inputs, QWidget *parent) : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("toolboxTemplatesTab"));
    const auto &t = S::current();
    const QColor paper = colorOfHex(m_inputs.paperColorHex);
    const bool dark = !isLightColor(paper);
    // The ink follows the note's paper, not the application's palette. Every tint in the tab, and
    // the ink given to the cards, is derived from it.
    m_ink = dark ? colorWithOpacity(Qt::white, 0.90) : colorWithOpacity(Qt::black, 0.87);
    m_accent = dark ? QColor(0xFF82B1FFu) : palette().color(QPalette::Highlight);
    const QString inkCss = ttRgba(m_ink);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(12, 10, 12, 0);
    v->setSpacing(8);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("templatesSearch"));
    m_search->setPlaceholderText(t.templates_search_hint());
    m_search->setClearButtonEnabled(true);
    m_search->addAction(ttGlyphIcon(0xE8B6, colorWithOpacity(m_ink, 0.5)), QLineEdit::LeadingPosition);
    m_search->setStyleSheet(QStringLiteral("QLineEdit{color:%1;background:%2;border:1px solid %3;border-radius:8px;padding:4px 6px}")
                                .arg(inkCss, ttRgba(colorWithOpacity(m_ink, 0.04)), ttRgba(colorWithOpacity(m_ink, 0.12))));
    // textChanged also fires for text set by code, so the list follows the field however it is
    // filled.
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildList(); });
    v->addWidget(m_search);

    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(4);
    // Each call appends its button to folderRow, so the order of the calls is the order on screen;
    // the folder label added after them takes the remaining width.
    auto toolButton = [&](const char *name, char32_t icon, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setFont(MaterialIcons::font(18));
        b->setText(MaterialIcons::text(icon));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QToolButton{color:%1;border:none;background:transparent;padding:2px}").arg(inkCss));
        folderRow->addWidget(b);
        return b;
    };
    QPointer<TemplatesTab> self(this);
    connect(toolButton("templatesPickFolder", 0xE2C8, t.templates_select_dir()), &QToolButton::clicked, this, [self] {
        // The pointer is passed as a parameter and not captured: a coroutine keeps its parameters
        // in its frame, while captures belong to the temporary lambda, which is gone once this
        // statement ends and the task may still be waiting.
        runDetachedTask(
            [](QPointer<TemplatesTab> tab) -> QCoro::Task<void> {
                if (!tab)
                    co_return;
                QCoro::Task<void> picking = tab->manager().pickTemplateRoot();
                co_await std::move(picking);
                // The tab can be destroyed while the folder is being picked, so the pointer is
                // tested again after the wait.
                if (tab) {
                    QCoro::Task<void> loading = tab->loadTemplates();
                    co_await std::move(loading);
                }
            }(self),
            QStringLiteral("[TemplatesTab] picking the template folder"));
    });
    connect(toolButton("templatesRefresh", 0xE5D5, t.templates_refresh()), &QToolButton::clicked, this, [self] {
        if (self)
            runDetachedTask(self->loadTemplates(), QStringLiteral("[TemplatesTab] reloading the templates"));
    });
    m_folder = new QLabel(this);
    m_folder->setObjectName(QStringLiteral("templatesFolder"));
    m_folder->setStyleSheet(
        QStringLiteral("color:%1;background:transparent;font-size:10px").arg(ttRgba(colorWithOpacity(m_ink, 0.5))));
    m_folder->setMinimumWidth(0);
    // The Ignored policy keeps a long path from widening the tab. The label takes what the row
    // leaves, and rebuildList shortens the path to that width.
    m_folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    folderRow->addWidget(m_folder, 1);
    v->addLayout(folderRow);

    if (m_inputs.onAiTemplates) {
        m_aiHint = new QLabel(t.templates_ai_hint(), this);
        m_aiHint->setObjectName(QStringLiteral("templatesAiHint"));
        m_aiHint->setWordWrap(true);
        m_aiHint->setCursor(Qt::PointingHandCursor);
        m_aiHint->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:6px;padding:6px;font-size:11px")
                                    .arg(ttRgba(m_accent), ttRgba(colorWithOpacity(m_accent, 0.08))));
        // A QLabel has no clicked signal, so eventFilter turns a mouse release on it into the
        // callback. Without the callback the label is not created and m_aiHint stays null.
        m_aiHint->installEventFilter(this);
        v->addWidget(m_aiHint);
    }

    m_types = new QTabBar(this);
    m_types->setObjectName(QStringLiteral("templatesTypes"));
    // rebuildList takes index 0 for the full templates and any other index for the snippets, so
    // the order of these two tabs matters.
    m_types->addTab(t.templates_tab_full());
    m_types->addTab(t.templates_tab_snippets());
    m_types->setExpanding(true);
    m_types->setDrawBase(false);
    // Connected after the tabs are added: the first addTab already changes the current index, and
    // rebuildList would then touch the list and chip widgets that are created further down.
    connect(m_types, &QTabBar::currentChanged, this, [this] { rebuildList(); });
    v->addWidget(m_types);

    m_chips = new QWidget(this);
    auto *chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    for (const char *id : kTtCategories) {
        const QString key = QString::fromLatin1(id);
        auto *chip = new QToolButton(m_chips);
        chip->setObjectName(QStringLiteral("templatesCategory_") + key);
        chip->setText(ttCategoryLabel(key));
        // selectCategory and categoryChip find a chip by this property, so it must hold the raw id
        // and not the translated label.
        chip->setProperty("categoryId", key);
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QToolButton::clicked, this, [this, key] { selectCategory(key); });
        chipRow->addWidget(chip);
        m_chipButtons << chip;
    }
    chipRow->addStretch(1);
    auto *chipScroll = new QScrollArea(this);
    chipScroll->setWidget(m_chips);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setFixedHeight(34);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    m_chips->setStyleSheet(QStringLiteral("background:transparent"));
    m_chipScroll = chipScroll;
    v->addWidget(chipScroll);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("templatesList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listHost = new QWidget;
    m_listHost->setStyleSheet(QStringLiteral("background:transparent"));
    // The layout is put on m_listHost before setWidget, as QScrollArea requires. setWidget then
    // takes ownership of the host, which is why it is created without a parent.
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, 12);
    m_list->setSpacing(8);
    scroll->setWidget(m_listHost);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    v->addWidget(scroll, 1);

    m_busy = new QProgressBar(m_listHost);
    m_busy->setObjectName(QStringLiteral("templatesLoading"));
    // An empty range makes the bar run without showing a percentage, as the length of a reading is
    // not known.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedHeight(4);
    m_busy->hide();
    // Like the busy bar, this label lives as long as the tab and is outside the layout for now;
    // rebuildList puts in whichever of the two is needed.
    m_empty = new QLabel(m_listHost);
    m_empty->setObjectName(QStringLiteral("templatesEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(ttRgba(colorWithOpacity(m_ink, 0.5))));

    // Styles the chips and runs the first rebuildList, so it has to follow the creation of every
    // widget used there. The list starts narrowed to the initial m_category, not on "all".
    selectCategory(m_category);
    // The task runs at once up to its first real wait, so part of loadTemplates is executed while
    // the constructor is still on the stack.
    runDetachedTask(loadTemplates(), QStringLiteral("[TemplatesTab] loading the templates"));
}

templates::TemplateManager &TemplatesTab::manager() const {
    // A manager handed in through the inputs is not owned here and has to outlive the tab and any
    // reading still running.
    return m_inputs.manager ? *m_inputs.manager : templates::TemplateManager::instance();
}

QCoro::Task<void> TemplatesTab::loadTemplates() {
    // A second call finishes immediately and does not wait for the running one, so its caller
    // cannot take the return as a sign that new templates are in place.
    if (m_loading)
        co_return;
    // The tab may be deleted during either wait below. The manager is fetched before the first
    // one, so the steps between the waits do not go through the tab's members.
    QPointer<TemplatesTab> self(this);
    m_loading = true;
    // With m_loading set, this swaps the cards for the busy bar.
    rebuildList();
    templates::TemplateManager &templatesHere = manager();
    QString failure;
    try {
        QCoro::Task<void> init = templatesHere.initPersistentTemplateDir(false);
        co_await std::move(init);
        const std::optional<QString> dir = templatesHere.templateDir();
        // Without a folder there is nothing to root, and the lists are taken from the manager as
        // they are.
        if (dir && !dir->isEmpty()) {
            QCoro::Task<void> rooting = templatesHere.setRootDir(*dir);
            co_await std::move(rooting);
        }
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // From here on members are touched again, so a deleted tab ends the task first. A failure is
    // then neither recorded nor passed on.
    if (!self)
        co_return;
    // Cleared before either rebuildList below, which would otherwise show the busy bar again, and
    // on both paths, so that a failed reading can be repeated.
    m_loading = false;
    if (!failure.isNull()) {
        DiagnosticLog::instance().record(QStringLiteral("[TemplatesTab] reading the templates failed: ") + failure);
        // m_full and m_snippets are still those of the last good reading, so the earlier cards
        // come back.
        rebuildList();
        // Thrown only after the tab is usable again, so that whoever awaits the task learns of the
        // failure. templatesLoaded is not emitted in this case.
        throw std::runtime_error(failure.toStdString());
    }
    m_full = templatesHere.fullTemplates();
    m_snippets = templatesHere.snippetTemplates();
    rebuildList();
    // Emitted after the rebuild, so a listener that calls cards() already sees the new ones.
    emit templatesLoaded();
}

// The comparison is exact and case-sensitive. A template without a category, or with one that has
// no chip, shows up only under "all".
QList<TemplateItem> TemplatesTab::applyCategory(const QList<TemplateItem> &list, const QString &category) {
    if (category.isEmpty() || category == QLatin1String("all"))
        return list;
    QList<TemplateItem> out;
    for (const TemplateItem &item : list)
        if (item.category.value_or(QString()) == category)
            out << item;
    return out;
}

// The query is matched as one piece: "plan week" finds "My Plan Week" but not "Week plan". One hit
// in the title, a tag, a keyword or the subtitle is enough; the content is not searched. The order
// of the list is kept.
QList<TemplateItem> TemplatesTab::applyFilter(const QList<TemplateItem> &list, const QString &search) {
    const QString query = search.trimmed().toLower();
    if (query.isEmpty())
        return list;
    auto anyHas = [&query](const QStringList &words) {
        for (const QString &w : words)
            if (w.toLower().contains(query))
                return true;
        return false;
    };
    QList<TemplateItem> out;
    for (const TemplateItem &item : list)
        if (item.title.toLower().contains(query) || anyHas(item.tags) || anyHas(item.keywords) ||
            item.subtitle.value_or(QString()).toLower().contains(query))
            out << item;
    return out;
}

void TemplatesTab::selectCategory(const QString &id) {
    m_category = id;
    for (QToolButton *chip : m_chipButtons) {
        const bool on = chip->property("categoryId").toString() == id;
        chip->setStyleSheet(
            QStringLiteral("QToolButton{color:%1;background:%2;border:1px solid %3;border-radius:12px;padding:3px 10px;%4}")
                .arg(ttRgba(on ? m_accent : colorWithOpacity(m_ink, 0.6)),
                     ttRgba(on ? colorWithOpacity(m_accent, 0.12) : colorWithOpacity(m_ink, 0.04)),
                     ttRgba(on ? m_accent : colorWithOpacity(m_ink, 0.1)),
                     on ? QStringLiteral("font-weight:600") : QString()));
        // Each chip records its state as a property beside the style, so the selection can be read
        // without parsing the style sheet.
        chip->setProperty("selected", on);
    }
    rebuildList();
}

// Empties the layout completely and fills it for one of three states: loading, nothing to show, or
// cards. It is run for every change, so it must work from any earlier state. The category row is
// hidden for snippets, but m_category is kept and applies again on returning to the full
// templates.
void TemplatesTab::rebuildList() {
    const bool full = m_types->currentIndex() == 0;
    m_chipScroll->setVisible(full);
    const auto &t = S::current();
    const std::optional<QString> dir = manager().templateDir();
    const QString path = dir && !dir->isEmpty() ? *dir : t.templates_dir_not_set();
    // Elided in the middle, so that both the start and the last folder of the path stay readable.
    // The floor of 60 pixels covers a label that has little or no width yet.
    m_folder->setText(m_folder->fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(60, m_folder->width())));
    m_folder->setToolTip(path);
    // cards() returns a separate list, so taking cards out of the layout does not disturb the
    // loop. deleteLater lets a card finish its own mouse handler when a tap on it leads to this
    // rebuild.
    for (TemplateCard *card : cards()) {
        m_list->removeWidget(card);
        card->deleteLater();
    }
    m_list->removeWidget(m_empty);
    m_list->removeWidget(m_busy);
    m_busy->setVisible(m_loading);
    // Only stretches are left by now. takeAt hands the item to the caller, so it has to be deleted
    // here or each rebuild would leak one.
    while (QLayoutItem *rest = m_list->takeAt(0))
        delete rest;
    if (m_loading) {
        m_empty->hide();
        m_list->addWidget(m_busy);
        m_list->addStretch(1);
        return;
    }
    // Full templates pass the category first and the search second, so a search stays within the
    // selected category; snippets are only searched.
    const QList<TemplateItem> shown =
        full ? applyFilter(applyCategory(m_full, m_category), m_search->text()) : applyFilter(m_snippets, m_search->text());
    if (shown.isEmpty()) {
        m_empty->setText(MaterialIcons::text(0xE873) + QLatin1Char('\n') + t.templates_empty() + QLatin1Char('\n') +
                         t.templates_empty_folder_hint());
        m_list->addWidget(m_empty);
        m_empty->show();
        m_list->addStretch(1);
        return;
    }
    m_empty->hide();
    const TemplateType type = full ? TemplateType::full : TemplateType::snippet;
    for (const TemplateItem &item : shown) {
        auto *card = new TemplateCard(item, type, m_ink, m_listHost);
        // The card is a descendant of the tab and goes with it, so capturing the tab here is
        // sound. The callback is tested at the tap, and without it a tap has no effect.
        card->onTap = [this](const TemplateItem &tapped, TemplateType tappedType) {
            if (m_inputs.onInsert)
                m_inputs.onInsert(tapped.content, tapped.tags, tappedType);
        };
        m_list->addWidget(card);
    }
    // Takes the spare height, so that a few cards stay at the top instead of spreading out.
    m_list->addStretch(1);
}

QList<TemplateCard *> TemplatesTab::cards() const {
    QList<TemplateCard *> out;
    // The layout also holds a stretch, whose widget() is null, and at times the busy bar or the
    // empty label. qobject_cast yields null for all of these, so they drop out.
    for (int i = 0; i < m_list->count(); ++i)
        if (auto *card = qobject_cast<TemplateCard *>(m_list->itemAt(i)->widget()))
            out << card;
    return out;
}

// Returns null for an id that has no chip, so callers have to test the result.
QToolButton *TemplatesTab::categoryChip(const QString &id) const {
    for (QToolButton *chip : m_chipButtons)
        if (chip->property("categoryId").toString() == id)
            return chip;
    return nullptr;
}

// isVisibleTo asks whether the label would show if the tab did, so the answer also holds while the
// tab itself is hidden.
QString TemplatesTab::emptyText() const { return m_empty->isVisibleTo(this) ? m_empty->text() : QString(); }

bool TemplatesTab::aiHintShown() const { return m_aiHint != nullptr; }

bool TemplatesTab::eventFilter(QObject *watched, QEvent *event) {
    // The event type is tested before the cast to QMouseEvent. Returning true ends the event here,
    // so the label does not handle the release as well.
    if (watched == m_aiHint && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_inputs.onAiTemplates) {
        m_inputs.onAiTemplates();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
