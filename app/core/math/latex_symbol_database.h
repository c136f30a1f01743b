#pragma once
// The built-in table of LaTeX symbols, Unicode characters and formula templates that the
// symbol panels offer: 397 entries in 23 categories, in a fixed order. The table has no
// state and reads no file; only the category labels follow the interface language.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zd {

struct SymbolEntry {
    QString id;      // unique; what favourites and recent lists remember
    QString display; // the chip's short text
    QString latex;   // the text inserted; may hold the empty slot mark U+2B1A
    QString category;
    QStringList keywords; // English search words and phrases
    bool isTemplate = false;

    // What a pick inserts (the LaTeX code, or the character itself for Unicode entries).
    const QString &insert() const { return latex; }
    // Entries of the categories whose id begins with "unicode_" insert plain characters.
    bool isUnicode() const { return category.startsWith(QLatin1String("unicode_")); }
};

class SymbolCategory {
public:
    SymbolCategory(QString id, std::function<QString()> label) : m_id(std::move(id)), m_label(std::move(label)) {}
    const QString &id() const { return m_id; }
    // The label in the current interface language, asked anew on every call.
    QString name() const { return m_label(); }

private:
    QString m_id;
    std::function<QString()> m_label;
};

class LatexSymbolDatabase {
public:
    // A new list of the 23 categories, in table order.
    static std::vector<SymbolCategory> categories();
    // The entries whose category equals the id exactly, in table order.
    static std::vector<SymbolEntry> getByCategory(const QString &categoryId);
    // Every entry, categories together in table order.
    static const std::vector<SymbolEntry> &symbols();
    // The entry with the id; null when none has it.
    static const SymbolEntry *byId(const QString &id);
    // The mark of the entry that opens the matrix generator instead of inserting text.
    static constexpr const char *kMatrixGeneratorMarker = "__MATRIX__";
};

} // namespace zd
