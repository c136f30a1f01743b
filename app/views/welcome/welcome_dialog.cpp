/*
 * Builds the three tour pages as scrollable widgets, sets them side by side in a pager and puts a
 * header and a footer around them. Buttons and drags both end in animateToPage, whose animation
 * drives the offset property; when it finishes, settle emits pageChanged, and only then does the
 * dialog update its current page, dots and buttons. Colours are computed once, while the widgets
 * are built. showWelcomeDialog picks an opaque or a frosted form by the parent's width and
 * suspends its caller until the tour has closed.
 */
#include "views/welcome/welcome_dialog.h"

#include "core/commands/command_registry.h"
#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/theme.h"
#include "theme/color_scheme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/flow_layout.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// The widget decides only between dark and light. The seed colour is the same for both, so the
// widget's own palette colours do not reach the scheme.
ColorScheme schemeOf(const QWidget *widget) {
    const QColor seed = QColor::fromRgba(kBrandGreen);
    return isDarkPalette(widget) ? Theme::getDarkTheme(seed).colorScheme : Theme::getLightTheme(seed).colorScheme;
}

// Alpha is a fraction that multiplies the colour's own: a colour with alpha 178 and the default
// factor gives 178 / 255, about 0.7.
QString rgba(const QColor &c, double alpha = 1.0) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF() * alpha);
}

// The fixed box is 4 larger than the requested size, so a centred glyph of 20 has 2 to spare on
// each side and the layout cannot squeeze it.
QLabel *icon(char32_t codePoint, int size, const QColor &color) {
    auto *label = new QLabel(MaterialIcons::text(codePoint));
    label->setFont(MaterialIcons::font(size));
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(rgba(color)));
    label->setFixedSize(size + 4, size + 4);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Wrapping is on by default because most callers pass sentences; a caller whose label must stay on
// one line turns it off afterwards. The colour lives in the label's style sheet, so setting
// another sheet later drops it unless the new one repeats it.
QLabel *text(const QString &value, int pixelSize, int weight, const QColor &color) {
    auto *label = new QLabel(value);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(rgba(color)));
    return label;
}

// "⌘+N" on macOS, "Ctrl+N" here: the tour names the platform's command key.
QString commandKey(const char *rest) {
    // fromLatin1 reads one byte per character, so rest must stay within Latin-1; the command sign
    // comes from the UTF-16 literal instead.
    return (kCommandKeyIsMac ? QStringLiteral("\u2318+") : QStringLiteral("Ctrl+")) + QString::fromLatin1(rest);
}

// Takes ownership of content through the column layout. The scroll area it returns has no parent
// yet; WelcomePager::addPage gives it one.
QWidget *pageFrame(char32_t titleIcon, const QString &title, const QString &subtitle, QWidget *content,
                   const ColorScheme &scheme) {
    auto *inner = new QWidget;
    inner->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(icon(titleIcon, 22, scheme.primary));
    QLabel *titleLabel = text(title, 16, 600, scheme.onSurface);
    titleLabel->setObjectName(QStringLiteral("welcomePageTitle"));
    titleRow->addWidget(titleLabel, 1);
    column->addLayout(titleRow);
    column->addWidget(text(subtitle, 14, 400, scheme.onSurfaceVariant));
    column->addSpacing(8);
    column->addWidget(content);
    // Takes up the spare height, so a short page keeps its content at the top.
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the viewport's width, which makes long text wrap; with the
    // horizontal bar off, a page can scroll only up and down, leaving sideways drags to the pager.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(inner);
    return scroll;
}

