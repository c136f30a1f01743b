#pragma once
// The open-source licences page: every component the build ships (the toolkit, the system
// libraries and files, the npm packages) with its description, version, licence label, home
// page and full text, searchable by name, description and licence. Two panes on windows
// 600 wide or more; below that a list whose entries open their detail in a sheet.
#include "ui/licenses/license_items.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace zd {

class LicenseListModel;
struct ColorScheme;

// The colour of a licence label's badge (any other label: blue grey).
QColor licenseBadgeColor(const QString &licenseType);

// The detail of one entry: title, version, badge, description, home page, then the licence
// text (or, for the toolkit, the way to the toolkit's own licence page).
class LicenseDetailPane : public QWidget {
    Q_OBJECT
public:
    LicenseDetailPane(const LicenseItem &item, const ColorScheme &scheme, QWidget *parent = nullptr);
    const LicenseItem &item() const { return m_item; }

private:
    LicenseItem m_item;
};

class OssLicensesPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideMinWidth = 600;
    // The share of the window's height a narrow page's detail sheet opens at.
    static constexpr double kSheetInitialSize = 0.85;
    // How long the fill of a newly selected entry takes to come in.
    static constexpr int kSelectionFadeMs = 120;

    // `wide`: the two-pane layout (the window is at least kWideMinWidth wide).
    OssLicensesPage(QList<LicenseItem> items, bool wide, QWidget *parent = nullptr);
    ~OssLicensesPage() override;

    // Opens the page over `context`'s window with the shipped notices; completes when it closes.
    static QCoro::Task<void> show(QWidget *context);

    // Filters by `query` and keeps the selection among the shown entries.
    void onSearch(const QString &query);

    const QList<LicenseItem> &allItems() const { return m_items; }
    // The shown entries, in page order.
    QList<LicenseItem> filteredItems() const;
    int filteredCount() const { return static_cast<int>(m_filtered.size()); }
    std::optional<LicenseItem> selectedItem() const;
    const QString &query() const { return m_query; }
    bool wide() const { return m_wide; }

    QLineEdit *searchField() const { return m_search; }
    QListView *list() const { return m_list; }
    QLabel *emptyMessage() const { return m_empty; }
    QLabel *countLabel() const { return m_count; }
    QToolButton *closeButton() const { return m_close; }
    // The detail pane shown beside the list (wide layout); null while none.
    LicenseDetailPane *detailPane() const { return m_detail; }
    // The visual rectangle of a shown entry in the list's viewport.
    QRect rowRect(int filteredRow) const;
    // The fade of the selection fill between two entries (wide layout).
    QVariantAnimation *selectionFade() const { return m_selectionFade; }

signals:
    // A narrow page opened an entry's sheet.
    void detailOpened(const QString &name);

private:
    void select(int itemIndex);
    void setSelected(int itemIndex);
    // How far the selection fill covers the entry at `itemIndex` among all entries (0 to 1).
    double selectionFill(int itemIndex) const;
    void showDetail();
    void openSheet(int itemIndex);

    QList<LicenseItem> m_items;
    std::unique_ptr<LicenseItemIndex> m_index;
    QList<int> m_filtered;
    std::optional<int> m_selected;
    std::optional<int> m_fadingOut;
    QString m_query;
    bool m_wide;

    LicenseListModel *m_model = nullptr;
    QLineEdit *m_search = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_close = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QVBoxLayout *m_detailHost = nullptr;
    QPointer<LicenseDetailPane> m_detail;
    QWidget *m_emptyDetail = nullptr;
    QVariantAnimation *m_selectionFade = nullptr;
};

} // namespace zd
