#include "utils/json_util.h"
#include "utils/large_buffer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zd {

std::string toStd(const QString &s) {
    const QByteArray u = s.toUtf8();
    return std::string(u.constData(), static_cast<size_t>(u.size()));
}

QString fromStd(const std::string &s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

namespace {

// Builds the value from parser events. Objects find repeated keys through a hash index
// once they have more than a few members, where the ordered map would search linearly. An
// object's members are gathered in a plain vector and handed to the object once, at its end,
// into room made for all of them: the ordered map's own pairs hold a const key, so growing
// it copies every member made so far (a whole subtree each) instead of moving it.
class OnePassBuilder : public nlohmann::json_sax<Json> {
public:
    Json root;

    bool null() override { return place(Json(nullptr)); }
    bool boolean(bool v) override { return place(Json(v)); }
    bool number_integer(number_integer_t v) override { return place(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return place(Json(v)); }
    bool number_float(number_float_t v, const string_t &) override { return place(Json(v)); }
    bool string(string_t &v) override { return place(Json(std::move(v))); }
    bool binary(binary_t &v) override { return place(Json::binary(std::vector<std::uint8_t>(v.begin(), v.end()))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t &k) override {
        m_key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    static constexpr std::size_t kIndexFrom = 16;
    struct Frame {
        Json *value;
        // An object's members until its end.
        std::vector<std::pair<std::string, Json>> members;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    Json *insert(Json &&v) {
        if (m_stack.empty()) {
            root = std::move(v);
            return &root;
        }
        Frame &top = m_stack.back();
        if (top.value->is_array()) {
            auto &items = top.value->get_ref<Json::array_t &>();
            items.push_back(std::move(v));
            return &items.back();
        }
        auto &members = top.members;
        if (!top.index && members.size() >= kIndexFrom) {
            top.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            for (std::size_t i = 0; i < members.size(); ++i)
                top.index->emplace(members[i].first, i);
        }
        if (top.index) {
            const auto [it, inserted] = top.index->try_emplace(m_key, members.size());
            if (!inserted) {
                Json &slot = members[it->second].second;
                slot = std::move(v);
                return &slot;
            }
        } else {
            for (auto &member : members)
                if (member.first == m_key) {
                    member.second = std::move(v);
                    return &member.second;
                }
        }
        members.emplace_back(std::move(m_key), std::move(v));
        return &members.back().second;
    }
    bool place(Json &&v) {
        insert(std::move(v));
        return true;
    }
    bool open(Json &&container) {
        // Deeper than any stored format nests: refused rather than built (see parseJson).
        if (m_stack.size() >= std::size_t(2 * kMaxJsonTreeDepth))
            return false;
        Json *value = insert(std::move(container));
        m_stack.push_back(Frame{value, {}, nullptr});
        return true;
    }
    bool close() {
        Frame &top = m_stack.back();
        if (top.value->is_object()) {
            auto &object = top.value->get_ref<Json::object_t &>();
            object.reserve(top.members.size());
            for (auto &[k, v] : top.members)
                object.emplace_back(std::move(k), std::move(v));
        }
        m_stack.pop_back();
        return true;
    }

    std::vector<Frame> m_stack;
    std::string m_key;
};

// Reads the JSON text most stored documents are, straight into the value: string runs are
// copied whole, numbers read without a token buffer, objects built at their end from members
// gathered on one shared stack. It answers only where its answer is certain to be the full
// parser's: on anything else (malformed text, a byte-order mark, an integer of more than 18
// digits, a number out of range, a repeated key, nesting deeper than kMaxDepth) it gives up
// and the full parser reads the text.
class QuickReader {
public:
    QuickReader(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    bool read(Json &out) {
        skipSpace();
        if (!value(out, 0))
            return false;
        skipSpace();
        return m_p == m_end;
    }

private:
    static constexpr int kMaxDepth = kMaxJsonTreeDepth;
    static constexpr std::size_t kSmallObject = 16;

    void skipSpace() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool literal(const char *word, std::size_t n) {
        if (std::size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    bool value(Json &out, int depth) {
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            std::string text;
            if (!string(text))
                return false;
            out = Json(std::move(text));
            return true;
        }
        case 't':
            if (!literal("true", 4))
                return false;
            out = Json(true);
            return true;
        case 'f':
            if (!literal("false", 5))
                return false;
            out = Json(false);
            return true;
        case 'n':
            if (!literal("null", 4))
                return false;
            out = Json(nullptr);
            return true;
        default:
            return number(out);
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool number(Json &out) {
        const char *start = m_p;
        const bool negative = m_p < m_end && *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p >= m_end || !isDigit(*m_p))
            return false;
        const char *digits = m_p;
        if (*m_p == '0')
            ++m_p;
        else
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        const char *digitsEnd = m_p;
        bool isFloat = false;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (m_p >= m_end || !isDigit(*m_p))
                return false;
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
            isFloat = true;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p >= m_end || !isDigit(*m_p))
                return false;
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
            isFloat = true;
        }
        if (!isFloat) {
            if (digitsEnd - digits > 18)
                return false;
            std::uint64_t v = 0;
            for (const char *d = digits; d < digitsEnd; ++d)
                v = v * 10 + std::uint64_t(*d - '0');
            if (negative)
                out = Json(-static_cast<std::int64_t>(v));
            else
                out = Json(static_cast<Json::number_unsigned_t>(v));
            return true;
        }
        double d = 0;
        const auto [end, ec] = std::from_chars(start, m_p, d);
        if (ec != std::errc() || end != m_p || !std::isfinite(d))
            return false;
        out = Json(d);
        return true;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool hex4(unsigned &out) {
        if (m_end - m_p < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexDigit(m_p[i]);
            if (h < 0)
                return false;
            out = out * 16 + unsigned(h);
        }
        m_p += 4;
        return true;
    }

    static void appendUtf8(std::string &out, unsigned cp) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes at m_p (lead byte 0x80 or above).
    bool utf8Sequence() {
        const auto at = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(m_p[i]); };
        const auto cont = [&](std::ptrdiff_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
            return m_p + i < m_end && at(i) >= lo && at(i) <= hi;
        };
        const unsigned lead = at(0);
        std::ptrdiff_t n = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            n = cont(1) ? 2 : 0;
        else if (lead == 0xE0)
            n = cont(1, 0xA0, 0xBF) && cont(2) ? 3 : 0;
        else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
            n = cont(1) && cont(2) ? 3 : 0;
        else if (lead == 0xED)
            n = cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
        else if (lead == 0xF0)
            n = cont(1, 0x90, 0xBF) && cont(2) && cont(3) ? 4 : 0;
        else if (lead >= 0xF1 && lead <= 0xF3)
            n = cont(1) && cont(2) && cont(3) ? 4 : 0;
        else if (lead == 0xF4)
            n = cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
        if (n == 0)
            return false;
        m_p += n;
        return true;
    }

    bool string(std::string &out) {
        ++m_p; // the opening quote
        for (;;) {
            const char *run = m_p;
            while (m_p < m_end) {
                const auto c = static_cast<unsigned char>(*m_p);
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                if (c < 0x80)
                    ++m_p;
                else if (!utf8Sequence())
                    return false;
            }
            out.append(run, std::size_t(m_p - run));
            if (m_p >= m_end)
                return false;
            const char c = *m_p++;
            if (c == '"')
                return true;
            if (c != '\\' || m_p >= m_end)
                return false; // a control character
            switch (*m_p++) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                unsigned cp = 0;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned low = 0;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return false;
                    m_p += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                return false;
            }
        }
    }

    // The array or object at m_p, too deep to build, as its text: the balanced bracket run,
    // strings skipped whole, checked by the full parser's validator (which keeps no tree).
    bool rawDeep(Json &out) {
        const char *start = m_p;
        const char *stop = balancedJsonRunEnd(m_p, m_end, [](char c) { return unsigned(static_cast<unsigned char>(c)); });
        if (!stop || !Json::accept(start, stop))
            return false;
        m_p = stop;
        out = Json::binary(std::vector<std::uint8_t>(start, stop), kRawJsonTextSubtype);
        return true;
    }

    bool array(Json &out, int depth) {
        if (depth > kMaxDepth)
            return rawDeep(out);
        ++m_p;
        out = Json::array();
        auto &items = out.get_ref<Json::array_t &>();
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            items.emplace_back();
            if (!value(items.back(), depth))
                return false;
            skipSpace();
            if (m_p >= m_end)
                return false;
            const char c = *m_p++;
            if (c == ']')
                return true;
            if (c != ',')
                return false;
        }
    }

    bool object(Json &out, int depth) {
        if (depth > kMaxDepth)
            return rawDeep(out);
        ++m_p;
        const std::size_t base = m_members.size();
        const auto finish = [&] {
            const std::size_t n = m_members.size() - base;
            if (!distinctKeys(base, n))
                return false;
            out = Json::object();
            auto &object = out.get_ref<Json::object_t &>();
            object.reserve(n);
            for (std::size_t i = base; i < m_members.size(); ++i)
                object.emplace_back(std::move(m_members[i].first), std::move(m_members[i].second));
            m_members.resize(base);
            return true;
        };
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return finish();
        }
        for (;;) {
            skipSpace();
            if (m_p >= m_end || *m_p != '"')
                return false;
            std::string key;
            if (!string(key))
                return false;
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return false;
            ++m_p;
            skipSpace();
            m_members.emplace_back(std::move(key), Json());
            // The member is read in place; the stack may grow (and move) meanwhile, so the
            // value goes through a local.
            Json v;
            if (!value(v, depth))
                return false;
            m_members[m_members.size() - 1].second = std::move(v);
            skipSpace();
            if (m_p >= m_end)
                return false;
            const char c = *m_p++;
            if (c == '}')
                return finish();
            if (c != ',')
                return false;
        }
    }

    bool distinctKeys(std::size_t base, std::size_t n) const {
        if (n <= kSmallObject) {
            for (std::size_t i = base; i < base + n; ++i)
                for (std::size_t j = i + 1; j < base + n; ++j)
                    if (m_members[i].first == m_members[j].first)
                        return false;
            return true;
        }
        std::unordered_set<std::string_view> seen;
        seen.reserve(n);
        for (std::size_t i = base; i < base + n; ++i)
            if (!seen.insert(m_members[i].first).second)
                return false;
        return true;
    }

    const char *m_p;
    const char *const m_end;
    std::vector<std::pair<std::string, Json>> m_members;
};

} // namespace

std::optional<Json> parseJson(const QByteArray &utf8) {
    const char *begin = utf8.constData();
    {
        QuickReader quick(begin, begin + utf8.size());
        Json out;
        if (quick.read(out))
            return out;
    }
    OnePassBuilder builder;
    if (!Json::sax_parse(begin, begin + utf8.size(), &builder))
        return std::nullopt;
    return std::move(builder.root);
}

bool isRawJsonText(const Json &j) {
    return j.is_binary() && j.get_binary().has_subtype() && j.get_binary().subtype() == kRawJsonTextSubtype;
}

std::optional<Json> parseJson(const QString &text) {
    return parseJson(text.toUtf8());
}

namespace {

// Writes compact JSON text exactly as nlohmann's dump(-1, ' ', false, replace) does, a run of
// plain characters at a time where that serialiser goes character by character. Strings that
// are not valid UTF-8 and numbers with a fraction are left to nlohmann itself.
class CompactWriter {
public:
    // Appends to `out`; a node at `slot` is left out, its place noted in slotAt().
    explicit CompactWriter(QByteArray &out, const Json *slot = nullptr)
        : m_out(out), m_used(out.size()), m_slot(slot), m_wholeText(out.isEmpty()) {}
    qsizetype slotAt() const { return m_slotAt; }
    ~CompactWriter() {
        m_out.truncate(m_used);
        // Growing by doubling may leave up to as much room unused as the text: a whole text
        // gives it back. A buffer appended to keeps its room for the appends that follow (giving
        // it back each time would copy the whole buffer on every append).
        if (m_wholeText && m_out.capacity() - m_used > std::max<qsizetype>(m_used / 8, 1 << 20))
            m_out.squeeze();
    }
    CompactWriter(const CompactWriter &) = delete;
    CompactWriter &operator=(const CompactWriter &) = delete;

    void write(const Json &j) {
        if (&j == m_slot) {
            m_slotAt = m_used;
            return;
        }
        switch (j.type()) {
        case Json::value_t::null:
            put("null", 4);
            return;
        case Json::value_t::boolean:
            if (j.get<bool>())
                put("true", 4);
            else
                put("false", 5);
            return;
        case Json::value_t::number_integer:
            writeNumber(j.get<Json::number_integer_t>());
            return;
        case Json::value_t::number_unsigned:
            writeNumber(j.get<Json::number_unsigned_t>());
            return;
        case Json::value_t::string:
            writeString(j.get_ref<const std::string &>());
            return;
        case Json::value_t::array: {
            const auto &items = j.get_ref<const Json::array_t &>();
            put('[');
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i > 0)
                    put(',');
                write(items[i]);
            }
            put(']');
            return;
        }
        case Json::value_t::object: {
            const auto &members = j.get_ref<const Json::object_t &>();
            put('{');
            if (m_slot == nullptr && members.size() >= kSplitMembers)
                writeMembersInParts(members);
            else
                writeMembers(members, 0, members.size());
            put('}');
            return;
        }
        case Json::value_t::binary:
            if (isRawJsonText(j)) {
                const auto &bytes = j.get_binary();
                put(reinterpret_cast<const char *>(bytes.data()), bytes.size());
                return;
            }
            [[fallthrough]];
        default: { // floats, other binary values, discarded values
            const std::string s = j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
            put(s.data(), s.size());
            return;
        }
        }
    }

private:
    // An object of this many members (a long note's block map) is written in parts on
    // worker threads, each into its own buffer, and the parts joined in order.
    static constexpr std::size_t kSplitMembers = 16'384;
    static constexpr std::size_t kMaxParts = 4;

    void writeMembers(const Json::object_t &members, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (i > from)
                put(',');
            const auto &[key, value] = *std::next(members.begin(), static_cast<std::ptrdiff_t>(i));
            writeString(key);
            put(':');
            write(value);
        }
    }

    void writeMembersInParts(const Json::object_t &members) {
        const std::size_t parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxParts);
        const std::size_t per = (members.size() + parts - 1) / parts;
        std::vector<std::future<QByteArray>> rest;
        for (std::size_t from = per; from < members.size(); from += per) {
            const std::size_t to = std::min(members.size(), from + per);
            rest.push_back(std::async(std::launch::async, [&members, from, to] {
                QByteArray text;
                {
                    CompactWriter part(text);
                    part.writeMembers(members, from, to);
                }
                return text;
            }));
        }
        writeMembers(members, 0, std::min(per, members.size()));
        for (auto &part : rest) {
            const QByteArray text = part.get();
            put(',');
            put(text.constData(), static_cast<std::size_t>(text.size()));
        }
    }

    // Room for n more bytes; the array grows geometrically and is cut to size at the end.
    char *room(std::size_t n) {
        const qsizetype needed = m_used + static_cast<qsizetype>(n);
        if (needed > m_out.size()) {
            // Room the buffer already has is used first; only then does it double.
            const qsizetype capacity = m_out.capacity();
            const qsizetype size =
                needed <= capacity ? capacity : std::max<qsizetype>(needed, std::max<qsizetype>(capacity * 2, 256));
            // Fresh room of megabytes (a long pasted line) is faulted in by huge pages, with a
            // little to spare: the record's closing bytes, appended after a long text, would
            // otherwise move the whole buffer once more.
            if (size > capacity)
                reserveLargeBuffer(m_out, size >= (1 << 20) ? size + size / 64 + 4096 : size);
            m_out.resize(size);
        }
        return m_out.data() + m_used;
    }
    void put(char c) {
        *room(1) = c;
        ++m_used;
    }
    void put(const char *text, std::size_t n) {
        std::memcpy(room(n), text, n);
        m_used += static_cast<qsizetype>(n);
    }

    template <typename N> void writeNumber(N v) {
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, v);
        put(digits, static_cast<std::size_t>(r.ptr - digits));
    }

    // The length of the valid UTF-8 sequence at `p` (before `end`), or 0.
    static std::size_t utf8Length(const unsigned char *p, const unsigned char *end) {
        const auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
            return p + i < end && p[i] >= lo && p[i] <= hi;
        };
        const unsigned char b = p[0];
        if (b >= 0xC2 && b <= 0xDF)
            return cont(1) ? 2 : 0;
        if (b == 0xE0)
            return cont(1, 0xA0) && cont(2) ? 3 : 0;
        if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
            return cont(1) && cont(2) ? 3 : 0;
        if (b == 0xED)
            return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
        if (b == 0xF0)
            return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
        if (b >= 0xF1 && b <= 0xF3)
            return cont(1) && cont(2) && cont(3) ? 4 : 0;
        if (b == 0xF4)
            return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
        return 0;
    }

    // Bytes that are escaped (1) or start a multi-byte sequence to check (2); others are copied.
    static constexpr std::array<unsigned char, 256> kClasses = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 0x20; ++c)
            t[static_cast<std::size_t>(c)] = 1;
        t['"'] = 1;
        t['\\'] = 1;
        for (int c = 0x80; c < 0x100; ++c)
            t[static_cast<std::size_t>(c)] = 2;
        return t;
    }();

