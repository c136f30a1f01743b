/*
 * Turns an Evernote export into a pulled stream of notes in two passes over the file. Detection
 * scans it on a pool thread for the note count and the titles, and refuses the whole file if that
 * scan fails. Reading starts a worker that parses one note element per request and reduces it to a
 * RawEnexNote with decoded attachments; the caller's side then converts the body to Markdown and
 * builds the ImportedNote. A note that fails at either step becomes a placeholder, while an error
 * of the XML reader ends the stream. The titles from the first pass are handed to each conversion
 * in the second.
 */
#include "import/other_apps/notes/sources/enex_source.h"

#include "core/crypto/crypto.h"
#include "import/other_apps/notes/sources/enex_xml_reader.h"
#include "import/other_apps/notes/sources/export_tree.h"
#include "import/other_apps/notes/sources/import_worker.h"
#include "import/import_text.h"
#include "import/other_apps/notes/sources/markdown_rewrite.h"
#include "services/vault/attachment_ids.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <exception>
#include <memory>

// Lets a worker reply carry a note in a QVariant. Copies of the variant share one note through the
// pointer, and the receiver moves the note out.
Q_DECLARE_METATYPE(std::shared_ptr<zd::RawEnexNote>)

namespace zd {
namespace {

// Joins the text of a whole subtree, each element's own text before that of its children. Mixed
// content therefore loses its order: an element with "a", a child holding "x", then "c" gives
// "acx".
QString textOf(const EnexNoteTree &tree, int index) {
    QString out;
    std::vector<int> stack{index};
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const EnexElement &e = tree.elements[size_t(i)];
        out += e.text;
        if (!e.data.isEmpty())
            out += QString::fromLatin1(e.data);
        // Pushed in reverse so that the first child is popped, and written, first.
        for (auto it = e.children.rbegin(); it != e.children.rend(); ++it)
            stack.push_back(*it);
    }
    return out;
}

// The first direct child named `name`, or -1.
int child(const EnexNoteTree &tree, int index, QStringView name) {
    // A missing parent gives a missing child, so lookups can be nested without a test between
    // them, as for the file name inside resource-attributes.
    if (index < 0)
        return -1;
    for (int c : tree.elements[size_t(index)].children)
        if (tree.elements[size_t(c)].name == name)
            return c;
    return -1;
}

// Unlike child(), this does not accept -1: the index must be that of an existing element.
std::vector<int> childrenNamed(const EnexNoteTree &tree, int index, QStringView name) {
    std::vector<int> out;
    for (int c : tree.elements[size_t(index)].children)
        if (tree.elements[size_t(c)].name == name)
            out.push_back(c);
    return out;
}

// Keeps "absent" apart from "blank": no element gives no value, an element with only white space
// gives an empty string. Pass the result through nonEmpty() where both mean the same.
std::optional<QString> trimmedText(const EnexNoteTree &tree, int index) {
    if (index < 0)
        return std::nullopt;
    return importTrim(textOf(tree, index));
}

std::optional<QString> nonEmpty(std::optional<QString> s) {
    if (s && s->isEmpty())
        return std::nullopt;
    return s;
}

// Thrown and caught inside extractRaw, to send an incomplete tree down the same path as any other
// failure.
class ExtractionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Removes every white-space byte in place.
void removeSpaces(QByteArray &data) {
    // The write position never passes the read position, so no unread byte is overwritten. The
    // call to data() detaches the array first, which leaves the note tree's own copy unchanged.
    qsizetype w = 0;
    char *p = data.data();
    for (qsizetype r = 0; r < data.size(); ++r) {
        const char c = p[r];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v')
            continue;
        p[w++] = c;
    }
    data.truncate(w);
}

// One reading of an ENEX file: the XML reader lives in one import worker ("enex-import") and
// answers one request at a time with the next raw note; the record is built here.
class EnexNoteStream final : public ImportedNoteStream {
public:
    // Opens nothing yet; the worker and its file reader start with the first next().
    EnexNoteStream(QString path, QSet<QString> titles, EnexLimits limits)
        : m_path(std::move(path)), m_titles(std::move(titles)), m_limits(limits) {}
    ~EnexNoteStream() override { close(); }

