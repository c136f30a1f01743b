#include "core/ai/ai_provider_support.h"

#include "core/ai/ai_event_scanner.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"

#include <QRegularExpression>
#include <QStringDecoder>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace zd::ai_detail {

QString decodeBody(const QByteArray &body, const QByteArray &contentType) {
    static const QRegularExpression charsetRe(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString type = QString::fromLatin1(contentType);
    const auto m = charsetRe.match(type);
    if (m.hasMatch()) {
        QStringDecoder decoder(m.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
        return QString::fromUtf8(body);
    }
    if (type.isEmpty() || type.startsWith(QLatin1String("application/json"), Qt::CaseInsensitive))
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

Json parseJson(const QByteArray &body, const QByteArray &contentType) {
    const QByteArray utf8 = decodeBody(body, contentType).toUtf8();
    return Json::parse(utf8.constBegin(), utf8.constEnd());
}

std::string utf8(const QString &s) { return s.toStdString(); }

Json parseView(QByteArrayView bytes) { return Json::parse(bytes.begin(), bytes.end()); }

QString qs(const Json &j) { return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString(); }

QString textAt(const Json &obj, const char *key) {
    if (!obj.is_object())
        return {};
    auto it = obj.find(key);
    return it == obj.end() ? QString() : qs(*it);
}

qint64 intAt(const Json &obj, const char *key, qint64 fallback) {
    if (!obj.is_object())
        return fallback;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number())
        return fallback;
    return it->get<qint64>();
}

void raiseForTransport(const AiHttpResponse &response, const QString &timeoutMessage) {
    if (response.timedOut)
        throw AiProviderException(timeoutMessage, std::nullopt, true);
    if (!response.networkError.isEmpty())
        throw AiProviderException(AiService::sanitizeError(response.networkError));
}

namespace {
constexpr qsizetype kReusedCapacity = 64 * 1024;
} // namespace

bool StreamOutput::flush() {
    if (!m_stream || m_stream->isClosed())
        return false;
    if (m_text.isEmpty())
        return true;
    m_stream->push(m_text);
    // The buffer is reused for the next piece unless the listener kept this one (or it
    // grew large).
    if (m_text.isDetached() && m_text.capacity() <= kReusedCapacity)
        m_text.resize(0);
    else
        m_text = QString();
    return !m_stream->isClosed();
}

namespace {

// Whether a tag begins at `at`, a "<" of `text`: in full (`full` set), or cut short by the
// end of `text`.
bool tagAt(QStringView text, qsizetype at, QStringView tag, bool &full) {
    const qsizetype left = text.size() - at;
    // The tags' second characters, "t" and "/", fold from no other character than "T".
    if (left >= 2 && text[at + 1] != tag[1] && (tag[1] != u't' || text[at + 1] != u'T'))
        return false;
    if (left >= tag.size()) {
        if (text.sliced(at, tag.size()).compare(tag, Qt::CaseInsensitive) == 0) {
            full = true;
            return true;
        }
    } else if (text.sliced(at).compare(tag.first(left), Qt::CaseInsensitive) == 0) {
        full = false;
        return true;
    }
    return false;
}

// Where the next `tag` (ignoring case) starts in `text` at or after `from`: the first "<"
// that begins it in full (`full` set), else the start of the longest end of `text` that is
// the tag's beginning; -1 when there is neither. Every tag starts with "<" and its second
// character, so only the places holding both are looked at, eight characters at a time
// (text with markup has a "<" every few words).
qsizetype findTag(QStringView text, qsizetype from, QStringView tag, bool &full) {
    const qsizetype n = text.size();
    const char16_t *s = text.utf16();
    qsizetype at = from;
#ifdef __SSE2__
    const __m128i open = _mm_set1_epi16(short(u'<'));
    const __m128i second = _mm_set1_epi16(short(tag[1].unicode()));
    const __m128i secondUpper = _mm_set1_epi16(short(tag[1] == u't' ? u'T' : tag[1].unicode()));
    // Each block reads the character after it too.
    for (; at + 8 < n; at += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at + 1));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi16(here, open),
                                          _mm_or_si128(_mm_cmpeq_epi16(next, second), _mm_cmpeq_epi16(next, secondUpper)));
        for (unsigned mask = unsigned(_mm_movemask_epi8(hit)); mask; mask &= mask - 1) {
            const qsizetype candidate = at + std::countr_zero(mask) / 2;
            mask &= mask - 1; // two bits a character
            if (tagAt(text, candidate, tag, full))
                return candidate;
        }
    }
#endif
    for (at = text.indexOf(u'<', at); at >= 0; at = text.indexOf(u'<', at + 1))
        if (tagAt(text, at, tag, full))
            return at;
    return -1;
}