QWidget *shortcutsPage(const ColorScheme &scheme) {
    const AppLocalizations &s = S::current();
    struct Row {
        char32_t icon;
        QString label;
        QString keys;
    };
    const Row rows[] = {
        {0xE145, s.welcome_shortcut_new_note(), commandKey("N")},
        {0xEF7A, s.welcome_shortcut_search_notes(), commandKey("P")},
        {0xE250, s.welcome_shortcut_insert_wikilink(), commandKey("K")},
        {0xEB8E, s.welcome_shortcut_command_palette(), commandKey("Shift+P")},
        {0xE880, s.welcome_shortcut_find_replace(), commandKey("F")},
        {0xE312, s.welcome_shortcut_keyboard_shortcuts(), QStringLiteral("F1")},
        {0xE161, s.welcome_shortcut_save(), commandKey("S")},
        {0xE2C8, s.welcome_shortcut_switch_vault(), commandKey("O")},
    };
    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    // The container colour is optional. The fallback divides the surface's brightness by 1.08, so
    // a brightness of 216 becomes 200, just enough to set the key cap off from the page.
    const QColor cap = scheme.surfaceContainerHigh.value_or(scheme.surface.darker(108));
    for (const Row &r : rows) {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("welcomeShortcutRow"));
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(0, 2, 0, 2);
        h->addWidget(icon(r.icon, 20, scheme.primary));
        h->addWidget(text(r.label, 14, 400, scheme.onSurface), 1);
        QLabel *keys = text(r.keys, 12, 500, scheme.onSurface);
        // The label beside it has the stretch and may wrap; the key combination must not break in
        // two.
        keys->setWordWrap(false);
        keys->setObjectName(QStringLiteral("welcomeKeyCap"));
        QFont mono = keys->font();
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        keys->setFont(mono);
        // Replaces the sheet that text() set, so the text colour has to be given again along with
        // the background.
        keys->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:6px;padding:2px 8px;")
                                .arg(rgba(scheme.onSurface), rgba(cap)));
        h->addWidget(keys);
        list->addWidget(line);
    }
    return pageFrame(0xF028, s.welcome_shortcuts_title(), s.welcome_shortcuts_subtitle(), content, scheme);
}

QWidget *featuresPage(const ColorScheme &scheme) {
    const AppLocalizations &s = S::current();
    const std::pair<char32_t, QString> chips[] = {
        {0xE65F, s.welcome_feature_ai_writing()},  {0xF1B7, s.welcome_feature_agent_api()},
        {0xF8CD, s.welcome_feature_tool_calling()}, {0xE871, s.welcome_feature_templates()},
        {0xEA4A, s.welcome_feature_rag()},          {0xE663, s.welcome_feature_organizer()},
        {0xE250, s.welcome_feature_links()},        {0xE268, s.welcome_feature_graph()},
        {0xE66B, s.welcome_feature_whiteboard()},   {0xE899, s.welcome_feature_encryption()},
        {0xE24A, s.welcome_feature_math()},         {0xE4FD, s.welcome_feature_mermaid()},
        {0xE8B3, s.welcome_feature_history()},      {0xE7F5, s.welcome_feature_reminders()},
        {0xE5D7, s.welcome_feature_collapsible()},
    };
    auto *content = new QWidget;
    auto *flow = new FlowLayout(8, 8, content);
    const QColor fill = scheme.surfaceContainerHigh.value_or(scheme.surface.darker(108));
    for (const auto &[glyph, label] : chips) {
        auto *chip = new QFrame;
        chip->setObjectName(QStringLiteral("welcomeFeatureChip"));
        // The selector names the chip because QLabel is itself a QFrame: a bare QFrame rule would
        // also paint the background and rounded corners on the icon and the name inside.
        chip->setStyleSheet(QStringLiteral("QFrame#welcomeFeatureChip{background:%1;border-radius:8px;}").arg(rgba(fill)));
        auto *h = new QHBoxLayout(chip);
        h->setContentsMargins(10, 6, 12, 6);
        h->setSpacing(6);
        h->addWidget(icon(glyph, 18, scheme.primary));
        QLabel *name = text(label, 14, 500, scheme.onSurface);
        // An unwrapped name asks for its full width, which lets the flow layout move a whole chip
        // to the next row instead of breaking its text.
        name->setWordWrap(false);
        h->addWidget(name);
        flow->addWidget(chip);
    }
    return pageFrame(0xE65F, s.welcome_features_title(), s.welcome_features_subtitle(), content, scheme);
}

