/*
 * Shows the licence entries as a searchable list with a badge per row, and the details of one
 * entry beside it or in a bottom sheet. Items and the filtered positions belong to the page; the
 * list model merely refers to them, and the row delegate asks the page which entry is selected and
 * how far its fill has faded. A search or click changes those positions or the selection first,
 * and showDetail then brings the list and the pane into line. Entries are identified by their
 * position among all items, not by their visible row. Whether the layout is wide is fixed when the
 * page is built.
 */
#include "ui/licenses/oss_licenses_page.h"

#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "ui/common/frosted_bottom_sheet.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"

#include <QAbstractListModel>
#include <QHash>
#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace zd {

namespace {

constexpr QRgb kOssBrandSeed = 0xFF5B7553;
constexpr char32_t kOssTitleIcon = 0xE86F;   // code
constexpr char32_t kOssCloseIcon = 0xE5CD;   // close
constexpr char32_t kOssLinkIcon = 0xE157;    // link
constexpr char32_t kOssEmptyIcon = 0xE873;   // description
constexpr char32_t kOssToolkitIcon = 0xE88E; // info
constexpr int kOssListWidth = 240;
constexpr int kOssRowHeight = 34;
// The list model's role that answers an entry's position among all entries.
constexpr int kLicenseItemIndexRole = Qt::UserRole + 1;

// Chooses dark or light from the widget's own window colour, not from a stored setting: a
// lightness under 0.5 gives the dark scheme. A null widget gives the light one.
ColorScheme ossSchemeFor(const QWidget *widget) {
    if (widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5)
        return Theme::getDarkTheme(QColor::fromRgba(kOssBrandSeed)).colorScheme;
    return Theme::getLightTheme(QColor::fromRgba(kOssBrandSeed)).colorScheme;
}

// Without the icon font the label stays empty but keeps its fixed size, so the rows around it do
// not shift. The box is 4 pixels larger than the glyph: size 18 gives 22 by 22.
QLabel *ossGlyph(char32_t glyph, int size, const QColor &colour, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    if (MaterialIcons::available()) {
        label->setFont(MaterialIcons::font(size));
        label->setText(MaterialIcons::text(glyph));
    }
    label->setFixedSize(size + 4, size + 4);
    label->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(colour)));
    return label;
}

// The text colour is worked out against the fill as it will look once blended over the surface,
// since the fill is mostly transparent (0.09 to 0.35). LicenseRowDelegate::paint uses the same
// alphas for its badges, so a change here belongs there too.
QString ossBadgeStyle(const QString &licenseType, const ColorScheme &scheme, bool selected) {
    const QColor base = licenseBadgeColor(licenseType);
    const double fillAlpha = scheme.isDark() ? (selected ? 0.35 : 0.18) : (selected ? 0.18 : 0.09);
    const QColor fill = colorWithOpacity(base, fillAlpha);
    const QColor text = readableTint(base, alphaBlend(fill, scheme.surface));
    return QStringLiteral("QLabel{background:%1;color:%2;border:0.6px solid %3;border-radius:3px;padding:1px 4px;"
                          "font-size:9pt;font-weight:bold;letter-spacing:0.3px}")
        .arg(cssColor(fill), cssColor(text), cssColor(colorWithOpacity(base, 0.25)));
}

// Paints one entry of the list: the selection fill, the dot of non-registry entries, the
// name (semibold for direct ones) and the licence badge at the end.
// The selection fill fades in and out; `fill` answers how far it has come for an entry
// (0 none, 1 full), and the entry the page has selected takes the selected texts at once.
class LicenseRowDelegate : public QStyledItemDelegate {
public:
    using FillAmount = std::function<double(int itemIndex)>;
    using IsSelected = std::function<bool(int itemIndex)>;

