/*
 * Opens the import progress dialog on a real window, feeds it progress events through a shared
 * stream and checks what its bar, labels, icon and buttons show. The fixture keeps the window, the
 * stream, the pending show() task and a count of cancel callbacks; widgets are looked up by object
 * name after pending events have run. The task ends only when the dialog closes, so a test that
 * opens it several times must click Done, wait for the task and reset it before the next open().
 * TearDown closes whatever a test leaves open.
 */
#include "views/import/import_progress_dialog.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace zd {
namespace {

class ImportProgressDialogTest : public ::testing::Test {
protected:
    // The dialog may appear only after some turns of the event loop, so this returns once
    // openState() reports it. An ASSERT in here ends open() and not the calling test.
    void open(int width = 900) {
        window.resize(width, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        stream = std::make_shared<ImportProgressStream>();
        showing.emplace(ImportProgressDialog::show(&window, [this] { ++cancels; }, stream));
        ASSERT_TRUE(test::waitUntil([&] { return ImportProgressDialog::openState(&window) != nullptr; }));
    }
    ImportProgressDialogState *state() { return ImportProgressDialog::openState(&window); }
    // Finds the first widget of that name that is still part of the view. A rebuild can leave old
    // widgets of the same name behind until their deferred deletion, so those marked "deleting",
    // without a parent or hidden are passed over. Null means no such widget or no open dialog.
    // Look a widget up again after an event, as the pointer may belong to the previous view.
    template <typename T> T *find(const char *name) {
        QCoreApplication::processEvents();
        ImportProgressDialogState *s = state();
        if (!s)
            return nullptr;
        for (T *w : s->findChildren<T *>(QString::fromLatin1(name)))
            if (!w->property("deleting").toBool() && w->parent() && !w->isHidden())
                return w;
        return nullptr;
    }
    // A missing label gives a null string, which compares equal to an empty one; check with find()
    // where the difference matters.
    QString text(const char *name) {
        QLabel *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    // The icon is identified by the label's "codePoint" property; 0 stands for a missing label or
    // property.
    uint iconOf(const char *name) {
        QLabel *label = find<QLabel>(name);
        return label ? label->property("codePoint").toUInt() : 0;
    }
    // The event needs turns of the event loop to reach the dialog and rebuild its view. Deferred
    // deletions are flushed by hand because processEvents() does not deliver them when no event
    // loop is running.
    void send(ImportProgress e) {
        stream->send(e);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Builds the closing event. Only the length of the imported list follows the argument:
    // finished(3) still says 2 of 2 done, so a row reading "3 imported" must have counted the
    // list.
    static ImportProgress finished(int imported, QList<ImportFailure> failures = {}) {
        ImportProgress e;
        e.total = e.done = 2;
        e.finished = true;
        for (int i = 0; i < imported; ++i)
            e.imported.append(QString::number(i));
        e.failures = std::move(failures);
        e.detail = QStringLiteral("1 note was already in the vault and skipped");
        return e;
    }
    // Order matters: the dialog has to close before the task is awaited, or the wait would have
    // nothing to end it. If the test already closed the dialog, neither branch runs, and after a
    // reset() there is no task to await.
    void TearDown() override {
        if (QPushButton *done = find<QPushButton>("importDoneButton"))
            QTest::mouseClick(done, Qt::LeftButton);
        else if (ImportProgressDialogState *s = state())
            DialogRoute::pop(s); // a run that never finished: the test closes its dialog
        window.close();
        if (showing)
            test::wait(std::move(*showing));
    }

    // The dialog's parent and the key by which openState() finds it.
    QWidget window;
    std::shared_ptr<ImportProgressStream> stream;
    // Set from open() until the test has awaited it. Moving the task out does not empty the
    // optional, hence the reset() after each wait in the tests; otherwise TearDown would await a
    // moved-from task.
    std::optional<QCoro::Task<void>> showing;
    // Raised by the callback given to show(). Each test gets a fresh fixture, so it starts at 0.
    int cancels = 0;
};

TEST_F(ImportProgressDialogTest, BeforeTheFirstEventTheBarIsIndeterminateAtZeroOfZero) {
    open();
    QProgressBar *bar = find<QProgressBar>("importProgressBar");
    ASSERT_TRUE(bar);
    // A range of 0 to 0 is how QProgressBar is told to show a busy indicator instead of a share.
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(text("importProgressCounter"), QStringLiteral("0 / 0"));
    EXPECT_EQ(text("importProgressTitle"), QStringLiteral("Parsing and converting document..."));
    EXPECT_EQ(iconOf("importStatusIcon"), uint(ImportProgressDialogState::kSyncIcon));
    // Before any event there is nothing to cancel and nothing finished, so TearDown has to pop
    // this dialog itself.
    EXPECT_FALSE(find<QPushButton>("importCancelButton"));
    EXPECT_FALSE(find<QPushButton>("importDoneButton"));
}

TEST_F(ImportProgressDialogTest, RunningEventShowsCounterTitleAndDetailAndCancelsOnce) {
    open();
    ImportProgress e;
    e.total = 4;
    e.done = 1;
    e.currentTitle = QStringLiteral("Trip to Rome");
    e.detail = QStringLiteral("Recognized as a Evernote export with 3 notes · 1 / 3");
    e.cancellable = true;
    send(e);
    QProgressBar *bar = find<QProgressBar>("importProgressBar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->maximum(), 4);
    EXPECT_EQ(bar->value(), 1);
    EXPECT_EQ(text("importProgressCounter"), QStringLiteral("1 / 4"));
    EXPECT_EQ(text("importCurrentTitle"), QStringLiteral("Trip to Rome"));
    EXPECT_EQ(text("importDetail"), e.detail);
    QPushButton *cancel = find<QPushButton>("importCancelButton");
    ASSERT_TRUE(cancel);
    // The first click runs the callback and disables the button; the second lands on a disabled
    // button and must not raise the count to 2.
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    // A later cancellable event keeps the button disabled.
    e.done = 2;
    send(e);
    // Fetched anew, since the event may have replaced the button. The cancelled state has to
    // survive that.
    cancel = find<QPushButton>("importCancelButton");
    ASSERT_TRUE(cancel);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(cancels, 1);
    // Not cancellable: no button at all.
    e.cancellable = false;
    send(e);
    EXPECT_FALSE(find<QPushButton>("importCancelButton"));
    // Cancelling only notifies the caller; the dialog stays open until the run finishes or someone
    // closes it.
    EXPECT_TRUE(state() != nullptr);
}

TEST_F(ImportProgressDialogTest, ResultsWithoutAndWithFailures) {
    open();
    send(finished(3));
    ImportProgressDialogState *s = state();
    ASSERT_TRUE(s);
    EXPECT_EQ(text("importProgressTitle"), QStringLiteral("Import results"));
    EXPECT_EQ(iconOf("importStatusIcon"), uint(ImportProgressDialogState::kSuccessIcon));
    // The expected colours come from the light theme seeded with the brand green, so the test
    // relies on the dialog resolving the same scheme.
    const ColorScheme scheme = Theme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
    EXPECT_EQ(s->statusColor(), StatusColor::success(scheme, scheme.surface, 3.0));
    QWidget *row = find<QWidget>("importImportedRow");
    ASSERT_TRUE(row);
    // The inner label has the same name in the imported and the failed row, so it is searched for
    // below its row and not through text().
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("resultRowText"))->text(), QStringLiteral("3 imported"));
    EXPECT_FALSE(find<QWidget>("importSkippedBox"));
    EXPECT_FALSE(find<QWidget>("importFailedRow"));
    EXPECT_EQ(text("importDetail"), QStringLiteral("1 note was already in the vault and skipped"));

    // A second closing event on the same open dialog replaces the first results. One failure is
    // enough to turn the icon from success to info, even though a note was imported.
    send(finished(1, {ImportFailure{QStringLiteral("broken.docx"), QStringLiteral("Word content is empty or could not be parsed")}}));
    EXPECT_EQ(iconOf("importStatusIcon"), uint(ImportProgressDialogState::kInfoIcon));
    EXPECT_EQ(state()->statusColor(), scheme.primary);
    QWidget *failed = find<QWidget>("importFailedRow");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->findChild<QLabel *>(QStringLiteral("resultRowText"))->text(), QStringLiteral("1 could not be imported"));
    ASSERT_TRUE(find<QWidget>("importSkippedBox"));
    EXPECT_EQ(text("importSkippedHeading"), QStringLiteral("Skipped files"));
    EXPECT_EQ(text("importFailureName"), QStringLiteral("broken.docx"));
    EXPECT_EQ(text("importFailureReason"), QStringLiteral("Word content is empty or could not be parsed"));
    // Done closes the dialog and completes show().
    QPushButton *done = find<QPushButton>("importDoneButton");
    ASSERT_TRUE(done);
    // The rebuilt view got the room it needs: the results lie above the button, all shown.
    QWidget *scroll = find<QWidget>("importProgressScroll");
    ASSERT_TRUE(scroll);
    QWidget *box = find<QWidget>("importSkippedBox");
    // Both positions are mapped into the dialog's coordinates, as the scroll area and the button
    // need not share a parent.
    const int scrollBottom = scroll->mapTo(state(), QPoint(0, scroll->height())).y();
    EXPECT_LE(scrollBottom, done->mapTo(state(), QPoint(0, 0)).y());
    // Measured in the scroll area's own coordinates: a box ending below its height would only be
    // reachable by scrolling.
    EXPECT_LE(box->mapTo(scroll, QPoint(0, box->height())).y(), scroll->height());
    QTest::mouseClick(done, Qt::LeftButton);
    test::wait(std::move(*showing));
    showing.reset();
    EXPECT_FALSE(state());
}

TEST_F(ImportProgressDialogTest, GermanAndChineseCountsAndButtons) {
    // A default-constructed QLocale copies the current default, which is put back at the end so
    // that later tests don't run in French.
    const QLocale before;
    // German changes the verb with the count (1 konnte, 2 konnten), Chinese uses one form, and
    // French gets the English row text with "OK" on the button.
    const struct {
        const char *locale;
        int failures;
        const char *failedRow;
        const char *done;
    } cases[] = {
        {"de_DE", 1, "1 konnte nicht importiert werden", "Fertig"},
        {"de_DE", 2, "2 konnten nicht importiert werden", "Fertig"},
        {"zh_CN", 2, "2 个未能导入", "完成"},
        {"fr_FR", 1, "1 could not be imported", "OK"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        // Set before open(), so that the dialog is both built and filled under this locale.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        open();
        QList<ImportFailure> failures;
        for (int i = 0; i < c.failures; ++i)
            failures.append(ImportFailure{QStringLiteral("f") + QString::number(i), QStringLiteral("r")});
        send(finished(1, failures));
        QWidget *failed = find<QWidget>("importFailedRow");
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->findChild<QLabel *>(QStringLiteral("resultRowText"))->text(), QString::fromUtf8(c.failedRow));
        QPushButton *done = find<QPushButton>("importDoneButton");
        ASSERT_TRUE(done);
        EXPECT_EQ(done->text(), QString::fromUtf8(c.done));
        // Each round closes its dialog completely, because the next one opens on the same window
        // and reuses the same task slot.
        QTest::mouseClick(done, Qt::LeftButton);
        test::wait(std::move(*showing));
        showing.reset();
    }
    QLocale::setDefault(before);
}

TEST_F(ImportProgressDialogTest, TipAnswerReplacesTheMessageOrKeepsItWhenNone) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers);
        open();
        int calls = 0;
        std::optional<QRect> seenRect;
        ImportProgress e = finished(1);
        ImportResultTip tip;
        tip.message = QStringLiteral("Install the plugin");
        tip.actionLabel = QStringLiteral("Save Plugin");
        // The counter and the rectangle are captured by reference; they outlive the action because
        // the round waits for show() to end before leaving their scope. Returning a string stands
        // for an answer, nullopt for none.
        tip.action = [&calls, &seenRect, answers](std::optional<QRect> rect) -> QCoro::Task<std::optional<QString>> {
            ++calls;
            seenRect = rect;
            if (!answers)
                co_return std::nullopt;
            co_return QStringLiteral("Plugin saved.");
        };
        e.tip = tip;
        send(e);
        EXPECT_EQ(text("importTipMessage"), QStringLiteral("Install the plugin"));
        QPushButton *button = find<QPushButton>("importTipButton");
        ASSERT_TRUE(button);
        // Only the end is compared, so the button may put something in front of the label.
        EXPECT_TRUE(button->text().endsWith(QStringLiteral("Save Plugin")));
        QTest::mouseClick(button, Qt::LeftButton);
        // Both conditions are needed: tipRunning() is also false before the action starts, and the
        // count already rises before the dialog has taken in the answer.
        ASSERT_TRUE(test::waitUntil([&] { return calls == 1 && !state()->tipRunning(); }));
        EXPECT_TRUE(seenRect.has_value());
        // Lets a tip button dropped by the answer really go away before the lookups below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (answers) {
            EXPECT_EQ(text("importTipMessage"), QStringLiteral("Plugin saved."));
            EXPECT_FALSE(find<QPushButton>("importTipButton"));
        } else {
            EXPECT_EQ(text("importTipMessage"), QStringLiteral("Install the plugin"));
            QPushButton *again = find<QPushButton>("importTipButton");
            ASSERT_TRUE(again);
            // Without an answer the tip can be tried again, so the button must not stay disabled.
            EXPECT_TRUE(again->isEnabled());
        }
        QTest::mouseClick(find<QPushButton>("importDoneButton"), Qt::LeftButton);
        test::wait(std::move(*showing));
        showing.reset();
    }
}

TEST_F(ImportProgressDialogTest, NarrowWindowsFillTheScreenWiderOnesGetAPanel) {
    // The two widths sit on either side of the limit: 599 still fills the window, 600 already gets
    // the panel.
    const struct {
        int width;
        bool fills;
    } cases[] = {{599, true}, {600, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        open(c.width);
        ImportProgressDialogState *s = state();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->property("fillsScreen").toBool(), c.fills);
        if (c.fills) {
            // One pixel of tolerance for the width.
            EXPECT_GE(s->width(), c.width - 1);
        } else {
            EXPECT_TRUE(qobject_cast<FrostedPanel *>(s->parentWidget()));
            EXPECT_LE(s->width(), ImportProgressDialogState::kMaxWidth);
        }
        // An empty result serves only to bring up the Done button.
        send(finished(0));
        QTest::mouseClick(find<QPushButton>("importDoneButton"), Qt::LeftButton);
        test::wait(std::move(*showing));
        showing.reset();
    }
}

} // namespace
} // namespace zd
