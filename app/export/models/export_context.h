#pragma once
// One export run: which notes, which format and options, the vault, the callbacks that load a
// note's parts, and the token that cancels the run. Built and checked by ExportContextBuilder.
#include "export/models/export_options.h"
#include "models/note/shared_json.h"
#include "services/vault/index_record.h"
#include "utils/errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

// Raised inside a cancelled run's loops.
class CancelledException : public ZdError {
public:
    CancelledException() : ZdError(QStringLiteral("Export was cancelled")) {}
};

// A context whose inputs are missing.
class ExportArgumentError : public ZdError {
public:
    using ZdError::ZdError;
};

// Copies share one flag: cancelling any copy cancels them all. It moves once, to cancelled.
class CancelToken {
public:
    CancelToken() : m_flag(std::make_shared<std::atomic_bool>(false)) {}
    bool isCancelled() const { return m_flag->load(); }
    void cancel() { m_flag->store(true); }
    void throwIfCancelled() const {
        if (isCancelled())
            throw CancelledException();
    }

private:
    std::shared_ptr<std::atomic_bool> m_flag;
};

struct ExportCallbacks {
    using LoadDraftJson = std::function<QCoro::Task<std::optional<SharedJson>>(QString noteId)>;
    using LoadMarkdown = std::function<QCoro::Task<std::optional<QString>>(QString noteId)>;
    using ResolveResource = std::function<QCoro::Task<std::optional<QByteArray>>(QString noteId, QString resourceId)>;
    using GetMetadata = std::function<QCoro::Task<std::optional<IndexRecord>>(QString noteId)>;
    using ListAttachments = std::function<QCoro::Task<QStringList>(QString noteId)>;
    using ResolveDecorationBlob = std::function<QCoro::Task<std::optional<QByteArray>>(QString sha256Hex)>;
};

class ExportContext {
public:
    struct Inputs {
        QStringList noteIds;
        ExportFormat format = ExportFormat::markdownFolder;
        ExportOptions options;
        QString vaultPath;
        QString vaultName;
        ExportCallbacks::LoadDraftJson loadDraftJson;
        ExportCallbacks::LoadMarkdown loadMarkdown;
        ExportCallbacks::ResolveResource resolveResource;
        ExportCallbacks::GetMetadata getMetadata;
        ExportCallbacks::ListAttachments listAttachments;
        ExportCallbacks::ResolveDecorationBlob resolveDecorationBlob; // may be absent
        std::optional<CancelToken> cancelToken;                       // a fresh one when absent
    };
    explicit ExportContext(Inputs inputs);

    QStringList noteIds;
    ExportFormat format;
    ExportOptions options;
    QString vaultPath;
    QString vaultName;
    CancelToken cancelToken;
    ExportCallbacks::LoadDraftJson loadDraftJson;
    ExportCallbacks::LoadMarkdown loadMarkdown;
    ExportCallbacks::ResolveResource resolveResource;
    ExportCallbacks::GetMetadata getMetadata;
    ExportCallbacks::ListAttachments listAttachments;
    ExportCallbacks::ResolveDecorationBlob resolveDecorationBlob;

    // The same run for just one note, sharing the cancel token.
    ExportContext forSingleNote(const QString &noteId) const;
};

class ExportContextBuilder {
public:
    std::optional<QStringList> noteIds;
    std::optional<ExportFormat> format;
    ExportOptions options;
    std::optional<QString> vaultPath;
    std::optional<QString> vaultName;
    ExportCallbacks::LoadDraftJson loadDraftJson;
    ExportCallbacks::LoadMarkdown loadMarkdown;
    ExportCallbacks::ResolveResource resolveResource;
    ExportCallbacks::GetMetadata getMetadata;
    ExportCallbacks::ListAttachments listAttachments;
    ExportCallbacks::ResolveDecorationBlob resolveDecorationBlob;

    // Throws ExportArgumentError naming the first missing input; a new cancel token otherwise.
    ExportContext build() const;
};

} // namespace zd