    // Asks the worker for one raw note and builds the record from it. Failures of a single note
    // give a placeholder and the stream goes on; a failure of the worker closes the stream and is
    // thrown, after which further calls answer no value.
    QCoro::Task<std::optional<ImportedNote>> next() override {
        if (isCancelled() || m_done)
            co_return std::nullopt;
        std::optional<RawEnexNote> rawNote;
        QString failure;
        try {
            if (!m_worker) {
                // A local copy lets the entry capture the limits by value instead of `this`, so
                // the worker's code does not depend on the stream staying alive.
                const EnexLimits limits = m_limits;
                ImportWorkerEntry entry = [limits](const QVariant &arg, const ImportWorkerContext &context) {
                    return EnexSource::enexWorkerMain(arg.toString(), limits, context);
                };
                QVariant arg(m_path);
                const QString name = QStringLiteral("enex-import");
                m_worker = co_await ImportWorker::spawn(std::move(entry), std::move(arg), name);
            }
            // The request carries no data; an invalid reply means that the last note has been
            // given.
            const QVariant reply = co_await m_worker->request(QVariant());
            if (reply.isValid())
                if (auto shared = reply.value<std::shared_ptr<RawEnexNote>>())
                    rawNote = std::move(*shared);
        } catch (const std::exception &e) {
            // Only the text is kept here, because co_await is not allowed inside a catch block and
            // the wait below must come before the worker is closed.
            failure = QString::fromUtf8(e.what());
        }
        // The worker's reply resumes this coroutine from inside the worker's own message
        // handling; continue on a later turn of the event loop, so that closing the worker
        // or asking it again never happens while it is still delivering.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!failure.isEmpty()) {
            close();
            qWarning().noquote() << "[NotesImport] reading the Evernote file stopped:" << failure;
            throw StateError(QStringLiteral("Evernote file could not be read further: ") + failure);
        }
        // The stream may have been cancelled while this call was waiting, so a note that arrived
        // anyway is discarded.
        if (isCancelled() || !rawNote) {
            close();
            co_return std::nullopt;
        }
        RawEnexNote raw = std::move(*rawNote);
        if (raw.failureKey) {
            const QString title = raw.title.isEmpty() ? QStringLiteral("Evernote") : raw.title;
            co_return ImportedNote::placeholder(EnexSource::importKeyOf(raw), title);
        }
        // Key and title for a placeholder are taken now, since noteFromRaw below receives the raw
        // note by move and leaves nothing reliable to read if it throws.
        const QString fallbackKey =
            QStringLiteral("evernote:") +
            EnexSource::md5Hex((raw.title + QLatin1Char('|') + raw.created.value_or(QString()) + QLatin1Char('|') +
                                raw.content)
                                   .toUtf8());
        const QString fallbackTitle = raw.title.isEmpty() ? QStringLiteral("Evernote") : raw.title;
        try {
            co_return EnexSource::noteFromRaw(std::move(raw), m_titles);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NotesImport] an Evernote note could not be built:" << e.what();
        }
        co_return ImportedNote::placeholder(fallbackKey, fallbackTitle);
    }

    // Sets the flag before closing, so that a next() still waiting sees the cancellation when it
    // resumes.
    void cancel() override {
        ImportedNoteStream::cancel();
        close();
    }

private:
    // May be called repeatedly, from cancel(), the destructor or a finished next(): the worker
    // pointer is cleared after the first time.
    void close() {
        m_done = true;
        if (m_worker)
            m_worker->close();
        m_worker.reset();
    }

    QString m_path;
    QSet<QString> m_titles;
    EnexLimits m_limits;
    std::shared_ptr<ImportWorker> m_worker;
    bool m_done = false;
};

} // namespace

bool EnexSource::mightHandle(const QString &path) const {
    const QFileInfo info(path);
    return info.isFile() && info.suffix().compare(QLatin1String("enex"), Qt::CaseInsensitive) == 0;
}

