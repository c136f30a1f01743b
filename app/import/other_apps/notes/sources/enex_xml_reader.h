#pragma once
// Streaming reader of an ENEX file: strict UTF-8, well-formed XML with only the five
// predefined entities (a document type that declares entities is refused), note elements
// collected one at a time with their text capped and their nesting bounded.
#include "import/other_apps/notes/sources/enex_source.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>
#include <mutex>
#include <optional>

namespace zd {

// Takes the text of every `data` and `content` element out of the byte stream before the XML
// reader sees it, so that a Base64 resource or a note body of any size is held at most up to
// `keepLimit` bytes instead of being buffered whole as one text run. Each such start tag gives
// one record, in order; the XML reader sees the element empty. A `content` record keeps its
// raw XML text (CDATA sections, character references), read by `decodeEnexText`.
class EnexDataDiverter {
public:
    struct Record {
        QByteArray bytes;
        qint64 length = 0;
        bool dropped = false; // longer than the keep limit: the bytes were let go
    };
    explicit EnexDataDiverter(qint64 keepLimit) : m_keepLimit(keepLimit) {}
    // The bytes of `chunk` that go on to the XML reader.
    QByteArray filter(const QByteArray &chunk);
    // The record of the next `data` start tag the XML reader meets; it is complete once the
    // reader has met the element's end.
    std::shared_ptr<Record> take();

private:
    enum class State { Text, Open, Tag, Comment, CData, Pi, Decl, Divert, Content, ContentOpen, ContentCData, ContentComment };
    void endTag();
    void keep(const char *bytes, qsizetype n);

    qint64 m_keepLimit;
    State m_state = State::Text;
    QByteArray m_prefix;  // "<" and what follows, until the kind of markup is known
    QByteArray m_tagName;
    bool m_nameDone = false;
    char m_quote = 0;
    char m_prev = 0;
    int m_declDepth = 0;
    quint32 m_tail = 0;   // the last bytes of a comment, CDATA section or instruction
    std::deque<std::shared_ptr<Record>> m_records;
    std::shared_ptr<Record> m_current;
};

// A strict UTF-8 check over a byte stream given in chunks: overlong forms, surrogates and
// values above U+10FFFF are malformed.
class Utf8Validator {
public:
    bool feed(const QByteArray &chunk);
    // True when the stream did not stop inside a sequence.
    bool atBoundary() const { return m_need == 0; }

private:
    int m_need = 0;      // continuation bytes still expected
    quint8 m_low = 0x80; // allowed range of the next continuation byte
    quint8 m_high = 0xBF;
};

// The text of a raw XML text run: CDATA sections as they stand, comments and the tags of
// child elements dropped, the five
// predefined entities and character references decoded (anything else is kept literally).
QString decodeEnexText(const QByteArray &raw);

class EnexXmlReader {
public:
    // Opens the file; throws StateError when it cannot be opened.
    EnexXmlReader(const QString &path, const EnexLimits &limits);

    // The note count and trimmed titles of a whole file; throws on any read or format error
    // and when the document element is not `en-export`.
    EnexSource::ScanResult scan();
    // The next `note` element below `en-export`, or none at the end of the file; throws when
    // the file cannot be read further. Not to be called from two threads at once.
    std::optional<EnexNoteTree> nextNote();
    // Closes the file; a later nextNote answers none.
    void close();
    // A flag that, once set, makes reading stop with an error at the next chunk.
    void setStopFlag(const std::atomic<bool> *stop) { m_stop = stop; }

private:
    QXmlStreamReader::TokenType readToken();
    void feed();
    // Records of the `data` elements open now, and of the one that ended last.
    std::vector<std::shared_ptr<EnexDataDiverter::Record>> m_openData;
    EnexDataDiverter::Record m_lastData;
    EnexDataDiverter m_diverter;

    QFile m_file;
    EnexLimits m_limits;
    QXmlStreamReader m_xml;
    Utf8Validator m_utf8;
    int m_depth = 0;
    bool m_sawRoot = false;
    bool m_ended = false;
    std::mutex m_closeMutex;
    bool m_closed = false;
    const std::atomic<bool> *m_stop = nullptr;
};

} // namespace zd