// How a JSON string's raw bytes can be shown: `plain` ASCII without escapes or "<" (then
// appended to `out`, widened), `noTag` with non-ASCII text but neither an escape nor "<"
// (no tag can be in it), or `special`. `out` is left as it was unless `plain`.
enum class RawText { plain, noTag, special };
RawText appendPlainAscii(QString &out, QByteArrayView raw) {
    const qsizetype at = out.size(), n = raw.size();
    out.resize(at + n);
    char16_t *to = reinterpret_cast<char16_t *>(out.data()) + at;
    const auto *from = reinterpret_cast<const unsigned char *>(raw.data());
    unsigned char high = 0;
    // In blocks, so that a long text with a tag or an escape is given up early.
    for (qsizetype block = 0; block < n; block += 64) {
        const qsizetype end = std::min(n, block + 64);
        unsigned char special = 0;
        for (qsizetype i = block; i < end; ++i) {
            const unsigned char c = from[i];
            high |= c & 0x80;
            special |= (c == '\\') | (c == '<');
            to[i] = c;
        }
        if (special) {
            out.truncate(at);
            return RawText::special;
        }
    }
    if (high) {
        out.truncate(at);
        return RawText::noTag;
    }
    return RawText::plain;
}

constexpr qsizetype kKeptJoinedCapacity = 64 * 1024;

} // namespace

namespace {
constexpr QStringView kOpenTag = u"<think>";
constexpr QStringView kCloseTag = u"</think>";
} // namespace

bool ThinkTagFilter::passesUnchanged(QStringView piece) const {
    bool full = false;
    return idle() && findTag(piece, 0, kOpenTag, full) < 0;
}

void ThinkTagFilter::feed(QStringView piece, QString &out) {
    static constexpr QStringView open = kOpenTag;
    static constexpr QStringView close = kCloseTag;
    if (passesUnchanged(piece)) {
        out += piece;
        return;
    }
    QStringView work = piece;
    if (!m_pending.isEmpty()) {
        m_joined.resize(0);
        m_joined += m_pending;
        m_joined += piece;
        work = m_joined;
        m_pending.resize(0);
    }
    // One pass from the front: each search starts where the last tag ended.
    qsizetype pos = 0;
    while (pos < work.size()) {
        const QStringView tag = m_inThink ? close : open;
        bool full = false;
        const qsizetype at = findTag(work, pos, tag, full);
        if (!m_inThink)
            out += work.sliced(pos, (at < 0 ? work.size() : at) - pos);
        if (at < 0)
            break;
        if (!full) {
            m_pending += work.sliced(at);
            break;
        }
        pos = at + tag.size();
        m_inThink = !m_inThink;
    }
    if (m_joined.capacity() > kKeptJoinedCapacity)
        m_joined = QString();
}

void showText(const JsonText &value, ThinkTagFilter &filter, StreamOutput &out) {
    QString &shown = out.text();
    // Most pieces: short plain text, widened straight into the piece.
    if (!value.decoded && filter.idle()) {
        const RawText kind = appendPlainAscii(shown, value.raw);
        if (kind == RawText::plain)
            return;
        if (kind == RawText::noTag) {
            appendJsonString(shown, value.raw);
            return;
        }
    }
    const qsizetype at = shown.size();
    value.appendTo(shown);
    if (filter.passesUnchanged(QStringView(shown).sliced(at)))
        return;
    // The piece may hold a tag: it goes through the filter, which puts back what it shows.
    QString &piece = out.scratch();
    piece.resize(0);
    piece += QStringView(shown).sliced(at);
    shown.truncate(at);
    filter.feed(piece, shown);
    if (piece.capacity() > kKeptJoinedCapacity)
        piece = QString();
}

