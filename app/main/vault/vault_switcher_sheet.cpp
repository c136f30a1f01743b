// The vault switcher sheet and the home page's actions behind it.
#include "main/vault/vault_switcher_sheet.h"

#include "l10n/localization_scope.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_vault_label.h"
#include "main/library/library_chrome.h"
#include "main/library/library_sidebar.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_switch.h"
#include "services/vault_registry/vault_registry.h"
#include "theme/tokens.h"
#include "ui/common/frosted_bottom_sheet.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/tap_frame.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/vault_onboarding/vault_onboarding.h"

#include <QBoxLayout>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QUrl>
#include <QVariantMap>

#include <cmath>

namespace zd {

namespace {

// Shows the vault switcher as a bottom sheet and carries out what the user picks in it.
// showExplorerVaultSwitcherSheet gathers the current vault and the recent ones, builds a
// VaultSwitcherSheet from that listing and waits for it to close. The sheet acts on nothing
// itself: a row, a footer button or a menu entry closes it with a VaultSwitcherChoice packed into
// a QVariant, which the waiting flow unpacks and runs. The page is held by QPointer and checked
// again after a wait before it is used, since it can go away while a dialog or a disk read is
// pending.
constexpr char32_t kVswCloseIcon = 0xe5cd;
constexpr char32_t kVswCurrentIcon = 0xe86c; // check_circle
constexpr char32_t kVswMoreIcon = 0xe5d4; // more_vert
constexpr char32_t kVswMoreHorizIcon = 0xe5d3; // more_horiz
constexpr char32_t kVswRenameIcon = 0xe3c9; // edit
constexpr char32_t kVswFolderIcon = 0xe2c8; // folder_open
constexpr char32_t kVswRemoveIcon = 0xe15b; // remove_circle_outline
constexpr char32_t kVswAddIcon = 0xe145; // add

// noquote keeps paths readable in the log; QDebug would otherwise wrap the string in quotes and
// escape characters in it.
void vswLog(const QString &line) { qWarning().noquote() << QStringLiteral("[VaultSwitcher] ") + line; }

// These names are the wire format between toVariant and fromVariant, so each must stay distinct.
// The switch has no default, which lets a compiler warn when a new action lacks a name.
QString vswActionName(VaultSwitcherChoice::Action action) {
    switch (action) {
    case VaultSwitcherChoice::Action::open:
        return QStringLiteral("open");
    case VaultSwitcherChoice::Action::rename:
        return QStringLiteral("rename");
    case VaultSwitcherChoice::Action::openDir:
        return QStringLiteral("open_dir");
    case VaultSwitcherChoice::Action::remove:
        return QStringLiteral("remove");
    case VaultSwitcherChoice::Action::openOther:
        return QStringLiteral("open_other");
    case VaultSwitcherChoice::Action::create:
        return QStringLiteral("create");
    }
    // Reached only by a value that no case names.
    return QString();
}

// Qt takes whole pixel sizes above zero, so the size is rounded and held at 1 or more. Halves
// round away from zero: the 11.5 asked for path lines becomes 12.
QFont vswFont(double pixelSize, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    f.setWeight(weight);
    return f;
}

// Works on its own copy, so the scheme's colour stays as it was; alpha runs from 0 (clear) to 1
// (opaque).
QColor vswWithAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

// A label that cuts its one line with an ellipsis at its width.
class VswElidedLabel : public QLabel {
public:
    VswElidedLabel(QString text, QWidget *parent) : QLabel(parent), m_full(std::move(text)) {
        // A QLabel normally refuses to get narrower than its text. The explicit minimum of 1 lifts
        // that, and the Ignored policy below lets the layout give it whatever width is left, which
        // is what makes the ellipsis necessary.
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Screen readers get the whole text even while the label shows a cut one.
        setAccessibleName(m_full);
        refresh();
    }
    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        // Cuts again from the full text, so a label that grows wider gets its missing end back.
        refresh();
    }
    // Measured from the full text, because QLabel's own hint would follow the cut text currently
    // set. Layouts use mainly the height here, as the horizontal policy ignores the width.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_full), fontMetrics().height()};
    }

private:
    // Starts from m_full and not from text(), which may already have lost its end. The width is
    // held at 1 or more for a label that has no room yet.
    void refresh() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(1, width()))); }
    QString m_full;
};

