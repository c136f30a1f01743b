/*
 * Reads the note index from its JSON text straight into records, without building a JSON tree, and
 * accepts only a narrow plain form. One cursor moves forward through the caller's bytes: the outer
 * object, then each record, then its sealed keys, with every level passing a callback that
 * consumes the value of the key just read. A failure at any level travels up and turns the whole
 * result into nullopt, never a partial list. That result does not mean the text is broken: an
 * unknown or repeated key is enough, even where IndexRecord::fromJson would accept the record.
 */
#include "services/vault/index_text_reader.h"

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace zd {
namespace {

// A record's keys; each has a bit in the set of keys a record was seen to hold.
namespace indexkey {
// The values index kFieldKeys and serve as bit numbers, so their order has to match that table.
// The 26 fields fit the 32-bit set in readRecord; more than 32 would not.
enum Field : int {
    Id,
    Kind,
    Title,
    Aliases,
    Tags,
    Pinned,
    Hidden,
    HasNp,
    NpHint,
    Created,
    Updated,
    Trashed,
    DueDate,
    ReminderMinutes,
    RemindAt,
    RemindFired,
    RecurringPattern,
    RecurringEnd,
    RecurringDays,
    TaskStatus,
    TaskPriority,
    TitleUpdated,
    IsDeck,
    Origin,
    ImportKey,
    Wraps,
    FieldCount
};
} // namespace indexkey

// Entry i is the key of enum value i; two swapped entries would send values to the wrong fields.
// The array size makes a surplus entry fail to compile, but a forgotten one only leaves an empty
// key at the end.
constexpr std::string_view kFieldKeys[indexkey::FieldCount] = {
    "id",           "kind",          "title",         "aliases",           "tags",
    "pinned",       "hidden",        "has_np",        "np_hint",           "created",
    "updated",      "trashed",       "due_date",      "reminder_minutes",  "remind_at",
    "remind_fired", "recurring_pattern", "recurring_end", "recurring_days", "task_status",
    "task_priority", "title_updated", "is_deck",      "origin",            "import_key",
    "wraps"};

// Gives -1 for an unknown key, which makes readRecord give up. Such keys belong in extraJson,
// which this reader does not fill, so going on would lose them.
int indexFieldOf(std::string_view key) {
    for (int f = 0; f < indexkey::FieldCount; ++f)
        if (kFieldKeys[f] == key)
            return f;
    return -1;
}

// Strict UTF-8 as the JSON parser takes it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isStrictUtf8(const unsigned char *s, const unsigned char *end) {
    while (s < end) {
        const unsigned c = *s++;
        if (c < 0x80)
            continue;
        int follow = 0;
        // The range allowed for the second byte. Some lead bytes narrow it, while later bytes may
        // take the whole of 80 to BF.
        unsigned lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
        if (c >= 0xC2 && c <= 0xDF) {
            follow = 1;
        } else if (c == 0xE0) {
            follow = 2;
            // E0 9F BF would encode U+07FF, which fits in two bytes, so the second byte has to
            // start at A0.
            lo = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            follow = 2;
        } else if (c == 0xED) {
            follow = 2;
            // ED A0 80 would be U+D800, the first surrogate, so the second byte ends at 9F.
            hi = 0x9F;
        } else if (c == 0xF0) {
            follow = 3;
            // F0 8F BF BF would be U+FFFF, which fits in three bytes.
            lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            follow = 3;
        } else if (c == 0xF4) {
            follow = 3;
            // F4 90 80 80 would be U+110000, one past the last code point.
            hi = 0x8F;
        } else {
            // Reached by a continuation byte without a lead, by C0 and C1, and by F5 and above.
            return false;
        }
        // The length test has to come first: it guarantees that the second byte exists before it
        // is read, as follow is at least 1 here.
        if (end - s < follow || *s < lo || *s > hi)
            return false;
        ++s;
        for (int i = 1; i < follow; ++i, ++s)
            if (*s < 0x80 || *s > 0xBF)
                return false;
    }
    return true;
}

// Appends the code point as UTF-8, six bits to each continuation byte: U+00E9 becomes C3 A9 and
// U+20AC becomes E2 82 AC. The caller rules surrogates out beforehand, since the three-byte branch
// would encode them.
void appendCodePoint(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads the text front to back; every step returns false where the text leaves the plain
// form, and the whole read then gives up.
class PlainIndexReader {
public:
    // Keeps pointers into the text and no copy, so the bytes have to outlive the reader.
    explicit PlainIndexReader(QByteArrayView text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    // The two keys may come in either order and "version" may be missing, but "items" may not: an
    // empty "items" array gives an empty list, while an object with "version" alone gives nullopt.
    std::optional<QList<IndexRecord>> index() {
        QList<IndexRecord> records;
        bool sawVersion = false, sawItems = false;
        const bool ok = readObject([&](std::string_view key) {
            if (key == "version" && !sawVersion) {
                sawVersion = true;
                qint64 version = 0;
                // The version only has to be a plain integer; its value is not used.
                return readInt(version);
            }
            if (key == "items" && !sawItems) {
                sawItems = true;
                return readArray([&] {
                    // The record is filled in place. The reference holds because nothing else is
                    // appended until readRecord returns.
                    IndexRecord &r = records.emplace_back();
                    return readRecord(r);
                });
            }
            // Reached by an unknown top-level key and by a second "version" or "items".
            return false;
        });
        skipSpace();
        // Anything but white space after the closing brace also rejects the text.
        if (!ok || !sawItems || m_p != m_end)
            return std::nullopt;
        return records;
    }

private:
    void skipSpace() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    // Looks at the next character that is not white space without consuming it; the end of the
    // text reads as a NUL, which matches none of the characters the callers ask for.
    char peek() {
        skipSpace();
        return m_p < m_end ? *m_p : '\0';
    }
    // On a mismatch only white space has been skipped, so the caller can go on to try another
    // character, as readObject does with a comma and then a brace.
    bool consume(char c) {
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }
    // What follows the word is not examined: "truex" passes here and fails at the next step, where
    // a comma or closing bracket is expected.
    bool literal(std::string_view word) {
        skipSpace();
        if (m_end - m_p < static_cast<std::ptrdiff_t>(word.size()) || std::string_view(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    // Calls `member` just after each colon; it has to consume exactly one value and leave the
    // cursor behind it. Repeated keys are not noticed here, so each callback keeps its own record
    // of what it has seen.
    template <class Member> bool readObject(Member &&member) {
        if (!consume('{'))
            return false;
        if (consume('}'))
            return true;
        for (;;) {
            std::string_view key;
            if (!readKey(key) || !consume(':') || !member(key))
                return false;
            // After a comma the loop demands another key, so a trailing comma as in {"version":1,}
            // is refused.
            if (!consume(','))
                return consume('}');
        }
    }
    // Works like readObject: `element` consumes one value, and a trailing comma fails because no
    // element starts with a closing bracket.
    template <class Element> bool readArray(Element &&element) {
        if (!consume('['))
            return false;
        if (consume(']'))
            return true;
        for (;;) {
            if (!element())
                return false;
            if (!consume(','))
                return consume(']');
        }
    }

    // Keys are plain ASCII without escapes.
    bool readKey(std::string_view &key) {
        if (!consume('"'))
            return false;
        const char *start = m_p;
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                // The key is a view into the text, without a copy.
                key = std::string_view(start, static_cast<size_t>(m_p - start));
                ++m_p;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80)
                return false;
            ++m_p;
        }
        return false;
    }

    bool readString(QString &out) {
        if (!consume('"'))
            return false;
        const char *start = m_p;
        // While this holds, the bytes can be converted as Latin-1 without the UTF-8 check, because
        // both encodings agree on ASCII.
        bool ascii = true;
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                const auto size = static_cast<qsizetype>(m_p - start);
                ++m_p;
                if (ascii) {
                    out = QString::fromLatin1(start, size);
                    return true;
                }
                const auto *bytes = reinterpret_cast<const unsigned char *>(start);
                if (!isStrictUtf8(bytes, bytes + size))
                    return false;
                out = QString::fromUtf8(start, size);
                return true;
            }
            // The cursor still stands on the backslash, so readEscapedRest meets it first. The
            // text before it is handed over unchecked.
            if (c == '\\')
                return readEscapedRest(std::string(start, static_cast<size_t>(m_p - start)), out);
            // JSON allows control characters inside a string only in escaped form.
            if (c < 0x20)
                return false;
            if (c >= 0x80)
                ascii = false;
            ++m_p;
        }
        return false;
    }

    // The rest of a string from its first backslash; `text` holds what came before it.
    bool readEscapedRest(std::string text, QString &out) {
        // Collects the string as UTF-8 bytes, raw ones copied and escapes decoded, and converts it
        // once at the closing quote.
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p++);
            if (c == '"') {
                // Checks the whole string, including the part readString passed on without testing
                // it.
                const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
                if (!isStrictUtf8(bytes, bytes + text.size()))
                    return false;
                out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != '\\') {
                text += static_cast<char>(c);
                continue;
            }
            // The text may end right after a backslash, so there has to be a byte left before the
            // switch reads it.
            if (m_p >= m_end)
                return false;
            switch (*m_p++) {
            case '"':
                text += '"';
                break;
            case '\\':
                text += '\\';
                break;
            case '/':
                text += '/';
                break;
            case 'b':
                text += '\b';
                break;
            case 'f':
                text += '\f';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'u': {
                char32_t unit = 0;
                if (!readHex4(unit))
                    return false;
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return false; // a low surrogate without its high one
                // Characters beyond U+FFFF come as two escapes, a high surrogate followed directly
                // by a low one; a high one standing alone is refused.
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    char32_t low = 0;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return false;
                    m_p += 2;
                    if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                appendCodePoint(text, unit);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // Takes exactly four hex digits of either case, shifting the value by four bits for each:
    // "00E9" gives 0xE9.
    bool readHex4(char32_t &unit) {
        if (m_end - m_p < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<char32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // An integer of at most 18 digits, so that it fits; fractions and exponents are left to the parser.
    bool readInt(qint64 &out) {
        skipSpace();
        const bool negative = m_p < m_end && *m_p == '-';
        if (negative)
            ++m_p;
        // Marks the first digit after the sign, so that the sign is not counted among the digits.
        const char *start = m_p;
        qint64 value = 0;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            value = value * 10 + (*m_p++ - '0');
        const auto digits = m_p - start;
        // JSON forbids leading zeros, so "0" passes and "007" does not; a lone minus sign has no
        // digits and fails as well.
        if (digits == 0 || digits > 18 || (digits > 1 && *start == '0'))
            return false;
        if (m_p < m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E'))
            return false;
        out = negative ? -value : value;
        return true;
    }

    // A value that may be null: true when it was null (nothing read), else what `read` says.
    template <class Read> bool nullOr(Read &&read) {
        // One character settles it, since no other value read through here starts with an n. On
        // null the target keeps what it had, so a null "kind" stays "note".
        if (peek() == 'n')
            return literal("null");
        return read();
    }
    bool readBool(bool &out) {
        if (peek() == 't') {
            out = true;
            return literal("true");
        }
        // Whatever does not start with a t has to be the word false; a number or a text fails in
        // literal().
        out = false;
        return literal("false");
    }
    // Null leaves the optional empty, as a missing key would; 0 is kept as a real value.
    bool readOptInt(std::optional<qint64> &out) {
        return nullOr([&] {
            qint64 v = 0;
            if (!readInt(v))
                return false;
            out = v;
            return true;
        });
    }
    bool readStringList(QStringList &out) {
        return nullOr([&] {
            return readArray([&] {
                QString s;
                if (!readString(s))
                    return false;
                out.append(std::move(s));
                return true;
            });
        });
    }

    // {"ct", "nonce", "mac"}, with "salt" and "iter" as well where they are asked for.
    bool readWrapped(Wrapped &w, std::optional<QString> *salt = nullptr, std::optional<qint64> *iter = nullptr) {
        // One bit per key, 0 to 4 in the order tested below; it serves both to refuse repeats and
        // to check completeness at the end.
        unsigned seen = 0;
        const bool ok = readObject([&](std::string_view key) {
            int f = -1;
            if (key == "ct")
                f = 0;
            else if (key == "nonce")
                f = 1;
            else if (key == "mac")
                f = 2;
            else if (salt && key == "salt")
                f = 3;
            else if (iter && key == "iter")
                f = 4;
            // Without the salt and iter pointers those two keys count as unknown, so a "mk" object
            // that holds them is refused.
            if (f < 0 || (seen & (1u << f)))
                return false;
            seen |= 1u << f;
            switch (f) {
            case 0:
                return readString(w.ct);
            case 1:
                return readString(w.nonce);
            case 2:
                return readString(w.mac);
            case 3:
                return nullOr([&] {
                    QString s;
                    if (!readString(s))
                        return false;
                    *salt = std::move(s);
                    return true;
                });
            default:
                return readOptInt(*iter);
            }
        });
        // Bits 0 to 2 stand for ct, nonce and mac: all three give 1 + 2 + 4 = 7. Salt and iter add
        // 8 and 16, which the mask ignores, so they stay optional.
        return ok && (seen & 7u) == 7u;
    }

    // Null for the whole object or for either key leaves the matching wrap empty. A wrap reaches
    // the record only after it was read completely, and any key besides "mk" and "np" ends the
    // read.
    bool readWraps(IndexRecord &r) {
        bool sawMk = false, sawNp = false;
        return nullOr([&] {
            return readObject([&](std::string_view key) {
                if (key == "mk" && !sawMk) {
                    sawMk = true;
                    return nullOr([&] {
                        Wrapped w;
                        if (!readWrapped(w))
                            return false;
                        r.mkWrap = std::move(w);
                        return true;
                    });
                }
                if (key == "np" && !sawNp) {
                    sawNp = true;
                    return nullOr([&] {
                        NotePasswordWrap np;
                        if (!readWrapped(np.wrap, &np.salt, &np.iter))
                            return false;
                        r.np = std::move(np);
                        return true;
                    });
                }
                return false;
            });
        });
    }

    bool readRecord(IndexRecord &r) {
        std::uint32_t seen = 0;
        // Kept apart from the record because the final flag also depends on whether a password
        // wrap was read, and "wraps" may come before or after "has_np".
        bool hasNpFlag = false;
        std::optional<bool> firedFlag;
        const bool ok = readObject([&](std::string_view key) {
            const int f = indexFieldOf(key);
            // A repeated key is refused, so each field is written at most once and the order of
            // the keys does not matter.
            if (f < 0 || (seen & (1u << f)))
                return false;
            seen |= 1u << f;
            switch (f) {
            case indexkey::Id:
                return readString(r.id);
            case indexkey::Title:
                return readString(r.title);
            case indexkey::Kind:
                // For the fields below, null leaves the default in place, while the id and the
                // title above do not accept null.
                return nullOr([&] { return readString(r.kind); });
            case indexkey::Aliases:
                return readStringList(r.aliases);
            case indexkey::Tags:
                return readStringList(r.tags);
            case indexkey::Pinned:
                return nullOr([&] { return readBool(r.pinned); });
            case indexkey::Hidden:
                return nullOr([&] { return readBool(r.hidden); });
            case indexkey::HasNp:
                return nullOr([&] { return readBool(hasNpFlag); });
            case indexkey::Trashed:
                return nullOr([&] { return readBool(r.trashed); });
            case indexkey::IsDeck:
                return nullOr([&] { return readBool(r.isDeck); });
            case indexkey::NpHint:
                return nullOr([&] { return readString(r.npHint); });
            case indexkey::RecurringPattern:
                return nullOr([&] { return readString(r.recurringPattern); });
            case indexkey::RecurringDays:
                return nullOr([&] { return readString(r.recurringDays); });
            case indexkey::TaskStatus:
                return nullOr([&] { return readString(r.taskStatus); });
            case indexkey::TaskPriority:
                return nullOr([&] { return readString(r.taskPriority); });
            case indexkey::Origin:
                return nullOr([&] { return readString(r.origin); });
            case indexkey::ImportKey:
                return nullOr([&] { return readString(r.importKey); });
            case indexkey::Created:
                return nullOr([&] { return readInt(r.created); });
            case indexkey::Updated:
                return nullOr([&] { return readInt(r.updated); });
            case indexkey::DueDate:
                return readOptInt(r.dueDate);
            case indexkey::ReminderMinutes:
                return readOptInt(r.reminderMinutes);
            case indexkey::RemindAt:
                return readOptInt(r.remindAt);
            case indexkey::RecurringEnd:
                return readOptInt(r.recurringEnd);
            case indexkey::TitleUpdated:
                return readOptInt(r.titleUpdated);
            case indexkey::RemindFired: {
                // A time, or the boolean of older writers whose true marks it fired at the
                // reminder time (filled in once the whole record is read).
                const char c = peek();
                if (c == 't' || c == 'f') {
                    bool fired = false;
                    if (!readBool(fired))
                        return false;
                    firedFlag = fired;
                    r.remindFiredMs.reset();
                    return true;
                }
                firedFlag.reset();
                return readOptInt(r.remindFiredMs);
            }
            case indexkey::Wraps:
                return readWraps(r);
            default:
                return false;
            }
        });
        // Id and title are the only keys a record must have, the same demand as in
        // IndexRecord::fromJson.
        if (!ok || !(seen & (1u << indexkey::Id)) || !(seen & (1u << indexkey::Title)))
            return false;
        // As in IndexRecord::fromJson, a wrap that is present outweighs a flag that says false or
        // is missing.
        r.hasNp = hasNpFlag || r.np.has_value();
        // "remind_at" may come after "remind_fired", so it is looked up only now: true with 5000
        // gives 5000, true without a time gives 0. False leaves the field empty.
        if (firedFlag && *firedFlag)
            r.remindFiredMs = r.remindAt.value_or(0);
        return true;
    }

    const char *m_p;
    const char *m_end;
};

} // namespace

// The view has to stay valid only during this call, since the records hold their own copies of the
// texts.
std::optional<QList<IndexRecord>> readPlainIndexRecords(QByteArrayView json) {
    return PlainIndexReader(json).index();
}

} // namespace zd