QWidget *tipsPage(const ColorScheme &scheme) {
    const AppLocalizations &s = S::current();
    const QString tips[] = {s.welcome_tip_palette(), s.welcome_tip_links(), s.welcome_tip_find(), s.welcome_tip_settings()};
    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    int number = 1;
    for (const QString &tip : tips) {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("welcomeTipRow"));
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        // Numbers follow the order of the tips array, so reordering the tips renumbers them.
        QLabel *circle = text(QString::number(number++), 12, 600, scheme.onPrimary);
        circle->setWordWrap(false);
        circle->setAlignment(Qt::AlignCenter);
        // Half of 24 is the 12px radius in the sheet below; the two must change together for the
        // badge to stay round.
        circle->setFixedSize(24, 24);
        circle->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:12px;")
                                  .arg(rgba(scheme.onPrimary), rgba(scheme.primary)));
        // Keeps the number level with the first line when a tip wraps onto several.
        h->addWidget(circle, 0, Qt::AlignTop);
        h->addWidget(text(tip, 14, 400, scheme.onSurface), 1);
        list->addWidget(line);
    }
    return pageFrame(0xE90F, s.welcome_tips_title(), s.welcome_tips_subtitle(), content, scheme);
}

// The page indicator: three 8 × 8 dots, 6 apart.
class PageDots : public QWidget {
public:
    PageDots(const ColorScheme &scheme, QWidget *parent)
        : QWidget(parent), m_on(scheme.primary), m_off(scheme.outlineVariant.value_or(scheme.outline)) {
        // The width is 36 for three dots. paintEvent loops over kPageCount instead, so a change in
        // the number of pages must be made here too or the extra dots are cut off.
        setFixedSize(3 * 8 + 2 * 6, 8);
    }
    void setPage(int page) {
        m_page = page;
        update();
    }
    int page() const { return m_page; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < WelcomeDialog::kPageCount; ++i) {
            p.setBrush(i == m_page ? m_on : m_off);
            // The step of 14 is a dot of 8 plus a gap of 6: the dots start at 0, 14 and 28, and
            // the last ends at 36, the widget's right edge.
            p.drawEllipse(QRectF(i * 14, 0, 8, 8));
        }
    }

private:
    QColor m_on, m_off;
    int m_page = 0;
};

} // namespace

WelcomePager::WelcomePager(QWidget *parent) : QWidget(parent) {
    m_animation = new QPropertyAnimation(this, "offset", this);
    m_animation->setDuration(300);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    // A run cut short by stop() does not emit finished, so settle is reached only by an animation
    // that ran to its end. It reads m_page at that moment, which animateToPage has already set to
    // the target.
    connect(m_animation, &QPropertyAnimation::finished, this, [this] { settle(m_page); });
}

// Pages must be added before the pager is first shown, since setParent leaves a widget hidden
// until it or its parent is shown.
void WelcomePager::addPage(QWidget *page) {
    page->setParent(this);
    m_pages << page;
    page->installEventFilter(this);
    // Mouse events go to the deepest widget under the pointer, so the filter has to sit on every
    // descendant for a drag to work over labels and icons. Only children present now are covered;
    // a widget added to the page later would not be.
    for (QWidget *child : page->findChildren<QWidget *>())
        child->installEventFilter(this);
    layoutPages();
}

QSize WelcomePager::sizeHint() const {
    QSize size(WelcomeDialog::kMaxWidth, 300);
    // Keeps the height hint between 300 and 320: pages asking for at most 250 give 300, one asking
    // for 310 gives 310, and one asking for 500 gives 320 and scrolls.
    for (QWidget *page : m_pages)
        size.setHeight(std::max(size.height(), std::min(page->sizeHint().height(), 320)));
    return size;
}

// Called by the animation on each step and by a drag on each move. It shifts the pages without
// touching m_page or emitting pageChanged.
void WelcomePager::setOffset(double offset) {
    m_offset = offset;
    layoutPages();
}

void WelcomePager::animateToPage(int page) {
    // The inner max keeps the upper bound at 0 when there are no pages; std::clamp is undefined if
    // the upper bound is below the lower.
    page = std::clamp(page, 0, std::max(0, count() - 1));
    m_page = page;
    m_animation->stop();
    // Starting from the present offset lets a turn continue smoothly from a drag or from an
    // interrupted animation. The end is fixed now: page 2 at a width of 520 ends at 1040.
    m_animation->setStartValue(m_offset);
    m_animation->setEndValue(double(page * width()));
    m_animation->start();
}