// Makes a flat button whose icon is a text glyph. The glyph means nothing when read aloud, so the
// tooltip also serves as the accessible name.
QToolButton *vswIconButton(char32_t icon, const QString &tooltip, const QColor &ink, int size, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setText(MaterialIcons::text(icon));
    // The icon code points lie in Unicode's private use area and only show as icons in the icon
    // font, so text and font must be set together.
    button->setFont(MaterialIcons::font(size));
    button->setCursor(Qt::PointingHandCursor);
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, ink);
    button->setPalette(p);
    return button;
}

} // namespace

// ---- the monogram

VaultMonogram::VaultMonogram(const QString &label, bool active, int size, const ColorScheme &scheme, QWidget *parent)
    : QWidget(parent), m_letter(letterFor(label)), m_active(active), m_scheme(scheme) {
    // Square by construction; paintEvent relies on it and takes the width for both sides.
    setFixedSize(size, size);
    setAccessibleName(m_letter);
}

// Gives the first visible character in upper case, "?" for a blank label: "  work" yields "W".
QString VaultMonogram::letterFor(const QString &label) {
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // Splits by grapheme and not by QChar, so an emoji made of a surrogate pair or a letter
    // followed by a combining accent stays whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    // toNextBoundary gives -1 when it finds no boundary; the next line then falls back to the
    // first QChar.
    const qsizetype end = finder.toNextBoundary();
    const QString first = end > 0 ? trimmed.left(end) : trimmed.left(1);
    return first.toUpper();
}

QColor VaultMonogram::fill() const {
    if (m_active)
        return m_scheme.primary;
    // The container colour is optional in the scheme; plain surface stands in when it is not set.
    return m_scheme.surfaceContainerHigh.value_or(m_scheme.surface);
}

QColor VaultMonogram::ink() const {
    return m_active ? m_scheme.onPrimary : vswWithAlpha(m_scheme.onSurface, 0.75);
}

// Corner radius and letter size are fractions of the side, so the tile keeps its look at any size:
// a side of 50 gives a radius of 14 and a letter of 22 pixels.
void VaultMonogram::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = width();
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, side, side), side * 0.28, side * 0.28);
    painter.fillPath(tile, fill());
    QFont font = vswFont(side * 0.44, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(ink());
    painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, m_letter);
}

// ---- the listing

QCoro::Task<VaultSwitcherListing> gatherVaultSwitcherListing(std::optional<QString> currentPath) {
    // Only reads: the current vault with its label, then the recent vaults in the registry's
    // order, without the current one and without folders that are gone.
    VaultSwitcherListing listing;
    listing.currentPath = currentPath;
    if (currentPath)
        listing.currentLabel = VaultLabels::readVaultLabelSync(*currentPath);
    VaultRegistry registry;
    QStringList recents;
    // A registry that can't be read is logged and leaves the list empty, so the sheet still opens
    // with the current vault and the footer.
    try {
        recents = co_await registry.listRecent();
    } catch (const std::exception &e) {
        vswLog(QStringLiteral("recent vaults not read: ") + errorMessage(e));
    }
    for (const QString &path : recents) {
        // Counts the vaults kept so far, so entries skipped below don't use up places.
        if (listing.otherPaths.size() >= VaultRegistry::kMaxRecents)
            break;
        // A plain comparison of strings. Choosing a row goes through isAlreadyOpenVault later,
        // which looks at more than the spelling.
        if (currentPath && path == *currentPath)
            continue;
        bool exists = false;
        try {
            // True for a link to a folder as well, since isDir follows links. A missing folder is
            // left out of the sheet, but its registry entry stays.
            exists = QFileInfo(path).isDir();
        } catch (const std::exception &e) {
            vswLog(QStringLiteral("checking ") + path + QStringLiteral(" failed: ") + errorMessage(e));
        }
        if (exists)
            listing.otherPaths << path;
    }
    co_return listing;
}