QCoro::Task<NoteImportDetectionPtr> EnexSource::detect(const QString &path) const {
    if (!mightHandle(path))
        co_return NoteImportDetectionPtr{};
    // The parameter is a reference and this coroutine suspends below, so the path is copied before
    // the first suspension; the scan and the later read use the copy.
    const QString p = path;
    auto scan = [p]() { return scanTitles(p); };
    // The scan goes through the whole file, so it runs on a pool thread while this coroutine
    // waits.
    QFuture<std::optional<ScanResult>> future = QtConcurrent::run(std::move(scan));
    std::optional<ScanResult> result = co_await future;
    if (!result)
        co_return NoteImportDetectionPtr{};
    auto detection = std::make_shared<NoteImportDetection>();
    detection->sourceId = QStringLiteral("evernote");
    detection->label = QStringLiteral("Evernote");
    detection->noteCount = result->count;
    QSet<QString> titles = std::move(result->titles);
    // Each call opens a new stream from the start of the file. The scan's reader is already gone
    // by now, so the detection has nothing to release.
    detection->read = [p, titles]() { return read(p, titles); };
    co_return detection;
}

// An error anywhere, even at the last byte, refuses the file, because the scan has to reach the
// end to succeed.
std::optional<EnexSource::ScanResult> EnexSource::scanTitles(const QString &path, const EnexLimits &limits) {
    try {
        EnexXmlReader reader(path, limits);
        return reader.scan();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesImport] not an Evernote export:" << path << e.what();
        return std::nullopt;
    }
}

ImportWorkerHandler EnexSource::enexWorkerMain(const QString &path, const EnexLimits &limits,
                                               const ImportWorkerContext &context) {
    // Opening the file here means that a missing or unreadable file fails the worker's start,
    // before any request. The handler shares ownership of the reader, which keeps the file
    // position between requests.
    auto reader = std::make_shared<EnexXmlReader>(path, limits);
    reader->setStopFlag(context.stopFlag());
    return [reader, limits](const QVariant &, const ImportWorkerContext &) -> QVariant {
        std::optional<EnexNoteTree> tree = reader->nextNote();
        if (!tree)
            return QVariant();
        // Extraction, with its Base64 decoding and hashing, is done on the worker's side; only the
        // finished raw note crosses over.
        return QVariant::fromValue(std::make_shared<RawEnexNote>(extractRaw(*tree, limits)));
    };
}

std::unique_ptr<ImportedNoteStream> EnexSource::read(const QString &path, QSet<QString> titles, EnexLimits limits) {
    return std::make_unique<EnexNoteStream>(path, std::move(titles), limits);
}

// Missing elements are no error: texts become empty, optional values stay unset, and the flags are
// false because an absent value equals none of the compared words. The comparisons are
// case-sensitive.
RawEnexTask RawEnexTask::fromXml(const EnexNoteTree &tree, int taskIndex) {
    RawEnexTask t;
    const auto text = [&](const char16_t *name) { return trimmedText(tree, child(tree, taskIndex, name)); };
    t.title = text(u"title").value_or(QString());
    t.completed = text(u"taskStatus") == QStringLiteral("completed");
    t.flagged = text(u"taskFlag") == QStringLiteral("true");
    t.repeats = text(u"repeatAfterCompletion") == QStringLiteral("true");
    t.sortWeight = text(u"sortWeight").value_or(QString());
    t.groupId = nonEmpty(text(u"taskGroupNoteLevelID"));
    t.dueDate = nonEmpty(text(u"dueDate"));
    t.dueDateOnly = text(u"dueDateUIOption") == QStringLiteral("date_only");
    const std::vector<int> reminders = childrenNamed(tree, taskIndex, u"reminder");
    // The date is taken from the first reminder; further ones are recorded by this flag alone.
    t.multipleReminders = reminders.size() >= 2;
    if (!reminders.empty()) {
        t.reminderDate = nonEmpty(trimmedText(tree, child(tree, reminders.front(), u"reminderDate")));
        t.reminderDateOnly =
            trimmedText(tree, child(tree, reminders.front(), u"reminderDateUIOption")) == QStringLiteral("date_only");
    }
    return t;
}

