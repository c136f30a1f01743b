/*
 * Builds the library's search bar and its sort button, and keeps both in step with the library's
 * state. Typed text goes to LibraryControls, and the page state's rebuilt signal comes back into
 * refresh(), which sets colours, texts, result pill and status line again and then works out the
 * bar's height. Each path through refresh() ends in animateTo(), which records the target height
 * and either applies it at once or runs the height animation. The height therefore has to be
 * measured after the parts have been shown or hidden. The sort button follows the same signal on
 * its own and passes the chosen order back to the controls.
 */
#include "main/library/library_search_bar.h"
#include "theme/colors.h"

#include "main/library/library_chrome.h"

#include "main/home/home_page_state.h"
#include "main/library/library_controls.h"
#include "theme/theme.h"
#include "ui/common/frosted_menu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zd {

using namespace library_chrome;

namespace {

constexpr char32_t kSearchIcon = 0xe8b6;
constexpr char32_t kCloseIcon = 0xe5cd;
constexpr char32_t kNewNoteIcon = 0xe89c;
constexpr char32_t kSortIcon = 0xe164;

// The switch has no default, so a compiler can warn when an order is added without an icon; a
// value outside the enum falls through to the plain sort icon.
char32_t sortIcon(NoteSortBy order) {
    switch (order) {
    case NoteSortBy::updated:
        return 0xe923; // update
    case NoteSortBy::created:
        return 0xe935; // calendar_today
    case NoteSortBy::title:
        return 0xe053; // sort_by_alpha
    case NoteSortBy::remindAt:
        return 0xe855; // alarm
    case NoteSortBy::fileSize:
        return 0xe1db; // storage
    }
    return kSortIcon;
}



// A rounded ground of one colour that the widget draws itself. A style sheet would draw
// the same far more slowly, and would style every widget inside through the style sheets'
// own drawing as well.
constexpr double kGroundRadius = 10;

// The ground is drawn once per size and colour into a picture, which each paint copies: an
// antialiased path as large as the field is filled in parts on the thread pool while the
// painting waits for them, many times slower than the copy.
void paintRoundedGround(QWidget &widget, const QColor &colour) {
    // A picture of no width or height is null and cannot be painted on, and a fully transparent
    // ground would leave nothing to see.
    if (colour.alpha() == 0 || widget.width() <= 0 || widget.height() <= 0)
        return;
    const qreal dpr = widget.devicePixelRatioF();
    // Whatever changes the pixels has to be in the key: size, pixel ratio and colour with its
    // alpha. Widgets that agree on all of these share one picture.
    const QString key = QStringLiteral("zd-rounded-ground:%1x%2@%3:%4")
                            .arg(widget.width())
                            .arg(widget.height())
                            .arg(dpr)
                            .arg(colour.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap ground;
    // The cache may drop a picture at any time to make room, so a miss is normal and simply draws
    // it again.
    if (!QPixmapCache::find(key, &ground)) {
        // The picture holds device pixels while the drawing below stays in widget units: a 300 by
        // 40 widget at ratio 1.5 gets 450 by 60 pixels, and the corner radius of 10 covers 15 of
        // them.
        ground = QPixmap(widget.size() * dpr);
        ground.setDevicePixelRatio(dpr);
        ground.fill(Qt::transparent);
        QPainter painter(&ground);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(widget.size())), kGroundRadius, kGroundRadius);
        // Ended before the picture is handed to the cache, so no painter is still open on pixels
        // that are now shared.
        painter.end();
        QPixmapCache::insert(key, ground);
    }
    QPainter painter(&widget);
    painter.drawPixmap(0, 0, ground);
}

class FieldGround : public QWidget {
public:
    using QWidget::QWidget;
    // A plain field without a setter: whoever changes it must also call update(), as
    // applyColours() does.
    QColor ground;

protected:
    void paintEvent(QPaintEvent *) override { paintRoundedGround(*this, ground); }
};

