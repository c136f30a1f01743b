// The engine's shared machinery: the counted AI request, the tolerant reply parser, note
// frames and escaping, the text of a stored note document and the reading of a run's notes.
#include "services/knowledge/knowledge_suggestion_engine.h"

#include "core/ai/ai_note_visibility.h"
#include "core/ai/ai_service.h"
#include "core/tags/tag_service.h"
#include "models/note/note_entry.h"
#include "services/notes/note_store.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace zd::knowledge {

namespace {

// One sink serves all engines: the setter writes through this reference and handOverWikiLinks
// reads through it. It starts empty, and then the suggestions are simply not handed over.
KnowledgeSuggestionEngine::SuggestionSink &suggestionSink() {
    static KnowledgeSuggestionEngine::SuggestionSink sink;
    return sink;
}

KnowledgeSuggestionEngine::DocumentReader &defaultReader() {
    static KnowledgeSuggestionEngine::DocumentReader reader;
    return reader;
}

// The id is taken by value, so it lives in the coroutine's own frame while the read is suspended.
QCoro::Task<std::optional<SharedJson>> readFromStore(QString noteId) {
    co_return co_await NoteStore::to().readPrimaryJson(noteId, std::nullopt);
}

// Whether a held error is a provider error of a cut-off reply. Only classifies: the caller
// raises the error again.
bool isTruncation(const std::exception_ptr &error) {
    // An exception_ptr can only be examined by throwing it again, so the error is rethrown here
    // and caught by type. Anything but an AiProviderException counts as not truncated.
    try {
        std::rethrow_exception(error);
    } catch (const AiProviderException &e) {
        return e.isTruncated;
    } catch (...) {
        return false;
    }
}

} // namespace

// An empty std::function tests false, so the store is used until a default reader has been set.
// The choice is made at each call, not remembered.
KnowledgeSuggestionEngine::DocumentReader storeDocumentReader() {
    return defaultReader() ? defaultReader() : KnowledgeSuggestionEngine::DocumentReader(readFromStore);
}

// A null service falls back to the application's instance. The tag service is kept as a pointer,
// so it must outlive the engine.
KnowledgeSuggestionEngine::KnowledgeSuggestionEngine(AiService *ai, TagService &tags, DocumentReader reader)
    : m_ai(ai ? ai : &AiService::instance()), m_tags(&tags), m_reader(std::move(reader)) {
    // The fallback reader is picked once, at construction: a default reader set later does not
    // reach engines that already exist.
    if (!m_reader)
        m_reader = storeDocumentReader();
}

void KnowledgeSuggestionEngine::setSuggestionSink(SuggestionSink sink) { suggestionSink() = std::move(sink); }

void KnowledgeSuggestionEngine::setDefaultDocumentReader(DocumentReader reader) { defaultReader() = std::move(reader); }

// Used by the wiki-link phase.
void handOverWikiLinks(const QList<std::shared_ptr<WikiLinkSuggestion>> &suggestions, const QString &model) {
    if (suggestionSink())
        suggestionSink()(suggestions, model);
}

QCoro::Task<AiResult> KnowledgeSuggestionEngine::complete(AiRequest request) {
    // Counted before the request is sent, so failed calls are included in aiCallCount.
    ++aiCallCount;
    std::exception_ptr error;
    try {
        co_return co_await m_ai->complete(std::move(request), QStringLiteral("knowledge"));
    } catch (...) {
        error = std::current_exception();
    }
    // Reached only after a failure. Truncations are a subset of the failures: one cut-off reply
    // raises both counters. The error then goes on to the caller, so counting never hides it.
    ++aiFailureCount;
    if (isTruncation(error))
        ++aiTruncationCount;
    std::rethrow_exception(error);
}