    LicenseRowDelegate(const ColorScheme &scheme, bool highlight, FillAmount fill, IsSelected selected, QObject *parent)
        : QStyledItemDelegate(parent), m_scheme(scheme), m_highlight(highlight), m_fill(std::move(fill)),
          m_selected(std::move(selected)) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {kOssListWidth, kOssRowHeight}; }

    // Draws everything itself from the entry behind the index and ignores the view's own selection
    // state. An index without an entry paints nothing. The view uses one painter for its rows, so
    // pen, brush, font and render hint are put back at the end.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const auto *item = static_cast<const LicenseItem *>(index.data(Qt::UserRole).value<void *>());
        if (!item)
            return;
        const int itemIndex = index.data(kLicenseItemIndexRole).toInt();
        // Without highlighting, as in the narrow layout, neither callback is asked and every row
        // is drawn plain.
        const bool selected = m_highlight && m_selected(itemIndex);
        const double fillShare = m_highlight ? std::clamp(m_fill(itemIndex), 0.0, 1.0) : 0.0;
        const QRect r = option.rect.adjusted(6, 2, -6, -2);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QColor ink = selected ? m_scheme.onPrimary : m_scheme.onSurface;
        if (fillShare > 0) {
            QPainterPath path;
            path.addRoundedRect(r, 6, 6);
            p->fillPath(path, colorWithOpacity(m_scheme.primary, fillShare));
        }
        int x = r.left() + 8;
        if (item->isNative) {
            // The selected row is filled with primary, on which a dot of that same colour would
            // vanish, so its dot is tinted to stand out.
            const QColor dot = selected ? readableTint(m_scheme.primary, m_scheme.primary, 3.0, true)
                                        : colorWithOpacity(m_scheme.primary, 0.7);
            p->setPen(Qt::NoPen);
            p->setBrush(dot);
            p->drawEllipse(QPointF(x + 3, r.center().y() + 0.5), 3, 3);
            // Makes room for the 6 pixel dot and a gap of 6, so names of native entries start 12
            // pixels further in.
            x += 12;
        }
        QFont badgeFont = option.font;
        badgeFont.setPointSizeF(9);
        badgeFont.setBold(true);
        const QFontMetrics bm(badgeFont);
        const int badgeWidth = bm.horizontalAdvance(item->licenseType) + 10;
        // The badge is placed from the right edge first and the name gets what is left. In a row
        // 240 wide starting at 0, r runs from 6 to 233; a label 20 wide makes a badge of 30 at
        // 197, and a name starting at 14 has 197 - 8 - 14 = 175 pixels before it is elided.
        const QRect badge(r.right() - 6 - badgeWidth, r.center().y() - 8, badgeWidth, 16);
        QFont nameFont = option.font;
        nameFont.setWeight(item->isDirect ? QFont::DemiBold : QFont::Normal);
        p->setFont(nameFont);
        p->setPen(ink);
        const QRect nameRect(x, r.top(), badge.left() - 8 - x, r.height());
        p->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(nameFont).elidedText(item->name, Qt::ElideRight, nameRect.width()));
        const QColor base = licenseBadgeColor(item->licenseType);
        // The badge text needs contrast with what lies under the translucent badge, which is the
        // primary fill on a selected row and the surface elsewhere.
        const QColor behind = selected ? m_scheme.primary : m_scheme.surface;
        const double fillAlpha = m_scheme.isDark() ? (selected ? 0.35 : 0.18) : (selected ? 0.18 : 0.09);
        const QColor fill = colorWithOpacity(base, fillAlpha);
        p->setPen(QPen(colorWithOpacity(base, 0.25), 0.6));
        p->setBrush(fill);
        p->drawRoundedRect(badge, 3, 3);
        p->setFont(badgeFont);
        p->setPen(readableTint(base, alphaBlend(fill, behind)));
        p->drawText(badge, Qt::AlignCenter, item->licenseType);
        p->restore();
    }

private:
    ColorScheme m_scheme;
    // Whether a selection is drawn at all; the page passes its wide flag.
    bool m_highlight;
    FillAmount m_fill;
    IsSelected m_selected;
};

} // namespace

// The shown entries as a list model; a search replaces the positions it shows.
class LicenseListModel : public QAbstractListModel {
public:
    // Keeps a reference to the caller's list, not a copy, so that list has to outlive the model.
    // The page passes its own member and is also the model's parent.
    LicenseListModel(const QList<LicenseItem> &items, QObject *parent) : QAbstractListModel(parent), m_items(items) {}

