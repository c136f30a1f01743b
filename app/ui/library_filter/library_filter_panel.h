#pragma once
// The library's filter panel, shown between the library's header row and its list while the
// filter sub-view is open: a title bar with Close, a header line with the count of active
// filter groups and Clear, and cards of chips (time range, note type, status and priority,
// advanced options, tags) that each write one of the library's filter fields; the list
// follows every change at once. Nothing of it is stored.
#include "theme/color_scheme.h"
#include "ui/library/home_page_library.h"
#include "views/tags/tag_chip.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zd {

// What the panel needs of the page it sits in.
class LibraryFilterHost {
public:
    virtual ~LibraryFilterHost() = default;
    virtual HomePageLibrary &filterLibrary() = 0;
    // Every tag of the vault, and how many notes carry each.
    virtual QStringList filterAllTags() const = 0;
    virtual QHash<QString, int> filterTagUsage() const = 0;
    // A tag's chip in the tag's own style.
    virtual TagChipOptions filterTagChip(const QString &tag) const = 0;
    virtual QString filterKindLabel(NoteKind kind) const = 0;
    virtual int activeFilterDimensionCount() const = 0;
    virtual void clearAllFilters() = 0;
    virtual ColorScheme filterScheme() const = 0;
    virtual QDateTime filterNow() const = 0;
};

class LibraryFilterPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 280;
    static constexpr int kMaxHeight = 420;
    static constexpr int kCompactWidth = 320;

    explicit LibraryFilterPanel(LibraryFilterHost &host, QWidget *parent = nullptr);

    // Builds the cards again from the library's fields (after the next turn of the event
    // loop, so a chip may ask for it from its own click).
    void refresh();
    // Builds them now.
    void rebuildNow();
    QSize sizeHint() const override;

    // The pickers and the sheet; each completes once its choice is applied.
    QCoro::Task<void> pickDay();
    QCoro::Task<void> pickSpan();
    QCoro::Task<void> openAllTagsSheet();

private:
    QWidget *buildCard(const QString &objectName, const QString &icon, bool active, const QString &title,
                       QWidget *body) const;
    QWidget *chipRow(const QList<QWidget *> &chips, int gap) const;
    QWidget *chip(const QString &objectName, const QString &text, bool selected, std::function<void()> onTap,
                  std::optional<QColor> activeColor = std::nullopt) const;
    QWidget *timeRangeCard();
    QWidget *noteTypeCard();
    QWidget *statusCard();
    QWidget *advancedCard();
    QWidget *tagsCard();

    LibraryFilterHost &m_host;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_content;
    bool m_refreshPending = false;
};

// The title bar above the panel: a filter icon, "Filter" and a Close button that returns the
// library to its list.
class LibraryFilterTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit LibraryFilterTitleBar(LibraryFilterHost &host, QWidget *parent = nullptr);
};

} // namespace zd
