/*
 * Builds the source in two steps: one line per row with its slots, then the \begin and \end pair
 * around the joined lines. `columns` matters for matrix and array only, since the other two kinds
 * have a fixed row shape.
 */
#include "core/math/latex_structures.h"

#include "core/math/latex_placeholder.h"

#include <QStringList>
#include <algorithm>

namespace zd {

namespace {
constexpr int kMaxStructureSide = 12;
} // namespace

QString buildLatexStructure(LatexStructureKind kind, int rows, int columns, const QString &environment) {
    const int rowCount = std::clamp(rows, 1, kMaxStructureSide);
    const int columnCount = std::clamp(columns, 1, kMaxStructureSide);
    static const QStringList kMatrixEnvironments{QStringLiteral("pmatrix"), QStringLiteral("bmatrix"),
                                                 QStringLiteral("vmatrix"), QStringLiteral("Bmatrix")};
    // The comparison is case-sensitive, as it must be: bmatrix and Bmatrix are different brackets.
    const QString env = kMatrixEnvironments.contains(environment) ? environment : QStringLiteral("pmatrix");
    const QString slot(kLatexPlaceholder);

    QStringList lines;
    for (int r = 0; r < rowCount; ++r) {
        switch (kind) {
        case LatexStructureKind::matrix:
        case LatexStructureKind::array: {
            QStringList cells;
            for (int c = 0; c < columnCount; ++c) {
                cells << slot;
            }
            lines << cells.join(QStringLiteral(" & "));
            break;
        }
        case LatexStructureKind::cases:
            lines << slot + QStringLiteral(", & ") + slot;
            break;
        case LatexStructureKind::aligned:
            // Later rows leave the left side empty, so each continues the first row's equation
            // with its sign aligned at the "&".
            lines << (r == 0 ? slot + QStringLiteral(" &= ") + slot : QStringLiteral("    &= ") + slot);
            break;
        }
    }
    // The row break stands between rows only; a single row gets none.
    const QString body = lines.join(QStringLiteral(" \\\\\n"));

    switch (kind) {
    case LatexStructureKind::matrix:
        return QStringLiteral("\\begin{%1}\n%2\n\\end{%1}").arg(env, body);
    case LatexStructureKind::cases:
        return QStringLiteral("\\begin{cases}\n") + body + QStringLiteral("\n\\end{cases}");
    case LatexStructureKind::aligned:
        return QStringLiteral("\\begin{aligned}\n") + body + QStringLiteral("\n\\end{aligned}");
    case LatexStructureKind::array:
        // One "c" per column, matching the cells made above: three columns give {ccc}.
        return QStringLiteral("\\begin{array}{") + QString(columnCount, QLatin1Char('c')) + QStringLiteral("}\n") + body +
               QStringLiteral("\n\\end{array}");
    }
    return body;
}

} // namespace zd