public:
    void writeString(std::string_view s) {
        const qsizetype start = m_used;
        put('"');
        if (!writeStringBody(s)) {
            // Not UTF-8: nlohmann's replacement rules apply to the whole string.
            m_used = start;
            const std::string text = Json(std::string(s)).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
            put(text.data(), text.size());
            return;
        }
        put('"');
    }

    // writeString() of the UTF-8 form of `text`, converted a part at a time into a small
    // buffer rather than into one copy of the whole text. A part never ends between the two
    // halves of a surrogate pair, so the parts convert as the whole text does.
    void writeString(QStringView text) {
        constexpr qsizetype kPart = 1 << 15;
        const qsizetype start = m_used;
        // A text of plain characters takes one byte each.
        room(static_cast<std::size_t>(text.size()) + 2);
        put('"');
        for (qsizetype at = 0; at < text.size();) {
            qsizetype n = std::min(kPart, text.size() - at);
            if (at + n < text.size() && text[at + n - 1].isHighSurrogate())
                ++n;
            const QByteArray utf8 = text.sliced(at, n).toUtf8();
            if (!writeStringBody(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) {
                m_used = start;
                const QByteArray whole = text.toUtf8();
                writeString(std::string_view(whole.constData(), static_cast<std::size_t>(whole.size())));
                return;
            }
            at += n;
        }
        put('"');
    }

private:
    // The escaped characters of `s`, without the quotes; false (with part of it written) when
    // `s` is not UTF-8.
    bool writeStringBody(std::string_view s) {
        const auto *begin = reinterpret_cast<const unsigned char *>(s.data());
        const auto *end = begin + s.size();
        const unsigned char *run = begin;
        for (const unsigned char *p = begin; p < end;) {
            // Eight plain bytes at a time: none below 0x20, none a quote, a backslash or
            // above 0x7f (a note's text is mostly such runs).
            while (end - p >= 8) {
                std::uint64_t v;
                std::memcpy(&v, p, 8);
                constexpr std::uint64_t ones = 0x0101010101010101ULL;
                constexpr std::uint64_t highs = 0x8080808080808080ULL;
                const std::uint64_t quote = v ^ (ones * '"');
                const std::uint64_t backslash = v ^ (ones * '\\');
                // A byte below 0x20 or a zero byte of `quote` or `backslash` sets its high bit
                // in these (and a byte above 0x7f in `v`): then the byte loop below decides.
                if (((v - ones * 0x20) & ~v & highs) | ((quote - ones) & ~quote & highs) |
                    ((backslash - ones) & ~backslash & highs) | (v & highs))
                    break;
                p += 8;
            }
            if (p >= end)
                break;
            const unsigned char kind = kClasses[*p];
            if (kind == 0) {
                ++p;
                continue;
            }
            if (kind == 2) {
                const std::size_t n = utf8Length(p, end);
                if (n == 0)
                    return false;
                p += n;
                continue;
            }
            put(reinterpret_cast<const char *>(run), static_cast<std::size_t>(p - run));
            const unsigned char c = *p;
            switch (c) {
            case '"':
                put("\\\"", 2);
                break;
            case '\\':
                put("\\\\", 2);
                break;
            case '\b':
                put("\\b", 2);
                break;
            case '\t':
                put("\\t", 2);
                break;
            case '\n':
                put("\\n", 2);
                break;
            case '\f':
                put("\\f", 2);
                break;
            case '\r':
                put("\\r", 2);
                break;
            default: {
                static const char hex[] = "0123456789abcdef";
                const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0x0f]};
                put(escaped, 6);
                break;
            }
            }
            run = ++p;
        }
        put(reinterpret_cast<const char *>(run), static_cast<std::size_t>(end - run));
        return true;
    }

    QByteArray &m_out;
    qsizetype m_used;
    const Json *m_slot;
    qsizetype m_slotAt = -1;
    bool m_wholeText;
};

} // namespace

