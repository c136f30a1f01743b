#pragma once
// What the formula dialog's symbol section lists: the category chips it offers, the entries
// of its grid for a search text or a chosen category, the chips' tooltips, the recently used
// symbols and the grid's height (both kept for the life of the process, never stored), and
// the one-line miniature of a structure the generator is about to write.
#include "core/math/latex_structures.h"
#include "core/math/latex_symbol_database.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zd {

// The ids of the categories the dialog has chips for, in chip order (the Unicode categories
// have none and show only in search results).
const QStringList &mathDialogCategoryIds();

// The grid's entries: a non-empty query (trimmed by the caller) searches every entry by its
// display, code, id and keywords, ignoring the category; else the chosen category; else every
// entry of the dialog's categories. Database order throughout.
std::vector<const SymbolEntry *> mathDialogGridEntries(const QString &query, const std::optional<QString> &category);

// A grid chip's tooltip, and a recent chip's.
QString mathGridChipTooltip(const SymbolEntry &entry);
QString mathRecentChipTooltip(const SymbolEntry &entry);

// The entry that opens the structure generator instead of inserting text.
bool opensStructureGenerator(const SymbolEntry &entry);

// The recently used symbols (newest first, at most 12) and the grid's height (64 to 320,
// 100 at start), shared by every dialog of the process.
class MathSymbolMemory {
public:
    static constexpr int kMaxRecent = 12;
    static constexpr int kDefaultPanelHeight = 100;
    static constexpr int kMinPanelHeight = 64;
    static constexpr int kMaxPanelHeight = 320;

    static const QStringList &recentSymbolIds();
    static void rememberRecent(const QString &id);
    // The recent ids that still name an entry, as entries, in list order.
    static std::vector<const SymbolEntry *> recentEntries();
    static int symbolPanelHeight();
    static void setSymbolPanelHeight(int height); // clamped
    static void resetForTesting();
};

// The generator's miniature: at most three rows and columns of dots, a row of vertical dots
// when the real structure is larger.
QString structurePreviewSource(LatexStructureKind kind, int rows, int columns, const QString &environment);

} // namespace zd