    // Keeps the pointer and does not copy the positions, so the list behind it must stay alive.
    // The reset makes attached views drop their cached rows and their current index. A null
    // pointer gives an empty model.
    void setRows(const QList<int> *rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() || !m_rows ? 0 : static_cast<int>(m_rows->size());
    }
    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || !m_rows || index.row() >= m_rows->size())
            return {};
        // Two steps: the row picks a position, and the position picks the entry. With rows {4, 9},
        // row 1 shows item 9.
        const LicenseItem &item = m_items[(*m_rows)[index.row()]];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return item.name;
        // Hands the delegate the entry's address, which spares copying its texts on each paint.
        // The const_cast is there because QVariant carries a plain void pointer; the delegate
        // casts it back to const and only reads.
        if (role == Qt::UserRole)
            return QVariant::fromValue(static_cast<void *>(const_cast<LicenseItem *>(&item)));
        if (role == kLicenseItemIndexRole)
            return (*m_rows)[index.row()];
        return {};
    }

private:
    const QList<LicenseItem> &m_items;
    const QList<int> *m_rows = nullptr;
};

// The keys have to match the labels of detectLicenseType letter for letter. Any other label, such
// as "Custom", "Unknown" or a native notice's own wording, gets the neutral default.
QColor licenseBadgeColor(const QString &licenseType) {
    static const QHash<QString, QRgb> colours = {
        {QStringLiteral("MIT"), 0xFF2E7D32},     {QStringLiteral("Apache 2.0"), 0xFF1565C0},
        {QStringLiteral("BSD-2"), 0xFF00695C},   {QStringLiteral("BSD-3"), 0xFF00695C},
        {QStringLiteral("OFL 1.1"), 0xFF6A1B9A}, {QStringLiteral("MPL 2.0"), 0xFFE65100},
        {QStringLiteral("ISC"), 0xFF558B2F},     {QStringLiteral("LGPL"), 0xFFBF360C},
        {QStringLiteral("GPL"), 0xFFBF360C},
    };
    return QColor::fromRgba(colours.value(licenseType, 0xFF546E7A));
}

