// The print preview in the real application on a real display (Xvfb): the pane's print button
// opens it for the open note with its pages; paper, orientation and margins clicked in the
// settings change the page count; Print through the system dialog's seam writes a PDF file
// whose page count and page size are the preview's; and on a second opening a cancelled
// system dialog leaves the preview open without a message.
#include "app_session.h"
#include "stored_vault.h"

#include "core/overlay/app_toast.h"
#include "support/wait_until.h"
#include "views/pane/editor_pane.h"
#include "views/print/print_preview_dialog.h"
#include "views/print/print_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Returns a dialog that already has its pages, or null, on which the phase gives up. The phase
// uses it twice, for the print and for the cancelled print.
PrintPreviewDialog *openPrintPreview(AppSession &s, QWidget &window) {
    auto *button = window.findChild<QToolButton *>(QStringLiteral("panePrintButton"));
    if (!s.click(button, QStringLiteral("the pane's print button"))) return nullptr;
    auto *dialog = s.waitForShown<PrintPreviewDialog>(QStringLiteral("printPreviewDialog"), 10s);
    if (!dialog) return nullptr;
    // Both conditions are needed: a dialog that has not begun to generate is not generating
    // either, but it has no pages yet.
    if (!waitUntil([&] { return !dialog->isGenerating() && dialog->pageCount() > 0; }, 60s)) {
        s.fail(QStringLiteral("the preview made no pages"));
        return nullptr;
    }
    return dialog;
}

// Clicks a settings control and reports the page count of the new pages as `tag`.
bool clickPrintSetting(AppSession &s, PrintPreviewDialog *dialog, QAbstractButton *control, const QString &tag) {
    // Counts the page updates that come after the click. The connection is made before the click
    // so that an update sent during it is counted too.
    int generations = 0;
    const auto c = QObject::connect(dialog, &PrintPreviewDialog::pagesChanged, [&] { ++generations; });
    if (!s.click(control, tag)) return false;
    // Checking isGenerating() alone could succeed before the new generation has begun, and the old
    // page count would then be reported under the new tag.
    const bool done = waitUntil([&] { return generations > 0 && !dialog->isGenerating(); }, 60s);
    QObject::disconnect(c);
    if (!done) return s.fail(QStringLiteral("no new pages after ") + tag);
    AppSession::report(tag, QString::number(dialog->pageCount()));
    return true;
}

// "print-preview": preview, settings, print to a file, then a cancelled print.
void printPreviewPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note")))) return;
    PrintPreviewDialog *dialog = openPrintPreview(s, window);
    if (!dialog) return;
    AppSession::report(QStringLiteral("COUNTER"),
                       dialog->findChild<QLabel *>(QStringLiteral("printPreviewCounter"))->text());
    // No paper has been clicked up to here, so the tag is right only as long as the preview opens
    // on A4.
    AppSession::report(QStringLiteral("PAGES_A4"), QString::number(dialog->pageCount()));
    s.screenshotScreen(QStringLiteral("1-preview"));
    // The settings add up: A5 first, then A5 landscape, then A5 landscape with wide margins. The
    // test's comparisons depend on this order.
    if (!clickPrintSetting(s, dialog, dialog->findChild<QRadioButton *>(QStringLiteral("printPaper_A5")),
                        QStringLiteral("PAGES_A5")))
        return;
    if (!clickPrintSetting(s, dialog, dialog->findChild<QToolButton *>(QStringLiteral("printOrientationLandscape")),
                        QStringLiteral("PAGES_A5_LANDSCAPE")))
        return;
    if (!clickPrintSetting(s, dialog, dialog->findChild<QPushButton *>(QStringLiteral("printMargin_wide")),
                        QStringLiteral("PAGES_WIDE")))
        return;
    s.screenshotScreen(QStringLiteral("2-changed"));

    const QString output = phaseArg(args, QStringLiteral("out"));
    // Stands in for the system dialog: it points the printer at a PDF file and returns true as if
    // the user had accepted. The path is captured by value, and the function stays in place until
    // the next call replaces it.
    PrintService::setSystemDialogForTesting([output](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        return true;
    });
    // Empty means that no result has come yet, which keeps a missing signal apart from a print
    // that reported false.
    std::optional<bool> printed;
    QObject::connect(dialog, &PrintPreviewDialog::printFinished, [&](bool ok) { printed = ok; });
    // Read before Print is clicked, because the dialog goes away after a successful print and its
    // pointer must not be used then.
    const int shown = dialog->pageCount();
    if (!s.click(dialog->findChild<QPushButton *>(QStringLiteral("printPreviewPrint")), QStringLiteral("Print")))
        return;
    (void)waitUntil([&] { return printed.has_value(); }, 60s);
    AppSession::report(QStringLiteral("PRINTED"), printed ? (*printed ? QStringLiteral("yes") : QStringLiteral("no"))
                                                          : QStringLiteral("<none>"));
    AppSession::report(QStringLiteral("PRINTED_PAGES"), QString::number(shown));
    (void)waitUntil([&] { return !AppSession::dialog(QStringLiteral("printPreviewDialog")) &&
                                 !window.findChild<PrintPreviewDialog *>(); },
                    5s);
    // findChild also finds hidden widgets, so a null result means the dialog is gone from the
    // window and not merely out of sight.
    AppSession::report(QStringLiteral("CLOSED_AFTER_PRINT"),
                       window.findChild<PrintPreviewDialog *>() ? QStringLiteral("no") : QStringLiteral("yes"));

    // Again, and the system dialog is cancelled.
    dialog = openPrintPreview(s, window);
    // From here on the pointer is to a newly opened dialog; the first one no longer exists.
    if (!dialog) return;
    // Returning false plays the cancel. It has to be set before the click, or the earlier function
    // would accept again and write over the PDF that the test reads afterwards.
    PrintService::setSystemDialogForTesting([](QPrinter &) { return false; });
    // Without the reset the result of the first print would end the wait below at once.
    printed.reset();
    // The earlier connection belonged to the first dialog, so the new one needs its own.
    QObject::connect(dialog, &PrintPreviewDialog::printFinished, [&](bool ok) { printed = ok; });
    if (!s.click(dialog->findChild<QPushButton *>(QStringLiteral("printPreviewPrint")), QStringLiteral("Print")))
        return;
    (void)waitUntil([&] { return printed.has_value(); }, 30s);
    // Leaves time for a wrongly closing dialog or a late message to show before both are read.
    AppSession::pause(300);
    // Only a signal that carried false counts as a cancel; no signal at all gives "other".
    AppSession::report(QStringLiteral("CANCEL_RESULT"), printed && !*printed ? QStringLiteral("no print")
                                                                             : QStringLiteral("other"));
    AppSession::report(QStringLiteral("OPEN_AFTER_CANCEL"),
                       dialog->isVisible() ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("TOAST_AFTER_CANCEL"), AppToast::instance().message()
                                                                 ? AppToast::instance().message()->text
                                                                 : QStringLiteral("<none>"));
    s.screenshotScreen(QStringLiteral("3-cancelled"));
    PrintService::setSystemDialogForTesting({});
    s.click(dialog->findChild<QPushButton *>(QStringLiteral("printPreviewCancel")), QStringLiteral("Cancel"));
    (void)waitUntil([&] { return !window.findChild<PrintPreviewDialog *>(); }, 5s);
    closeMainWindow(s, window);
}

