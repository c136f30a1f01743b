// The recovery key set-up dialog driven with real clicks and keys: the confirmation that
// closes it, the clipboard that empties itself, the text saved through the save dialog and
// the one-page PDF printed to a file.
#include "core/overlay/app_toast.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"
#include "views/dialogs/document_output.h"
#include "views/dialogs/recovery_key_setup_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

// Drives the recovery key dialog through its entry function with simulated clicks and keys, and
// checks what comes out of it: the answer, the clipboard, a text file and a PDF. openDialog starts
// the dialog's coroutine and returns an Opened, whose answer is filled once the dialog closes. The
// fixture puts a manual clock under the clipboard's timer, so 30 s pass by advance() and not in
// real time. Widgets are looked up by object name, so renaming one in the dialog breaks these
// tests. Results that arrive through the event loop are awaited with waitUntil.
const QString kKey = QStringLiteral("3vQB7-WmPZk-9rXyT-hc2Ns-LfEuJ-aD5gK-qR8tM-Yx4pV-bC6wH-nS");

// Searches the whole tree below root and gives null when no widget has both this type and this
// name. The mandatory dialog's test uses that null as its proof that the "later" button is absent.
template <typename T> T *child(QWidget *root, const char *name) {
    return root->findChild<T *>(QString::fromLatin1(name));
}

// Hidden dialogs are skipped, because a closed one can still exist for a while. Null means none is
// open yet, which lets waitUntil poll this function.
QFileDialog *openFileDialog() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// A dialog opened through the entry function, with its answer once it closes.
struct Opened {
    // Shared with the coroutine, which may write its result after this struct has gone. An empty
    // optional means the dialog is still open, while false is a real answer.
    std::shared_ptr<std::optional<bool>> answer = std::make_shared<std::optional<bool>>();
    // Turns null by itself when the dialog is destroyed, so a test can wait for the deletion and
    // not just for the answer.
    QPointer<RecoveryKeySetupDialog> dialog;
};

// Relies on a QCoro task running at once up to its first suspension: the dialog is already visible
// when the call returns, and no event loop is needed to find it. If none is found, dialog stays
// null, so callers assert it first.
Opened openDialog(QWidget *parent, bool mandatory, std::optional<QString> vaultName = std::nullopt) {
    Opened o;
    auto answer = o.answer;
    // Everything is passed as a parameter and nothing is captured. Parameters are kept in the
    // coroutine's frame, whereas captures would die with this temporary lambda while the coroutine
    // is still suspended.
    [](QWidget *p, bool m, std::optional<QString> name, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        *out = co_await showRecoveryKeySetupDialog(p, kKey, m, name);
    }(parent, mandatory, vaultName, answer);
    // With two visible dialogs the last in the list would win, so a test must close one before it
    // opens the next.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<RecoveryKeySetupDialog *>(w); d && d->isVisible())
            o.dialog = d;
    return o;
}

class SetupDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Wider than the 600 px at which the dialog leaves its compact form, so the other tests
        // see the wide form.
        window.resize(900, 700);
        window.show();
        SecretClipboard::setClockForTesting(&clock);
    }
    void TearDown() override {
        // The clipboard holds a plain pointer to this fixture's clock, so it must be taken back
        // before the member is destroyed. TearDown also runs when an ASSERT has ended the test
        // early.
        SecretClipboard::setClockForTesting(nullptr);
        // The print test's answers capture its locals by reference, so none may stay installed for
        // a later test.
        setPrintDialogAnswerForTesting({});
    }
    ManualClock clock;
    QWidget window;
    QTemporaryDir dir;
};

} // namespace

