/*
 * Shows the library of templates as a searchable grid of cards and reports the card the user
 * picks. showTemplatePicker asks the manager for a template folder and a scan, opens the dialog
 * and calls the callback after the dialog has closed. Inside the dialog, rebuild() remakes the
 * header, the tab row and the grid, while rebuildGrid() replaces the cards alone. Both filter the
 * manager's lists by tab, category and search text through applyCategory and applyFilter, and end
 * in sizeCards(). The search field outlives these builds, and a shared flag tells a background
 * task whether the dialog still exists.
 */
#include "views/templates/template_picker.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/frost_style.h"
#include "core/templates/template_front_matter.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/tap_frame.h"
#include "utils/detached_task.h"
#include "utils/lifetime.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QEnterEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd::templates {

namespace {

// The gap serves as the grid's outer margin and as the spacing between its cards. sizeCards()
// subtracts both, so the grid and that arithmetic must use the same value.
constexpr int kGap = 12;
constexpr int kColumns = 3;
constexpr int kFadeMs = 180;

QString css(const QColor &color, double opacity) {
    return cssColor(colorWithOpacity(color, opacity));
}

// An icon from the icon font, or a plain stand-in where the font is missing.
QLabel *iconLabel(const char *name, const QString &standIn, int size, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    const std::optional<char32_t> point = MaterialIcons::codePoint(QString::fromLatin1(name));
    if (MaterialIcons::available() && point) {
        label->setFont(MaterialIcons::font(size));
        label->setText(MaterialIcons::text(*point));
    } else {
        label->setText(standIn);
    }
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    return label;
}

QToolButton *iconButton(const char *name, const QString &standIn, const QString &tooltip, const QString &objectName,
                        const QColor &ink, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    const std::optional<char32_t> point = MaterialIcons::codePoint(QString::fromLatin1(name));
    if (MaterialIcons::available() && point) {
        button->setFont(MaterialIcons::font(20));
        button->setText(MaterialIcons::text(*point));
    } else {
        button->setText(standIn);
    }
    if (!tooltip.isEmpty())
        button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-radius: 6px; padding: 4px; }"
                                         "QToolButton:hover { background: %2; }")
                              .arg(cssColor(ink), css(ink, 0.08)));
    return button;
}

