/*
 * Turns table text and source or plain text into Markdown for a note. parseDelimitedText scans the
 * text once into rows of cells, and convertCsvToMarkdown pads those rows to one width and writes
 * them as a table. A table over the cell limit goes to convertTextToCodeBlock instead, which wraps
 * the text in a fence sized by codeFenceFor. Both paths bring line ends to a bare "\n" first, so
 * the later steps test for that one character.
 */
#include "import/document_parsers.h"

#include "import/import_text.h"

#include <QDebug>
#include <QHash>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// The pair must be replaced before the lone "\r": the other way round, "\r\n" would become two
// line ends and add an empty line.
QString unifyLineEnds(const QString &text) {
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

} // namespace

// One pass with a single state flag. Inside quotes the delimiter and line ends are cell content;
// outside they close the cell or the row.
DelimitedTable parseDelimitedText(const QString &input, QChar delimiter) {
    const QString text = unifyLineEnds(input);
    DelimitedTable rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside quotes stands for one quote and the second is skipped:
                // x,"a ""b""" gives the cells x and a "b".
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == delimiter) {
            row.append(cell);
            cell.clear();
        } else if (c == u'\n') {
            row.append(cell);
            cell.clear();
            rows.append(row);
            row.clear();
        } else {
            cell += c;
        }
    }
    // Takes in a last row without a line end: "a,b" leaves "b" in the cell here. After a closing
    // line end both are empty, so no extra row appears.
    if (!cell.isEmpty() || !row.isEmpty()) {
        row.append(cell);
        rows.append(row);
    }
    DelimitedTable kept;
    kept.reserve(rows.size());
    for (const QStringList &r : rows) {
        // Rows with nothing but blank cells are dropped, so a leading blank line cannot become the
        // header.
        const bool blank = std::all_of(r.begin(), r.end(), [](const QString &c) { return importTrim(c).isEmpty(); });
        if (!blank)
            kept.append(r);
    }
    return kept;
}

DocumentParseResult convertCsvToMarkdown(const QString &text, bool tabSeparated) {
    const DelimitedTable rows = parseDelimitedText(text, tabSeparated ? QChar(u'\t') : QChar(u','));
    DocumentParseResult result;
    if (rows.isEmpty())
        return result;
    qsizetype columns = 0;
    for (const QStringList &r : rows)
        columns = std::max(columns, r.size());
    // The product is taken in 64 bits and before any padding: 2 rows, one of them 600,000 cells
    // long, count as 1,200,000 and come in as text.
    if (qint64(columns) * qint64(rows.size()) > kMaxImportedTableCells) {
        qWarning().noquote() << QStringLiteral("[Import] a table of %1 rows and %2 columns comes in as text")
                                    .arg(rows.size())
                                    .arg(columns);
        return convertTextToCodeBlock(text, QStringLiteral("csv"));
    }
    QString out;
    auto writeRow = [&](const QStringList &cells) {
        out += QStringLiteral("| ");
        for (qsizetype c = 0; c < columns; ++c) {
            if (c > 0)
                out += QStringLiteral(" | ");
            QString cell = c < cells.size() ? cells[c] : QString();
            // An unescaped bar would start a new column and a line end would end the table row, so
            // both are replaced inside the cell.
            cell.replace(u'|', QStringLiteral("\\|"));
            cell.replace(u'\n', u' ');
            out += importTrim(cell);
        }
        out += QStringLiteral(" |\n");
    };
    writeRow(rows.front());
    QStringList separator;
    for (qsizetype c = 0; c < columns; ++c)
        separator.append(QStringLiteral("---"));
    out += QStringLiteral("| ") + separator.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
    for (qsizetype r = 1; r < rows.size(); ++r)
        writeRow(rows[r]);
    result.markdown = out;
    return result;
}

QString codeFenceFor(const QString &code) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : code) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // The fence must be longer than any run of backticks in the code: a run of 3 gives 4, a run of
    // 2 still gives the minimum of 3.
    return QString(longest < 3 ? 3 : longest + 1, u'`');
}

DocumentParseResult convertTextToCodeBlock(const QString &input, const QString &language) {
    QString text = unifyLineEnds(input);
    if (language == QLatin1String("json")) {
        const QByteArray utf8 = text.toUtf8();
        // Parsed without exceptions, so text that is not JSON stays as it is; the ordered type
        // keeps the keys in file order.
        const auto parsed = nlohmann::ordered_json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
        if (!parsed.is_discarded())
            text = QString::fromStdString(parsed.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    // The closing fence brings its own line end, so one is taken off here; further blank lines at
    // the end stay.
    if (text.endsWith(u'\n'))
        text.chop(1);
    const QString fence = codeFenceFor(text);
    DocumentParseResult result;
    result.markdown = fence + language + u'\n' + text + u'\n' + fence;
    return result;
}

std::optional<QString> codeFenceLanguageForExt(const QString &extension) {
    // Built on the first call and only read afterwards. An empty language, as for ".log", still
    // means a text format, unlike nullopt.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const std::initializer_list<std::pair<const char *, const char *>> rows = {
            {".json", "json"}, {".yaml", "yaml"}, {".yml", "yaml"}, {".xml", "xml"}, {".toml", "toml"},
            {".ini", "ini"}, {".cfg", "ini"}, {".conf", "ini"}, {".log", ""}, {".py", "python"},
            {".js", "javascript"}, {".mjs", "javascript"}, {".cjs", "javascript"}, {".ts", "typescript"},
            {".dart", "dart"}, {".java", "java"}, {".c", "c"}, {".h", "c"}, {".cpp", "cpp"}, {".cc", "cpp"},
            {".cxx", "cpp"}, {".hpp", "cpp"}, {".cs", "csharp"}, {".go", "go"}, {".rs", "rust"}, {".rb", "ruby"},
            {".php", "php"}, {".swift", "swift"}, {".kt", "kotlin"}, {".kts", "kotlin"}, {".sh", "bash"},
            {".bash", "bash"}, {".bat", "batch"}, {".ps1", "powershell"}, {".sql", "sql"}, {".r", "r"},
            {".lua", "lua"}, {".scala", "scala"}, {".pl", "perl"}};
        for (const auto &[ext, lang] : rows)
            t.insert(QString::fromLatin1(ext), QString::fromLatin1(lang));
        return t;
    }();
    const auto it = table.constFind(extension);
    if (it == table.cend())
        return std::nullopt;
    return it.value();
}

} // namespace zd