// Narrows the reply down to the text of a list, parses it strictly and keeps the objects in it.
// Each failure gives an empty list instead of an exception, so callers cannot tell a broken reply
// from one without suggestions.
QList<KnowledgeSuggestionEngine::Json> KnowledgeSuggestionEngine::parseJsonArray(const QString &reply) {
    static const QRegularExpression fence(QStringLiteral("```(?:json)?\\s*\\n?([\\s\\S]*?)\\n?```"));
    QString text = reply.trimmed();
    // A reply that opens with a bracket is taken whole. Otherwise the first code fence wins, and
    // only without a fence is the span from the first opening to the last closing bracket cut out.
    // For example, "Result: [{...}] done" is reduced to "[{...}]".
    if (!text.startsWith(QLatin1Char('['))) {
        const QRegularExpressionMatch m = fence.match(text);
        if (m.hasMatch()) {
            text = m.captured(1).trimmed();
        } else {
            const qsizetype first = text.indexOf(QLatin1Char('['));
            const qsizetype last = text.lastIndexOf(QLatin1Char(']'));
            if (first < 0 || first >= last)
                return {};
            text = text.mid(first, last - first + 1);
        }
    }
    QList<Json> out;
    try {
        const QByteArray utf8 = text.toUtf8();
        const Json value = Json::parse(utf8.constBegin(), utf8.constEnd());
        if (!value.is_array()) {
            qWarning().noquote() << "[KnowledgeSuggestionEngine] JSON parse failed: the reply is not a list";
            return {};
        }
        // Elements that are not objects are dropped one by one, so a stray number or string does
        // not cost the rest of the list.
        for (const Json &element : value)
            if (element.is_object())
                out << element;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[KnowledgeSuggestionEngine] JSON parse failed: " + errorMessage(e);
        return {};
    }
    return out;
}

std::optional<QString> KnowledgeSuggestionEngine::extractString(const Json &object, const QStringList &keys) {
    if (!object.is_object())
        return std::nullopt;
    // Keys are tried in the caller's order, and an empty or non-string value counts as absent.
    // With keys "tag" and "name", an object holding an empty "tag" and a "name" of "x" gives "x".
    for (const QString &key : keys) {
        const auto it = object.find(key.toStdString());
        if (it != object.end() && it->is_string() && !it->get_ref<const std::string &>().empty())
            return QString::fromStdString(it->get<std::string>());
    }
    return std::nullopt;
}

