/*
 * Sets members of a JSON object directly in its text, so the other members keep their order and
 * the exact bytes of key and value. The top level is first scanned into spans; each given member
 * is then matched to a span, skipped or marked for appending, and a new text is put together. The
 * scanning helpers rely on valid JSON, which is checked on entry unless the caller vouches for it
 * with knownValid. White space between members is not carried over.
 */
#include "services/saving/json_object_text.h"

#include "utils/json_util.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// One top-level member: [start, valueStart) is the quoted key, the colon and any space,
// [valueStart, end) the value.
struct MemberSpan {
    // For {"a" : 1} the member has start 1, keyEnd 4, valueStart 7 and end 8.
    qsizetype start = 0;
    qsizetype keyEnd = 0;
    qsizetype valueStart = 0;
    qsizetype end = 0;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

qsizetype skipSpace(QByteArrayView t, qsizetype i) {
    while (i < t.size() && isSpace(t[i]))
        ++i;
    return i;
}

// Past the closing quote of the string whose opening quote is at `i`.
qsizetype endOfString(QByteArrayView t, qsizetype i) {
    for (++i; i < t.size(); ++i) {
        // The character after a backslash is skipped, so an escaped quote does not end the string.
        if (t[i] == '\\')
            ++i;
        else if (t[i] == '"')
            return i + 1;
    }
    return t.size();
}

// Past the value that starts at `i`. The text is known to be valid JSON.
qsizetype endOfValue(QByteArrayView t, qsizetype i) {
    if (t[i] == '"')
        return endOfString(t, i);
    if (t[i] == '{' || t[i] == '[') {
        // One counter serves both bracket kinds, since valid JSON pairs them properly. Strings are
        // jumped over, so the quoted bracket in ["]"] does not count.
        int depth = 0;
        while (i < t.size()) {
            const char c = t[i];
            if (c == '"') {
                i = endOfString(t, i);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return i;
    }
    while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && !isSpace(t[i]))
        ++i;
    return i;
}

std::string keyOf(QByteArrayView t, const MemberSpan &m) {
    const QByteArrayView quoted = t.sliced(m.start, m.keyEnd - m.start);
    if (!quoted.contains('\\'))
        return std::string(quoted.data() + 1, size_t(quoted.size() - 2));
    const auto decoded = parseJson(quoted.toByteArray());
    return decoded && decoded->is_string() ? decoded->get<std::string>() : std::string();
}

} // namespace

std::optional<QByteArray> setJsonObjectMembers(QByteArrayView object, const std::vector<JsonMemberText> &members,
                                               bool knownValid) {
    qsizetype i = skipSpace(object, 0);
    if (i >= object.size() || object[i] != '{' || !(knownValid || Json::accept(object.begin(), object.end())))
        return std::nullopt;
    std::vector<MemberSpan> spans;
    std::vector<std::string> keys;
    i = skipSpace(object, i + 1);
    while (i < object.size() && object[i] == '"') {
        MemberSpan m;
        m.start = i;
        m.keyEnd = endOfString(object, i);
        // The inner skip stops at the colon, the +1 passes it, and the outer skip reaches the
        // value.
        m.valueStart = skipSpace(object, skipSpace(object, m.keyEnd) + 1);
        m.end = endOfValue(object, m.valueStart);
        spans.push_back(m);
        keys.push_back(keyOf(object, m));
        i = skipSpace(object, m.end);
        if (i < object.size() && object[i] == ',')
            i = skipSpace(object, i + 1);
    }

    // For each member to set: the index of the span it takes, or -1 to append it; spans of
    // a key set elsewhere are dropped.
    std::vector<qsizetype> takes(members.size(), -1);
    std::vector<bool> dropped(spans.size(), false);
    std::vector<qsizetype> setBy(spans.size(), -1);
    for (size_t k = 0; k < members.size(); ++k) {
        qsizetype first = -1;
        qsizetype last = -1;
        for (size_t s = 0; s < spans.size(); ++s)
            if (keys[s] == members[k].key) {
                if (first < 0)
                    first = qsizetype(s);
                last = qsizetype(s);
            }
        // The last duplicate decides: {"a":1,"a":null} counts as null, so the new value takes the
        // first place and the second member is dropped.
        if (first >= 0 && members[k].onlyIfMissingOrNull &&
            object.sliced(spans[size_t(last)].valueStart, spans[size_t(last)].end - spans[size_t(last)].valueStart) != "null") {
            takes[k] = -2; // kept as it stands
            continue;
        }
        takes[k] = first;
        for (size_t s = 0; s < spans.size(); ++s)
            if (keys[s] == members[k].key) {
                dropped[s] = qsizetype(s) != first;
                if (qsizetype(s) == first)
                    setBy[s] = qsizetype(k);
            }
    }

    // Two for the braces, and four per member for two quotes, colon and comma. Escapes in a key
    // may need more; the array then grows.
    qsizetype size = object.size() + 2;
    for (const JsonMemberText &m : members)
        size += qsizetype(m.key.size()) + m.value.size() + 4;
    QByteArray out;
    out.reserve(size);
    out.append('{');
    bool firstOut = true;
    auto separate = [&] {
        if (!firstOut)
            out.append(',');
        firstOut = false;
    };
    auto putMember = [&](const JsonMemberText &m) {
        separate();
        appendJsonString(out, m.key);
        out.append(':');
        // The value is inserted unchecked and must itself be valid JSON text.
        out.append(m.value);
    };
    for (size_t s = 0; s < spans.size(); ++s) {
        if (dropped[s])
            continue;
        if (setBy[s] >= 0) {
            putMember(members[size_t(setBy[s])]);
            continue;
        }
        separate();
        // Copied rather than re-encoded, so a number written 1.0 or 1e2 keeps its form.
        out.append(object.sliced(spans[s].start, spans[s].keyEnd - spans[s].start));
        out.append(':');
        out.append(object.sliced(spans[s].valueStart, spans[s].end - spans[s].valueStart));
    }
    // New keys follow the existing members in the order given; -2 marks those left untouched.
    for (size_t k = 0; k < members.size(); ++k)
        if (takes[k] == -1)
            putMember(members[k]);
    out.append('}');
    return out;
}

} // namespace zd