// New Note: its icon on a rounded ground, with no frame in any state.
class GroundButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    QColor ground;

protected:
    // Replaces the tool button's own painting entirely, so hover, pressed and checked states look
    // alike; only a disabled button differs, through its icon mode.
    void paintEvent(QPaintEvent *) override {
        paintRoundedGround(*this, ground);
        QPainter painter(this);
        const QRect box = QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, iconSize(), rect());
        icon().paint(&painter, box, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
};

} // namespace

// The members are initialised in the order the header declares them, and each parent must exist
// before its children: m_content, then m_fieldBox, then what lies in it. Qt's parent links own the
// widgets, while m_controls is only a reference and has to outlive the bar.
LibrarySearchBar::LibrarySearchBar(LibraryControls &controls, QWidget *parent)
    : QWidget(parent), m_controls(controls), m_content(new QWidget(this)), m_fieldBox(new FieldGround(m_content)),
      m_settings(new QToolButton(m_fieldBox)), m_field(new QLineEdit(m_fieldBox)), m_pill(new QToolButton(m_fieldBox)),
      m_newNote(new GroundButton(m_content)), m_statusBox(new QWidget(m_content)), m_statusText(new QLabel(m_statusBox)),
      m_statusProgress(new QProgressBar(m_statusBox)) {
    setObjectName(QStringLiteral("librarySearchBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The bar's height animates; its content stays at the top and is cut at the bottom.
    m_heightAnimation = new QVariantAnimation(this);
    m_heightAnimation->setDuration(kHeightAnimationMs);
    m_heightAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_heightAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyHeight(value.toInt()); });
    // Applies the target once more at the end, so a shrink to 0 is sure to reach the step in
    // applyHeight() that hides the bar.
    connect(m_heightAnimation, &QVariantAnimation::finished, this, [this] { applyHeight(m_targetHeight); });

    m_fieldBox->setObjectName(QStringLiteral("librarySearchFieldBox"));
    m_fieldBox->setMinimumHeight(kFieldHeight);
    auto *fieldRow = new QHBoxLayout(m_fieldBox);
    fieldRow->setContentsMargins(6, 0, 6, 0);
    fieldRow->setSpacing(4);
    m_settings->setObjectName(QStringLiteral("searchSettingsButton"));
    m_settings->setAutoRaise(true);
    m_settings->setIconSize(QSize(20, 20));
    connect(m_settings, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function throws, hence the check, although refresh() also disables
        // the button while no action is set.
        if (m_openSettings)
            m_openSettings(m_settings);
    });
    m_field->setObjectName(QStringLiteral("librarySearchField"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(libraryText(LibraryText::searchHint));
    m_field->setText(m_controls.searchFieldText());
    m_pill->setObjectName(QStringLiteral("resultPill"));
    m_pill->setToolTip(libraryText(LibraryText::clearFilters));
    m_pill->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_pill->setLayoutDirection(Qt::RightToLeft); // the close icon follows the count
    m_pill->setIconSize(QSize(14, 14));
    QFont pillFont = m_pill->font();
    pillFont.setPointSizeF(pillFont.pointSizeF() * 0.85);
    pillFont.setWeight(QFont::DemiBold);
    m_pill->setFont(pillFont);
    m_pill->setCursor(Qt::PointingHandCursor);
    fieldRow->addWidget(m_settings);
    fieldRow->addWidget(m_field, 1);
    fieldRow->addWidget(m_pill);

    m_newNote->setObjectName(QStringLiteral("newNoteButton"));
    m_newNote->setFixedSize(kFieldHeight, kFieldHeight);
    m_newNote->setIconSize(QSize(20, 20));
    m_newNote->setToolTip(libraryText(LibraryText::newNote));
    m_newNote->setAccessibleName(libraryText(LibraryText::newNote));
    // refresh() can return before it reaches this button, and a child not hidden explicitly would
    // appear together with its parent.
    m_newNote->hide();
    // The flow is read at the click, so one set later through setNewNoteFlow() works without
    // connecting again.
    connect(m_newNote, &QToolButton::clicked, this, [this] { m_controls.newNoteFromChrome(m_newNoteFlow); });

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_fieldBox, 1);
    row->addWidget(m_newNote);

    m_statusBox->setObjectName(QStringLiteral("searchStatusLine"));
    auto *status = new QVBoxLayout(m_statusBox);
    status->setContentsMargins(0, 4, 0, 0);
    status->setSpacing(0);
    m_statusText->setObjectName(QStringLiteral("searchStatusText"));
    m_statusText->setWordWrap(true);
    m_statusProgress->setObjectName(QStringLiteral("searchStatusProgress"));
    // An equal minimum and maximum of 0 turns the progress bar into a busy indicator with no known
    // end.
    m_statusProgress->setRange(0, 0);
    m_statusProgress->setTextVisible(false);
    m_statusProgress->setFixedHeight(2);
    status->addWidget(m_statusText);
    status->addWidget(m_statusProgress);

    auto *column = new QVBoxLayout(m_content);
    // The bottom margin counts in the height refresh() measures: a field row of 40 with no status
    // line gives a bar of 52.
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);
    column->addLayout(row);
    column->addWidget(m_statusBox);

    // textEdited reports only the user's own edits, not setText(), so the texts set from the
    // controls below do not come back here as new searches.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_controls.onSearchEdited(text);
        refreshPill();
    });
    connect(&m_controls, &LibraryControls::searchFieldTextSet, this, [this](const QString &text) {
        // setText() moves the cursor to the end and clears the undo history, so an equal text is
        // left alone; otherwise typing in the middle of a word would lose its place.
        if (m_field->text() != text)
            m_field->setText(text);
        refreshPill();
    });
    connect(&m_controls, &LibraryControls::searchFocusRequested, this, [this] {
        m_field->setFocus(Qt::ShortcutFocusReason);
        m_field->selectAll();
    });
    connect(m_pill, &QToolButton::clicked, this, [this] { m_controls.clearLibrarySearch(); });
    connect(&m_controls.state(), &HomePageState::rebuilt, this, &LibrarySearchBar::refresh);
    // The target height is still -1 here, so this first call takes its height without animating.
    refresh();
}

