/*
 * Turns catalogues into index documents and reads them back. Writing goes from rows through one
 * shared builder to text, stamped with UTC time for the remote document and local time for the
 * base one. Reading has two ways: a tolerant one over a parsed JSON value, and a strict single
 * pass over the raw text that gives up at the first thing it does not expect. The writer and the
 * strict reader must agree on the form, or the fast way stops answering. Catalogues can also be
 * compared by content.
 */
#include "core/sync/sync_index.h"

#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>

#include <cmath>

namespace zd::sync {
namespace {

qint64 readNumber(const Json &row, const char *key) {
    const auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return 0;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_float()) {
        const double v = std::trunc(it->get<double>());
        // The limit lies just below 2^63 (about 9.22e18), since casting a double outside the range
        // of qint64 is undefined behaviour.
        if (!std::isfinite(v) || std::fabs(v) > 9.2e18)
            throw FormatError(QStringLiteral("index row \"%1\" out of range").arg(QLatin1StringView(key)));
        return static_cast<qint64>(v);
    }
    throw FormatError(QStringLiteral("index row \"%1\" is not a number").arg(QLatin1StringView(key)));
}

QString isoOf(const QDateTime &t, bool utc) {
    // Qt keeps milliseconds only, so the six-digit form never arises here.
    QString text = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The letter is only appended, nothing is converted, so the caller must pass a time already in
    // UTC.
    if (utc)
        text += QLatin1Char('Z');
    return text;
}

// The two documents differ only in the name and value of the stamp. Each member here is a number,
// a string or a list of strings, the kinds simpleValue() accepts; a member of another kind would
// make readCompactFiles() refuse the whole document.
QByteArray documentText(const Catalogue &files, const char *stampKey, const QString &stamp) {
    Json doc = Json::object();
    doc["version"] = 3;
    doc["capabilities"] = Json::array({"hash"});
    Json rows = Json::object();
    // Rows are appended straight to the underlying vector, because adding through operator[]
    // searches all earlier keys each time. This relies on the catalogue holding each path once.
    auto &obj = rows.get_ref<Json::object_t &>();
    obj.reserve(static_cast<size_t>(files.size()));
    for (const auto &[path, idx] : files)
        obj.emplace_back(toStd(path), idx.toJson());
    doc["files"] = std::move(rows);
    doc[stampKey] = toStd(stamp);
    return dumpJson(doc);
}

} // namespace

Json Idx::toJson() const {
    Json j = Json::object();
    j["ts"] = ts;
    j["size"] = size;
    // Optional members are left out when unset, and both readers take their absence as no hash and
    // not deleted. A new member here must also be taught to readCompactRow(), which refuses
    // unknown keys.
    if (hash)
        j["hash"] = toStd(*hash);
    if (deleted)
        j["deleted"] = true;
    return j;
}

Idx Idx::fromDyn(const Json &value) {
    static const Json empty = Json::object();
    const Json &row = value.is_object() ? value : empty;
    Idx idx;
    idx.ts = readNumber(row, "ts");
    idx.size = readNumber(row, "size");
    if (const auto it = row.find("hash"); it != row.end() && !it->is_null()) {
        if (!it->is_string())
            throw FormatError(QStringLiteral("index row \"hash\" is not text"));
        idx.hash = fromStd(it->get<std::string>());
    }
    // Anything but a boolean true counts as alive; unlike the other fields, a wrong type does not
    // throw here.
    if (const auto it = row.find("deleted"); it != row.end())
        idx.deleted = it->is_boolean() && it->get<bool>();
    return idx;
}