Json copyJson(const Json &j) {
    constexpr std::size_t kSplitMembers = 16'384;
    constexpr std::size_t kMaxParts = 4;
    if (j.is_array()) {
        Json out = Json::array();
        auto &items = out.get_ref<Json::array_t &>();
        items.reserve(j.size());
        for (const Json &item : j)
            items.push_back(copyJson(item));
        return out;
    }
    if (!j.is_object() || j.size() < kSplitMembers) {
        if (!j.is_object())
            return j;
        Json out = Json::object();
        auto &members = out.get_ref<Json::object_t &>();
        members.reserve(j.size());
        for (const auto &[key, value] : j.get_ref<const Json::object_t &>())
            members.emplace_back(key, copyJson(value));
        return out;
    }
    // The values are copied in parts, each into its own slots, then set beside their keys.
    const auto &source = j.get_ref<const Json::object_t &>();
    std::vector<Json> values(source.size());
    const std::size_t parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxParts);
    const std::size_t per = (source.size() + parts - 1) / parts;
    const auto copyRange = [&source, &values](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            values[i] = std::next(source.begin(), static_cast<std::ptrdiff_t>(i))->second;
    };
    std::vector<std::future<void>> rest;
    for (std::size_t from = per; from < source.size(); from += per)
        rest.push_back(std::async(std::launch::async, copyRange, from, std::min(source.size(), from + per)));
    copyRange(0, std::min(per, source.size()));
    for (auto &part : rest)
        part.get();
    Json out = Json::object();
    auto &members = out.get_ref<Json::object_t &>();
    members.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
        members.emplace_back(std::next(source.begin(), static_cast<std::ptrdiff_t>(i))->first, std::move(values[i]));
    return out;
}