const bool kPrintPhases = registerPhase(QStringLiteral("print-preview"), printPreviewPhase);

Json printParagraph(const std::string &id, const std::string &text) {
    return {{"id", id}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}};
}

// Gives an empty string when pdfinfo cannot be started or takes longer than 30 s. The page pattern
// then finds nothing and the test stops at that assertion.
QString printedPdfInfo(const QString &path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Prepares a note long enough for several pages, runs the one phase that does all the clicking,
// and then compares the reported counts with each other and with the PDF. No page count is fixed
// in advance, so different fonts do not break it.
TEST(PrintPreview, FromThePaneWithSettingsPrintToFileAndCancel) {
    ASSERT_TRUE(kPrintPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("PrintPreview"), currentTestName());
    Json blocks = Json::object();
    Json root = Json::array();
    for (int i = 0; i < 60; ++i) {
        const std::string id = "p" + std::to_string(i);
        // One line each: the page count follows the height of the printable area.
        blocks[id] = printParagraph(id, "Paragraph " + std::to_string(i) + " of the printed note.");
        // The blocks are looked up by id, so the order of the paragraphs on the page comes from
        // this array.
        root.push_back(id);
    }
    openVaultService(vault);
    const StoredNote note = createStoredNote(QStringLiteral("Printed"), root, blocks, Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    // Lies beside the vault folder and not in it, so the PDF does not become one of the vault's
    // files.
    const QString out = QDir(vault).filePath(QStringLiteral("../printed.pdf"));
    // A file left by an earlier run must not pass for this run's print.
    QFile::remove(out);

    const PhaseRun r = runApplicationPhase(QStringLiteral("print-preview"),
                                           {QStringLiteral("note=") + note.file, QStringLiteral("out=") + out}, shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    const int a4 = r.value("PAGES_A4").toInt();
    // A value that was not reported turns into 0 and is caught here. More than one page is also
    // needed for the comparisons below to say anything.
    ASSERT_GT(a4, 1) << r.all();
    EXPECT_EQ(r.value("COUNTER"), QStringLiteral("1 / %1").arg(a4)) << r.all();
    // Each setting leaves less height for the lines, so the count has to grow strictly at every
    // step; an equal count would mean that the click changed nothing.
    EXPECT_GT(r.value("PAGES_A5").toInt(), a4) << r.all();
    EXPECT_GT(r.value("PAGES_A5_LANDSCAPE").toInt(), r.value("PAGES_A5").toInt()) << r.all();
    EXPECT_GT(r.value("PAGES_WIDE").toInt(), r.value("PAGES_A5_LANDSCAPE").toInt()) << r.all();
    EXPECT_EQ(r.value("PRINTED"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("CLOSED_AFTER_PRINT"), QStringLiteral("yes")) << r.all();

    // The file has the preview's pages on A5 turned on its side.
    const QString info = printedPdfInfo(out);
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(pages.hasMatch()) << info.toStdString() << r.all();
    // The first check compares the file with the count read just before Print, the second with the
    // count after the last setting. Together they show that the preview did not change in between.
    EXPECT_EQ(pages.captured(1), r.value("PRINTED_PAGES")) << info.toStdString();
    EXPECT_EQ(pages.captured(1).toInt(), r.value("PAGES_WIDE").toInt());
    // A5 is 148 x 210 mm; at 72 points to 25.4 mm that is 419.5 x 595.3, rounded to 420 x 595. The
    // longer side comes first because the page is landscape. The match includes pdfinfo's exact
    // spacing.
    EXPECT_TRUE(info.contains(QStringLiteral("Page size:       595 x 420 pts"))) << info.toStdString();

    EXPECT_EQ(r.value("CANCEL_RESULT"), QStringLiteral("no print")) << r.all();
    EXPECT_EQ(r.value("OPEN_AFTER_CANCEL"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("TOAST_AFTER_CANCEL"), QStringLiteral("<none>")) << r.all();
}
