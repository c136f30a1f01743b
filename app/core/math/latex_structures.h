#pragma once
// LaTeX sources of matrices, case distinctions, aligned blocks and arrays with an empty
// slot in every cell.
#include <QString>

namespace zd {

// The order is the order the structure generator lists the kinds in.
enum class LatexStructureKind { matrix, cases, aligned, array };

// Rows and columns are clamped into 1..12; `environment` picks the matrix brackets and
// falls back to "pmatrix" unless it is pmatrix, bmatrix, vmatrix or Bmatrix.
QString buildLatexStructure(LatexStructureKind kind, int rows, int columns, const QString &environment);

} // namespace zd