TEST(RecoveryKeyDocument, LinesWithAndWithoutVaultName) {
    const QDateTime at(QDate(2026, 12, 17), QTime(15, 5));
    const QString named = recoveryKeyDocumentText(at, kKey, QStringLiteral("  Work notes "));
    const QStringList lines = named.split('\n');
    // Eight newlines give nine parts, the last one empty because the text ends in a newline.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], "Zodozad Erire recovery key");
    // The name was passed with spaces around it, so this also shows that it is trimmed.
    EXPECT_EQ(lines[1], "Vault: Work notes");
    // Only the prefix and the year are checked, which leaves the rest of the date format free.
    EXPECT_TRUE(lines[2].startsWith("Created: ") && lines[2].contains("2026")) << lines[2].toStdString();
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], kKey);
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "If you forget your vault password, the recovery key is the only way to regain access. Write "
                        "it down or store it securely.");
    EXPECT_EQ(lines[7], "Keep this somewhere safe and private. Anyone who has this key can open the vault.");
    EXPECT_EQ(lines[8], "");
    EXPECT_TRUE(named.endsWith('\n'));
    // A name of nothing but spaces counts as no name: the "Vault:" line is dropped whole, not left
    // blank, so nine parts become eight.
    for (const std::optional<QString> &blank : {std::optional<QString>(), std::optional<QString>("   ")}) {
        const QStringList noName = recoveryKeyDocumentText(at, kKey, blank).split('\n');
        ASSERT_EQ(noName.size(), 8);
        EXPECT_TRUE(noName[1].startsWith("Created: "));
    }
}

TEST_F(SetupDialogTest, MandatoryClosesOnlyThroughOkOnceConfirmed) {
    Opened o = openDialog(&window, true);
    ASSERT_TRUE(o.dialog);
    RecoveryKeySetupDialog *d = o.dialog;
    EXPECT_EQ(child<QLabel>(d, "dialogTitle")->text(), "New Recovery Key");
    EXPECT_EQ(child<QLabel>(d, "recovery_key_text")->text(), kKey);
    EXPECT_EQ(child<QPushButton>(d, "recovery_later"), nullptr);
    EXPECT_EQ(child<QLabel>(d, "recovery_confirm_text")->text(), "I have securely saved the new recovery key");
    auto *ok = child<QPushButton>(d, "recovery_ok");
    EXPECT_FALSE(ok->isEnabled());
    // Three ways out are tried while the box is unticked: the disabled OK button, Escape and
    // close(). Events are then processed so that a close that was only queued would show up in the
    // checks.
    QTest::mouseClick(ok, Qt::LeftButton);
    QTest::keyClick(d, Qt::Key_Escape);
    d->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(o.answer->has_value());
    ASSERT_TRUE(d->isVisible());

    // A click on the row's text ticks the box; a second click clears it again.
    auto *text = child<QLabel>(d, "recovery_confirm_text");
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_TRUE(child<QCheckBox>(d, "recovery_confirm_check")->isChecked());
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_FALSE(ok->isEnabled());
    // The box itself must work as well as its text. It was cleared just before, so this click
    // ticks it.
    QTest::mouseClick(child<QCheckBox>(d, "recovery_confirm_check"), Qt::LeftButton);
    ASSERT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return o.answer->has_value(); }));
    EXPECT_EQ(*o.answer, std::optional<bool>(true));
}