// Never fails for a bad note: a refused attachment costs a warning, and any exception turns the
// note into one that has just a title and a failureKey, which next() makes a placeholder.
RawEnexNote EnexSource::extractRaw(const EnexNoteTree &tree, const EnexLimits &limits) {
    RawEnexNote raw;
    try {
        // The reader marks a tree truncated when body text or nesting was lost. Such a note is
        // given up as a whole rather than imported with a part missing.
        if (tree.elements.empty() || tree.truncated)
            throw ExtractionError("note element incomplete");
        for (int r : childrenNamed(tree, 0, u"resource")) {
            const int dataIndex = child(tree, r, u"data");
            if (dataIndex < 0)
                continue;
            const EnexElement &data = tree.elements[size_t(dataIndex)];
            if (data.dropped || data.data.size() >= limits.maxBase64Chars) {
                addImportWarning(raw.warnings, ImportWarning::attachmentsTooLarge);
                continue;
            }
            QByteArray base64 = data.data;
            // Strict decoding below rejects line breaks too, so they are removed first: "QUJD", a
            // line break and "REVG" become eight characters that decode to "ABCDEF".
            removeSpaces(base64);
            // Estimates the decoded size before memory is spent on it. Padding can make the
            // estimate up to 2 too high, hence the allowance: 209715200 bytes, the default limit,
            // need 69905067 groups of four, estimated as 209715201.
            if (base64.size() / 4 * 3 > limits.maxDecodedBytes + 2) {
                addImportWarning(raw.warnings, ImportWarning::attachmentsTooLarge);
                continue;
            }
            auto decoded = QByteArray::fromBase64Encoding(std::move(base64), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                addImportWarning(raw.warnings, ImportWarning::attachmentsMissing);
                continue;
            }
            RawEnexResource res;
            res.data = std::move(decoded.decoded);
            // The hash of the decoded bytes is what ENML bodies use to point at a resource;
            // noteFromRaw maps it to the attachment's id.
            res.md5 = md5Hex(res.data);
            res.mime = trimmedText(tree, child(tree, r, u"mime")).value_or(QString());
            res.fileName = trimmedText(tree, child(tree, child(tree, r, u"resource-attributes"), u"file-name"));
            raw.resources.push_back(std::move(res));
        }
        raw.title = trimmedText(tree, child(tree, 0, u"title")).value_or(QString());
        // Kept untrimmed, as importKeyOf hashes this text exactly as it stands; parseEnexTime does
        // its own trimming.
        if (const int c = child(tree, 0, u"created"); c >= 0)
            raw.created = textOf(tree, c);
        if (const int u = child(tree, 0, u"updated"); u >= 0)
            raw.updated = textOf(tree, u);
        for (int t : childrenNamed(tree, 0, u"tag"))
            if (const QString tag = importTrim(textOf(tree, t)); !tag.isEmpty())
                raw.tags << tag;
        raw.sourceUrl = trimmedText(tree, child(tree, child(tree, 0, u"note-attributes"), u"source-url"));
        if (const int c = child(tree, 0, u"content"); c >= 0)
            raw.content = textOf(tree, c);
        for (int t : childrenNamed(tree, 0, u"task"))
            raw.tasks.push_back(RawEnexTask::fromXml(tree, t));
        return raw;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesImport] an Evernote note could not be read:" << e.what();
        RawEnexNote failed;
        QString title = QStringLiteral("Evernote");
        if (!tree.elements.empty())
            if (const auto t = trimmedText(tree, child(tree, 0, u"title")); t && !t->isEmpty())
                title = *t;
        failed.title = title;
        // Hashing what was kept of the note gives the same key when the same file is read again
        // with the same limits.
        failed.failureKey = md5Hex(serializeEnexNote(tree).toUtf8());
        return failed;
    }
}

