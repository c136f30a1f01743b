/*
 * Gives the filter panel's tests a library and a host that work without a page. The library runs a
 * change and then an optional callback, and answers the page's other questions with fixed values:
 * shown, no vault, no current note, nothing saved. The host owns that library and serves tags,
 * usage counts and the current time from public fields, which a test sets before it makes the
 * panel rebuild.
 */
#pragma once
// A library without the page around it, and a host that hands the panel its tags.
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "models/note/note_tag_resolver.h"
#include "theme/theme.h"
#include "ui/library_filter/library_filter_panel.h"

#include <QWidget>

#include <functional>

namespace zd::test {

class FilterLibrary : public HomePageLibrary {
public:
    FilterLibrary() : HomePageLibrary(nullptr) {}
    std::function<void()> afterRebuild;

protected:
    // The change comes first, so afterRebuild sees the new filters; either function may be empty.
    void libraryRebuild(const std::function<void()> &change) override {
        if (change)
            change();
        if (afterRebuild)
            afterRebuild();
    }
    bool libraryShown() const override { return true; }
    const AppSettings &librarySettings() const override { return m_settings; }
    std::optional<QString> libraryVaultDir() const override { return std::nullopt; }
    std::shared_ptr<NoteEntry> libraryCurrentNote() const override { return nullptr; }
    QCoro::Task<bool> librarySaveCurrent() override { co_return false; }
    const NoteTagResolver &libraryTags() const override { return unloadedTagResolver(); }

private:
    AppSettings m_settings;
};

class FilterHost : public LibraryFilterHost {
public:
    FilterLibrary library;
    QStringList tags;
    QHash<QString, int> usage;
    QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(10, 0));

    HomePageLibrary &filterLibrary() override { return library; }
    QStringList filterAllTags() const override { return tags; }
    QHash<QString, int> filterTagUsage() const override { return usage; }
    TagChipOptions filterTagChip(const QString &tag) const override {
        TagChipOptions o;
        o.label = tag;
        return o;
    }
    QString filterKindLabel(NoteKind kind) const override { return noteKindName(kind); }
    // Pinned, hidden and locked share one place, so pinned plus locked counts 1 and the total
    // never exceeds 6. A locked filter set to false counts as well, since only its presence is
    // tested.
    int activeFilterDimensionCount() const override {
        int count = 0;
        count += library.tagFilters().isEmpty() ? 0 : 1;
        count += library.kindFilter() ? 1 : 0;
        count += library.timeRange() ? 1 : 0;
        count += (library.pinnedOnly() || library.showHidden() || library.lockedFilter()) ? 1 : 0;
        count += library.taskPriorityFilter() ? 1 : 0;
        count += library.taskStatusFilter() ? 1 : 0;
        return count;
    }
    // Covers the same fields the count above reads, so a new filter belongs in both.
    void clearAllFilters() override {
        library.setTimeRange(std::nullopt);
        library.setKindFilter(std::nullopt);
        library.setTagFilters({});
        library.setPinnedOnly(false);
        library.setShowHidden(false);
        library.setLockedFilter(std::nullopt);
        library.setTaskStatusFilter(std::nullopt);
        library.setTaskPriorityFilter(std::nullopt);
    }
    ColorScheme filterScheme() const override { return Theme::getLightTheme(QColor(0x5B, 0x75, 0x53)).colorScheme; }
    QDateTime filterNow() const override { return now; }
};

} // namespace zd::test
