#pragma once
// The import source for Evernote export files (".enex"): detection scans the file once in a
// background task (count and titles), reading streams it note by note from one background
// worker, and each note's ENML body becomes Markdown on the caller's side.
#include "import/other_apps/notes/imported_note.h"
#include "import/other_apps/notes/note_import_source.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QXmlStreamReader;

namespace zd {

class ImportWorkerContext;
using ImportWorkerHandler = std::function<QVariant(const QVariant &request, const ImportWorkerContext &context)>;

class HtmlDocument;
class MarkdownRewriteContext;

// Limits of the ENEX reader. Text of one `note` element beyond `maxNoteBytes` (UTF-16 bytes)
// is not kept: resources past it count "attachments_too_large".
struct EnexLimits {
    qint64 maxNoteBytes = qint64(512) * 1024 * 1024;
    // Base64 text of one resource at or above this many characters is not decoded.
    qint64 maxBase64Chars = qint64(280) * 1024 * 1024 + 1;
    // Decoded bytes of a resource or data URI.
    qint64 maxDecodedBytes = qint64(200) * 1024 * 1024;
    int maxDepth = 256;
};

struct EnexNoteTree;

struct RawEnexTask {
    // The task of the `task` element at `index` of a note's tree.
    static RawEnexTask fromXml(const EnexNoteTree &tree, int index);

    QString title;
    bool completed = false;
    bool flagged = false;
    bool repeats = false;
    bool multipleReminders = false;
    QString sortWeight;
    std::optional<QString> groupId;
    std::optional<QString> dueDate;
    bool dueDateOnly = false;
    std::optional<QString> reminderDate;
    bool reminderDateOnly = false;
};

struct RawEnexResource {
    QByteArray data;
    QString md5;
    QString mime;
    std::optional<QString> fileName;
};

struct RawEnexNote {
    QString title;
    std::optional<QString> created;
    std::optional<QString> updated;
    QStringList tags;
    std::optional<QString> sourceUrl;
    QString content;
    std::vector<RawEnexResource> resources;
    std::vector<RawEnexTask> tasks;
    ImportWarningCounts warnings;
    std::optional<QString> failureKey;
};

// One `note` element as the reader collected it: elements with their text, bounded in size.
struct EnexElement {
    QString name;
    QList<std::pair<QString, QString>> attributes;
    QString text;                       // own text and CDATA
    QByteArray data;                    // the text of a resource's `data` element (Base64)
    bool dropped = false;               // `data` text not kept: too long for the caps
    std::vector<int> children;          // indexes into EnexNoteTree::elements
};
struct EnexNoteTree {
    std::vector<EnexElement> elements;  // [0] is the note element
    bool truncated = false;             // text or nesting past the caps was not kept
};
// The kept part of a note element written back as XML.
QString serializeEnexNote(const EnexNoteTree &tree);

class EnexSource final : public NoteImportSource {
public:
    bool mightHandle(const QString &path) const override;
    QCoro::Task<NoteImportDetectionPtr> detect(const QString &path) const override;

    struct ScanResult {
        int count = 0;
        QSet<QString> titles;
    };
    // Streams the file: null for anything that is not a well-formed UTF-8 ENEX export.
    static std::optional<ScanResult> scanTitles(const QString &path, const EnexLimits &limits = {});
    static std::unique_ptr<ImportedNoteStream> read(const QString &path, QSet<QString> titles,
                                                   EnexLimits limits = {});

    // Runs in the reading's import worker: opens the file and answers the handler that gives
    // the next raw note per request (an empty value after the last one).
    static ImportWorkerHandler enexWorkerMain(const QString &path, const EnexLimits &limits,
                                              const ImportWorkerContext &context);
    static RawEnexNote extractRaw(const EnexNoteTree &note, const EnexLimits &limits = {});
    // The record of one raw note (throws when it cannot be built).
    static ImportedNote noteFromRaw(RawEnexNote raw, const QSet<QString> &titles);
    static QString importKeyOf(const RawEnexNote &raw);

    static std::optional<qint64> parseEnexTime(const std::optional<QString> &text);
    static QString extForMime(const QString &mime);
    static QString md5Hex(const QByteArray &bytes);

    // ENML body to Markdown; throws std::exception on failure.
    using WarnFn = std::function<void(QLatin1String)>;
    using CloneFn = std::function<QString(const QString &resourceId)>;
    static QString enmlToMarkdown(const QString &enml, const QHash<QString, QString> &md5ToResourceId,
                                  const QSet<QString> &titles, const WarnFn &warn,
                                  const std::vector<RawEnexTask> &tasks, MarkdownRewriteContext &ctx,
                                  const CloneFn &cloneAttachment);
    static QString enmlToPlainText(const QString &enml);

    static void hoistTodoTokens(HtmlDocument &doc);
    static void convertCodeBlocks(HtmlDocument &doc);
    static void convertChecklists(HtmlDocument &doc);
    static void insertTasks(HtmlDocument &doc, const std::vector<RawEnexTask> &tasks, const WarnFn &warn);
    static std::optional<QString> formatTaskTime(const std::optional<QString> &text, bool dateOnly);
    static QString base64DataUri(const QString &uri);
};

} // namespace zd
