#pragma once
// Spreadsheet-style formulas of table cells: a cell whose trimmed text starts with "=" shows
// what evaluate gives (or its own text when that is none). References are column labels and
// 1-based row numbers (B3), ranges two references joined by ":" (A1:C4). Errors are result
// texts: "#REF!", "#VALUE!", "#DIV/0!".
//
// A formula reaches other formula cells up to eight levels deep. Within one pass every
// referenced cell is evaluated once per depth, so a range of formula cells costs its size,
// not its size to the power of the depth.
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace zd {

class TableFormulaEvaluator {
public:
    using CellReader = std::function<QString(int row, int col)>;
    static constexpr int maxDepth = 8;

    // One pass over a table whose cells do not change while it lives (for example one build of
    // the grid): results of referenced cells are remembered by (cell, depth).
    class Pass {
    public:
        Pass(CellReader getCell, int colCount, int rowCount)
            : m_getCell(std::move(getCell)), m_colCount(colCount), m_rowCount(rowCount) {}
        // A cell's own formula (a cell given, depth 0) is worked out once per pass and text.
        std::optional<QString> evaluate(const QString &formula, std::optional<int> col, std::optional<int> row, int evalDepth = 0);
        // The result this pass already gave for that formula of that cell, without working
        // anything out; none when it gave none yet.
        std::optional<std::optional<QString>> knownResult(const QString &formula, int col, int row) const;
        // The referenced cell's formula result at that depth (none: no result).
        std::optional<QString> referencedResult(int row, int col, int depth);
        QString cellText(int row, int col) const { return m_getCell(row, col); }
        int colCount() const { return m_colCount; }
        int rowCount() const { return m_rowCount; }

    private:
        struct Key {
            int row, col, depth;
            bool operator==(const Key &) const = default;
        };
        friend size_t qHash(const Key &k, size_t seed) { return qHashMulti(seed, k.row, k.col, k.depth); }
        CellReader m_getCell;
        int m_colCount;
        int m_rowCount;
        QHash<Key, std::optional<QString>> m_memo;
        QHash<Key, std::pair<QString, std::optional<QString>>> m_cellMemo;
    };

    static std::optional<QString> evaluate(const QString &formula, const CellReader &getCell, int colCount, std::optional<int> col,
                                           std::optional<int> row, int rowCount, int evalDepth = 0);

    static std::optional<std::pair<int, int>> parseCellRef(const QString &text);
    // The same for a label as it stands (capital letters, then digits; nothing around them).
    static std::optional<std::pair<int, int>> parseCellLabel(QStringView label);
    static std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> parseCellRange(const QString &text);
    static std::optional<int> parseColumnLabel(const QString &text);
    static QString columnLabel(int index);
    static QString formatNumber(double value);
    static QString formatRounded(int digits, double value);
    // A decimal number in the usual programming form, surrounding white space ignored.
    static std::optional<double> parseNumber(QStringView text);
};

} // namespace zd