// Builds the pane once from the entry; optional parts are left out instead of shown empty. The
// lower part is one of three: the toolkit's paragraph and button, a line saying there is no text,
// or the licence text, which takes the remaining height and scrolls.
LicenseDetailPane::LicenseDetailPane(const LicenseItem &item, const ColorScheme &scheme, QWidget *parent)
    : QWidget(parent), m_item(item) {
    setObjectName(QStringLiteral("licenseDetail"));
    const AppLocalizations &s = S::current();
    const QColor muted = colorWithOpacity(scheme.onSurface, 0.6);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(item.name, this);
    title->setObjectName(QStringLiteral("licenseDetailTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:14pt;letter-spacing:-0.2px;color:%1")
                             .arg(cssColor(scheme.onSurface)));
    titles->addWidget(title);
    // A lone dash stands for no version, the same as an empty string.
    if (!item.version.isEmpty() && item.version != QStringLiteral("—")) {
        auto *version = new QLabel(s.licenses_version(item.version), this);
        version->setObjectName(QStringLiteral("licenseDetailVersion"));
        version->setStyleSheet(QStringLiteral("font-size:11pt;color:%1").arg(cssColor(muted)));
        titles->addWidget(version);
    }
    top->addLayout(titles, 1);
    auto *badge = new QLabel(item.licenseType, this);
    badge->setObjectName(QStringLiteral("licenseDetailBadge"));
    badge->setStyleSheet(ossBadgeStyle(item.licenseType, scheme, false));
    top->addWidget(badge, 0, Qt::AlignTop);
    column->addLayout(top);

    if (!item.description.isEmpty()) {
        auto *description = new QLabel(item.description, this);
        description->setObjectName(QStringLiteral("licenseDetailDescription"));
        description->setWordWrap(true);
        description->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(muted)));
        column->addWidget(description);
    }
    if (item.homepage) {
        auto *row = new QHBoxLayout;
        row->addWidget(ossGlyph(kOssLinkIcon, 13, scheme.primary, this));
        auto *link = new QPushButton(this);
        link->setObjectName(QStringLiteral("licenseHomepage"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        // Only the label is shortened, to 420 pixels; the tooltip and the click use the full
        // address.
        link->setText(fontMetrics().elidedText(*item.homepage, Qt::ElideRight, 420));
        link->setToolTip(*item.homepage);
        link->setStyleSheet(QStringLiteral("QPushButton{border:none;text-align:left;text-decoration:underline;"
                                           "font-size:11pt;color:%1}")
                                .arg(cssColor(colorWithOpacity(scheme.primary, 0.8))));
        // The click handler gets its own copy, because the item reference may be gone by the time
        // the link is clicked.
        const QString address = *item.homepage;
        connect(link, &QPushButton::clicked, this, [address] {
            // An address such as "example.org/x" parses as a valid relative URL without a scheme,
            // so the scheme is tested as well and the click then does nothing.
            const QUrl url(address, QUrl::StrictMode);
            // An address the system cannot open is left alone.
            if (url.isValid() && !url.scheme().isEmpty())
                QDesktopServices::openUrl(url);
        });
        row->addWidget(link, 1);
        column->addLayout(row);
    }
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(colorWithOpacity(scheme.outline, 0.4))));
    column->addWidget(line);

    // Has to be tested before the empty text: buildItems gives the toolkit entry no licence text,
    // so it would otherwise end up with the "no text" line.
    if (item.isToolkit) {
        auto *paragraph = new QLabel(s.licenses_toolkit_paragraph(), this);
        paragraph->setObjectName(QStringLiteral("toolkitParagraph"));
        paragraph->setWordWrap(true);
        column->addWidget(paragraph);
        auto *button = new QPushButton(s.licenses_toolkit_button(), this);
        button->setObjectName(QStringLiteral("toolkitLicenses"));
        if (MaterialIcons::available()) {
            button->setText(MaterialIcons::text(kOssToolkitIcon) + QStringLiteral("  ") + s.licenses_toolkit_button());
            QFont f = button->font();
            // Icon and words share one string, so the font lists both families: letters come from
            // the pane's font, and the icon, which that font normally lacks, falls back to the
            // icon font.
            f.setFamilies({font().family(), MaterialIcons::family()});
            button->setFont(f);
        }
        connect(button, &QPushButton::clicked, this, [this] { QMessageBox::aboutQt(window()); });
        column->addWidget(button, 0, Qt::AlignLeft);
        column->addStretch(1);
    } else if (item.licenseText.isEmpty()) {
        auto *none = new QLabel(s.licenses_no_text(), this);
        none->setObjectName(QStringLiteral("licenseNoText"));
        none->setStyleSheet(QStringLiteral("font-style:italic;color:%1").arg(cssColor(muted)));
        column->addWidget(none);
        column->addStretch(1);
    } else {
        auto *text = new QPlainTextEdit(this);
        text->setObjectName(QStringLiteral("licenseText"));
        text->setReadOnly(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setFrameShape(QFrame::NoFrame);
        text->setPlainText(item.licenseText);
        text->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;font-size:11.5pt;color:%1}")
                                .arg(cssColor(colorWithOpacity(scheme.onSurface, 0.8))));
        column->addWidget(text, 1);
    }
}