// An empty flow is allowed and hides the button again through refresh().
void LibrarySearchBar::setNewNoteFlow(std::function<void()> flow) {
    m_newNoteFlow = std::move(flow);
    refresh();
}

void LibrarySearchBar::setSearchSettingsAction(std::function<void(QWidget *anchor)> open) {
    m_openSettings = std::move(open);
    refresh();
}

ColorScheme LibrarySearchBar::scheme() const { return schemeFor(this); }

// The order of the checks matters: a missing vault is tested before the hidden setting, so a
// visible page without a vault gets its gap even when the search bar is switched off.
void LibrarySearchBar::refresh() {
    HomePageState &state = m_controls.state();
    // Coloured also while hidden: the bar built before a vault opens is ready when it does.
    applyColours();
    // Out of sight (the workspace behind a start-up view) the bar keeps an open vault's look:
    // the vault's opening then shows it as it stands, with nothing to lay out or grow.
    if (!state.vaultFolder() && parentWidget() && parentWidget()->isVisible()) {
        // Without a vault the bar keeps only a small gap.
        m_content->hide();
        animateTo(kNoVaultGap);
        return;
    }
    // The content is left as it was, since the bar itself shrinks over it and then hides; its
    // texts are brought up to date by the first refresh after the bar is switched on again.
    if (state.searchBarHidden()) {
        animateTo(0);
        return;
    }
    m_content->show();
    // Texts set again at every rebuild, so a change of language reaches them.
    m_field->setPlaceholderText(libraryText(LibraryText::searchHint));
    m_pill->setToolTip(libraryText(LibraryText::clearFilters));
    m_newNote->setToolTip(libraryText(LibraryText::newNote));
    m_newNote->setAccessibleName(libraryText(LibraryText::newNote));
    m_settings->setToolTip(m_openSettings ? libraryText(LibraryText::searchSettings) : QString());
    m_settings->setEnabled(bool(m_openSettings));
    m_newNote->setVisible(bool(m_newNoteFlow));
    if (m_field->text() != m_controls.searchFieldText())
        m_field->setText(m_controls.searchFieldText());
    // The pill reads the field's text, so it comes after the text is synchronised; pill and status
    // line both come before the measuring, because what they show decides the height.
    refreshPill();
    refreshStatus();
    // The layout caches its size. Dropping the cache makes the height read next count the parts
    // just shown or hidden, rather than waiting for a later layout event.
    m_content->layout()->invalidate();
    animateTo(m_content->sizeHint().height());
}

