/*
 * Builds the sticker panel: header, optional suggestions, a row of tab chips, and the scrolled
 * content of the selected tab with a jump bar when a pack has sections. The pack order, the recent
 * ids and the stored style arrive asynchronously; the first two update their source field and call
 * rebuild(), which works out the tabs and replaces the widgets only when a signature of tabs and
 * selection has changed. Scrolling moves the mark in the jump bar, and a tap there scrolls the
 * content; a flag and a remembered position keep these two from answering each other. Outline
 * changes go out to the style controls through one signal.
 */
#include "views/stickers/sticker_panel.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/decoration/sticker_style_segmented.h"
#include "views/stickers/recently_used_section.h"

#include <QDebug>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QEnterEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace zd {

namespace {

constexpr char32_t kDecorationIcon = 0xE1D3;
constexpr char32_t kCloseIcon = 0xE5CD;
constexpr char32_t kRecentIcon = 0xE8B3;
constexpr char32_t kIconsIcon = 0xE7C8;
constexpr int kStyleControlWidth = 168;
constexpr int kSectionGap = 24;
// A header counts as being at the top once it is this far down the viewport or higher. It equals
// the top margin of the scrolled content, so the first header qualifies before any scrolling.
constexpr double kHeaderTopLine = 8;

// The ignored horizontal size policy lets a long title be cut rather than widen the panel, and
// plain text keeps markup in a title from being interpreted.
QLabel *titleLabel(const QString &text, QColor color, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// A label that cuts its one line with an ellipsis.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Elides while painting, so text() keeps the full title and a resize needs no new text.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

} // namespace

// ---- the chips

CategoryChip::CategoryChip(const PanelTab &tab, bool selected, QColor ink, QColor muted, QWidget *parent)
    : QAbstractButton(parent), m_icon(tab.icon), m_ink(ink), m_muted(muted) {
    setObjectName(QStringLiteral("sticker-chip-") + tab.id);
    setCheckable(true);
    setChecked(selected);
    setText(tab.title);
    setAccessibleName(tab.title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
}

// The hover fill follows the mouse.
void CategoryChip::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    update();
}

void CategoryChip::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    update();
}

// Both sizeHint and paintEvent use this font, so a selected chip is measured with the heavier
// weight it is drawn in.
QFont CategoryChip::titleFont() const {
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    return f;
}

QSize CategoryChip::sizeHint() const {
    const int textWidth = QFontMetrics(titleFont()).horizontalAdvance(text());
    const int height = std::max(15, QFontMetrics(titleFont()).height());
    // The same 12, 15, 6 and 12 px steps appear in paintEvent and must change together: a title 50
    // px wide gives a chip 95 px wide.
    return {12 + 15 + 6 + textWidth + 12, 7 + height + 7};
}

void CategoryChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    if (selected || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(colorWithOpacity(m_ink, selected ? 0.10 : 0.06));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QColor fg = selected ? m_ink : m_muted;
    p.setPen(fg);
    p.setFont(MaterialIcons::font(15));
    const QRectF iconRect(12, 0, 15, height());
    p.drawText(iconRect, Qt::AlignCenter, MaterialIcons::text(m_icon.codePoint));
    p.setFont(titleFont());
    p.drawText(QRectF(12 + 15 + 6, 0, width() - (12 + 15 + 6) - 12, height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

// ---- tabs and sections

QList<PanelTab> StickerPanel::assembleTabs(const QList<StickerPack> &packs, bool hasRecents) {
    // The order is recents, library, then the packs as given. Packs without stickers get no tab,
    // but the library keeps its tab even when empty.
    QList<PanelTab> tabs;
    if (hasRecents)
        tabs.append(PanelTab{TabKind::recent, PanelTab::kRecentId, S::current().stickers_recently_used(),
                             StickerGlyph{kRecentIcon}, std::nullopt});
    std::optional<StickerPack> library;
    QList<StickerPack> taken;
    for (const StickerPack &pack : packs) {
        if (pack.id == kMaterialLibraryPackId)
            library = pack;
        else if (!pack.items.isEmpty())
            taken.append(pack);
    }
    if (library)
        tabs.append(PanelTab{TabKind::library, PanelTab::kLibraryId, S::current().stickers_my_library(), library->icon,
                             library});
    const QString locale = S::current().localeName;
    for (const StickerPack &pack : taken)
        tabs.append(PanelTab{TabKind::pack, pack.id, pack.title.text(locale), pack.icon, pack});
    return tabs;
}

std::optional<PanelTab> StickerPanel::resolveSelected(const QList<PanelTab> &tabs,
                                                      const std::optional<QString> &selectedTabId) {
    // An id whose tab has gone falls through to the defaults: recents, then the first pack, then
    // whatever is left. With library, A and B and nothing chosen the answer is A; the library
    // opens by default only when it is the sole tab.
    if (selectedTabId)
        for (const PanelTab &tab : tabs)
            if (tab.id == *selectedTabId)
                return tab;
    for (TabKind kind : {TabKind::recent, TabKind::pack})
        for (const PanelTab &tab : tabs)
            if (tab.kind == kind)
                return tab;
    if (!tabs.isEmpty())
        return tabs.first();
    return std::nullopt;
}

// Splits the pack into stickers that support the outline style and the rest, then decides whether
// titled sections are worth showing.
PackLayout StickerPanel::layoutPack(const StickerPack &pack, const QString &localeName) {
    PackLayout out;
    const bool chinese = localeName.startsWith(QLatin1String("zh"));
    for (const StickerSpec &spec : pack.items) {
        if (!chinese && spec.resourceId.startsWith(QLatin1String("stamp-cn-")))
            continue;
        (stickerSpecSupportsOutline(spec) ? out.iconSpecs : out.otherSpecs).append(spec);
    }
    // std::all_of is true for an empty list, so the emptiness test is needed to keep a pack of
    // icons alone ungrouped.
    const bool allGrouped = !out.otherSpecs.isEmpty() &&
                            std::all_of(out.otherSpecs.begin(), out.otherSpecs.end(),
                                        [](const StickerSpec &s) { return s.group.has_value(); });
    QSet<QString> groupIds;
    for (const StickerSpec &s : out.otherSpecs)
        if (s.group)
            groupIds.insert(s.group->id);
    // Sections need at least two parts: two different groups, or one group plus the icons. A pack
    // with one group and no icons stays a plain grid.
    out.grouped = allGrouped && (!out.iconSpecs.isEmpty() || groupIds.size() > 1);
    if (!out.grouped)
        return out;
    for (const StickerSpec &spec : out.otherSpecs) {
        // Neighbouring stickers with the same group id share a section, and its first sticker
        // becomes the preview: a, a, b gives one section of two and one of one. Every group is set
        // here because allGrouped held.
        if (!out.sections.isEmpty() && out.sections.last().id == spec.group->id) {
            out.sections.last().items.append(spec);
            continue;
        }
        out.sections.append(StickerSection{spec.group->id, spec.group->title.text(localeName), {spec}, spec, std::nullopt});
    }
    if (!out.iconSpecs.isEmpty())
        out.sections.append(StickerSection{StickerSection::kIconsId, S::current().stickers_icons(), out.iconSpecs,
                                           std::nullopt, kIconsIcon});
    return out;
}

// ---- the panel

StickerPanel::StickerPanel(StickerPanelInputs inputs, QWidget *parent)
    : StickerStyleScope(false, parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("sticker-panel"));
    m_paper = colorOfHex(m_inputs.paperColorHex);
    m_ink = getHighContrastInkColor(m_paper);
    // Multiplied by the ink's own alpha, so an ink that is already translucent gets fainter still.
    m_muted = colorWithOpacity(m_ink, 0.6 * m_ink.alphaF());
    m_locale = S::current().localeName;
    QPalette pal = palette();
    // Child labels that set no colour of their own, such as the header's icon and title, take the
    // ink from this palette.
    pal.setColor(QPalette::WindowText, m_ink);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_inputs.showGrabber) {
        auto *grabber = new QWidget(this);
        grabber->setObjectName(QStringLiteral("sticker-panel-grabber"));
        // An empty widget that only keeps 16 px free; paintEvent of the panel draws the bar there.
        grabber->setFixedHeight(8 + 4 + 4);
        column->addWidget(grabber);
    }
    column->addWidget(buildHeader());

    // The suggestions for the open note, when the note is known and AI can be used.
    if (m_inputs.sections && m_inputs.noteTitle && m_inputs.noteContent && m_inputs.noteKind) {
        AiSuggestionInputs ai;
        ai.paperColorHex = m_inputs.paperColorHex;
        ai.noteTitle = m_inputs.noteTitle;
        ai.noteContent = m_inputs.noteContent;
        ai.noteKind = m_inputs.noteKind;
        // A suggestion is not recorded as recently used.
        ai.onPick = m_inputs.onPick;
        m_suggestions = m_inputs.sections->createAiSuggestions(ai, this);
        if (m_suggestions)
            column->addWidget(m_suggestions);
    }

    auto *packs = new QWidget(this);
    packs->setObjectName(QStringLiteral("sticker-panel-packs"));
    m_packsView = new QVBoxLayout(packs);
    m_packsView->setContentsMargins(0, 0, 0, 0);
    m_packsView->setSpacing(0);
    column->addWidget(packs, 1);

    // The controls are rebuilt along with the content, so the list is read on each change and
    // entries whose control is gone are skipped.
    connect(this, &StickerStyleScope::outlineChanged, this, [this](bool outline) {
        for (const QPointer<StickerStyleSegmented> &c : m_styleControls)
            if (c)
                c->setOutline(outline);
    });

    // Shows the packs at once in an order that needs no waiting; refreshSources then replaces it
    // with the scored order when that arrives.
    m_packs = m_inputs.services.packs().orderedByFavorites(m_inputs.favoritePackIds);
    rebuild();
    refreshSources();
    runDetachedTask(loadOutlineDefault(), QStringLiteral("[StickerPanel] style default"));
}

StickerPanel::~StickerPanel() {
    if (m_jump)
        m_jump->stop();
}

QWidget *StickerPanel::buildHeader() {
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("sticker-panel-header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(0);
    auto *icon = new QLabel(MaterialIcons::text(kDecorationIcon), header);
    icon->setFont(MaterialIcons::font(20));
    row->addWidget(icon);
    row->addSpacing(8);
    auto *title = new ElidedLabel(S::current().stickers_decorations(), header);
    title->setObjectName(QStringLiteral("sticker-panel-title"));
    QFont f = title->font();
    f.setPixelSize(16);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    // The title asks for no width of its own and takes what the icon and the close button leave,
    // cut with an ellipsis if need be.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setMinimumHeight(QFontMetrics(f).height());
    row->addWidget(title, 1);
    auto *close = new QToolButton(header);
    close->setObjectName(QStringLiteral("sticker-panel-close"));
    close->setAutoRaise(true);
    close->setFont(MaterialIcons::font(20));
    close->setText(MaterialIcons::text(kCloseIcon));
    close->setToolTip(S::current().stickers_close());
    close->setAccessibleName(S::current().stickers_close());
    close->setCursor(Qt::PointingHandCursor);
    QPalette pal = close->palette();
    pal.setColor(QPalette::ButtonText, m_muted);
    close->setPalette(pal);
    // When the panel is not inside a dialog route, the button does nothing.
    connect(close, &QToolButton::clicked, this, [this] {
        // Closes the dialog the panel is shown in, which then completes with no sticker.
        if (DialogRoute::of(this))
            DialogRoute::pop(this);
    });
    row->addWidget(close);
    return header;
}

void StickerPanel::refreshSources() {
    // Raised before the loads start, since each notes the number and drops its result if it has
    // changed meanwhile. After two quick tab changes only the last pair of loads may update the
    // panel.
    ++m_sourceGeneration;
    runDetachedTask(loadScored(), QStringLiteral("[StickerPanel] pack order"));
    runDetachedTask(loadRecents(), QStringLiteral("[StickerPanel] recent stickers"));
}

QCoro::Task<void> StickerPanel::loadScored() {
    QPointer<StickerPanel> self(this);
    const int generation = m_sourceGeneration;
    QList<StickerPack> packs;
    try {
        packs = co_await m_inputs.services.packs().orderedByScore(m_inputs.favoritePackIds);
    } catch (const std::exception &e) {
        // The pack list then counts as empty.
        qWarning().noquote() << QStringLiteral("[StickerPanel] the pack order could not be made: ") + errorMessage(e);
        packs.clear();
    }
    // The panel may have been destroyed during the wait, so self has to be tested before any
    // member, the generation included.
    if (!self || generation != m_sourceGeneration)
        co_return;
    m_packs = std::move(packs);
    rebuild();
}

// A failed read leaves the list empty, which takes the recents tab away just as having no recents
// does.
QCoro::Task<void> StickerPanel::loadRecents() {
    QPointer<StickerPanel> self(this);
    const int generation = m_sourceGeneration;
    QStringList recents;
    try {
        recents = co_await m_inputs.services.recent().getRecent();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[StickerPanel] the recent stickers could not be read: ") + errorMessage(e);
    }
    if (!self || generation != m_sourceGeneration)
        co_return;
    m_hasRecents = !recents.isEmpty();
    rebuild();
}

QCoro::Task<void> StickerPanel::loadOutlineDefault() {
    QPointer<StickerPanel> self(this);
    bool stored = false;
    try {
        stored = co_await m_inputs.services.recent().getStickerOutlineDefault();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[StickerPanel] the style default could not be read: ") + errorMessage(e);
        co_return;
    }
    // A change the user made meanwhile wins.
    if (!self || m_outlineTouched || stored == outline())
        co_return;
    // Goes to setOutline directly: setOutlineByUser would write the value just read back to
    // storage and count it as the user's choice.
    setOutline(stored);
}

void StickerPanel::setOutlineByUser(bool value) {
    // Set before anything else so that a stored default still being read can no longer override
    // this choice.
    m_outlineTouched = true;
    setOutline(value);
    runDetachedTask(
        [](RecentUsageService &recents, bool v) -> QCoro::Task<void> { co_await recents.setStickerOutlineDefault(v); }(
            m_inputs.services.recent(), value),
        QStringLiteral("[StickerPanel] store the style default"));
}

// Answers with the tab really shown; m_selectedTabId may be unset or name a tab that no longer
// exists.
std::optional<QString> StickerPanel::selectedTab() const {
    if (const auto tab = resolveSelected(m_tabs, m_selectedTabId))
        return tab->id;
    return std::nullopt;
}

void StickerPanel::selectTab(const QString &tabId) {
    m_selectedTabId = tabId;
    // Clearing the signature forces a rebuild even when the chip of the current tab is tapped,
    // which makes its content anew.
    m_shownSignature.clear();
    rebuild();
    refreshSources();
}

// Covers the tab ids, the sticker ids of each pack and the selection; pack p with s1 and s2,
// selected, gives "p:s1,s2,|p". Titles are not in it, nor the recent ids: a changed recent list
// alone does not redraw an open recents tab.
QString StickerPanel::tabsSignature() const {
    QStringList parts;
    for (const PanelTab &tab : m_tabs) {
        QString part = tab.id;
        if (tab.pack) {
            part += QLatin1Char(':');
            for (const StickerSpec &s : tab.pack->items)
                part += s.resourceId + QLatin1Char(',');
        }
        parts << part;
    }
    const auto selected = resolveSelected(m_tabs, m_selectedTabId);
    parts << (selected ? selected->id : QString());
    return parts.join(QLatin1Char('|'));
}

// Runs after each source arrives and on each tab change. The tabs are worked out every time, but
// the widgets are replaced only when the signature differs, so a refresh that brings nothing new
// keeps the scroll position.
void StickerPanel::rebuild() {
    // Works on a copy, so m_packs keeps the library pack that may be filtered out here.
    QList<StickerPack> packs = m_packs;
    if (m_libraryUnavailable || !m_inputs.sections)
        packs.erase(std::remove_if(packs.begin(), packs.end(),
                                   [](const StickerPack &p) { return p.id == kMaterialLibraryPackId; }),
                    packs.end());
    m_tabs = assembleTabs(packs, m_hasRecents);
    const std::optional<PanelTab> selected = resolveSelected(m_tabs, m_selectedTabId);
    // The library tab's content is made once; a provider answering none takes the tab away.
    if (selected && selected->kind == TabKind::library && !m_library) {
        LibrarySectionInputs lib;
        lib.pack = *selected->pack;
        lib.ink = m_ink;
        lib.muted = m_muted;
        lib.paperColorHex = m_inputs.paperColorHex;
        // The library records its picks itself.
        lib.onPick = m_inputs.onPick;
        lib.onOpenVaultCenter = m_inputs.onOpenVaultCenter;
        m_library = m_inputs.sections->createLibrarySection(lib, this);
        if (!m_library) {
            // Set before the nested call: that call then filters the library out, cannot get here
            // again, and finishes the rebuild, so this one has to return.
            m_libraryUnavailable = true;
            rebuild();
            return;
        }
        m_library->hide();
    }
    const QString signature = tabsSignature();
    if (signature == m_shownSignature)
        return;
    m_shownSignature = signature;

    // Away with the earlier chips and content; the library's content is kept for later.
    if (m_library) {
        // Taken out of the old scroll area before that is deleted; left inside, the library's
        // content would be destroyed with it.
        m_library->hide();
        m_library->setParent(this);
    }
    if (m_jump)
        m_jump->stop();
    // Stopping an animation before its end does not emit finished, so settle never runs for it.
    // Without this reset the new content's scrolling would be ignored.
    m_programmaticScroll = false;
    m_jumpSettledPixels.reset();
    while (QLayoutItem *item = m_packsView->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Deletion is deferred because a rebuild can start from the click of a chip inside one
            // of these widgets, and that chip is still handling its signal.
            w->deleteLater();
        }
        delete item;
    }
    // The old widgets live on until the event loop deletes them, so the pointers are cleared by
    // hand to keep later code off them.
    m_chips = nullptr;
    m_scroll = nullptr;
    m_fade = nullptr;
    m_jumpBar = nullptr;
    m_sectionIds.clear();
    m_styleControls.clear();
    if (m_tabs.isEmpty() || !selected) {
        emit contentRebuilt();
        return;
    }

    // The chips.
    m_chips = new QWidget;
    m_chips->setObjectName(QStringLiteral("sticker-panel-chips"));
    FlowLayout::Style chipStyle;
    chipStyle.itemGap = 6;
    chipStyle.lineGap = 8;
    chipStyle.holdHostHeight = true;
    auto *chipFlow = new FlowLayout(chipStyle, m_chips);
    chipFlow->setContentsMargins(16, 8, 16, 8);
    for (const PanelTab &tab : m_tabs) {
        auto *chip = new CategoryChip(tab, tab.id == selected->id, m_ink, m_muted, m_chips);
        // Copied for the lambda, as the rebuild that follows a click replaces m_tabs and would
        // leave a reference to the tab dangling.
        const QString id = tab.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] { selectTab(id); });
        chipFlow->addWidget(chip);
    }
    m_packsView->addWidget(m_chips);

    // The content.
    QWidget *content = nullptr;
    if (selected->kind == TabKind::recent) {
        // The section records its picks itself.
        content = new RecentlyUsedSection(m_inputs.paperColorHex, m_ink, m_inputs.onPick, m_inputs.services);
    } else if (selected->kind == TabKind::library) {
        content = m_library;
        content->show();
    } else {
        // Also fills m_sectionIds and the section headers, so it has to run before the test for a
        // jump bar below.
        content = buildPackContent(*selected->pack);
    }

    if (m_sectionIds.size() >= 2) {
        QList<StickerSection> sections = layoutPack(*selected->pack, m_locale).sections;
        // The index may come from the previous content: 4 becomes 2 in a pack of three sections.
        // The deferred onContentScroll below then corrects it to the section really at the top.
        m_activeSection = std::clamp(m_activeSection, 0, int(sections.size()) - 1);
        m_jumpBar = new GroupJumpBar(sections, m_activeSection, m_ink, m_inputs.paperColorHex,
                                     [this](int i) { jumpToSection(i); });
        m_packsView->addWidget(m_jumpBar);
    } else {
        m_activeSection = 0;
    }

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("sticker-panel-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *pad = new QVBoxLayout(holder);
    pad->setContentsMargins(16, 8, 16, 16);
    pad->setSpacing(0);
    pad->addWidget(content);
    // Keeps content shorter than the viewport at the top instead of spreading it out.
    pad->addStretch(1);
    m_scroll->setWidget(holder);
    // QScrollArea::setWidget turns the background fill on, so it has to be turned off again after
    // that call.
    m_scroll->widget()->setAutoFillBackground(false);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onContentScroll(); });
    m_packsView->addWidget(m_scroll, 1);
    if (m_inputs.showBottomFade) {
        m_fade = new QWidget(m_scroll);
        m_fade->setObjectName(QStringLiteral("sticker-panel-fade"));
        // The fade lies over the bottom of the content and must let clicks through to the tiles
        // beneath.
        m_fade->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_fade->installEventFilter(this);
        m_scroll->installEventFilter(this);
        placeFade();
    }
    // Shown at once, not when the layout gets round to it.
    for (QWidget *w : {m_chips, static_cast<QWidget *>(m_jumpBar.data()), static_cast<QWidget *>(m_scroll)})
        if (w && isVisible())
            w->show();
    if (m_sectionIds.size() >= 2) {
        // Once laid out, the bar marks the section at the top.
        QPointer<StickerPanel> self(this);
        // Header positions mean nothing until the new layouts have run, hence the wait for the
        // next turn of the event loop.
        QTimer::singleShot(0, this, [self] {
            if (self && self->isVisible())
                self->onContentScroll();
        });
    }
    emit contentRebuilt();
}