TEST_F(SetupDialogTest, LaterAnswersFalseAndOkTrue) {
    // The loop value picks the button and is also the answer expected from it: OK gives true,
    // "later" gives false.
    for (const bool confirm : {false, true}) {
        Opened o = openDialog(&window, false, QStringLiteral("Notes"));
        ASSERT_TRUE(o.dialog);
        EXPECT_EQ(child<QLabel>(o.dialog, "dialogTitle")->text(), "Set Up Recovery Key");
        // Escape is refused here too, although this dialog is optional; it has to be left by one
        // of its buttons.
        QTest::keyClick(o.dialog, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_FALSE(o.answer->has_value()) << "Escape closed the dialog";
        if (confirm) {
            QTest::mouseClick(child<QCheckBox>(o.dialog, "recovery_confirm_check"), Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(o.dialog, "recovery_ok"), Qt::LeftButton);
        } else {
            QTest::mouseClick(child<QPushButton>(o.dialog, "recovery_later"), Qt::LeftButton);
        }
        ASSERT_TRUE(waitUntil([&] { return o.answer->has_value(); }));
        EXPECT_EQ(**o.answer, confirm);
    }
}

TEST_F(SetupDialogTest, ClipboardHoldsTheSecretAndEmpties30sAfterTheLastCopy) {
    Opened o = openDialog(&window, false);
    ASSERT_TRUE(o.dialog);
    auto *copy = child<QPushButton>(o.dialog, "recovery_copy");
    EXPECT_EQ(copy->text(), "Copy to clipboard");
    QTest::mouseClick(copy, Qt::LeftButton);
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), kKey);
    // The hint by which KDE's clipboard manager recognises a password and can keep it out of its
    // history.
    EXPECT_EQ(mime->data("x-kde-passwordManagerHint"), QByteArray("secret"));
    EXPECT_EQ(copy->text(), "Copied (clipboard auto-clears in 30s)");
    EXPECT_TRUE(o.dialog->copied());

    // Copies are made at 0 s and 20 s. At 40 s the first copy's 30 s are over but the second's are
    // not, so the key must still be there; at 50 s it must be gone.
    clock.advance(20'000);
    QTest::mouseClick(copy, Qt::LeftButton); // a second copy 20 s later restarts the wait
    clock.advance(20'000);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kKey) << "emptied 30 s after the first copy";
    clock.advance(10'000);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_FALSE(SecretClipboard::clearPending());

    // Copy and close at once: the clipboard still empties, whatever the user copied since.
    QTest::mouseClick(copy, Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(o.dialog, "recovery_later"), Qt::LeftButton);
    // Waits for the dialog's destruction as well as its answer, so the emptying checked below
    // cannot depend on the dialog being alive.
    ASSERT_TRUE(waitUntil([&] { return o.answer->has_value() && !o.dialog; }));
    QGuiApplication::clipboard()->setText("copied by the user later");
    // The clock counts in milliseconds: at 29 999 the text must still be there, and one more
    // reaches the 30 000 limit.
    clock.advance(29'999);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "copied by the user later");
    clock.advance(1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

TEST_F(SetupDialogTest, SaveAsFileThroughTheSaveDialog) {
    Opened o = openDialog(&window, false, QStringLiteral("Work"));
    ASSERT_TRUE(o.dialog);
    auto *save = child<QPushButton>(o.dialog, "recovery_save_file");
    auto *print = child<QPushButton>(o.dialog, "recovery_print");
    // The save dialog starts in the documents folder (of the test's private home).
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    // Given without an extension on purpose: the checks below expect ".txt" to be added to the
    // typed name.
    const QString target = QDir(documents).filePath("my key");
    // A file left from an earlier run could satisfy the checks below without anything being saved.
    QFile::remove(target + ".txt");
    // The toast is one shared instance, so a message from another test would break the check that
    // cancelling says nothing.
    AppToast::instance().dismiss();

    // Cancelled first: nothing written, nothing said, the buttons come back.
    QTest::mouseClick(save, Qt::LeftButton);
    QFileDialog *fd = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (fd = openFileDialog()) != nullptr; }));
    EXPECT_EQ(fd->windowTitle(), "Save as file");
    EXPECT_TRUE(fd->selectedFiles().value(0).endsWith("Daveruz recovery key.txt"));
    // Saving and printing are both blocked while the save dialog is open, but copying is not.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(print->isEnabled());
    EXPECT_TRUE(child<QPushButton>(o.dialog, "recovery_copy")->isEnabled());
    // This tick also serves the end of the test: OK is clicked there without confirming again.
    QTest::mouseClick(child<QCheckBox>(o.dialog, "recovery_confirm_check"), Qt::LeftButton);
    EXPECT_TRUE(o.dialog->confirmed()) << "the box stays usable while saving";
    QTest::keyClick(fd, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    EXPECT_TRUE(print->isEnabled());
    EXPECT_FALSE(AppToast::instance().message().has_value());

    QTest::mouseClick(save, Qt::LeftButton);
    // The condition assigns fd anew, as the cancelled dialog's pointer must not be used any more.
    ASSERT_TRUE(waitUntil([&] { return (fd = openFileDialog()) != nullptr; }));
    // "fileNameEdit" and "buttonBox" are the object names inside Qt's own widget-based file
    // dialog; a native dialog would have no such children.
    auto *name = fd->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->selectAll();
    QTest::keyClicks(name, "my key");
    if (name->completer() && name->completer()->popup())
        name->completer()->popup()->hide(); // the list of matching folders would take the click
    auto *buttons = fd->findChild<QDialogButtonBox *>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    // The button is found by its role, so the test does not depend on its label or on the button
    // order.
    for (QAbstractButton *b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
            QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    QFile file(target + ".txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "nothing at " << target.toStdString() << ".txt";
    EXPECT_EQ(QString::fromUtf8(file.readAll()), o.dialog->documentText());
    ASSERT_TRUE(AppToast::instance().message().has_value());
    EXPECT_EQ(AppToast::instance().message()->text, "Recovery key saved to " + target + ".txt");
    QTest::mouseClick(child<QPushButton>(o.dialog, "recovery_ok"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return o.answer->has_value(); }));
}

TEST_F(SetupDialogTest, PrintWritesOneA4PageWithTheEmbeddedFonts) {
    Opened o = openDialog(&window, true);
    ASSERT_TRUE(o.dialog);
    const QString pdf = dir.filePath("printed.pdf");
    // Takes the place of the print dialog: it receives the printer, sets it up as a user would,
    // and returns true to let printing go ahead. Here the output is sent to a PDF file that can be
    // read back.
    setPrintDialogAnswerForTesting([&](QPrinter &printer) {
        EXPECT_EQ(printer.docName(), "Zodozad Erire recovery key");
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    auto *print = child<QPushButton>(o.dialog, "recovery_print");
    QTest::mouseClick(print, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return print->isEnabled(); }));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_TRUE(bytes.contains("LiberationMono-Bold")) << "the key's Courier Bold face is not embedded";
    EXPECT_TRUE(bytes.contains("NotoSansCJK")) << "the text face is not embedded";
    // The character after "/Page" is part of each pattern so that "/Type /Pages", the node that
    // holds the page list, is not counted as a page.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);

    // The document the dialog builds itself: one A4 page in points, with its title.
    const QByteArray built = buildRecoveryKeyPdf(o.dialog->documentText(), kKey);
    const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    const auto m = box.match(QString::fromLatin1(built));
    ASSERT_TRUE(m.hasMatch());
    // A4 is 210 by 297 mm; at 72 points to 25.4 mm that makes 595.28 by 841.89 points. The
    // tolerance of half a point allows for rounding.
    EXPECT_NEAR(m.captured(1).toDouble(), 595.28, 0.5);
    EXPECT_NEAR(m.captured(2).toDouble(), 841.89, 0.5);
    // The title is searched for as UTF-16 with the high byte first, so "Z" becomes the bytes 00
    // 5A. A search for the plain ASCII text would not match it.
    QByteArray title;
    for (const QChar c : QStringLiteral("Zodozad Erire recovery key"))
        title.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    EXPECT_TRUE(built.contains(title)) << "no document title";
    EXPECT_TRUE(built.contains("LiberationMono-Bold"));

    // A printer that cannot start: the error in a toast, the dialog stays usable.
    setPrintDialogAnswerForTesting([&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        // The folder does not exist inside the temporary directory, so the output file cannot be
        // created.
        printer.setOutputFileName(dir.filePath("no/such/folder/x.pdf"));
        return true;
    });
    // Clears any earlier message, so the toast checked below can only come from this attempt.
    AppToast::instance().dismiss();
    QTest::mouseClick(print, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return print->isEnabled(); }));
    ASSERT_TRUE(AppToast::instance().message().has_value());
    EXPECT_TRUE(AppToast::instance().message()->text.startsWith("Couldn't export the recovery key: "));
    EXPECT_TRUE(o.dialog->isVisible());
    o.dialog->setConfirmed(true);
    QTest::mouseClick(child<QPushButton>(o.dialog, "recovery_ok"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return o.answer->has_value(); }));
}

TEST_F(SetupDialogTest, NarrowWindowTakesTheFullWindowForm) {
    // 599 and 600 sit on either side of the limit: the compact form is for widths below 600.
    for (const auto &[width, compact] : {std::pair{599, true}, std::pair{600, false}}) {
        window.resize(width, 700);
        Opened o = openDialog(&window, false);
        ASSERT_TRUE(o.dialog);
        EXPECT_EQ(o.dialog->compactForm(), compact) << width;
        // Dialog and window are both top-level widgets, so both geometries are in screen
        // coordinates and can be compared directly.
        if (compact)
            EXPECT_EQ(o.dialog->geometry(), window.geometry());
        else
            EXPECT_LE(o.dialog->width(), 480);
        // The dialog must be gone before the next round, since openDialog picks whichever one is
        // visible.
        QTest::mouseClick(child<QPushButton>(o.dialog, "recovery_later"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return o.answer->has_value(); }));
    }
}
