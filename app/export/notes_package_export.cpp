/*
 * Runs the export service for a notes package and returns the finished bytes, or throws. The
 * service reports through progress events, so a listener gathers how the run ended into a shared
 * outcome, which is examined after the run. Cancellation is tested first, then an error, a missing
 * result, failed notes and the artifact count.
 */
#include "export/notes_package_export.h"

#include "export/export_service.h"
#include "utils/errors.h"

#include <memory>

namespace zd {

QCoro::Task<QByteArray> renderNotesPackageBytes(ExportContext::Inputs inputs) {
    inputs.format = ExportFormat::notesPackage;
    if (inputs.noteIds.isEmpty())
        throw ZdError(QStringLiteral("Cannot package notes: no note given"));
    struct Outcome {
        std::optional<ExportResult> result;
        std::optional<QString> error;
        bool cancelled = false;
    };
    // The listener holds its own share, so the outcome stays valid as long as a copy of the
    // listener exists.
    auto outcome = std::make_shared<Outcome>();
    ExportProgressListener listener = [outcome](const ExportProgress &event) {
        if (const auto *completed = std::get_if<ExportProgressCompleted>(&event))
            outcome->result = completed->result;
        else if (const auto *error = std::get_if<ExportProgressError>(&event))
            outcome->error = error->message;
        else if (std::holds_alternative<ExportProgressCancelled>(event))
            outcome->cancelled = true;
        return true;
    };
    ExportContext context(std::move(inputs));
    co_await ExportService::instance().run(context, listener);
    if (outcome->cancelled)
        throw CancelledException();
    if (outcome->error)
        throw ZdError(*outcome->error);
    if (!outcome->result)
        throw ZdError(QStringLiteral("Cannot package notes: the export gave no result"));
    const ExportResult &result = *outcome->result;
    // One failed note rejects the package even if bytes were made; the message names the first
    // failure.
    if (!result.failures.isEmpty())
        throw ZdError(QStringLiteral("Cannot package note ") + result.failures.first().noteTitle + QStringLiteral(": ") +
                      result.failures.first().message);
    if (result.artifacts.size() != 1 || !result.artifacts.first().bytes)
        throw ZdError(QStringLiteral("Cannot package notes: the export gave %1 packages").arg(result.artifacts.size()));
    co_return *result.artifacts.first().bytes;
}

} // namespace zd