// The argument is moved into m_items, so the index and everything below read the member. m_items
// must therefore be initialised before m_index. The first entry starts selected without a fade,
// and the closing showDetail call fills the pane once all widgets exist.
OssLicensesPage::OssLicensesPage(QList<LicenseItem> items, bool wide, QWidget *parent)
    : QWidget(parent), m_items(std::move(items)), m_index(std::make_unique<LicenseItemIndex>(m_items)), m_wide(wide) {
    setObjectName(QStringLiteral("ossLicensesPage"));
    const AppLocalizations &s = S::current();
    const ColorScheme scheme = ossSchemeFor(parent);
    // With no search yet, every position is shown: three items give {0, 1, 2}.
    for (int i = 0; i < m_items.size(); ++i)
        m_filtered.append(i);
    if (!m_items.isEmpty())
        m_selected = 0;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("licensesHeader"));
    header->setFixedHeight(48);
    header->setStyleSheet(QStringLiteral("#licensesHeader{border-bottom:1px solid %1}")
                              .arg(cssColor(colorWithOpacity(scheme.outline, 0.4))));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 8, 0);
    headerRow->addWidget(ossGlyph(kOssTitleIcon, 18, scheme.primary, header));
    auto *title = new QLabel(s.about_open_source_licenses(), header);
    title->setObjectName(QStringLiteral("licensesTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:600;color:%1").arg(cssColor(scheme.onSurface)));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    m_count = new QLabel(s.licenses_package_count(static_cast<int>(m_items.size())), header);
    m_count->setObjectName(QStringLiteral("licensesCount"));
    m_count->setStyleSheet(QStringLiteral("font-size:11pt;color:%1").arg(cssColor(colorWithOpacity(scheme.onSurface, 0.6))));
    headerRow->addWidget(m_count);
    m_close = new QToolButton(header);
    m_close->setObjectName(QStringLiteral("licensesClose"));
    m_close->setAutoRaise(true);
    m_close->setToolTip(s.btn_close());
    if (MaterialIcons::available()) {
        m_close->setFont(MaterialIcons::font(18));
        m_close->setText(MaterialIcons::text(kOssCloseIcon));
    } else {
        m_close->setText(s.btn_close());
    }
    // Inside a dialog route the route has to be popped, so that the whole dialog goes and not just
    // the page in it. Placed anywhere else, the page closes itself.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (DialogRoute::of(this))
            DialogRoute::pop(this);
        else
            close();
    });
    headerRow->addWidget(m_close);
    outer->addWidget(header);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto *left = new QWidget(this);
    left->setObjectName(QStringLiteral("licensesListColumn"));
    if (m_wide) {
        left->setFixedWidth(kOssListWidth);
        left->setStyleSheet(QStringLiteral("#licensesListColumn{background:%1}")
                                .arg(cssColor(scheme.surfaceContainer.value_or(scheme.surface))));
    }
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(8, 8, 8, 8);
    m_search = new QLineEdit(left);
    m_search->setObjectName(QStringLiteral("licensesSearch"));
    m_search->setPlaceholderText(s.licenses_search_hint());
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &OssLicensesPage::onSearch);
    leftColumn->addWidget(m_search);

    m_listStack = new QStackedWidget(left);
    m_model = new LicenseListModel(m_items, this);
    // The model keeps this address for good; later searches change the contents of m_filtered, not
    // its place.
    m_model->setRows(&m_filtered);
    m_list = new QListView(m_listStack);
    m_list->setObjectName(QStringLiteral("licensesList"));
    m_list->setModel(m_model);
    // Lets the view measure one row for all, which holds because the delegate's sizeHint is
    // constant.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(new LicenseRowDelegate(
        scheme, m_wide, [this](int item) { return selectionFill(item); },
        [this](int item) { return m_selected == item; }, m_list));
    m_selectionFade = new QVariantAnimation(this);
    m_selectionFade->setStartValue(0.0);
    m_selectionFade->setEndValue(1.0);
    m_selectionFade->setDuration(kSelectionFadeMs);
    // The fade moves no data in the model, so the view would not repaint by itself; each step asks
    // the viewport to, and the delegate then reads selectionFill.
    connect(m_selectionFade, &QVariantAnimation::valueChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    // Once the fade has run its course, the old entry is forgotten and one last repaint shows the
    // final state.
    connect(m_selectionFade, &QVariantAnimation::finished, this, [this] {
        m_fadingOut.reset();
        m_list->viewport()->update();
    });
    m_list->setSelectionMode(m_wide ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    // The clicked row is a place in the filtered list and is turned into an item position before
    // use. Setting the current index from showDetail does not emit clicked, so it cannot loop back
    // here.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (!index.isValid() || index.row() >= m_filtered.size())
            return;
        const int item = m_filtered[index.row()];
        if (m_wide)
            select(item);
        else
            openSheet(item);
    });
    m_empty = new QLabel(s.licenses_no_match(), m_listStack);
    m_empty->setObjectName(QStringLiteral("licensesNoMatch"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(colorWithOpacity(scheme.onSurface, 0.6))));
    m_listStack->addWidget(m_list);
    m_listStack->addWidget(m_empty);
    leftColumn->addWidget(m_listStack, 1);
    body->addWidget(left, m_wide ? 0 : 1);

    if (m_wide) {
        auto *divider = new QFrame(this);
        divider->setFixedWidth(1);
        divider->setStyleSheet(QStringLiteral("background:%1").arg(cssColor(colorWithOpacity(scheme.outline, 0.4))));
        body->addWidget(divider);
        auto *right = new QWidget(this);
        // Exists in the wide layout alone, as does the placeholder below, so code that touches
        // either must check m_wide first, as showDetail does.
        m_detailHost = new QVBoxLayout(right);
        m_detailHost->setContentsMargins(0, 0, 0, 0);
        m_emptyDetail = ossGlyph(kOssEmptyIcon, 32, colorWithOpacity(scheme.onSurface, 0.25), right);
        m_emptyDetail->setObjectName(QStringLiteral("licensesEmptyDetail"));
        m_detailHost->addWidget(m_emptyDetail, 1, Qt::AlignCenter);
        body->addWidget(right, 1);
    }
    outer->addLayout(body, 1);
    showDetail();
}