// Starts with the current outline value and is added to m_styleControls, through which later
// changes reach it.
QWidget *StickerPanel::styleControl(QWidget *parent) {
    auto *control = new StickerStyleSegmented(m_ink, outline(), [this](bool v) { setOutlineByUser(v); }, false,
                                              QMargins(), parent);
    control->setObjectName(QStringLiteral("sticker-style-control"));
    control->setFixedWidth(kStyleControlWidth);
    m_styleControls.append(control);
    return control;
}

QWidget *StickerPanel::buildIconsRow(QWidget *parent, bool withTitle) {
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    if (withTitle) {
        QLabel *title = titleLabel(S::current().stickers_icons(), m_muted, row);
        title->setObjectName(QStringLiteral("sticker-panel-icons-group-title"));
        h->addWidget(title, 1);
    } else {
        h->addStretch(1);
    }
    h->addWidget(styleControl(row));
    return row;
}

QWidget *StickerPanel::buildSpecGrid(const QList<StickerSpec> &specs, QWidget *parent) {
    auto *grid = new QWidget(parent);
    FlowLayout::Style style;
    style.itemGap = 12;
    style.lineGap = 12;
    style.holdHostHeight = true;
    auto *flow = new FlowLayout(style, grid);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const StickerSpec &spec : specs)
        flow->addWidget(new StickerTile(spec, m_ink, m_inputs.paperColorHex,
                                        [this](const StickerSpec &s) { picked(s); }, grid));
    return grid;
}

