// Bytes read as comma- and tab-separated text: no row is blank, and the Markdown table has
// one line per row plus the separator, every line the same number of cells (a table too
// large for a note comes in as its text in a code block).
#include "support/fuzz/fuzz_support.h"
#include "import/document_parsers.h"
#include "import/import_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using zd::fuzz::check;

// The cell separators of one table line: " | " not preceded by a backslash.
qsizetype separators(QStringView line) {
    qsizetype count = 0;
    for (qsizetype i = 1; i < line.size(); ++i)
        if (line[i] == u'|' && line[i - 1] != u'\\')
            ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool tabs : {false, true}) {
        const zd::DelimitedTable rows = zd::parseDelimitedText(text, tabs ? QChar(u'\t') : QChar(u','));
        qsizetype columns = 0;
        for (const QStringList &row : rows) {
            check(!row.isEmpty(), "an empty row");
            bool blank = true;
            for (const QString &cell : row)
                blank = blank && zd::importTrim(cell).isEmpty();
            check(!blank, "a blank row was kept");
            columns = std::max(columns, row.size());
        }
        const QString md = zd::convertCsvToMarkdown(text, tabs).markdown;
        if (rows.isEmpty()) {
            check(md.isEmpty(), "a table without rows");
            continue;
        }
        if (qint64(columns) * qint64(rows.size()) > zd::kMaxImportedTableCells) {
            check(md.startsWith(QLatin1String("```csv\n")), "a table too large for a note is not its text");
            continue;
        }
        const QStringList lines = md.split(u'\n');
        check(lines.size() == rows.size() + 2 && lines.back().isEmpty(), "a table line per row and the separator");
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            check(lines[i].startsWith(QLatin1String("| ")) && lines[i].endsWith(QLatin1String(" |")), "a line without its bars");
            check(separators(lines[i]) == columns, "a line with another number of cells");
        }
    }
    return 0;
}
