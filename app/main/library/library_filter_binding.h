#pragma once
// The library pane's side of the filter panel: the page's tags, kind labels, colours and
// clock, and its operations on all filters at once.
#include "ui/library_filter/library_filter_panel.h"

namespace zd {

class LibraryControls;

class LibraryFilterBinding final : public LibraryFilterHost {
public:
    LibraryFilterBinding(LibraryControls &controls, QWidget *view) : m_controls(controls), m_view(view) {}

    HomePageLibrary &filterLibrary() override;
    QStringList filterAllTags() const override;
    QHash<QString, int> filterTagUsage() const override;
    TagChipOptions filterTagChip(const QString &tag) const override;
    QString filterKindLabel(NoteKind kind) const override;
    int activeFilterDimensionCount() const override;
    void clearAllFilters() override;
    ColorScheme filterScheme() const override;
    QDateTime filterNow() const override;

private:
    LibraryControls &m_controls;
    QWidget *m_view;
};

} // namespace zd