// Recomputes the offset from the current width, which corrects the animation's end value if the
// pager was resized during the turn.
void WelcomePager::settle(int page) {
    m_page = page;
    m_offset = page * width();
    layoutPages();
    emit pageChanged(page);
}

void WelcomePager::resizeEvent(QResizeEvent *) {
    // At rest the offset must stay a whole number of widths: on page 1, shrinking from 520 to 400
    // moves it from 520 to 400. A running animation sets the offset itself, and settle aligns it
    // at the end.
    if (m_animation->state() != QAbstractAnimation::Running)
        m_offset = m_page * width();
    layoutPages();
}

void WelcomePager::layoutPages() {
    // With a width of 520 and an offset of 130, the pages lie at -130, 390 and 910, so the first
    // two are partly visible.
    for (int i = 0; i < m_pages.size(); ++i)
        m_pages[i]->setGeometry(int(std::lround(i * width() - m_offset)), 0, width(), height());
}

bool WelcomePager::eventFilter(QObject *, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            // The press is only recorded and still reaches the widget. It may pass here again as
            // it propagates to a parent, which stores the same values.
            m_dragging = true;
            m_dragStartX = e->globalPosition().x();
            m_dragStartOffset = m_offset;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_dragging && (e->buttons() & Qt::LeftButton)) {
            const double dx = e->globalPosition().x() - m_dragStartX;
            // Up to 8 pixels of movement counts as a click and is left to the widget under the
            // pointer. Global positions are used because the page itself moves beneath the pointer
            // during the drag.
            if (std::abs(dx) > 8) {
                m_animation->stop();
                // Dragging left raises the offset: from 520, a dx of -200 gives 720. The clamp
                // stops the first and last pages from being pulled away from the edge.
                setOffset(std::clamp(m_dragStartOffset - dx, 0.0, double((count() - 1) * width())));
                return true;
            }
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_dragging)
            break;
        m_dragging = false;
        auto *e = static_cast<QMouseEvent *>(event);
        const double dx = e->globalPosition().x() - m_dragStartX;
        if (std::abs(dx) > 8) {
            int target = m_page;
            // A fifth of a 520 width is 104, so a dx of -120 turns to the next page, while -50
            // keeps the target and slides back. A target beyond either end is clamped by
            // animateToPage.
            if (dx < -width() / 5.0)
                target = m_page + 1;
            else if (dx > width() / 5.0)
                target = m_page - 1;
            animateToPage(target);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

WelcomeDialog::WelcomeDialog(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("welcomeDialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    const ColorScheme scheme = schemeOf(parent ? parent : this);
    const AppLocalizations &s = S::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("welcomeHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#welcomeHeader{background:%1;border-top-left-radius:28px;"
                                         "border-top-right-radius:28px;}")
                              .arg(rgba(scheme.primaryContainer)));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 20, 24, 20);
    headerRow->setSpacing(12);
    headerRow->addWidget(icon(0xE766, 28, scheme.onPrimaryContainer));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = text(s.welcome_title(), 22, 600, scheme.onPrimaryContainer);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    titles->addWidget(title);
    // The tagline uses the title's colour at alpha 178 of 255, about 70 percent, so that it reads
    // as secondary.
    titles->addWidget(text(s.welcome_tagline(), 12, 400, QColor(scheme.onPrimaryContainer.red(),
                                                                scheme.onPrimaryContainer.green(),
                                                                scheme.onPrimaryContainer.blue(), 178)));
    headerRow->addLayout(titles, 1);
    column->addWidget(header);

    m_pager = new WelcomePager;
    m_pager->addPage(shortcutsPage(scheme));
    m_pager->addPage(featuresPage(scheme));
    m_pager->addPage(tipsPage(scheme));
    column->addWidget(m_pager, 1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(24, 8, 24, 20);
    auto *dots = new PageDots(scheme, this);
    m_dots = dots;
    footer->addWidget(dots, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    m_previous = new QPushButton(s.welcome_previous());
    m_previous->setObjectName(QStringLiteral("welcomePrevious"));
    m_previous->setFlat(true);
    m_previous->setCursor(Qt::PointingHandCursor);
    m_previous->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:8px 14px;}")
                                  .arg(rgba(scheme.primary)));
    footer->addWidget(m_previous);
    m_next = new QPushButton(s.welcome_next());
    m_next->setObjectName(QStringLiteral("welcomeNext"));
    m_next->setDefault(true);
    m_next->setCursor(Qt::PointingHandCursor);
    m_next->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:18px;"
                                         "padding:8px 20px;font-weight:600;}")
                              .arg(rgba(scheme.onPrimary), rgba(scheme.primary)));
    footer->addWidget(m_next);
    column->addLayout(footer);

    connect(m_previous, &QPushButton::clicked, this, &WelcomeDialog::previousPage);
    connect(m_next, &QPushButton::clicked, this, &WelcomeDialog::nextPage);
    connect(m_pager, &WelcomePager::pageChanged, this, &WelcomeDialog::onPageShown);
    // The pager emits nothing until a turn has finished, so the first page's state is set by hand.
    // This must come after the dots and both buttons exist, because onPageShown uses all three.
    onPageShown(0);
}