// ---- the choice

QVariant VaultSwitcherChoice::toVariant() const {
    // The sheet closes with a QVariant, so the choice travels as a map of two strings. The path is
    // empty for openOther and create, which concern no listed vault.
    QVariantMap map;
    map.insert(QStringLiteral("action"), vswActionName(action));
    map.insert(QStringLiteral("path"), path);
    return map;
}

// The reverse of toVariant: a map with action "open_dir" and a path gives openDir with that path.
// A sheet closed without a value, a value that is no map, and an unknown action all give none,
// which the caller treats as dismissed.
std::optional<VaultSwitcherChoice> VaultSwitcherChoice::fromVariant(const std::optional<QVariant> &value) {
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value->toMap();
    const QString name = map.value(QStringLiteral("action")).toString();
    // A new action must be added to this list as well as to vswActionName; otherwise its choice
    // reads back as none and the sheet closes without effect.
    for (Action a : {Action::open, Action::rename, Action::openDir, Action::remove, Action::openOther, Action::create}) {
        if (vswActionName(a) == name)
            return VaultSwitcherChoice{a, map.value(QStringLiteral("path")).toString()};
    }
    return std::nullopt;
}

// ---- the sheet

VaultSwitcherSheet::VaultSwitcherSheet(const VaultSwitcherListing &listing, const ColorScheme &scheme, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("vaultSwitcherSheet"));
    setMaximumWidth(kMaxWidth);
    const auto &t = S::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);

    // Header: the title and the close button.
    auto *header = new QHBoxLayout;
    auto *title = new VswElidedLabel(t.vsw_title(), this);
    title->setObjectName(QStringLiteral("vswTitle"));
    title->setFont(vswFont(16, QFont::DemiBold));
    header->addWidget(title, 1);
    QToolButton *close = vswIconButton(kVswCloseIcon, t.vsw_close(), scheme.onSurface, 20, this);
    close->setObjectName(QStringLiteral("vswClose"));
    // Closes without handing over a choice, unlike choose().
    connect(close, &QToolButton::clicked, this, [this] { DialogRoute::pop(this); });
    header->addWidget(close);
    column->addLayout(header);

    // With no vault open there is no card; buildCurrentCard dereferences the path and relies on
    // this check.
    if (listing.currentPath)
        column->addWidget(buildCurrentCard(listing, scheme));

    if (!listing.otherPaths.isEmpty()) {
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("vswList"));
        scroll->setFrameShape(QFrame::NoFrame);
        // The rows follow the width of the viewport, so long names are cut with an ellipsis and
        // need no horizontal scrolling.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *rows = new QWidget(scroll);
        auto *rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(2);
        for (const QString &path : listing.otherPaths)
            rowsLayout->addWidget(buildVaultSwitchRow(path, scheme));
        m_rows = int(listing.otherPaths.size());
        // Handed over after the rows are in their layout, as QScrollArea requires for the content
        // to show; the scroll area then owns the widget.
        scroll->setWidget(rows);
        // Equal maximum and minimum fix the height: a short list takes just its own height plus 2
        // pixels, a longer one stops at kListMaxHeight and scrolls. Rows needing 120 get 122 if
        // the limit allows it.
        scroll->setMaximumHeight(std::min(kListMaxHeight, rows->sizeHint().height() + 2));
        scroll->setMinimumHeight(std::min(kListMaxHeight, rows->sizeHint().height() + 2));
        column->addWidget(scroll);
    }

    // Footer: "Open Other" and "Create New Vault" at both ends of one line.
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("vswFooter"));
    auto *openOther = new QPushButton(MaterialIcons::text(kVswFolderIcon) + QStringLiteral("  ") + t.vsw_open_other(),
                                      m_footer);
    openOther->setObjectName(QStringLiteral("vswOpenOther"));
    openOther->setFlat(true);
    // Set apart from the button text, which begins with an icon glyph.
    openOther->setAccessibleName(t.vsw_open_other());
    connect(openOther, &QPushButton::clicked, this,
            [this] { choose({VaultSwitcherChoice::Action::openOther, QString()}); });
    auto *create =
        new QPushButton(MaterialIcons::text(kVswAddIcon) + QStringLiteral("  ") + t.vsw_create_new(), m_footer);
    create->setObjectName(QStringLiteral("vswCreate"));
    create->setAccessibleName(t.vsw_create_new());
    QPalette tonal = create->palette();
    tonal.setColor(QPalette::Button, scheme.secondaryContainer);
    tonal.setColor(QPalette::ButtonText, scheme.onSecondaryContainer);
    create->setPalette(tonal);
    connect(create, &QPushButton::clicked, this, [this] { choose({VaultSwitcherChoice::Action::create, QString()}); });
    // placeFooterButtons uses the footer and both buttons without a null check, so all three must
    // be set before the sheet gets its first resize.
    m_openOther = openOther;
    m_create = create;
    // placeFooterButtons casts the footer's layout to this type and turns its direction when the
    // buttons don't fit side by side.
    auto *footerLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(8);
    footerLayout->addWidget(openOther, 0, Qt::AlignLeft);
    footerLayout->addStretch(1);
    footerLayout->addWidget(create, 0, Qt::AlignRight);
    column->addWidget(m_footer);
}