// Destroying m_index needs the complete LicenseItemIndex type, which is known here.
OssLicensesPage::~OssLicensesPage() = default;

QList<LicenseItem> OssLicensesPage::filteredItems() const {
    QList<LicenseItem> out;
    out.reserve(m_filtered.size());
    for (int i : m_filtered)
        out.append(m_items[i]);
    return out;
}

// May return an entry the list does not show: a search without matches leaves the selection as it
// was.
std::optional<LicenseItem> OssLicensesPage::selectedItem() const {
    if (!m_selected)
        return std::nullopt;
    return m_items[*m_selected];
}

// In the coordinates of the list's viewport. A row outside the filtered list gives an invalid
// rectangle.
QRect OssLicensesPage::rowRect(int filteredRow) const { return m_list->visualRect(m_model->index(filteredRow)); }

// Runs on every change of the search text, including the clear button. The filter comes first,
// then the model reset, then the selection, and showDetail last, because it looks up the selected
// row in the new list.
void OssLicensesPage::onSearch(const QString &query) {
    m_query = query;
    m_filtered = m_index->filter(query);
    // The pointer is the one the model already has; the call is made for its reset, which makes
    // the view read the new row count.
    m_model->setRows(&m_filtered);
    // A selection that still matches is kept. With item 3 selected, matches {1, 3} keep it and {1,
    // 5} move it to 1. With no matches 3 stays selected and its details stay open, so clearing the
    // search returns to it.
    if (!m_filtered.isEmpty() && (!m_selected || !m_filtered.contains(*m_selected)))
        setSelected(m_filtered.first());
    m_listStack->setCurrentWidget(m_filtered.isEmpty() ? static_cast<QWidget *>(m_empty) : m_list);
    showDetail();
}

void OssLicensesPage::select(int itemIndex) {
    setSelected(itemIndex);
    showDetail();
}

// Changes the selection and starts the fade, but leaves the pane alone; callers follow with
// showDetail. Choosing the selected entry again returns early, so its fill does not flash. The
// narrow layout records the choice without animating.
void OssLicensesPage::setSelected(int itemIndex) {
    if (m_selected == itemIndex)
        return;
    // The fill leaves the old entry as it reaches the new one.
    m_fadingOut = m_selected;
    m_selected = itemIndex;
    if (!m_wide)
        return;
    // Stopping part way does not emit finished, so the entry just stored in m_fadingOut is not
    // cleared. Starting again runs from 0.
    m_selectionFade->stop();
    m_selectionFade->start();
}

// The two fills always add up to 1 during a fade: at 0.3 the new entry has 0.3 and the old one
// 0.7. With no fade running, the selected entry is full and the others have none. The null test
// matters because the constructor installs the delegate before it creates the animation.
double OssLicensesPage::selectionFill(int itemIndex) const {
    const bool running = m_selectionFade && m_selectionFade->state() != QAbstractAnimation::Stopped;
    const double t = running ? m_selectionFade->currentValue().toDouble() : 1.0;
    if (m_selected == itemIndex)
        return t;
    if (running && m_fadingOut == itemIndex)
        return 1.0 - t;
    return 0.0;
}