// A failed note is known by its failureKey. With a readable creation time the key covers that time
// and the title, so an edited body keeps the key. Otherwise the content's hash takes the place of
// the time, and an edited body gives a new key.
QString EnexSource::importKeyOf(const RawEnexNote &raw) {
    if (raw.failureKey)
        return QStringLiteral("evernote:") + *raw.failureKey;
    if (parseEnexTime(raw.created))
        return QStringLiteral("evernote:") + md5Hex((*raw.created + QLatin1Char('|') + raw.title).toUtf8());
    return QStringLiteral("evernote:") + md5Hex((raw.title + QLatin1Char('|') + md5Hex(raw.content.toUtf8())).toUtf8());
}

// Answers milliseconds since the epoch, or no value for absent, blank or impossible times. The
// compact form counts as UTC with or without its final Z: "19700101T000001Z" gives 1000.
std::optional<qint64> EnexSource::parseEnexTime(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString t = importTrim(*text);
    if (t.isEmpty())
        return std::nullopt;
    static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})T(\\d{2})(\\d{2})(\\d{2})Z?$"));
    if (const auto m = compact.match(t); m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        // The pattern checks digits only, so a month 13 or an hour 25 is refused here and not
        // tried as ISO text.
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    }
    // Here an offset in the text is respected, and a time without one is taken as local time.
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        return std::nullopt;
    return dt.toMSecsSinceEpoch();
}