// A card: a tap frame that takes a light tint of the ink under the pointer.
class TemplateCard : public TapFrame {
public:
    TemplateCard(std::function<void()> onTap, QColor ink, QColor surface, QWidget *parent)
        : TapFrame(std::move(onTap), parent), m_ink(ink), m_surface(surface) {
        setObjectName(QStringLiteral("templateCard"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        paint(false);
    }

protected:
    void enterEvent(QEnterEvent *event) override {
        paint(true);
        TapFrame::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override {
        paint(false);
        TapFrame::leaveEvent(event);
    }

private:
    // Despite the name this draws nothing itself: it sets the card's style sheet again for the
    // resting or the hovered state.
    void paint(bool hovered) {
        QColor fill = m_surface;
        if (hovered) {
            const QColor tint = colorWithOpacity(m_ink, 0.05);
            // A straight blend of ink over surface, done per channel, so the hovered fill is
            // opaque. With a = 0.05, a surface channel of 1.0 and an ink channel of 0.0 give 0.95.
            const double a = tint.alphaF();
            fill = QColor::fromRgbF(float(m_surface.redF() * (1 - a) + tint.redF() * a),
                                    float(m_surface.greenF() * (1 - a) + tint.greenF() * a),
                                    float(m_surface.blueF() * (1 - a) + tint.blueF() * a));
        }
        // The id selector keeps the border and the fill off the labels inside the card, to which
        // an unqualified rule would apply too.
        setStyleSheet(QStringLiteral("#templateCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                          .arg(cssColor(fill), css(m_ink, 0.12)));
    }

    QColor m_ink;
    QColor m_surface;
};

} // namespace

// A template without a category passes under no key but "all" or an empty one. The comparison is
// exact, so the case of the key counts.
QList<TemplateItem> applyCategory(const QList<TemplateItem> &items, const QString &key) {
    if (key.isEmpty() || key == QStringLiteral("all"))
        return items;
    QList<TemplateItem> out;
    for (const TemplateItem &item : items)
        if (item.category && *item.category == key)
            out << item;
    return out;
}

QList<TemplateItem> applyFilter(const QList<TemplateItem> &items, const QString &search) {
    // The search is one phrase, not a list of words: " Meeting " becomes "meeting" and finds the
    // title "Weekly Meeting", while "meeting weekly" does not match that title. One hit in the
    // title, the tags, the keywords or the subtitle is enough.
    const QString q = search.trimmed().toLower();
    if (q.isEmpty())
        return items;
    const auto anyHolds = [&q](const QStringList &texts) {
        return std::any_of(texts.begin(), texts.end(), [&q](const QString &t) { return t.toLower().contains(q); });
    };
    QList<TemplateItem> out;
    for (const TemplateItem &item : items)
        if (item.title.toLower().contains(q) || anyHolds(item.tags) || anyHolds(item.keywords) ||
            (item.subtitle && item.subtitle->toLower().contains(q)))
            out << item;
    return out;
}

QString cardPreview(const TemplateItem &item) {
    // A summary of blanks counts as none. A snippet shows its content even when it has a summary.
    if (item.type == TemplateType::full && item.summary && !item.summary->trimmed().isEmpty())
        return item.summary->trimmed();
    return getPreviewContent(item.content);
}

TemplatePickerDialog::TemplatePickerDialog(TemplateManager &manager, QWidget *window, QColor ink, QColor surface,
                                           QWidget *parent)
    : QWidget(parent), m_manager(manager), m_window(window), m_ink(ink), m_surface(surface) {
    setObjectName(QStringLiteral("templatePicker"));
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    // Made once here and not in buildHeader(), because rebuild() throws the header away and the
    // typed text has to survive that.
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("templateSearch"));
    m_search->setPlaceholderText(S::current().templates_search_hint());
    m_search->setClearButtonEnabled(true);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                                           " padding: 4px 8px; }")
                                .arg(cssColor(ink), css(ink, 0.04), css(ink, 0.15)));
    // Typing changes only which cards show: the header, the tabs and the panel stay.
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildGrid(); });
    // A scan that was running when the grid was built left the progress indicator in its
    // place; the end of the scan puts the cards back.
    connect(&m_manager, &TemplateManager::scanFinished, this, [this] {
        if (m_showingProgress)
            rebuildGrid();
    });
    rebuild();
}

// Marks the dialog as gone for the coroutine in runAndRebuild(), which may finish later and tests
// this flag before it uses its pointer to the dialog.
TemplatePickerDialog::~TemplatePickerDialog() {
    *m_alive = false;
}

QSize TemplatePickerDialog::sizeHint() const {
    // A compact window is filled completely. A wider one keeps a border free around the dialog, up
    // to a largest size: a 1200 by 700 window above the compact width gives 1000 by 652. The lower
    // bound of 0 stops a tiny window from producing a negative size.
    const QSize window = m_window ? m_window->size() : QSize(1000, 720);
    if (window.width() < kCompactWidth)
        return window;
    return QSize(std::max(0, std::min(1000, window.width() - 96)), std::max(0, std::min(720, window.height() - 48)));
}

