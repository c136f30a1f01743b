/*
 * Picks the symbols the formula dialog shows for a search or a category, words their tooltips and
 * builds the sample LaTeX for previewing a structure such as a matrix. It also keeps the recently
 * used symbols and the panel height for as long as the process runs. Both live in function
 * statics, which MathSymbolMemory reads and changes through references.
 */
#include "core/math/symbol_palette.h"

#include <algorithm>

namespace zd {

namespace {

QStringList &symbolPaletteRecent() {
    static QStringList ids;
    return ids;
}

int &symbolPalettePanelHeight() {
    static int height = MathSymbolMemory::kDefaultPanelHeight;
    return height;
}

// The query must already be in lower case, as only the entry's texts are lowered here;
// mathDialogGridEntries() lowers it once for the whole list.
bool symbolPaletteMatches(const SymbolEntry &entry, const QString &q) {
    if (entry.display.toLower().contains(q) || entry.latex.toLower().contains(q) || entry.id.toLower().contains(q)) {
        return true;
    }
    return std::any_of(entry.keywords.begin(), entry.keywords.end(),
                       [&q](const QString &keyword) { return keyword.toLower().contains(q); });
}

} // namespace

// Without a query or a chosen category the grid shows only these categories. An entry from another
// category can still be found by searching.
const QStringList &mathDialogCategoryIds() {
    static const QStringList ids{QStringLiteral("basic"),          QStringLiteral("greek"),
                                 QStringLiteral("operators"),      QStringLiteral("relations"),
                                 QStringLiteral("set_theory"),     QStringLiteral("logic"),
                                 QStringLiteral("arrows"),         QStringLiteral("calculus"),
                                 QStringLiteral("linear_algebra"), QStringLiteral("accents"),
                                 QStringLiteral("delimiters"),     QStringLiteral("misc"),
                                 QStringLiteral("templates")};
    return ids;
}

// A non-empty query wins over the category and searches all symbols. The pointers lead into the
// database's own vector, so callers must not delete them.
std::vector<const SymbolEntry *> mathDialogGridEntries(const QString &query, const std::optional<QString> &category) {
    std::vector<const SymbolEntry *> found;
    const std::vector<SymbolEntry> &all = LatexSymbolDatabase::symbols();
    if (!query.isEmpty()) {
        const QString q = query.toLower();
        for (const SymbolEntry &entry : all) {
            if (symbolPaletteMatches(entry, q)) {
                found.push_back(&entry);
            }
        }
        return found;
    }
    const QStringList &dialogCategories = mathDialogCategoryIds();
    for (const SymbolEntry &entry : all) {
        if (category ? entry.category == *category : dialogCategories.contains(entry.category)) {
            found.push_back(&entry);
        }
    }
    return found;
}

QString mathGridChipTooltip(const SymbolEntry &entry) {
    if (entry.isTemplate) {
        return entry.display + QLatin1Char('\n') + entry.latex;
    }
    if (entry.isUnicode()) {
        // Without keywords the id serves as the name.
        const QString name = entry.keywords.isEmpty() ? entry.id : entry.keywords.first();
        return name + QStringLiteral("  ") + entry.display;
    }
    return entry.display + QStringLiteral("  ") + entry.latex;
}

// Unlike mathGridChipTooltip(), this has no case of its own for Unicode entries; they show their
// LaTeX too.
QString mathRecentChipTooltip(const SymbolEntry &entry) {
    if (entry.isTemplate) {
        return entry.display + QLatin1Char('\n') + entry.latex;
    }
    return entry.display + QStringLiteral("  ") + entry.latex;
}

bool opensStructureGenerator(const SymbolEntry &entry) { return entry.id == QLatin1String("mxn"); }

const QStringList &MathSymbolMemory::recentSymbolIds() { return symbolPaletteRecent(); }

// An id already in the list moves to the front instead of appearing twice: with a, b, c
// remembered, b gives b, a, c. Beyond kMaxRecent the oldest drop off.
void MathSymbolMemory::rememberRecent(const QString &id) {
    QStringList &ids = symbolPaletteRecent();
    ids.removeAll(id);
    ids.prepend(id);
    while (ids.size() > kMaxRecent) {
        ids.removeLast();
    }
}

std::vector<const SymbolEntry *> MathSymbolMemory::recentEntries() {
    std::vector<const SymbolEntry *> entries;
    for (const QString &id : symbolPaletteRecent()) {
        // Ids the database does not know are skipped, so this list can be shorter than
        // recentSymbolIds().
        if (const SymbolEntry *entry = LatexSymbolDatabase::byId(id)) {
            entries.push_back(entry);
        }
    }
    return entries;
}

int MathSymbolMemory::symbolPanelHeight() { return symbolPalettePanelHeight(); }

void MathSymbolMemory::setSymbolPanelHeight(int height) {
    symbolPalettePanelHeight() = std::clamp(height, kMinPanelHeight, kMaxPanelHeight);
}

void MathSymbolMemory::resetForTesting() {
    symbolPaletteRecent().clear();
    symbolPalettePanelHeight() = kDefaultPanelHeight;
}

// Sizes are first held within 1 to 12, then at most 3 rows and 3 columns are drawn. A 5 x 2 matrix
// gives r = 3 and c = 2: three rows of two dots, then a \vdots row for the rest. The environment
// name is used for matrices only.
QString structurePreviewSource(LatexStructureKind kind, int rows, int columns, const QString &environment) {
    const int fullRows = std::clamp(rows, 1, 12);
    const int fullColumns = std::clamp(columns, 1, 12);
    const int r = std::min(fullRows, 3);
    const int c = std::min(fullColumns, 3);
    const QString tail = (fullRows > 3 || fullColumns > 3) ? QStringLiteral(" \\\\ \\vdots") : QString();
    const QString rowJoin = QStringLiteral(" \\\\ ");
    QStringList lines;
    switch (kind) {
    case LatexStructureKind::matrix:
    case LatexStructureKind::array:
        for (int i = 0; i < r; ++i) {
            QStringList cells;
            for (int j = 0; j < c; ++j) {
                cells << QStringLiteral("\\cdot");
            }
            lines << cells.join(QStringLiteral(" & "));
        }
        break;
    case LatexStructureKind::cases:
        for (int i = 0; i < r; ++i) {
            // Always two cells, a value and its condition, whatever the column count.
            lines << QStringLiteral("\\cdot, & \\cdot");
        }
        break;
    case LatexStructureKind::aligned:
        for (int i = 0; i < r; ++i) {
            // Only the first row has a left side; the others start at the & so that the equals
            // signs line up.
            lines << (i == 0 ? QStringLiteral("\\cdot &= \\cdot") : QStringLiteral("&= \\cdot"));
        }
        break;
    }
    const QString body = lines.join(rowJoin) + tail;
    switch (kind) {
    case LatexStructureKind::matrix:
        // Passing both texts to one arg() call fills them in a single pass, so a % sequence inside
        // either is not replaced again.
        return QStringLiteral("\\begin{%1} %2 \\end{%1}").arg(environment, body);
    case LatexStructureKind::cases:
        return QStringLiteral("\\begin{cases} ") + body + QStringLiteral(" \\end{cases}");
    case LatexStructureKind::aligned:
        return QStringLiteral("\\begin{aligned} ") + body + QStringLiteral(" \\end{aligned}");
    case LatexStructureKind::array:
        // One column letter for each column drawn, so it uses the reduced c and not the requested
        // count.
        return QStringLiteral("\\begin{array}{") + QString(c, QLatin1Char('c')) + QStringLiteral("} ") + body +
               QStringLiteral(" \\end{array}");
    }
    // Reached only by a kind outside the four cases; the body is then empty or just the tail.
    return body;
}

} // namespace zd