void LibrarySearchBar::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Shown without a vault: the gap, taken at once (the vault's look it kept was never seen).
    if (!m_controls.state().vaultFolder() && m_content->isVisibleTo(this)) {
        // A target of -1 makes animateTo() treat the next height as the first one, so the gap
        // appears without a slide. refresh() then hides the content, which keeps this branch from
        // running again at later shows.
        m_targetHeight = -1;
        refresh();
    }
}

void LibrarySearchBar::applyColours() {
    const ColorScheme s = scheme();
    // Grounds and icons are set again only when their colours change: the page rebuilds at
    // every note switch.
    const QColor fieldGround = withAlpha(s.surfaceContainerHigh.value_or(s.surface), 0.35);
    // The cast relies on the constructor having created m_fieldBox as a FieldGround; the same
    // holds for m_newNote and GroundButton below.
    if (auto *box = static_cast<FieldGround *>(m_fieldBox); box->ground != fieldGround) {
        box->ground = fieldGround;
        box->update();
    }
    // The field lies on the box's ground.
    if (m_field->palette().color(QPalette::Base) != Qt::transparent) {
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        m_field->setPalette(palette);
    }
    // The search icon doubles as a sign: it takes the primary colour while semantic search is
    // available and the neutral one otherwise.
    const bool semantic = m_controls.semanticAvailable();
    const QColor iconColor = semantic ? withAlpha(s.primary, 0.85) : s.onSurfaceVariant;
    setIconIfOther(*m_settings, glyphIcon(kSearchIcon, iconColor, 20));
    setIconIfOther(*m_newNote, glyphIcon(kNewNoteIcon, s.primary, 20));
    const QColor newNoteGround = withAlpha(s.primary, 0.12);
    if (auto *button = static_cast<GroundButton *>(m_newNote); button->ground != newNoteGround) {
        button->ground = newNoteGround;
        button->update();
    }
}

void LibrarySearchBar::animateTo(int target) {
    // An animation already heading for this target runs on undisturbed. A positive target on a
    // hidden bar is not skipped, since the bar still has to be shown.
    if (target == m_targetHeight && (target == 0 || !isHidden()))
        return;
    // The first height, and any while the page is not on screen, is taken at once.
    const bool animate = m_targetHeight >= 0 && parentWidget() && parentWidget()->isVisible();
    // Set before any height is applied, because applyHeight() reads it to decide on hiding and
    // sizeHint() reports it to the layout.
    m_targetHeight = target;
    m_heightAnimation->stop();
    if (target > 0 && isHidden()) {
        // The height is fixed before show(), so a bar about to grow starts from nothing instead of
        // flashing at an older height.
        setFixedHeight(animate ? 0 : target);
        show();
    }
    if (!animate) {
        applyHeight(target);
        return;
    }
    // Starts from the height as it stands, so a change of direction does not jump: stopped at 30
    // on the way to 52, a bar told to close runs from 30 to 0.
    m_heightAnimation->setStartValue(height());
    m_heightAnimation->setEndValue(target);
    m_heightAnimation->start();
}