void TemplatePickerDialog::rebuild() {
    // Decided before the header and the tab row are built, as both lay themselves out by it. A
    // dialog without a window gets the wide form.
    m_compact = m_window && m_window->width() < kCompactWidth;
    // Read before the field changes its parent, because that hides the field and so takes its
    // focus away. The focus is given back at the end, once the new body is shown.
    const bool hadFocus = m_search->hasFocus();
    m_search->setParent(this); // kept across builds, with its text, caret and focus
    if (m_frost) {
        m_frost->hide();
        // Deletion waits for the event loop because a build can run inside a click of a button in
        // this very tree; deleting at once would destroy the button while its signal is being
        // sent. Hiding first keeps the old panel out of sight until then.
        m_frost->deleteLater();
        m_frost = nullptr;
        m_body = nullptr;
    } else if (m_body) {
        m_body->hide();
        m_body->deleteLater();
        m_body = nullptr;
    }
    m_cards.clear();
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("templatePickerBody"));
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    // The row and its layout must exist before buildTabRow(), whose tabs and chips take m_tabRow
    // as their parent. The grid host comes before buildGrid() for the same reason.
    m_tabRow = new QWidget(m_body);
    m_tabRowLayout = new QVBoxLayout(m_tabRow);
    m_tabRowLayout->setContentsMargins(12, 0, 12, 0);
    m_tabRowLayout->setSpacing(0);
    column->addWidget(m_tabRow);
    buildTabRow();
    m_gridHost = new QWidget(m_body);
    m_gridHostLayout = new QVBoxLayout(m_gridHost);
    m_gridHostLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_gridHost, 1);
    buildGrid();
    QWidget *shown = m_body;
    if (m_compact) {
        m_body->setAutoFillBackground(true);
        m_body->setStyleSheet(QStringLiteral("#templatePickerBody { background: %1; }").arg(cssColor(m_surface)));
    } else {
        FrostedPanelOptions frost;
        frost.borderRadius = 14;
        m_frost = FrostedPanel::level(FrostStyle::dialog, m_body, m_ink, m_surface, frost, this);
        m_frost->setObjectName(QStringLiteral("templatePickerFrost"));
        shown = m_frost;
    }
    m_outer->addWidget(shown);
    // Widgets added under a parent that is already visible stay hidden until they are shown, so a
    // build in an open dialog needs these calls.
    shown->show();
    m_body->show();
    if (hadFocus)
        m_search->setFocus();
    updateGeometry();
    sizeCards();
}

QWidget *TemplatePickerDialog::buildHeader() {
    const auto &t = S::current();
    auto *header = new QFrame(m_body);
    header->setObjectName(QStringLiteral("templatePickerHeader"));
    header->setStyleSheet(QStringLiteral("#templatePickerHeader { border-bottom: 1px solid %1; background: transparent; }")
                              .arg(css(m_ink, 0.1)));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(iconLabel("library_books", QStringLiteral("▦"), 20, m_ink, header));
    auto *title = new QLabel(t.templates_library_title(), header);
    title->setObjectName(QStringLiteral("templatePickerTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(m_ink)));
    row->addWidget(title);
    row->addStretch(1);
    m_folder = nullptr;
    if (!m_compact) {
        row->addWidget(iconLabel("folder", QStringLiteral("📁"), 16, colorWithOpacity(m_ink, 0.6), header));
        m_folder = new QLabel(header);
        m_folder->setObjectName(QStringLiteral("templateFolderLabel"));
        const QString dir = m_manager.templateDir().value_or(QString());
        QFont small = m_folder->font();
        small.setPixelSize(11);
        m_folder->setFont(small);
        // The cut falls in the middle so that both ends of the path stay readable; the tooltip
        // holds the full path. The 360 pixels match the label's maximum width.
        m_folder->setText(QFontMetrics(small).elidedText(dir, Qt::ElideMiddle, 360));
        m_folder->setToolTip(dir);
        m_folder->setMaximumWidth(360);
        m_folder->setStyleSheet(QStringLiteral("color: %1;").arg(css(m_ink, 0.6)));
        row->addWidget(m_folder);
    }
    auto *search = new QWidget(header);
    auto *searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(4);
    searchRow->addWidget(iconLabel("search", QStringLiteral("⌕"), 18, colorWithOpacity(m_ink, 0.6), search));
    searchRow->addWidget(m_search, 1);
    if (m_compact) {
        row->addWidget(search, 1);
    } else {
        search->setMaximumWidth(240);
        row->addWidget(search);
    }
    // rebuild() gave the field a new parent, and Qt hides a widget when that happens.
    m_search->show();
    auto *pick = iconButton("drive_folder_upload", QStringLiteral("…"), t.templates_select_dir(),
                            QStringLiteral("templatePickFolder"), m_ink, header);
    connect(pick, &QToolButton::clicked, this,
            [this] { runAndRebuild(m_manager.pickTemplateRoot(), QStringLiteral("[TemplatePicker] choosing a folder")); });
    row->addWidget(pick);
    auto *refresh = iconButton("refresh", QStringLiteral("⟳"), t.templates_refresh(), QStringLiteral("templateRefresh"),
                               m_ink, header);
    connect(refresh, &QToolButton::clicked, this,
            [this] { runAndRebuild(m_manager.reload(), QStringLiteral("[TemplatePicker] refreshing")); });
    row->addWidget(refresh);
    auto *close = iconButton("close", QStringLiteral("✕"), QString(), QStringLiteral("templateClose"), m_ink, header);
    connect(close, &QToolButton::clicked, this, &TemplatePickerDialog::closeRequested);
    row->addWidget(close);
    return header;
}

// The folder and refresh buttons start a task of the manager and hand it over here. A QCoro task
// starts running when it is called, so the work is already under way on arrival, and the test of
// reloading() below can see a scan that has just begun.
void TemplatePickerDialog::runAndRebuild(QCoro::Task<void> task, QString label) {
    // A failure leaves the dialog as it is and goes to the log; the dialog may be gone by the
    // time the task ends.
    runDetachedTask(
        [](QCoro::Task<void> work, std::weak_ptr<bool> alive, TemplatePickerDialog *self) -> QCoro::Task<void> {
            // The lambda captures nothing and gets its values as parameters. Parameters are kept
            // in the coroutine's frame, whereas captures would be gone with the temporary lambda
            // once the coroutine has been suspended.
            co_await std::move(work);
            if (stillAlive(alive))
                self->rebuild();
        }(std::move(task), m_alive, this),
        std::move(label));
    // A scan that is now running shows as the progress indicator.
    if (m_manager.reloading())
        rebuildGrid();
}

QWidget *TemplatePickerDialog::tabBtn(bool selected, const QString &label, const QString &name,
                                      std::function<void()> onTap) {
    auto *button = new QPushButton(label, m_tabRow);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("selected", selected);
    QFont font = button->font();
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 8px;"
                                         " padding: 6px 12px; }")
                              .arg(selected ? cssColor(m_ink) : css(m_ink, 0.6),
                                   selected ? css(m_ink, 0.12) : QStringLiteral("transparent")));
    connect(button, &QPushButton::clicked, this, std::move(onTap));
    return button;
}