QByteArray dumpJson(const Json &j) {
    QByteArray out;
    appendJson(out, j);
    return out;
}

void appendJson(QByteArray &out, const Json &j) {
    CompactWriter writer(out);
    writer.write(j);
}

void appendJsonString(QByteArray &out, std::string_view utf8) {
    CompactWriter writer(out);
    writer.writeString(utf8);
}

void appendJsonString(QByteArray &out, QStringView text) {
    CompactWriter writer(out);
    writer.writeString(text);
}

QByteArray dumpJsonReplacing(const Json &j, const Json *slot, std::initializer_list<QByteArrayView> slotPieces) {
    return dumpJsonReplacing(j, slot, std::vector<QByteArrayView>(slotPieces));
}

QByteArray dumpJsonReplacing(const Json &j, const Json *slot, const std::vector<QByteArrayView> &slotPieces) {
    QByteArray rest;
    qsizetype at = -1;
    {
        CompactWriter writer(rest, slot);
        writer.write(j);
        at = writer.slotAt();
    }
    if (at < 0)
        return rest; // `slot` is not inside `j`
    qsizetype size = rest.size();
    for (QByteArrayView piece : slotPieces)
        size += piece.size();
    QByteArray out;
    reserveLargeBuffer(out, size);
    out.append(QByteArrayView(rest).first(at));
    for (QByteArrayView piece : slotPieces)
        out.append(piece);
    out.append(QByteArrayView(rest).sliced(at));
    return out;
}