void WelcomeDialog::nextPage() {
    if (m_currentPage >= kPageCount - 1) {
        emit closeRequested();
        return;
    }
    // m_currentPage changes only when the pager settles, so a second click during the turn from
    // page 0 aims at page 1 again and does not skip ahead.
    m_pager->animateToPage(m_currentPage + 1);
}

void WelcomeDialog::previousPage() {
    if (m_currentPage > 0)
        m_pager->animateToPage(m_currentPage - 1);
}

void WelcomeDialog::onPageShown(int page) {
    m_currentPage = page;
    // PageDots is local to this source, so the header can hold it only as a QWidget. The cast is
    // valid because the constructor stores nothing else in m_dots.
    static_cast<PageDots *>(m_dots)->setPage(page);
    m_previous->setVisible(page > 0);
    m_next->setText(page == kPageCount - 1 ? S::current().welcome_get_started() : S::current().welcome_next());
}

QCoro::Task<void> showWelcomeDialog(QWidget *context) {
    DialogBuilder builder = [](QWidget *parent) -> QWidget * {
        auto *dialog = new WelcomeDialog(parent);
        // Connected before the form is chosen, so closing works the same for the opaque dialog and
        // for the frosted panel.
        QObject::connect(dialog, &WelcomeDialog::closeRequested, dialog, [dialog] { DialogRoute::pop(dialog); });
        const ColorScheme scheme = schemeOf(parent ? parent : dialog);
        // Exactly 600 counts as wide. Without a parent the wide form is used, with an assumed room
        // of 600 × 528 that yields the full 520 × 480.
        const bool wide = !parent || parent->width() >= WelcomeDialog::kWideWindow;
        const QSize room = parent ? parent->size() : QSize(WelcomeDialog::kMaxWidth + 80, WelcomeDialog::kMaxHeight + 48);
        if (!wide) {
            // Narrow windows: an opaque dialog that may fill the window but for its margins.
            dialog->setAttribute(Qt::WA_TranslucentBackground, false);
            // The constructor asked for a translucent background, so the opaque form needs both
            // this fill and the Window colour set below.
            dialog->setAutoFillBackground(true);
            QPalette p = dialog->palette();
            p.setColor(QPalette::Window, scheme.surface);
            dialog->setPalette(p);
            // A 400 × 700 window gives 368 × 652; the wide form's height limit does not apply
            // here. The floor of 200 keeps a tiny window from producing a zero or negative size.
            dialog->setFixedSize(std::max(200, room.width() - 32), std::max(200, room.height() - 48));
            return dialog;
        }
        FrostedPanelOptions options;
        // Matches the 28px top corners in the header's style sheet; change both together.
        options.borderRadius = 28;
        auto *panel = FrostedPanel::level(FrostStyle::dialog, dialog, scheme.onSurface, scheme.surface, options, parent);
        // A window 500 high leaves 452, below the limit of 480. The width reaches 520 as soon as
        // the window is 600 wide.
        panel->setFixedSize(std::min(WelcomeDialog::kMaxWidth, room.width() - 80),
                            std::min(WelcomeDialog::kMaxHeight, room.height() - 48));
        return panel;
    };
    co_await showMovableDialog(context, std::move(builder));
}

} // namespace zd
