// The start-up wiring of the export service: the vector PDF renderer serves `pdf` (once, a
// second call keeps it) and a note exports to a PDF through it.
#include "main/wiring/export_wiring.h"

#include "export/export_service.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// Runs one note through the service and returns the result carried by its completed event, or
// nullopt when no such event arrives. The service is held by reference, so it must outlive the
// task.
QCoro::Task<std::optional<ExportResult>> runPdf(ExportService &service) {
    ExportContext::Inputs in;
    in.noteIds = {"n"};
    in.format = ExportFormat::pdf;
    in.vaultName = "V";
    // With neither a draft nor resources nor attachments on offer, the Markdown text below is the
    // only content the note has.
    in.loadDraftJson = [](QString) -> QCoro::Task<std::optional<SharedJson>> { co_return std::nullopt; };
    in.loadMarkdown = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("# Plan\n\nSome text\n"); };
    in.resolveResource = [](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    in.getMetadata = [](QString id) -> QCoro::Task<std::optional<IndexRecord>> {
        IndexRecord r;
        r.id = id;
        r.title = QStringLiteral("Plan");
        co_return r;
    };
    in.listAttachments = [](QString) -> QCoro::Task<QStringList> { co_return QStringList(); };
    std::optional<ExportResult> result;
    // The callback writes into a local of this coroutine, which stays alive because run is awaited
    // before the function returns.
    co_await service.run(ExportContext(in), [&result](const ExportProgress &event) {
        if (const auto *c = std::get_if<ExportProgressCompleted>(&event))
            result = c->result;
        return true;
    });
    co_return result;
}

TEST(ExportWiring, InstallsTheVectorPdfRendererOnce) {
    ExportService service;
    // Nothing serves the format before the wiring, so the renderer found below must come from
    // installExportServices.
    EXPECT_EQ(service.rendererFor(ExportFormat::pdf), nullptr);
    installExportServices(service);
    const std::shared_ptr<ExportRenderer> pdf = service.rendererFor(ExportFormat::pdf);
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(service.pdfRendererType(), PdfRendererType::semantic);
    installExportServices(service);
    // The pointers are compared, so a second renderer of the same kind would fail here too.
    EXPECT_EQ(service.rendererFor(ExportFormat::pdf), pdf);

    const std::optional<ExportResult> result = test::wait(runPdf(service), std::chrono::seconds(60));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->artifacts.size(), 1);
    ASSERT_TRUE(result->artifacts.first().bytes.has_value());
    // A PDF file begins with this marker, so the bytes are a document and not an error text.
    EXPECT_TRUE(result->artifacts.first().bytes->startsWith("%PDF"));
}

} // namespace
} // namespace zd
