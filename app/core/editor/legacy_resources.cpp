// Older notes name images by a path or "file://" URL on disk; on open each such file that is
// still there is imported into the note's attachments and its image node points at it.
#include "core/editor/legacy_resources.h"

#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/requests.h"

#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

namespace zd {

using namespace folivane;

namespace {

// Larger files are not taken for images of a note.
constexpr qint64 kMaxImportBytes = 64ll * 1024 * 1024;

} // namespace

std::optional<QString> LegacyResources::tryLocalFilePathFromImageUrl(const QString &url) {
    const QString u = url.trimmed();
    if (u.isEmpty())
        return std::nullopt;
    for (const char *scheme : {"att://", "attachment://", "http://", "https://", "data:"})
        if (u.startsWith(QLatin1String(scheme)))
            return std::nullopt;
    if (u.startsWith(QStringLiteral("file://"))) {
        const QUrl parsed(u);
        if (!parsed.isValid() || !parsed.isLocalFile())
            return std::nullopt;
        const QString path = parsed.toLocalFile();
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }
    if (u.contains(QStringLiteral("://")))
        return std::nullopt;
    // A bare path may be percent-encoded: "/a%20b.png" becomes "/a b.png".
    const QByteArray bytes = u.toUtf8();
    const QByteArray decoded = QByteArray::fromPercentEncoding(bytes);
    const QString path = QString::fromUtf8(decoded);
    // Invalid UTF-8 after decoding: keep the text as it stands.
    if (path.toUtf8() != decoded)
        return u;
    return path;
}

std::optional<QString> LegacyResources::importableLocalImagePath(const QString &path) {
    // A note is outside input: its paths may name anything on disk. Only an absolute path to
    // an existing regular file whose bytes are an image is handed to the import, so a note
    // cannot pull keys, documents or device files into its attachments.
    if (path.isEmpty() || path.contains(QChar(0)) || !QFileInfo(path).isAbsolute())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // Symbolic links are resolved first, so the tests on type, size and root below look at the
    // real file, and its path is what the caller gets.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    const QFileInfo target(canonical);
    // Empty files are refused; one of exactly 64 MiB still passes.
    if (!target.isFile() || !target.isReadable() || target.size() <= 0 || target.size() > kMaxImportBytes)
        return std::nullopt;
    for (const char *root : {"/proc/", "/sys/", "/dev/"})
        if (canonical.startsWith(QLatin1String(root)))
            return std::nullopt;
    QImageReader reader(canonical);
    // The format is judged by the file's content, so a text file renamed to ".png" is refused.
    reader.setDecideFormatFromContent(true);
    if (reader.format().isEmpty())
        return std::nullopt;
    return canonical;
}

std::optional<QString> LegacyResources::coerceToAttachmentUrl(const QString &answer) {
    const QString a = answer.trimmed();
    if (a.isEmpty())
        return std::nullopt;
    if (a.startsWith(QStringLiteral("att://")) || a.startsWith(QStringLiteral("attachment://")))
        return a;
    qsizetype start = a.indexOf(QStringLiteral("att://"));
    if (start < 0)
        start = a.indexOf(QStringLiteral("attachment://"));
    if (start < 0)
        return std::nullopt;
    qsizetype end = a.size();
    for (qsizetype i = start; i < a.size(); ++i)
        if (a.at(i) == QLatin1Char(')') || a.at(i).isSpace()) {
            end = i;
            break;
        }
    const QString url = a.mid(start, end - start).trimmed();
    return url.isEmpty() ? std::nullopt : std::optional<QString>(url);
}

QString LegacyResources::resourceIdFromAttachmentUrl(const QString &url) {
    const qsizetype at = url.indexOf(QStringLiteral("://"));
    const QString rest = at < 0 ? url : url.mid(at + 3);
    return QUrl::fromPercentEncoding(rest.toUtf8());
}

void LegacyResources::migrateLegacyResourcesOnOpen(std::function<void()> done) {
    auto finish = [&done] {
        if (done)
            done();
    };
    // The scan happens once per object. A further call reports done at once, even while the first
    // run still waits for an import.
    if (m_migrationDone) {
        finish();
        return;
    }
    m_migrationDone = true;
    // Ids are kept instead of nodes because a node may be replaced or removed before its turn. The
    // list is shared since the import callbacks outlive this call.
    auto ids = std::make_shared<QStringList>();
    if (m_state.m_document)
        for (const auto &n : m_state.m_document->nodes())
            if (auto img = nodeAs<ImageNode>(n))
                if (const auto path = tryLocalFilePathFromImageUrl(img->imageUrl()))
                    if (importableLocalImagePath(*path))
                        *ids << img->id();
    if (ids->isEmpty()) {
        finish();
        return;
    }
    if (traceHook)
        traceHook(QStringLiteral("[MigrateRes] action=scan found=%1").arg(ids->size()));
    migrateNext(ids, 0, 0, std::move(done));
}

// Handles one image and starts the next only when that one is settled, passing the index and the
// number of replaced images along. That way imports run one after another and the closing step
// sees the final count.
void LegacyResources::migrateNext(std::shared_ptr<QStringList> ids, int index, int changed, std::function<void()> done) {
    auto trace = [this](const QString &line) {
        if (traceHook)
            traceHook(line);
    };
    // Ends the run after the last id or as soon as the editor is unmounted. Unmounted, it emits no
    // draft but still calls done; mounted, it emits one only if an image was replaced.
    if (index >= ids->size() || !m_state.m_mounted) {
        if (m_state.m_mounted && changed > 0) {
            m_state.m_drafts.setMdDirty(true);
            m_state.m_lastExported.clear();
            if (m_state.m_warmup)
                m_state.m_warmup->skipMarkdown();
            m_state.m_drafts.emitDraftNowFromDoc(QStringLiteral("migrateLegacyResources"));
        }
        if (m_state.m_mounted)
            trace(QStringLiteral("[MigrateRes] action=done changed=%1").arg(changed));
        if (done)
            done();
        return;
    }
    const QString id = ids->at(index);
    // The node and its file are checked again, since either may have changed while earlier images
    // were being imported.
    auto img = m_state.m_document ? nodeAs<ImageNode>(m_state.m_document->getNodeById(id)) : nullptr;
    const auto path = img ? tryLocalFilePathFromImageUrl(img->imageUrl()) : std::nullopt;
    const auto safe = path ? importableLocalImagePath(*path) : std::nullopt;
    if (!img || !safe) {
        migrateNext(ids, index + 1, changed, std::move(done));
        return;
    }
    const QString url = img->imageUrl();
    if (!importLocalFile) {
        trace(QStringLiteral("[MigrateRes] action=import result=FAIL url=%1 err=no import callback").arg(url));
        migrateNext(ids, index + 1, changed, std::move(done));
        return;
    }
    // Shared by all copies of the callback, so only the first answer counts and the chain cannot
    // continue twice from one image.
    auto answered = std::make_shared<bool>(false);
    // The callback holds a plain pointer to this object; the weak pointer has to be tested before
    // anything is reached through it.
    std::weak_ptr<int> alive = m_state.m_alive;
    auto onAnswer = [this, alive, ids, index, changed, done, id, url, answered](std::optional<QString> answer,
                                                                                 std::optional<QString> error) {
        // The import may answer after the editor state is gone.
        if (*answered || !alive.lock())
            return;
        *answered = true;
        auto trace = [this](const QString &line) {
            if (traceHook)
                traceHook(line);
        };
        // An error wins over an answer given with it. The image keeps its old URL and the run goes
        // on.
        if (error) {
            trace(QStringLiteral("[MigrateRes] action=import result=FAIL url=%1 err=%2").arg(url, *error));
            migrateNext(ids, index + 1, changed, done);
            return;
        }
        const auto attUrl = answer ? coerceToAttachmentUrl(*answer) : std::nullopt;
        if (!attUrl) {
            trace(QStringLiteral("[MigrateRes] action=import result=SKIP reason=no_att_url url=%1").arg(url));
            migrateNext(ids, index + 1, changed, done);
            return;
        }
        // The answer may come much later, so the node is fetched again, and its present alt text
        // and metadata go into the replacement.
        auto current = m_state.m_mounted && m_state.m_document ? nodeAs<ImageNode>(m_state.m_document->getNodeById(id)) : nullptr;
        if (!current || !m_state.m_editor) {
            migrateNext(ids, index + 1, changed, done);
            return;
        }
        const QString rid = resourceIdFromAttachmentUrl(*attUrl);
        QVariantMap meta = current->metadata();
        // With an empty id a resource_id already in the metadata is left as it is.
        if (!rid.isEmpty())
            meta.insert(QStringLiteral("resource_id"), rid);
        meta.insert(QStringLiteral("blockType"), QStringLiteral("image"));
        int count = changed;
        try {
            m_state.m_editor->execute(std::make_shared<ReplaceNodeRequest>(
                id, std::make_shared<ImageNode>(id, *attUrl, current->altText(), meta)));
            trace(QStringLiteral("[MigrateRes] action=replace_node result=OK nodeId=%1 rid=%2").arg(id, rid));
            // Counted only after the edit went through; if it throws, the image is skipped and the
            // next one follows.
            ++count;
        } catch (const std::exception &e) {
            qWarning("[RichDocEditorState] migrateLegacyResourcesOnOpen: replacing an image failed: %s", e.what());
        }
        migrateNext(ids, index + 1, count, done);
    };
    // A throwing import is turned into an error answer so that the chain continues. If it had
    // already answered before throwing, the shared flag makes this second answer do nothing.
    try {
        importLocalFile(*safe, onAnswer);
    } catch (const std::exception &e) {
        onAnswer(std::nullopt, QString::fromUtf8(e.what()));
    }
}

} // namespace zd
