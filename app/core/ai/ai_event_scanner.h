#pragma once
// A hand-written reader for the small JSON events of streamed answers: it walks one JSON
// text without building it or allocating, checks it as strictly as the full parser, and
// shows every value with where it sits (its key or index and the containers around it).
// The providers pick the few fields they need; anything unusual goes to the full parser.
// Text is expected to be valid UTF-8 (the stream's line reader checks every line).
#include <QByteArrayView>
#include <QString>

#include <array>

namespace zd::ai_detail {

enum class JsonKind { object, array, string, number, boolean, null };

// A container around a value: the key it has in its parent object (empty in an array) and
// its index in its parent array (-1 in an object).
struct JsonFrame {
    QByteArrayView key;
    qsizetype index = -1;
    bool isArray = false;
};

enum class JsonScan { ok, invalid, tooDeep };

inline constexpr int kJsonScanMaxDepth = 32;

// The text of a string value's raw bytes (between the quotes, escapes as sent).
QString decodeJsonString(QByteArrayView raw);
// A number value as the full parser hands it to an integer (fractions truncated).
qint64 jsonNumberToInt64(QByteArrayView raw);

namespace scan_detail {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
// Scans a string starting after its opening quote; `i` ends after the closing quote.
bool scanString(const char *s, qsizetype n, qsizetype &i);
bool scanNumber(const char *s, qsizetype n, qsizetype &i);

} // namespace scan_detail

// Calls visit(depth, parents, key, index, kind, raw) for every value in document order,
// containers when they open. `parents[0..depth-1]` are the containers around the value
// (parents[0] is the root); `key` is its key when its parent is an object, `index` its
// position when the parent is an array. `raw` is a string's bytes between the quotes, a
// number's or literal's text, and empty for containers.
template <typename Visit> JsonScan scanJson(QByteArrayView text, Visit &&visit) {
    using namespace scan_detail;
    const char *s = text.data();
    const qsizetype n = text.size();
    std::array<JsonFrame, kJsonScanMaxDepth> stack;
    // Elements seen so far in each open array.
    std::array<qsizetype, kJsonScanMaxDepth> counts;
    int depth = 0;
    qsizetype i = 0;
    auto skipSpace = [&] {
        while (i < n && isSpace(s[i]))
            ++i;
    };
    QByteArrayView key;
    qsizetype index = -1;
    for (;;) {
        // A value.
        skipSpace();
        if (i >= n)
            return JsonScan::invalid;
        const char c = s[i];
        if (c == '{' || c == '[') {
            if (depth >= kJsonScanMaxDepth)
                return JsonScan::tooDeep;
            const bool isArray = c == '[';
            visit(depth, stack.data(), key, index, isArray ? JsonKind::array : JsonKind::object, QByteArrayView());
            stack[depth] = JsonFrame{key, index, isArray};
            counts[depth] = 0;
            ++depth;
            ++i;
            skipSpace();
            if (i < n && s[i] == (isArray ? ']' : '}')) {
                ++i;
                --depth;
            } else if (isArray) {
                key = QByteArrayView();
                index = 0;
                continue;
            } else {
                // The first key.
                if (i >= n || s[i] != '"')
                    return JsonScan::invalid;
                const qsizetype start = ++i;
                if (!scanString(s, n, i))
                    return JsonScan::invalid;
                key = QByteArrayView(s + start, i - 1 - start);
                index = -1;
                skipSpace();
                if (i >= n || s[i] != ':')
                    return JsonScan::invalid;
                ++i;
                continue;
            }
        } else if (c == '"') {
            const qsizetype start = ++i;
            if (!scanString(s, n, i))
                return JsonScan::invalid;
            visit(depth, stack.data(), key, index, JsonKind::string, QByteArrayView(s + start, i - 1 - start));
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const qsizetype start = i;
            if (!scanNumber(s, n, i))
                return JsonScan::invalid;
            visit(depth, stack.data(), key, index, JsonKind::number, QByteArrayView(s + start, i - start));
        } else {
            const QByteArrayView rest(s + i, n - i);
            JsonKind kind;
            qsizetype len;
            if (rest.startsWith("true")) {
                kind = JsonKind::boolean;
                len = 4;
            } else if (rest.startsWith("false")) {
                kind = JsonKind::boolean;
                len = 5;
            } else if (rest.startsWith("null")) {
                kind = JsonKind::null;
                len = 4;
            } else {
                return JsonScan::invalid;
            }
            visit(depth, stack.data(), key, index, kind, rest.first(len));
            i += len;
        }
        // After a value: the next member or element, or the ends of containers.
        for (;;) {
            skipSpace();
            if (depth == 0)
                return i == n ? JsonScan::ok : JsonScan::invalid;
            if (i >= n)
                return JsonScan::invalid;
            JsonFrame &top = stack[depth - 1];
            if (s[i] == (top.isArray ? ']' : '}')) {
                ++i;
                --depth;
                continue;
            }
            if (s[i] != ',')
                return JsonScan::invalid;
            ++i;
            if (top.isArray) {
                key = QByteArrayView();
                index = ++counts[depth - 1];
                break;
            }
            skipSpace();
            if (i >= n || s[i] != '"')
                return JsonScan::invalid;
            const qsizetype start = ++i;
            if (!scanString(s, n, i))
                return JsonScan::invalid;
            key = QByteArrayView(s + start, i - 1 - start);
            index = -1;
            skipSpace();
            if (i >= n || s[i] != ':')
                return JsonScan::invalid;
            ++i;
            break;
        }
    }
}

} // namespace zd::ai_detail
