#pragma once
// Streaming reader of an ENEX file: strict UTF-8, well-formed XML with only the five
// predefined entities (a document type that declares entities is refused), note elements
// collected one at a time with their text capped and their nesting bounded.
#include "import/other_apps/notes/sources/enex_source.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <mutex>
#include <optional>

namespace zd {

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

private:
    QXmlStreamReader::TokenType readToken();
    void feed();

    QFile m_file;
    EnexLimits m_limits;
    QXmlStreamReader m_xml;
    QStringDecoder m_utf8{QStringDecoder::Utf8};
    int m_depth = 0;
    bool m_sawRoot = false;
    bool m_ended = false;
    std::mutex m_closeMutex;
    bool m_closed = false;
};

} // namespace zd