// Has four forms: titled sections, a single grid without icons, other stickers followed by a
// titled icon grid, or icons alone under the style control. A pack left with no stickers takes the
// second form and gives an empty grid. Only the first form records sections, so only it can get a
// jump bar.
QWidget *StickerPanel::buildPackContent(const StickerPack &pack) {
    const PackLayout layout = layoutPack(pack, m_locale);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("sticker-pack-content"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    if (layout.grouped) {
        for (int i = 0; i < layout.sections.size(); ++i) {
            const StickerSection &section = layout.sections[i];
            if (i > 0)
                v->addSpacing(kSectionGap);
            QWidget *header = nullptr;
            if (section.id == StickerSection::kIconsId) {
                header = buildIconsRow(content, true);
            } else {
                header = new QWidget(content);
                header->setFixedHeight(36);
                auto *h = new QHBoxLayout(header);
                h->setContentsMargins(0, 0, 0, 0);
                QLabel *title = titleLabel(section.title, m_muted, header);
                title->setObjectName(QStringLiteral("sticker-panel-group-title-") + section.id);
                h->addWidget(title, 1);
            }
            header->setProperty("sectionId", section.id);
            // The ids keep the display order, which gives the indexes the jump bar uses; the map
            // leads from an id to the header to scroll to.
            m_sectionHeaders.insert(section.id, header);
            m_sectionIds.append(section.id);
            v->addWidget(header);
            v->addSpacing(8);
            v->addWidget(buildSpecGrid(section.items, content));
        }
    } else if (layout.iconSpecs.isEmpty()) {
        v->addWidget(buildSpecGrid(layout.otherSpecs, content));
    } else if (!layout.otherSpecs.isEmpty()) {
        v->addWidget(buildSpecGrid(layout.otherSpecs, content));
        v->addSpacing(kSectionGap);
        v->addWidget(buildIconsRow(content, true));
        v->addSpacing(12);
        v->addWidget(buildSpecGrid(layout.iconSpecs, content));
    } else {
        v->addWidget(buildIconsRow(content, false));
        v->addSpacing(12);
        v->addWidget(buildSpecGrid(layout.iconSpecs, content));
    }
    return content;
}

QWidget *StickerPanel::sectionHeader(const QString &sectionId) const {
    return m_sectionHeaders.value(sectionId).data();
}

// Serves the tiles of the pack grids. As the coroutine lambda captures nothing, the service and
// the id go in as parameters and stay valid while the recording is pending.
void StickerPanel::picked(const StickerSpec &spec) {
    runDetachedTask(
        [](RecentUsageService &recents, QString id) -> QCoro::Task<void> { co_await recents.recordUsage(std::move(id)); }(
            m_inputs.services.recent(), spec.resourceId),
        QStringLiteral("[StickerPanel] record use"));
    if (m_inputs.onPick)
        m_inputs.onPick(spec);
}

// ---- the jump bar and the scroll position

void StickerPanel::setActiveSection(int index) {
    // A repeated index stops here, so scrolling within one section emits no signal.
    if (index == m_activeSection)
        return;
    m_activeSection = index;
    if (m_jumpBar)
        m_jumpBar->setActiveSection(index);
    emit activeSectionChanged(index);
}

// Marks the tapped section at once and then scrolls to it, with onContentScroll silenced so that
// the sections passed on the way are not marked in turn.
void StickerPanel::jumpToSection(int index) {
    if (index < 0 || index >= m_sectionIds.size() || !m_scroll)
        return;
    QWidget *header = sectionHeader(m_sectionIds[index]);
    if (!header)
        return;
    setActiveSection(index);
    m_jumpSettledPixels.reset();
    m_programmaticScroll = true;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Mapped to the scrolled widget, so the position does not depend on the current scroll value.
    // Near the end it is clamped: a header at 900 with a maximum of 700 stops at 700 and does not
    // reach the top.
    const int target = std::clamp(header->mapTo(m_scroll->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
    QPointer<StickerPanel> self(this);
    auto settle = [self] {
        if (!self)
            return;
        // Cleared before the visibility test; a panel hidden during the jump would otherwise go on
        // ignoring scrolling.
        self->m_programmaticScroll = false;
        if (!self->isVisible() || !self->m_scroll)
            return;
        // Remembers where the jump ended, so that the tapped section stays marked even if the
        // clamp left another one at the top.
        self->m_jumpSettledPixels = self->m_scroll->verticalScrollBar()->value();
    };
    // An earlier jump still running would go on setting the same scroll bar against the new one.
    if (m_jump)
        m_jump->stop();
    if (m_inputs.disableAnimations) {
        // setValue calls onContentScroll before it returns, so the flag must still be set here;
        // settle clears it afterwards.
        bar->setValue(target);
        settle();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(260);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    // A rebuild during the animation deletes the scroll bar, so the step handler checks that it
    // still exists.
    QPointer<QScrollBar> scrollBar(bar);
    connect(animation, &QVariantAnimation::valueChanged, this, [scrollBar](const QVariant &v) {
        if (scrollBar)
            scrollBar->setValue(v.toInt());
    });
    connect(animation, &QVariantAnimation::finished, this, settle);
    m_jump = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void StickerPanel::onContentScroll() {
    if (m_programmaticScroll || m_sectionIds.size() < 2 || !m_scroll)
        return;
    const double offset = m_scroll->verticalScrollBar()->value();
    if (m_jumpSettledPixels) {
        // After a jump that settled at 700, a report of 700 changes nothing, while 699 counts as a
        // scroll by the user: the memory is dropped and the mark follows the position again.
        if (std::abs(offset - *m_jumpSettledPixels) < 0.5)
            return;
        m_jumpSettledPixels.reset();
    }
    if (const std::optional<int> i = sectionAtViewportTop())
        setActiveSection(*i);
}

std::optional<int> StickerPanel::sectionAtViewportTop() const {
    if (!m_scroll || !m_scroll->isVisible() || !m_scroll->widget())
        return std::nullopt;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // At the very end the last section is marked even if its header never reaches the top. The
    // maximum must be above 0, because content that does not scroll has value and maximum both 0
    // and would have its last section marked.
    if (bar->maximum() > 0 && bar->value() >= bar->maximum() - 0.5)
        return int(m_sectionIds.size()) - 1;
    int answer = 0;
    for (int i = 0; i < m_sectionIds.size(); ++i) {
        const QWidget *header = sectionHeader(m_sectionIds[i]);
        if (!header || !header->isVisible())
            continue;
        const int top = header->mapTo(m_scroll->viewport(), QPoint(0, 0)).y();
        // Headers come in display order, so the last one at or above the line wins: tops of -300,
        // 5 and 420 give index 1. If none qualifies, the answer stays 0.
        if (top <= kHeaderTopLine)
            answer = i;
    }
    return answer;
}

// ---- painting

void StickerPanel::paintEvent(QPaintEvent *) {
    if (!m_inputs.showGrabber)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colorWithOpacity(m_ink, 0.3));
    // Centred in the space the grabber widget keeps free: in a panel 400 px wide it starts at x =
    // 182.
    p.drawRoundedRect(QRectF((width() - 36) / 2.0, 8, 36, 4), 2, 2);
}

void StickerPanel::placeFade() {
    if (!m_fade || !m_scroll)
        return;
    m_fade->setGeometry(0, m_scroll->height() - 20, m_scroll->width(), 20);
    // Raised so that the strip is drawn over the viewport, its sibling in the scroll area.
    m_fade->raise();
}

// Keeps the fade at the bottom when the scroll area changes size, and paints it, as the fade is a
// plain QWidget without a paint handler of its own.
bool StickerPanel::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_scroll && event->type() == QEvent::Resize)
        placeFade();
    if (watched == m_fade && event->type() == QEvent::Paint) {
        QPainter p(m_fade);
        QLinearGradient g(0, 0, 0, m_fade->height());
        // Fades from the paper colour at zero alpha rather than from plain transparent, which is
        // black and would tint the middle of the gradient.
        QColor clear = m_paper;
        clear.setAlphaF(0);
        g.setColorAt(0, clear);
        g.setColorAt(1, m_paper);
        p.fillRect(m_fade->rect(), g);
        // The paint event ends here, so the widget's own handler does not run after the gradient.
        return true;
    }
    return StickerStyleScope::eventFilter(watched, event);
}

} // namespace zd