std::optional<int> KnowledgeSuggestionEngine::extractInt(const Json &object, const QStringList &keys) {
    if (!object.is_object())
        return std::nullopt;
    for (const QString &key : keys) {
        const auto it = object.find(key.toStdString());
        if (it == object.end())
            continue;
        if (it->is_number()) {
            // Fractions are cut towards zero: 3.9 gives 3 and -3.9 gives -3.
            const double v = std::trunc(it->get<double>());
            if (!std::isfinite(v))
                continue;
            // Clamped while still a double, because converting a double outside the range of int
            // is undefined behaviour.
            return int(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
        }
        if (it->is_string()) {
            bool ok = false;
            // Numbers sent as text are accepted when the whole string is an integer: "7" gives 7,
            // while "7.5" fails and the next key is tried.
            const int v = QString::fromStdString(it->get<std::string>()).toInt(&ok);
            if (ok)
                return v;
        }
    }
    return std::nullopt;
}

QString KnowledgeSuggestionEngine::xmlAttr(const QString &text) {
    QString out = text;
    // The ampersand must be replaced first; later it would also hit the ampersands of the entities
    // inserted by the other replacements and escape them twice.
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return out;
}

QString KnowledgeSuggestionEngine::xmlText(const QString &text) {
    QString out = text;
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return out;
}

QString KnowledgeSuggestionEngine::neutralizeFrameTags(const QString &text) {
    // The word boundary limits the match to the exact frame names, in upper or lower case and with
    // spaces around the slash. A closing tag named "contextual" is left alone.
    static const QRegularExpression closing(QStringLiteral("<(\\s*/\\s*(?:user_note|context)\\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (!text.contains(QLatin1Char('<')))
        return text;
    QString out = text;
    // Only the opening bracket is replaced and the captured rest put back, so the note's wording
    // and its other markup stay as they were.
    out.replace(closing, QStringLiteral("&lt;\\1"));
    return out;
}

QString KnowledgeSuggestionEngine::snippet(const QString &text) {
    const QString t = text.trimmed();
    return t.size() > 300 ? t.left(300) : t;
}

// Attribute values are fully escaped, while the body only has its closing frame tags broken.
// Attribute names are written as given, so they must be valid names already.
QString KnowledgeSuggestionEngine::noteFrame(const QList<std::pair<QString, QString>> &attributes,
                                             const QString &text, bool trailingNewline) {
    QString out = QStringLiteral("<user_note");
    for (const auto &[name, value] : attributes)
        out += QLatin1Char(' ') + name + QStringLiteral("=\"") + xmlAttr(value) + QLatin1Char('"');
    out += QStringLiteral(">\n") + neutralizeFrameTags(text) + QStringLiteral("\n</user_note>");
    if (trailingNewline)
        out += QLatin1Char('\n');
    return out;
}

// Collects the text from doc.blocks, one line per non-empty field; a document of another shape
// gives an empty string. Both readNotes and classifyIncomplete measure a note's length on this
// result.
QString KnowledgeSuggestionEngine::extractTextContent(const Json &document) {
    if (!document.is_object())
        return {};
    const auto doc = document.find("doc");
    if (doc == document.end() || !doc->is_object())
        return {};
    const auto blocks = doc->find("blocks");
    if (blocks == doc->end() || !(blocks->is_object() || blocks->is_array()))
        return {};
    QString out;
    // Blocks may be a list or an object keyed by anything; iterating a JSON object yields its
    // values, so one loop serves both.
    for (const Json &block : *blocks) {
        if (!block.is_object())
            continue;
        const auto content = block.find("content");
        if (content == block.end() || !content->is_object())
            continue;
        for (const char *key : {"text", "code", "latex"}) {
            const auto v = content->find(key);
            if (v != content->end() && v->is_string() && !v->get_ref<const std::string &>().empty())
                out += QString::fromStdString(v->get<std::string>()) + QLatin1Char('\n');
        }
    }
    return out;
}

bool KnowledgeSuggestionEngine::cancelled(const CancelCheck &isCancelled) { return isCancelled && isCancelled(); }

void KnowledgeSuggestionEngine::resetAiCounters() {
    aiCallCount = 0;
    aiFailureCount = 0;
    aiTruncationCount = 0;
}

bool KnowledgeSuggestionEngine::aiAvailable() const { return m_ai->availability(); }

QList<const NoteEntry *> KnowledgeSuggestionEngine::visibleNotes(const QList<const NoteEntry *> &notes) const {
    return AiNoteVisibility::instance().filter(
        notes, [](const NoteEntry *n) { return n->id(); }, AiReader::inAppAi);
}

// Reads the notes one after another and sorts them by outcome. Cancelling ends the loop but keeps
// what was read so far, so the result may cover only part of the input.
QCoro::Task<KnowledgeSuggestionEngine::ReadResult>
KnowledgeSuggestionEngine::readNotes(QList<const NoteEntry *> toRead, CancelCheck isCancelled, bool incremental) {
    ReadResult result;
    for (const NoteEntry *note : toRead) {
        if (cancelled(isCancelled))
            break;
        const QString id = note->id();
        // Locked notes are recorded without calling the reader.
        if (note->meta().hasNp) {
            result.locked << id;
            continue;
        }
        bool failed = false;
        QString failure;
        try {
            // A note without a document is skipped and appears in none of the four lists.
            const std::optional<SharedJson> document = co_await m_reader(id);
            if (!document)
                continue;
            QString text = extractTextContent(document->get());
            // The limit applies to the trimmed text, but the untrimmed text is stored. 19
            // characters between blank lines are too short, 20 are enough.
            if (text.trimmed().size() >= 20) {
                NoteContent content{id, note->title(), std::move(text), note->meta().displayTags(*m_tags)};
                result.notes << std::move(content);
            } else {
                result.tooShort << id;
            }
        } catch (const std::exception &e) {
            failed = true;
            failure = errorMessage(e);
        }
        // One unreadable note is logged and listed, and the loop goes on with the next.
        if (failed) {
            result.unreadable << id;
            qWarning().noquote() << (incremental ? QStringLiteral("[KnowledgeSuggestionEngine] Incremental read ")
                                                 : QStringLiteral("[KnowledgeSuggestionEngine] Failed to read ")) +
                                        id + QStringLiteral(": ") + failure;
        }
    }
    co_return result;
}

} // namespace zd::knowledge