QString dumpJsonString(const Json &j) {
    return QString::fromUtf8(dumpJson(j));
}

namespace {
const Json *field(const Json &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}
} // namespace

QString jsonString(const Json &obj, const char *key, const QString &fallback) {
    return jsonOptString(obj, key).value_or(fallback);
}

std::optional<QString> jsonOptString(const Json &obj, const char *key) {
    const Json *v = field(obj, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return fromStd(v->get_ref<const std::string &>());
}

const Json &jsonMember(const Json &obj, const char *key) {
    static const Json none;
    if (!obj.is_object())
        return none;
    const auto it = obj.find(key);
    return it == obj.end() ? none : *it;
}

bool jsonBool(const Json &obj, const char *key, bool fallback) {
    const Json *v = field(obj, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

qint64 jsonInt(const Json &obj, const char *key, qint64 fallback) {
    return jsonOptInt(obj, key).value_or(fallback);
}

std::optional<qint64> jsonOptInt(const Json &obj, const char *key) {
    const Json *v = field(obj, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer())
        return v->get<qint64>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (d >= -9.2e18 && d <= 9.2e18)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

double jsonDouble(const Json &obj, const char *key, double fallback) {
    return jsonOptDouble(obj, key).value_or(fallback);
}

std::optional<double> jsonOptDouble(const Json &obj, const char *key) {
    const Json *v = field(obj, key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

QStringList jsonStringList(const Json &obj, const char *key) {
    QStringList out;
    const Json *v = field(obj, key);
    if (!v || !v->is_array())
        return out;
    for (const Json &e : *v)
        if (e.is_string())
            out << fromStd(e.get_ref<const std::string &>());
    return out;
}

Json toJsonArray(const QStringList &list) {
    Json a = Json::array();
    for (const QString &s : list)
        a.push_back(toStd(s));
    return a;
}

} // namespace zd