QString EnexSource::extForMime(const QString &mime) {
    const QString m = mime.toLower();
    if (m == u"image/png") return QStringLiteral("png");
    if (m == u"image/jpeg" || m == u"image/jpg") return QStringLiteral("jpg");
    if (m == u"image/gif") return QStringLiteral("gif");
    if (m == u"image/webp") return QStringLiteral("webp");
    if (m == u"image/bmp") return QStringLiteral("bmp");
    if (m == u"application/pdf") return QStringLiteral("pdf");
    if (m == u"audio/wav" || m == u"audio/x-wav") return QStringLiteral("wav");
    if (m == u"audio/mpeg") return QStringLiteral("mp3");
    if (m == u"audio/mp4" || m == u"audio/aac") return QStringLiteral("m4a");
    // Unlisted types use their subtype reduced to a-z and 0-9, so the result is fit for a file
    // name: "image/svg+xml" gives "svgxml", and an empty type gives "bin".
    const qsizetype slash = m.indexOf(QLatin1Char('/'));
    QString rest = slash >= 0 ? m.mid(slash + 1) : m;
    rest.removeIf([](QChar c) { return !((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')); });
    return rest.isEmpty() ? QStringLiteral("bin") : rest;
}

QString EnexSource::md5Hex(const QByteArray &bytes) { return crypto::md5Hex(bytes); }

// Takes the raw note by value so that attachment bytes can be moved instead of copied. The key is
// computed first, while the note is still whole.
ImportedNote EnexSource::noteFromRaw(RawEnexNote raw, const QSet<QString> &titles) {
    const QString importKey = importKeyOf(raw);
    ImportedNoteFields fields;
    fields.createdMs = parseEnexTime(raw.created);
    fields.updatedMs = parseEnexTime(raw.updated);
    if (!fields.updatedMs)
        fields.updatedMs = fields.createdMs;
    fields.tags = raw.tags;
    fields.warnings = raw.warnings;

    QHash<QString, QString> md5ToId;
    std::vector<ImportedAttachment> attachments;
    for (RawEnexResource &res : raw.resources) {
        // Resources with equal bytes become one attachment under the first one's name; the body
        // finds it by hash either way.
        if (md5ToId.contains(res.md5))
            continue;
        const QString name = res.fileName && !res.fileName->isEmpty()
                                 ? *res.fileName
                                 : QStringLiteral("attachment.") + extForMime(res.mime);
        ImportedAttachment a = ImportedAttachment::fromBytes(name, std::move(res.data));
        md5ToId.insert(res.md5, a.resourceId);
        attachments.push_back(std::move(a));
    }

    MarkdownRewriteOptions options;
    options.inlineImagePrefix = QStringLiteral("evernote_inline");
    auto ctx = std::make_unique<MarkdownRewriteContext>(QStringLiteral("enex"), MarkdownRewriteContext::TitleFor{},
                                                        ExportTree::empty(QStringLiteral("enex")), options);
    std::vector<ImportedAttachment> clones;
    // Gives a further use of an attachment its own record and id. It searches the note's
    // resources, those the conversion made and earlier clones; an unknown id is returned
    // unchanged.
    const auto cloneAttachment = [&](const QString &id) -> QString {
        const ImportedAttachment *found = nullptr;
        for (const std::vector<ImportedAttachment> *list :
             std::initializer_list<const std::vector<ImportedAttachment> *>{&attachments, &ctx->attachments(), &clones})
            for (const ImportedAttachment &a : *list)
                if (!found && a.resourceId == id)
                    found = &a;
        if (!found)
            return id;
        // The copy is complete before the push, because `found` may point into `clones` and
        // growing that vector would invalidate it.
        ImportedAttachment copy = ImportedAttachment::make(found->fileName, found->readBytes);
        const QString newId = copy.resourceId;
        clones.push_back(std::move(copy));
        return newId;
    };
    // Kept apart until the conversion succeeds, so a failed attempt leaves none of its warnings on
    // the note. The clones are held back in the same way.
    ImportWarningCounts conversionWarnings;
    const WarnFn warn = [&conversionWarnings](QLatin1String key) { addImportWarning(conversionWarnings, key); };
    QString markdown;
    try {
        markdown = enmlToMarkdown(raw.content, md5ToId, titles, warn, raw.tasks, *ctx, cloneAttachment);
        for (ImportedAttachment &c : clones)
            attachments.push_back(std::move(c));
        mergeImportWarnings(fields.warnings, conversionWarnings);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesImport] an Evernote body came in as plain text:" << e.what();
        markdown = enmlToPlainText(raw.content);
        addImportWarning(fields.warnings, ImportWarning::enexPlainTextFallback);
        // A new context drops the attachments, image widths and warnings that the failed
        // conversion had collected, which the lines below would otherwise add to the note.
        ctx = std::make_unique<MarkdownRewriteContext>(QStringLiteral("enex"), MarkdownRewriteContext::TitleFor{},
                                                       ExportTree::empty(QStringLiteral("enex")), options);
    }
    mergeImportWarnings(fields.warnings, ctx->warnings());
    fields.imageWidths = ctx->imageWidths();
    for (ImportedAttachment &a : ctx->takeAttachments())
        attachments.push_back(std::move(a));

    // Attachments the body never shows come at its end, one image line each.
    QSet<QString> referenced;
    for (qsizetype at = markdown.indexOf(QLatin1String("att://")); at >= 0;
         at = markdown.indexOf(QLatin1String("att://"), at + 1)) {
        qsizetype end = at + 6;
        while (end < markdown.size()) {
            const QChar c = markdown.at(end);
            if (c == u')' || c == u'"' || c == u'<' || c == u'>' || isImportSpace(c))
                break;
            ++end;
        }
        referenced.insert(markdown.mid(at + 6, end - at - 6));
    }
    // After the plain-text fallback too, this keeps every attachment that the text does not link
    // visible in the note.
    QStringList lines;
    for (const ImportedAttachment &a : attachments)
        if (!referenced.contains(a.resourceId))
            lines << QStringLiteral("![](att://") + a.resourceId + QLatin1Char(')');
    if (!lines.isEmpty()) {
        if (!isImportBlank(markdown))
            markdown = importTrimEnd(markdown) + QStringLiteral("\n\n") + lines.join(QStringLiteral("\n\n")) +
                       QLatin1Char('\n');
        else
            markdown = lines.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
    }
    if (raw.sourceUrl && !raw.sourceUrl->isEmpty())
        markdown = importTrimEnd(markdown) + QStringLiteral("\n\n[") + *raw.sourceUrl + QStringLiteral("](") +
                   *raw.sourceUrl + QStringLiteral(")\n");
    // Moved only now, since the loops above still read the ids.
    fields.attachments = std::move(attachments);
    const QString title = raw.title.isEmpty() ? QStringLiteral("Evernote") : raw.title;
    return ImportedNote(importKey, markdown, title, std::move(fields));
}

} // namespace zd