const char *mergeActionName(MergeAction action) {
    switch (action) {
    case MergeAction::noop:
        return "noop";
    case MergeAction::download:
        return "download";
    case MergeAction::upload:
        return "upload";
    case MergeAction::deleteFile:
        return "delete";
    case MergeAction::conflict:
        return "conflict";
    case MergeAction::defer:
        return "defer";
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new action is not handled.
    return "?";
}

namespace indexdoc {

QString isoUtcNow() {
    return isoOf(QDateTime::currentDateTimeUtc(), true);
}

QString isoLocalNow() {
    return isoOf(QDateTime::currentDateTime(), false);
}

QByteArray remoteDocument(const Catalogue &files) {
    return documentText(files, "updatedAt", isoUtcNow());
}

QByteArray baseDocument(const Catalogue &files) {
    return documentText(files, "savedAt", isoLocalNow());
}

ReadCatalogue catalogueOf(const Json &document, const std::function<bool(const QString &)> &keep) {
    ReadCatalogue out;
    if (!document.is_object())
        return out;
    const auto it = document.find("files");
    if (it == document.end() || it->is_null())
        return out;
    if (!it->is_object())
        throw FormatError(QStringLiteral("index \"files\" is not an object"));
    Catalogue files;
    for (const auto &[key, value] : it->items()) {
        const QString path = fromStd(key);
        // Filtering comes before the row is read, so a malformed row under a rejected path does
        // not throw. `keep` must hold a function, as calling an empty one throws.
        if (!keep(path))
            continue;
        files.insert(path, Idx::fromDyn(value));
    }
    // Set even when no row was kept: an empty catalogue is a different answer from none.
    out.files = std::move(files);
    return out;
}

namespace {

// A strict cursor over the compact form; every reader answers false when the text leaves it.
class CompactReader {
public:
    // Holds pointers into the text without copying it, so the text must outlive the reader and the
    // views it hands out.
    explicit CompactReader(QByteArrayView text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    bool atEnd() {
        skipSpace();
        return m_p == m_end;
    }
    bool take(char c) {
        skipSpace();
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }
    bool peek(char c) {
        skipSpace();
        return m_p != m_end && *m_p == c;
    }
    bool string(QByteArrayView &out) {
        if (!take('"'))
            return false;
        const char *start = m_p;
        while (m_p != m_end && *m_p != '"') {
            const auto b = static_cast<unsigned char>(*m_p);
            // Escapes, control bytes and non-ASCII bytes end the fast way. What passes needs no
            // decoding, which is why the views can be converted as Latin-1.
            if (b == '\\' || b < 0x20 || b >= 0x80)
                return false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        out = QByteArrayView(start, m_p - start);
        ++m_p;
        return true;
    }
    bool integer(qint64 &out) {
        skipSpace();
        bool negative = false;
        if (m_p != m_end && *m_p == '-') {
            negative = true;
            ++m_p;
        }
        const char *start = m_p;
        qint64 v = 0;
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9') {
            // At most 18 digits are taken, so the value stays below 10^18 and the arithmetic
            // cannot overflow; a 19th digit gives up.
            if (m_p - start >= 18)
                return false;
            v = v * 10 + (*m_p - '0');
            ++m_p;
        }
        // Refuses a lone sign and leading zeros, as JSON does: "0" passes, "05" does not.
        if (m_p == start || (m_p - start > 1 && *start == '0'))
            return false;
        // A fraction or exponent is left to the JSON way, where readNumber() cuts 1.5 to 1.
        if (m_p != m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E'))
            return false;
        out = negative ? -v : v;
        return true;
    }
    bool literal(const char *word) {
        skipSpace();
        for (const char *w = word; *w; ++w, ++m_p) {
            if (m_p == m_end || *m_p != *w)
                return false;
        }
        return true;
    }
    // A number, a plain string or a list of plain strings (the document's other members).
    bool simpleValue() {
        // Only looks, since string() has to consume the opening quote itself.
        if (peek('"')) {
            QByteArrayView ignored;
            return string(ignored);
        }
        if (take('[')) {
            if (take(']'))
                return true;
            do {
                QByteArrayView ignored;
                if (!string(ignored))
                    return false;
            } while (take(','));
            return take(']');
        }
        qint64 ignored = 0;
        return integer(ignored);
    }

private:
    void skipSpace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    const char *m_p;
    const char *m_end;
};

bool readCompactRow(CompactReader &in, Idx &row) {
    if (!in.take('{'))
        return false;
    // A key seen a second time matches no branch below and falls to the final else, like an
    // unknown key. An empty row is accepted and keeps the defaults.
    bool seenTs = false, seenSize = false, seenHash = false, seenDeleted = false;
    if (in.take('}'))
        return true;
    do {
        QByteArrayView key;
        if (!in.string(key) || !in.take(':'))
            return false;
        if (key == "ts" && !seenTs) {
            seenTs = true;
            if (!in.integer(row.ts))
                return false;
        } else if (key == "size" && !seenSize) {
            seenSize = true;
            if (!in.integer(row.size))
                return false;
        } else if (key == "hash" && !seenHash) {
            seenHash = true;
            QByteArrayView hash;
            if (!in.string(hash))
                return false;
            row.hash = QString::fromLatin1(hash);
        } else if (key == "deleted" && !seenDeleted) {
            seenDeleted = true;
            if (in.literal("true"))
                row.deleted = true;
            else if (!in.literal("false"))
                return false;
        } else {
            return false;
        }
    } while (in.take(','));
    return in.take('}');
}

} // namespace

std::optional<Catalogue> readCompactFiles(QByteArrayView text) {
    CompactReader in(text);
    if (!in.take('{'))
        return std::nullopt;
    std::optional<Catalogue> files;
    if (!in.take('}')) {
        do {
            QByteArrayView key;
            if (!in.string(key) || !in.take(':'))
                return std::nullopt;
            if (key != "files") {
                if (!in.simpleValue())
                    return std::nullopt;
                // In a do-while loop, continue jumps to the condition, so the comma after this
                // member is still consumed.
                continue;
            }
            if (files || !in.take('{'))
                return std::nullopt; // a second "files", or one that is not an object
            files.emplace();
            if (in.take('}'))
                continue;
            do {
                QByteArrayView path;
                Idx row;
                if (!in.string(path) || !in.take(':') || !readCompactRow(in, row))
                    return std::nullopt;
                files->insert(QString::fromLatin1(path), std::move(row));
            } while (in.take(','));
            if (!in.take('}'))
                return std::nullopt;
        } while (in.take(','));
        if (!in.take('}'))
            return std::nullopt;
    }
    // Trailing text or a document without "files" gives none, while an empty "files" object gives
    // an empty catalogue.
    if (!in.atEnd() || !files)
        return std::nullopt;
    return files;
}

} // namespace indexdoc

bool indexContentEquals(const Catalogue &a, const Catalogue &b) {
    // With equal sizes and unique keys, finding each path of `a` in `b` proves that the path sets
    // match. Order plays no part.
    if (a.size() != b.size())
        return false;
    for (const auto &[path, ra] : a) {
        const Idx *rb = b.find(path);
        if (!rb || ra.deleted != rb->deleted || ra.size != rb->size)
            return false;
        // Two equal hashes settle the row whatever the times: ts 1000 against 2000 is still equal.
        // A hash on one side only makes the rows differ, and with none on either side ts decides.
        if (ra.hash && rb->hash) {
            if (*ra.hash != *rb->hash)
                return false;
        } else if (ra.hash != rb->hash || ra.ts != rb->ts) {
            return false;
        }
    }
    return true;
}

} // namespace zd::sync