// Needs listing.currentPath to be set. An empty label falls back to the folder's name.
QWidget *VaultSwitcherSheet::buildCurrentCard(const VaultSwitcherListing &listing, const ColorScheme &scheme) {
    const auto &t = S::current();
    const QString path = *listing.currentPath;
    const QString label = listing.currentLabel.isEmpty() ? QFileInfo(path).fileName() : listing.currentLabel;
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("vswCurrentCard"));
    card->setProperty("vaultPath", path);
    // The id selector keeps the background and rounding on the card; a bare rule would pass to its
    // child widgets too. HexArgb carries the colour's alpha into the style sheet.
    card->setStyleSheet(QStringLiteral("#vswCurrentCard { background: %1; border-radius: 10px; }")
                            .arg(SidebarTokens::selectedFill(scheme).name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(12);
    row->addWidget(new VaultMonogram(label, true, kMonogramSize, scheme, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new VswElidedLabel(label, card);
    name->setObjectName(QStringLiteral("vswCurrentLabel"));
    name->setFont(vswFont(14, QFont::Bold));
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText, SidebarTokens::selectedInk(scheme));
    name->setPalette(namePalette);
    texts->addWidget(name);
    auto *shortPath = new VswElidedLabel(shortVaultPath(path), card);
    shortPath->setObjectName(QStringLiteral("vswCurrentPath"));
    shortPath->setFont(vswFont(11.5, QFont::Normal));
    // The label shows a shortened path that may be cut further, so the tooltip holds the full one.
    shortPath->setToolTip(path);
    texts->addWidget(shortPath);
    row->addLayout(texts, 1);
    auto *marker = new QLabel(MaterialIcons::text(kVswCurrentIcon), card);
    marker->setObjectName(QStringLiteral("vswCurrentMarker"));
    marker->setFont(MaterialIcons::font(20));
    marker->setToolTip(t.vsw_current_vault());
    row->addWidget(marker);
    QToolButton *menu = vswIconButton(kVswMoreHorizIcon, t.vsw_more_actions(), scheme.onSurface, 20, card);
    menu->setObjectName(QStringLiteral("vswCurrentMenu"));
    // Path and scheme are captured by copy, because the click comes long after the references
    // passed to this method have ended.
    connect(menu, &QToolButton::clicked, this,
            [this, menu, path, scheme] { openRowMenu(menu, path, true, scheme); });
    row->addWidget(menu);
    return card;
}

// Builds one row for a vault that is not open. The listing carries only paths for these, so the
// label is read here, once per row, while the sheet is being built. A tap on the row chooses to
// open the vault; the button at its end opens the menu instead.
QWidget *VaultSwitcherSheet::buildVaultSwitchRow(const QString &path, const ColorScheme &scheme) {
    const auto &t = S::current();
    const QString label = VaultLabels::readVaultLabelSync(path);
    auto *row = new TapFrame([this, path] { choose({VaultSwitcherChoice::Action::open, path}); }, this);
    row->setObjectName(QStringLiteral("vswRow"));
    row->setProperty("vaultPath", path);
    row->setAccessibleName(label);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 4, 6);
    layout->setSpacing(12);
    layout->addWidget(new VaultMonogram(label, false, kMonogramSize, scheme, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new VswElidedLabel(label, row);
    name->setObjectName(QStringLiteral("vswRowLabel"));
    name->setFont(vswFont(14, QFont::Medium));
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText, scheme.onSurface);
    name->setPalette(namePalette);
    texts->addWidget(name);
    auto *shortPath = new VswElidedLabel(shortVaultPath(path), row);
    shortPath->setObjectName(QStringLiteral("vswRowPath"));
    shortPath->setFont(vswFont(11.5, QFont::Normal));
    shortPath->setToolTip(path);
    QPalette pathPalette = shortPath->palette();
    pathPalette.setColor(QPalette::WindowText, scheme.onSurfaceVariant);
    shortPath->setPalette(pathPalette);
    texts->addWidget(shortPath);
    layout->addLayout(texts, 1);
    // Unlocking by fingerprint is not offered on this system: the row has neither its button
    // nor its menu entry.
    QToolButton *menu = vswIconButton(kVswMoreIcon, t.vsw_more(), vswWithAlpha(scheme.onSurface, 0.5), 20, row);
    menu->setObjectName(QStringLiteral("vswRowMenu"));
    connect(menu, &QToolButton::clicked, this, [this, menu, path, scheme] { openRowMenu(menu, path, false, scheme); });
    layout->addWidget(menu);
    return row;
}

// Opens the menu for a row or for the current card. Each entry's value comes back as the chosen
// one and is mapped to an action below, so the strings here and in the callback must match.
void VaultSwitcherSheet::openRowMenu(QWidget *anchor, const QString &path, bool current, const ColorScheme &scheme) {
    const auto &t = S::current();
    std::vector<FrostedMenuEntry> entries;
    auto add = [&entries](const QString &label, const QString &value, char32_t icon) {
        FrostedMenuEntry entry;
        entry.label = label;
        entry.value = value;
        entry.icon = icon;
        entry.height = 48;
        // The value "open_dir" gives the identifier "vsw_menu_open_dir", so changing a value
        // changes its identifier too.
        entry.semanticsIdentifier = QStringLiteral("vsw_menu_") + value;
        entries.push_back(std::move(entry));
    };
    add(t.vsw_rename(), QStringLiteral("rename"), kVswRenameIcon);
    add(t.vsw_open_folder(), QStringLiteral("open_dir"), kVswFolderIcon);
    // The open vault can't be taken off the list from here; its menu ends after the first two
    // entries.
    if (!current)
        add(t.vsw_remove_from_list(), QStringLiteral("remove"), kVswRemoveIcon);
    FrostedMenuOptions options;
    options.alignRight = true;
    // The menu answers through a callback, and the sheet may have been closed and deleted by then;
    // the QPointer turns null in that case.
    QPointer<VaultSwitcherSheet> self(this);
    openFrostedMenu(anchor, std::move(entries), scheme.onSurface, scheme.surface, options,
                    [self, path](std::optional<QVariant> chosen) {
                        // No value means the menu was dismissed; the sheet then stays open.
                        if (!self || !chosen)
                            return;
                        const QString value = chosen->toString();
                        if (value == QLatin1String("rename"))
                            self->choose({VaultSwitcherChoice::Action::rename, path});
                        else if (value == QLatin1String("open_dir"))
                            self->choose({VaultSwitcherChoice::Action::openDir, path});
                        else if (value == QLatin1String("remove"))
                            self->choose({VaultSwitcherChoice::Action::remove, path});
                    });
}

// Ends the sheet with the choice as its result. The action itself runs in
// showExplorerVaultSwitcherSheet once the sheet has closed, so no dialog it opens sits on top of
// this one.
void VaultSwitcherSheet::choose(VaultSwitcherChoice choice) { DialogRoute::pop(this, choice.toVariant()); }

void VaultSwitcherSheet::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeFooterButtons();
}

// Puts the footer buttons side by side when both fit, and one above the other when they don't.
// Called on each resize, so it must be cheap when nothing changes.
void VaultSwitcherSheet::placeFooterButtons() {
    auto *layout = static_cast<QBoxLayout *>(m_footer->layout());
    // The 8 is the footer layout's spacing; the two must change together.
    const int needed = m_openOther->sizeHint().width() + 8 + m_create->sizeHint().width();
    // contentsRect doesn't subtract the layout's margins, so the column's 16 on the left and 16 on
    // the right come off here. A sheet 300 wide leaves 268: buttons of 150 and 130 need 288 and
    // are stacked.
    const int available = contentsRect().width() - 32;
    const QBoxLayout::Direction direction = needed > available ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Leaves the layout alone when the direction already fits, which avoids a needless new layout
    // pass during resizing.
    if (layout->direction() == direction)
        return;
    layout->setDirection(direction);
    // The create button is aligned right in both directions. Stacked, the other button moves to
    // the right as well, so the two line up.
    const Qt::Alignment firstAlign = direction == QBoxLayout::TopToBottom ? Qt::AlignRight : Qt::AlignLeft;
    layout->setAlignment(m_openOther, firstAlign);
}

// ---- the flows

bool openVaultFolderInFileBrowser(const QString &path) {
    // Checked first, so that a missing folder is logged as such and never reaches the desktop's
    // handler.
    if (!QFileInfo(path).isDir()) {
        vswLog(QStringLiteral("no folder to show at ") + path);
        return false;
    }
    // True means the desktop accepted the request, not that a window has appeared.
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        vswLog(QStringLiteral("the file browser took no folder ") + path);
    return opened;
}

// Opens the vault in the page after a row was chosen. The folder is checked again, since it may
// have vanished while the sheet was open; in that case a toast tells the user and the page keeps
// its vault.
QCoro::Task<void> explorerUnlockVault(QPointer<HomePage> page, QString path) {
    if (!page)
        co_return;
    HomePageState &state = page->state();
    if (!QFileInfo(path).isDir()) {
        state.showToast(S::current().vsw_dir_missing());
        co_return;
    }
    if (state.shown()) {
        state.rebuildWith([&] {
            // The page may have no sidebar; the explorer's sub view is set either way.
            if (LibrarySidebar *sidebar = page->sidebar())
                sidebar->setActiveActivity(ActivityItem::library);
            state.setExplorerSubView(ExplorerSubView::main);
        });
    }
    QCoro::Task<bool> opening = state.reinitForVault(path);
    co_await opening;
}

QCoro::Task<void> showExplorerVaultSwitcherSheet(QPointer<HomePage> page) {
    if (!page)
        co_return;
    QCoro::Task<VaultSwitcherListing> gathering = gatherVaultSwitcherListing(page->state().vaultFolder());
    const VaultSwitcherListing listing = co_await gathering;
    // Reading the listing can take a while; a page closed or hidden meanwhile gets no sheet.
    if (!page || !page->state().shown())
        co_return;
    const ColorScheme scheme = library_chrome::schemeFor(page);
    // The builder owns copies of listing and scheme, so it doesn't depend on this coroutine's
    // locals when it is called.
    SheetBuilder builder = [listing, scheme](QWidget *parent) -> QWidget * {
        // The sheet's content keeps its width limit, centred on wide windows.
        auto *frame = new QWidget(parent);
        auto *layout = new QHBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        // With stretches of 1, 100 and 1 the sheet takes nearly all the width until its maximum is
        // reached; what is left then goes to both sides equally.
        layout->addWidget(new VaultSwitcherSheet(listing, scheme, frame), 100);
        layout->addStretch(1);
        return frame;
    };
    FrostedBottomSheetOptions options;
    options.showHandle = false;
    const std::optional<QVariant> closedWith =
        co_await showFrostedBottomSheet(page, std::move(builder), scheme.onSurface, scheme.surface, options);
    const std::optional<VaultSwitcherChoice> choice = VaultSwitcherChoice::fromVariant(closedWith);
    // Covers both a dismissed sheet and a page that went away while the sheet was open.
    if (!choice || !page)
        co_return;
    HomePageState &state = page->state();
    switch (choice->action) {
    case VaultSwitcherChoice::Action::open: {
        // Choosing the vault that is already open does nothing, even if the list spells its path
        // differently.
        if (state.vaultSwitch().isAlreadyOpenVault(choice->path))
            co_return;
        QCoro::Task<void> unlocking = explorerUnlockVault(page, choice->path);
        co_await unlocking;
        co_return;
    }
    case VaultSwitcherChoice::Action::rename: {
        QCoro::Task<void> renaming = state.vaultLabel().promptRenameVaultLabel(choice->path);
        co_await renaming;
        // The rename waited for the user, so the page is checked anew. The change passed is empty:
        // the call only asks for a rebuild.
        if (page && page->state().shown())
            page->state().rebuildWith([] {});
        co_return;
    }
    case VaultSwitcherChoice::Action::openDir:
        if (!openVaultFolderInFileBrowser(choice->path))
            state.showToast(S::current().vsw_folder_not_opened());
        co_return;
    case VaultSwitcherChoice::Action::remove: {
        // Stays null on success. The test below uses isNull, so an error whose message is empty
        // but not null still counts as a failure.
        QString failure;
        try {
            VaultRegistry registry;
            QCoro::Task<void> removing = registry.removeRecent(choice->path);
            co_await removing;
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        // Comes before the failure is handled, because both ways onward use the page, which may
        // have gone during the removal.
        if (!page)
            co_return;
        if (!failure.isNull()) {
            vswLog(QStringLiteral("removing ") + choice->path + QStringLiteral(" failed: ") + failure);
            page->state().showToast(failure);
            co_return;
        }
        if (page->state().shown()) {
            // Shows the sheet again from a freshly gathered listing, so several vaults can be
            // removed in a row. This call stays suspended until the new sheet has closed and its
            // choice has run.
            QCoro::Task<void> again = showExplorerVaultSwitcherSheet(page);
            co_await again;
        }
        co_return;
    }
    case VaultSwitcherChoice::Action::openOther:
        // Starts the switch and returns without waiting for it. Failures are logged and told by
        // runSwitchOrCreateVault, so none are handled here; true instead of false, as below, picks
        // the create flow.
        state.vaultSwitch().runSwitchOrCreateVault(false);
        co_return;
    case VaultSwitcherChoice::Action::create:
        state.vaultSwitch().runSwitchOrCreateVault(true);
        co_return;
    }
}

} // namespace zd