// Everything one streamed request keeps: how its lines are read, the line reader, the status and the
// capped body of a failed status, and what the lines show.
struct LineStreamState {
    LineStreamSpec spec;
    AiLineReader reader;
    int status = 0;
    QByteArray errorBody;
    std::shared_ptr<AiHttpStreamHandle> handle;
    std::weak_ptr<AiTextStream> stream;
    StreamOutput out;
    // The reader's line callback, built once for the whole stream.
    std::function<bool(QByteArrayView)> onLine;

    void failWith(std::exception_ptr e) {
        if (auto o = stream.lock())
            o->fail(e);
        if (handle)
            handle->cancel();
    }

    // One line, while `out` is bound to the stream; false stops the reader.
    bool line(QByteArrayView bytes) {
        AiTextStream *o = out.m_stream;
        if (!o || o->isClosed())
            return false;
        if (bytes.isEmpty())
            return true;
        try {
            if (spec.onLine(bytes, out) == LineStep::done) {
                if (out.flush())
                    o->end();
                return false;
            }
            // Each event's text is its own piece.
            return out.flush();
        } catch (...) {
            // What the lines before showed comes before the failure.
            const std::exception_ptr error = std::current_exception();
            out.flush();
            failWith(error);
            return false;
        }
        return true;
    }

    // Feeds a read, or the end of the body when `bytes` is null; pushes what it showed.
    // False when the stream is closed.
    bool read(const QByteArray *bytes) {
        auto o = stream.lock();
        if (!o || o->isClosed())
            return false;
        out.m_stream = o.get();
        QString error;
        const bool ok = bytes ? reader.feed(*bytes, onLine, &error) : reader.finish(onLine, &error);
        out.flush();
        out.m_stream = nullptr;
        if (!ok && !error.isEmpty()) {
            failWith(std::make_exception_ptr(AiProviderException(error)));
            return false;
        }
        return !o->isClosed();
    }
};

std::shared_ptr<AiTextStream> openLineStream(const std::shared_ptr<AiHttpClient> &client, LineStreamSpec spec) {
    auto st = std::make_shared<LineStreamState>();
    st->spec = std::move(spec);
    // The callback sees the state it belongs to without owning it.
    st->onLine = [raw = st.get()](QByteArrayView line) { return raw->line(line); };
    return AiTextStream::create([client, st](const std::shared_ptr<AiTextStream> &out) {
        st->stream = out;
        AiHttpStreamHandlers h;
        h.onHead = [st](int s, const QByteArray &) {
            st->status = s;
            if (s != 200 && !st->spec.readErrorBody)
                st->failWith(st->spec.onStatus(s, QString()));
        };
        h.onData = [st](const QByteArray &bytes) {
            if (st->status != 200) {
                const qint64 room = kErrorBodyCap - st->errorBody.size();
                if (room > 0)
                    st->errorBody.append(bytes.left(room));
                return;
            }
            st->read(&bytes);
        };
        h.onEnd = [st](const AiHttpStreamEnd &end) {
            auto o = st->stream.lock();
            if (!o || o->isClosed())
                return;
            if (end.timedOut) {
                st->failWith(std::make_exception_ptr(AiProviderException(st->spec.timeoutMessage, std::nullopt, true)));
                return;
            }
            if (st->status != 200 && st->status != 0) {
                st->failWith(st->spec.onStatus(st->status, decodeBody(st->errorBody, QByteArray())));
                return;
            }
            if (!end.error.isEmpty()) {
                st->failWith(std::make_exception_ptr(AiProviderException(AiService::sanitizeError(end.error))));
                return;
            }
            if (!st->read(nullptr))
                return;
            if (st->spec.onBodyEnd)
                st->spec.onBodyEnd();
            o->end();
        };
        st->handle = client->openStream(st->spec.request, std::move(h));
        out->setCancelHandler([st] {
            if (st->handle)
                st->handle->cancel();
        });
    });
}

} // namespace zd::ai_detail