void LibrarySearchBar::applyHeight(int h) {
    setFixedHeight(h);
    // Called directly because setting an unchanged height brings no resize event, while the
    // content's own size may have changed.
    placeContent();
    // Both conditions are needed: a growing bar also passes through height 0 on its first step,
    // and with a target of 52 it must not be hidden there.
    if (h == 0 && m_targetHeight == 0)
        hide();
}

void LibrarySearchBar::placeContent() {
    // The content never gets less than its full height: with the bar at 20 and a hint of 52 it is
    // laid out at 52 and the bar cuts off the lower 32, so nothing is squeezed during the
    // animation.
    m_content->setGeometry(0, 0, width(), std::max(height(), m_content->sizeHint().height()));
}

void LibrarySearchBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeContent();
}

// Reports the height the bar is heading for, not the current one; during the animation the fixed
// height decides what is seen.
QSize LibrarySearchBar::sizeHint() const { return {m_content->sizeHint().width(), m_targetHeight}; }

QSize LibrarySearchBar::minimumSizeHint() const { return {m_content->minimumSizeHint().width(), 0}; }

void LibrarySearchBar::refreshPill() {
    // Tests the text as typed, without trimming, so a field holding only spaces still offers the
    // pill to clear it.
    if (m_field->text().isEmpty()) {
        m_pill->hide();
        return;
    }
    const ColorScheme s = scheme();
    // Counts the list as filtered at this moment. After an edit the pill is set at once, and again
    // through refresh() when the state reports a rebuild.
    const int count = static_cast<int>(m_controls.state().filtered().size());
    const QColor fill = withAlpha(count > 0 ? s.primaryContainer : s.errorContainer, 0.7);
    const QColor ink = count > 0 ? s.onPrimaryContainer : s.onErrorContainer;
    m_pill->setText(resultCountText(count));
    setIconIfOther(*m_pill, glyphIcon(kCloseIcon, ink, 14));
    // The selector names the pill's object name, so the two must change together or the rule stops
    // matching.
    m_pill->setStyleSheet(
        QStringLiteral("#resultPill { background: %1; color: %2; border: none; border-radius: 10px; padding: 2px 6px; }")
            .arg(cssColor(fill), cssColor(ink)));
    m_pill->setProperty("noMatch", count == 0);
    m_pill->show();
}

// One case wins, in this order: a running search shows only the progress line, then a failure,
// then the result counts; otherwise the line disappears and takes up no height.
void LibrarySearchBar::refreshStatus() {
    HomePageState &state = m_controls.state();
    if (!m_controls.semanticAvailable()) {
        m_statusBox->hide();
        return;
    }
    const ColorScheme s = scheme();
    // A query of blanks counts as none here, so neither an old failure nor old results are
    // reported for it.
    const QString trimmed = m_controls.searchFieldText().trimmed();
    QString text;
    QColor ink = withAlpha(s.onSurface, 0.5);
    bool progress = false;
    if (m_controls.semanticSearching()) {
        progress = true;
    } else if (m_controls.semanticFailed() && !trimmed.isEmpty()) {
        text = libraryText(LibraryText::semanticFailed);
        ink = s.error;
    } else if (!trimmed.isEmpty() && (!state.semanticResults().isEmpty() || !state.keywordHitIds().isEmpty())) {
        const int k = static_cast<int>(state.keywordHitIds().size());
        const int n = static_cast<int>(state.semanticResults().size());
        // With no keyword hits there must be semantic ones, as the condition above needs at least
        // one kind, and the shorter text serves. With k = 3 and n = 5 both labels appear, followed
        // by 3 and 5.
        text = k == 0 ? semanticResultsText(n)
                      : libraryText(LibraryText::keywordSearch) + QStringLiteral(": ") + QString::number(k) +
                            QStringLiteral("  ·  ") + libraryText(LibraryText::semanticSearchAi) +
                            QStringLiteral(": ") + QString::number(n);
    }
    m_statusProgress->setVisible(progress);
    m_statusProgress->setStyleSheet(QStringLiteral("QProgressBar { background: transparent; border: none; }"
                                                   " QProgressBar::chunk { background: %1; }")
                                        .arg(cssColor(withAlpha(s.primary, 0.5))));
    m_statusText->setText(text);
    m_statusText->setVisible(!text.isEmpty());
    QPalette p = m_statusText->palette();
    p.setColor(QPalette::WindowText, ink);
    m_statusText->setPalette(p);
    m_statusBox->setVisible(progress || !text.isEmpty());
}