QWidget *TemplatePickerDialog::categoryChip(const QString &key, const QString &label) {
    const bool selected = m_category == key;
    auto *chip = new QPushButton(label, m_tabRow);
    chip->setObjectName(QStringLiteral("templateChip_") + key);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setProperty("selected", selected);
    QFont font = chip->font();
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    chip->setFont(font);
    chip->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: %3; border-radius: 12px;"
                                       " padding: 3px 10px; }")
                            .arg(selected ? cssColor(m_ink) : css(m_ink, 0.6), css(m_ink, selected ? 0.15 : 0.05),
                                 selected ? QStringLiteral("1px solid ") + css(m_ink, 0.5) : QStringLiteral("none")));
    // The key is copied into the handler because the caller's list of chips is a local of
    // buildTabRow(). The whole body is rebuilt, so the highlight moves to the new chip along with
    // the change in the grid.
    connect(chip, &QPushButton::clicked, this, [this, key] {
        m_category = key;
        rebuild();
    });
    return chip;
}

void TemplatePickerDialog::buildTabRow() {
    const auto &t = S::current();
    const auto select = [this](Tab tab) {
        return [this, tab] {
            // Compared before m_tab is overwritten. A click on the tab already open still rebuilds
            // but gets no fade.
            const bool changed = m_tab != tab;
            m_tab = tab;
            rebuild();
            if (changed && m_gridHost) {
                // rebuild() has made a new grid host by now, and the fade goes onto that one. The
                // host owns the effect and the effect owns the animation, so another rebuild in
                // the middle of a fade takes the three away together.
                auto *effect = new QGraphicsOpacityEffect(m_gridHost);
                m_gridHost->setGraphicsEffect(effect);
                auto *fade = new QPropertyAnimation(effect, "opacity", effect);
                fade->setDuration(kFadeMs);
                fade->setStartValue(0.0);
                fade->setEndValue(1.0);
                fade->start(QAbstractAnimation::DeleteWhenStopped);
            }
        };
    };
    auto *tabs = new QHBoxLayout;
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(4);
    tabs->addWidget(tabBtn(m_tab == Tab::full, t.templates_tab_full(), QStringLiteral("templateTabFull"), select(Tab::full)));
    tabs->addWidget(tabBtn(m_tab == Tab::snippets, t.templates_tab_snippets(), QStringLiteral("templateTabSnippets"),
                           select(Tab::snippets)));
    // The keys are what applyCategory() compares with a template's category; the labels are
    // translated for display. "all" is the key that filters nothing.
    const QList<std::pair<QString, QString>> chips{{QStringLiteral("all"), t.templates_category_all()},
                                                   {QStringLiteral("work"), t.templates_category_work()},
                                                   {QStringLiteral("study"), t.templates_category_study()},
                                                   {QStringLiteral("research"), t.templates_category_research()},
                                                   {QStringLiteral("life"), t.templates_category_life()}};
    auto *tabsHost = new QWidget(m_tabRow);
    tabsHost->setLayout(tabs);
    if (!m_compact) {
        tabsHost->setFixedHeight(48);
        tabs->addStretch(1);
        // Chips appear with the full templates alone, because buildGrid() does not filter snippets
        // by category. The chosen category stays stored while the snippets are open.
        if (m_tab == Tab::full)
            for (const auto &[key, label] : chips)
                tabs->addWidget(categoryChip(key, label));
        m_tabRowLayout->addWidget(tabsHost);
        return;
    }
    tabsHost->setFixedHeight(40);
    tabs->addStretch(1);
    m_tabRowLayout->addWidget(tabsHost);
    if (m_tab != Tab::full)
        return;
    // In the compact form the chips get a row of their own that scrolls sideways, so a narrow
    // window does not squeeze them.
    auto *scroll = new QScrollArea(m_tabRow);
    scroll->setObjectName(QStringLiteral("templateChipScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *strip = new QWidget(scroll);
    auto *chipRow = new QHBoxLayout(strip);
    chipRow->setContentsMargins(0, 4, 0, 4);
    chipRow->setSpacing(6);
    for (const auto &[key, label] : chips)
        chipRow->addWidget(categoryChip(key, label));
    chipRow->addStretch(1);
    scroll->setWidget(strip);
    scroll->setFixedHeight(strip->sizeHint().height() + 8);
    m_tabRowLayout->addWidget(scroll);
}

void TemplatePickerDialog::rebuildGrid() {
    // The search field is connected before the first build, when there is no host to refill yet.
    if (!m_gridHost)
        return;
    // takeAt() hands over the layout item but does not delete the widget in it, so both are
    // disposed of: the item at once, the widget through the event loop.
    while (QLayoutItem *item = m_gridHostLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_cards.clear();
    buildGrid();
    // Shown now, not at the next turn of the event loop as a layout would.
    for (int i = 0; i < m_gridHostLayout->count(); ++i)
        if (QWidget *w = m_gridHostLayout->itemAt(i)->widget())
            w->show();
    sizeCards();
}

void TemplatePickerDialog::buildGrid() {
    const auto &t = S::current();
    m_showingProgress = false;
    // The category narrows the full templates first and the search narrows what is left; snippets
    // go through the search alone.
    m_shown = m_tab == Tab::full ? applyFilter(applyCategory(m_manager.fullTemplates(), m_category), m_search->text())
                                 : applyFilter(m_manager.snippetTemplates(), m_search->text());
    // While a scan runs, the progress indicator takes the place of the cards. The flag set here
    // lets the scanFinished handler know that the grid must be built again.
    if (m_manager.reloading()) {
        auto *progress = new QProgressBar(m_gridHost);
        progress->setObjectName(QStringLiteral("templateProgress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(160);
        m_showingProgress = true;
        m_gridHostLayout->addWidget(progress, 1, Qt::AlignCenter);
        return;
    }
    // This covers an empty library as well as a search or category with no match.
    if (m_shown.isEmpty()) {
        auto *empty = new QLabel(m_gridHost);
        empty->setObjectName(QStringLiteral("templateEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        empty->setText(QStringList{t.templates_empty(), t.templates_empty_check(m_manager.templateDir().value_or(QString())),
                                   t.templates_empty_layout(), t.templates_empty_files()}
                           .join(QLatin1Char('\n')));
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(css(m_ink, 0.6)));
        m_gridHostLayout->addWidget(empty, 1, Qt::AlignCenter);
        return;
    }
    auto *scroll = new QScrollArea(m_gridHost);
    scroll->setObjectName(QStringLiteral("templateGrid"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *grid = new QWidget(scroll);
    grid->setObjectName(QStringLiteral("templateGridContent"));
    auto *cells = new QGridLayout(grid);
    cells->setContentsMargins(kGap, kGap, kGap, kGap);
    cells->setSpacing(kGap);
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        QWidget *c = card(m_shown[i]);
        c->setParent(grid);
        cells->addWidget(c, int(i / kColumns), int(i % kColumns));
        m_cards << c;
    }
    for (int column = 0; column < kColumns; ++column)
        cells->setColumnStretch(column, 1);
    // The row index is the count divided by the columns, rounded up, which is the first row below
    // the cards: seven cards fill rows 0 to 2 and row 3 stretches. It takes the spare height, so a
    // few cards stay at the top.
    cells->setRowStretch(int((m_shown.size() + kColumns - 1) / kColumns), 1);
    scroll->setWidget(grid);
    m_gridHostLayout->addWidget(scroll, 1);
}

QWidget *TemplatePickerDialog::card(const TemplateItem &item) {
    // The handler holds its own copy of the template, since m_shown is replaced at the next build
    // of the grid. The card starts without a parent; buildGrid() gives it one.
    auto *frame = new TemplateCard(
        [this, item] {
            emit chosen(item);
        },
        m_ink, m_surface, nullptr);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    auto *badge = new QLabel(item.emoji ? *item.emoji : QStringLiteral("🧩"), frame);
    badge->setObjectName(QStringLiteral("templateCardEmoji"));
    badge->setFixedSize(28, 28);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;").arg(css(m_ink, 0.1)));
    first->addWidget(badge);
    QString heading = item.title;
    if (item.subtitle && !item.subtitle->isEmpty())
        heading += QStringLiteral(" — ") + *item.subtitle;
    auto *title = new QLabel(frame);
    title->setObjectName(QStringLiteral("templateCardTitle"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    // The full heading is kept aside because sizeCards() overwrites the visible text with a
    // shortened one; a wider card can then show more of it again.
    title->setProperty("fullText", heading);
    title->setText(heading);
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(m_ink)));
    first->addWidget(title, 1);
    column->addLayout(first);
    auto *preview = new QLabel(frame);
    preview->setObjectName(QStringLiteral("templateCardPreview"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    preview->setFont(mono);
    const QString previewText = cardPreview(item);
    preview->setProperty("fullText", previewText);
    preview->setText(previewText.split(QLatin1Char('\n')).mid(0, 5).join(QLatin1Char('\n')));
    preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The preview takes what height is left and does not ask for more, so long content cannot push
    // against the card's fixed height.
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    preview->setStyleSheet(QStringLiteral("color: %1; line-height: 130%;").arg(css(m_ink, 0.75)));
    column->addWidget(preview, 1);
    if (!item.tags.isEmpty()) {
        auto *tagsHost = new QWidget(frame);
        auto *tags = new FlowLayout(6, 6, tagsHost);
        for (const QString &tag : item.tags.mid(0, 4)) {
            auto *label = new QLabel(tag, tagsHost);
            label->setObjectName(QStringLiteral("templateTag"));
            QFont small = label->font();
            small.setPixelSize(10);
            label->setFont(small);
            label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 1px 5px;")
                                     .arg(css(m_ink, 0.7), css(m_ink, 0.08)));
            tags->addWidget(label);
        }
        column->addWidget(tagsHost);
    }
    return frame;
}

void TemplatePickerDialog::sizeCards() {
    if (m_cards.isEmpty())
        return;
    // The host's width loses the two outer margins, the two gaps between three columns and 16
    // pixels more. A host of 800 gives (800 - 24 - 24 - 16) / 3 = 245, and the height is 245 / 1.6
    // = 153 after rounding down. A narrow host stops at a width of 60, which keeps the height
    // above zero.
    const int width = std::max(60, (m_gridHost->width() - 2 * kGap - (kColumns - 1) * kGap - 16) / kColumns);
    const int height = int(width / 1.6);
    // The title's room is the card's width less 24 pixels of side margins and 36 for the badge and
    // the gap beside it: 245 leaves 185, and 20 is the least.
    for (QWidget *c : std::as_const(m_cards)) {
        c->setFixedHeight(height);
        // The title is cut to the width the card has.
        if (auto *title = c->findChild<QLabel *>(QStringLiteral("templateCardTitle")))
            title->setText(title->fontMetrics().elidedText(title->property("fullText").toString(), Qt::ElideRight,
                                                           std::max(20, width - 24 - 36)));
    }
}

// A card's height is fixed and would not follow a new width by itself, and the shortened titles
// must be cut again. The choice between the compact and the wide form is left to rebuild().
void TemplatePickerDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    sizeCards();
}

QCoro::Task<void> showTemplatePicker(TemplateManager &manager, QWidget *context, QColor ink, QColor surface,
                                     TemplateChosen onChosen) {
    // The coroutine is suspended several times, and the context may be destroyed meanwhile. The
    // guard turns null then, and it is tested after each wait that is followed by a use of the
    // context.
    QPointer<QWidget> guard(context);
    const bool ready = co_await manager.ensureRootOrPick();
    if (!ready || !guard)
        co_return;
    co_await manager.reload();
    if (!guard)
        co_return;
    // Shared, because the builder and the signal handler it connects hold it too, and the
    // coroutine reads it after the dialog has closed.
    auto chosen = std::make_shared<std::optional<TemplateItem>>();
    QWidget *window = context->window();
    const DialogBuilder builder = [&manager, window, ink, surface, chosen](QWidget *parent) -> QWidget * {
        auto *dialog = new TemplatePickerDialog(manager, window, ink, surface, parent);
        QObject::connect(dialog, &TemplatePickerDialog::closeRequested, dialog, [dialog] { DialogRoute::pop(dialog); });
        QObject::connect(dialog, &TemplatePickerDialog::chosen, dialog, [dialog, chosen](const TemplateItem &item) {
            *chosen = item;
            // The choice is stored before the route is popped, since closing lets the waiting
            // coroutine go on, and that reads it.
            DialogRoute::pop(dialog);
        });
        return dialog;
    };
    MovableDialogOptions options;
    options.workbench = true;
    QCoro::Task<std::optional<QVariant>> showing = showMovableDialog(context, builder, options);
    (void)co_await std::move(showing);
    // Nothing is chosen when the dialog was closed without a card. The callback runs after the
    // dialog has closed, so a question it asks does not open on top of the picker.
    if (*chosen && onChosen) {
        TemplateItem item = std::move(**chosen);
        co_await onChosen(std::move(item));
    }
}

QCoro::Task<std::optional<QString>> TemplatePickerScreens::chooseFolder(QString confirmText, QString initialFolder) {
    auto *dialog = new QFileDialog(QApplication::activeWindow(), confirmText, initialFolder);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, confirmText);
    // The dialog deletes itself once closed, so the path is collected in `picked` by the signal
    // and not asked of the dialog afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto picked = std::make_shared<std::optional<QString>>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [picked](const QString &path) { *picked = path; });
    // open() returns at once; the coroutine then waits for finished() without blocking the event
    // loop.
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *picked;
}

QCoro::Task<void> TemplatePickerScreens::openPicker(TemplateManager &manager, QWidget *context, QColor ink, QColor surface,
                                                    TemplateChosen onChosen) {
    co_await showTemplatePicker(manager, context, ink, surface, std::move(onChosen));
}

} // namespace zd::templates