// Can be called after any change, as it compares the state with what is shown. The narrow layout
// has no pane and returns at once.
void OssLicensesPage::showDetail() {
    if (!m_wide)
        return;
    if (m_selected) {
        // The model reset of a search clears the view's current row, so it is set again here. A
        // selected entry that the search hides gives -1 and the view is left as it is.
        const int row = static_cast<int>(m_filtered.indexOf(*m_selected));
        if (row >= 0)
            m_list->setCurrentIndex(m_model->index(row));
    }
    // The pane already shows this entry, so it is kept along with its scroll position and any
    // selected text. Typing in the search would otherwise rebuild it on each key.
    if (m_detail && m_selected && m_detail->item().name == m_items[*m_selected].name &&
        m_detail->item().version == m_items[*m_selected].version)
        return;
    if (m_detail) {
        m_detailHost->removeWidget(m_detail);
        // Gone from sight at once: deleted later, it would still paint under the new one.
        m_detail->hide();
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    // The placeholder is visible just when nothing is selected, which for this page means it was
    // given no items.
    m_emptyDetail->setVisible(!m_selected);
    if (!m_selected)
        return;
    m_detail = new LicenseDetailPane(m_items[*m_selected], ossSchemeFor(this), m_detailHost->parentWidget());
    m_detailHost->addWidget(m_detail, 1);
}

// The narrow layout's counterpart of select: it leaves m_selected alone and announces the entry by
// name before the sheet opens.
void OssLicensesPage::openSheet(int itemIndex) {
    // A copy, since the builder captures it by value and so does not depend on the page's list
    // whenever it is called.
    const LicenseItem item = m_items[itemIndex];
    emit detailOpened(item.name);
    const ColorScheme scheme = ossSchemeFor(this);
    const SheetBuilder builder = [item, scheme](QWidget *parent) -> QWidget * {
        return new LicenseDetailPane(item, scheme, parent);
    };
    FrostedBottomSheetOptions options;
    options.draggable = true;
    options.initialChildSize = kSheetInitialSize;
    options.showHandle = false;
    openFrostedBottomSheet(this, builder, scheme.onSurface, scheme.surface, options);
}

// The layout is chosen from the width at opening and captured by the builder, so resizing the
// window later does not switch it. The task completes once the dialog's own task has; until then
// the builder and options stay alive in the coroutine's frame.
QCoro::Task<void> OssLicensesPage::show(QWidget *context) {
    // No context counts as width 0 and so gives the narrow layout.
    const int windowWidth = context && context->window() ? context->window()->width() : 0;
    const bool wide = windowWidth >= kWideMinWidth;
    const DialogBuilder builder = [wide](QWidget *route) -> QWidget * {
        const ColorScheme scheme = ossSchemeFor(route);
        auto *page = new OssLicensesPage(buildItems(), wide, route);
        const QSize window = route ? route->size() : QSize(800, 600);
        // The narrow page fills the whole route. It is moved into a card that supplies the rounded
        // background, and the card, not the page, is what the dialog gets.
        if (!wide) {
            auto *card = new QFrame(route);
            card->setObjectName(QStringLiteral("licensesCard"));
            card->setStyleSheet(QStringLiteral("#licensesCard{background:%1;border-radius:16px}").arg(cssColor(scheme.surface)));
            auto *layout = new QVBoxLayout(card);
            layout->setContentsMargins(0, 0, 0, 0);
            page->setParent(card);
            layout->addWidget(page);
            card->setFixedSize(window);
            return card;
        }
        // Leaves 40 pixels free on either side until the page reaches 760: a route 820 wide gives
        // 740.
        const int width = std::min(760, window.width() - 80);
        // Takes 82 percent of the height between 400 and 580, then the next line caps it to keep
        // 64 pixels free. A height of 600 gives 492 and 800 gives 580. At 450, 369 is raised to
        // 400 and then cut to 386, so the cap wins over the minimum.
        const int height = std::clamp(static_cast<int>(window.height() * 0.82), 400, 580);
        page->setFixedSize(width, std::min(height, window.height() - 64));
        FrostedPanelOptions options;
        options.borderRadius = 16;
        options.padding = QMarginsF(0, 0, 0, 0);
        return FrostedPanel::level(FrostStyle::dialog, page, scheme.onSurface, scheme.surface, options, route);
    };
    MovableDialogOptions options;
    options.barrierDismissible = true;
    auto dialog = showMovableDialog(context, builder, options);
    co_await std::move(dialog);
}

} // namespace zd