QString LibrarySearchBar::statusText() const {
    // Visibility is asked relative to the bar, so the answer does not depend on the window being
    // on screen, yet it is empty when the whole content is hidden for want of a vault.
    return m_statusBox->isVisibleTo(this) && m_statusText->isVisibleTo(this) ? m_statusText->text() : QString();
}

bool LibrarySearchBar::statusProgressShown() const {
    return m_statusBox->isVisibleTo(this) && m_statusProgress->isVisibleTo(this);
}

// ---------------------------------------------------------------- sort button

LibrarySortButton::LibrarySortButton(LibraryControls &controls, QWidget *parent)
    : QToolButton(parent), m_controls(controls) {
    setObjectName(QStringLiteral("librarySortButton"));
    setAutoRaise(true);
    setIconSize(QSize(18, 18));
    setToolTip(libraryText(LibraryText::sort));
    setAccessibleName(libraryText(LibraryText::sort));
    connect(this, &QToolButton::clicked, this, &LibrarySortButton::openMenu);
    connect(&m_controls.state(), &HomePageState::rebuilt, this, &LibrarySortButton::refresh);
    refresh();
}

void LibrarySortButton::refresh() {
    const ColorScheme s = schemeFor(this);
    setToolTip(libraryText(LibraryText::sort));
    setAccessibleName(libraryText(LibraryText::sort));
    // The order is a shared value outside this class, so the button learns of a change only when
    // the rebuilt signal calls refresh().
    m_dimmed = noteSortBy == NoteSortBy::updated;
    setIconIfOther(*this, glyphIcon(kSortIcon, m_dimmed ? withAlpha(s.onSurface, 0.45) : s.primary, 18));
}

void LibrarySortButton::openMenu() {
    const ColorScheme s = schemeFor(this);
    std::vector<FrostedMenuEntry> entries;
    for (NoteSortBy order : sortOrders()) {
        // The order travels through the menu as its number and is cast back in the callback below.
        FrostedMenuEntry entry = FrostedMenuEntry::item(sortOrderLabel(order), static_cast<int>(order));
        entry.icon = sortIcon(order);
        // Built from the enum's number rather than its label: it stays the same in every language
        // but changes if the enum is reordered.
        entry.semanticsIdentifier = QStringLiteral("sort:%1").arg(static_cast<int>(order));
        if (order == noteSortBy) {
            entry.selected = true;
            entry.color = s.primary;
            entry.iconColor = s.primary;
            QFont bold = font();
            bold.setWeight(QFont::DemiBold);
            entry.labelStyle = bold;
        }
        entries.push_back(std::move(entry));
    }
    // The menu's answer may come after the button has been destroyed; the guarded pointer is then
    // null and the choice is dropped.
    QPointer<LibrarySortButton> self(this);
    openFrostedMenu(this, std::move(entries), s.onSurface, s.surface, {}, [self](std::optional<QVariant> chosen) {
        if (!self || !chosen)
            return;
        // The icon is not touched here; it follows when a rebuild calls refresh().
        self->m_controls.setSortBy(static_cast<NoteSortBy>(chosen->toInt()));
    });
}

} // namespace zd
