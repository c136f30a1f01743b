// The semantic search settings dialog shown over a window and driven with clicks and keys:
// what Save hands back, what the other ways out leave alone, and what the controls show.
#include "views/settings/semantic_search_settings_dialog.h"

#include "l10n/localization_scope.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using namespace zd;
using namespace std::chrono_literals;

namespace semantic_search_dialog_test {

// Opens the semantic search dialog over a window, works it with clicks and keys, and records what
// its callbacks hand back in `saved` and `rebuilds`. open() starts the dialog as a task and waits
// until it is visible; waitClosed() uses that task up, so each open() is followed by one
// waitClosed(). Results are compared after closing, and lookups of controls give null once no
// dialog is visible.
class SemanticDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        window.resize(1000, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { S::resetForTesting(); }

    // Opens the dialog over the window; `task` completes once it has gone.
    void open(const QString &precision, int maxResults) {
        // A QCoro task starts running when it is created, so the dialog appears without anyone
        // awaiting it. The task is kept so that waitClosed() can await its end later.
        task = std::make_unique<QCoro::Task<void>>(SemanticSearchSettingsDialog::show(
            &window, maxResults, precision,
            [this](const QString &p, int n) { saved << qMakePair(p, n); }, [this] { ++rebuilds; }));
        ASSERT_TRUE(test::waitUntil([&] { return dialog() != nullptr; }, 5s));
    }
    // Only a visible dialog counts, because a closed one may stay a child of the window for a
    // while before it is deleted.
    SemanticSearchSettingsDialog *dialog() const {
        for (auto *d : window.findChildren<SemanticSearchSettingsDialog *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    template <typename T = QWidget> T *find(const QString &name) const {
        SemanticSearchSettingsDialog *d = dialog();
        return d ? d->findChild<T *>(name) : nullptr;
    }
    void click(const QString &name) {
        QWidget *w = find(name);
        ASSERT_TRUE(w) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        QCoreApplication::processEvents();
    }
    void waitClosed() {
        ASSERT_TRUE(task);
        // Awaiting moves the task out, so it can be done only once. The reset makes a second call
        // without a new open() stop at the check above.
        test::wait(std::move(*task), 5s);
        task.reset();
        EXPECT_EQ(dialog(), nullptr);
    }
    QString hint() const {
        auto *l = find<QLabel>(QStringLiteral("semPrecisionHint"));
        return l ? l->text() : QStringLiteral("<none>");
    }
    // Returns a list rather than one name, so that no checked segment, or two at once, shows up in
    // the comparison.
    QStringList checkedSegments() const {
        QStringList out;
        for (const char *v : {"broad", "balanced", "precise"})
            if (auto *b = find<QPushButton>(QStringLiteral("semPrecision_") + QLatin1String(v)); b && b->isChecked())
                out << QLatin1String(v);
        return out;
    }

    std::unique_ptr<QObject> l10nRoot;
    QWidget window;
    std::unique_ptr<QCoro::Task<void>> task;
    QList<QPair<QString, int>> saved;
    int rebuilds = 0;
};

} // namespace semantic_search_dialog_test

using namespace semantic_search_dialog_test;

TEST_F(SemanticDialogTest, ResetThenCancelKeepsTheStoredValuesAndResetThenSaveStoresTheDefaults) {
    // An empty `expected` means that the save callback must not run at all. Cancel and the close
    // button both drop the reset, and only Save passes on balanced and 20.
    const struct {
        const char *leaveBy;
        QList<QPair<QString, int>> expected;
    } cases[] = {
        {"semCancel", {}},
        {"semClose", {}},
        {"semSave", {qMakePair(QStringLiteral("balanced"), 20)}},
    };
    for (const auto &c : cases) {
        // All three rounds share one fixture, so the save of one round must not count in the next.
        saved.clear();
        open(QStringLiteral("precise"), 35);
        EXPECT_EQ(checkedSegments(), QStringList{"precise"});
        EXPECT_EQ(find<QLabel>(QStringLiteral("semMaxBadge"))->text(), QStringLiteral("35"));
        click(QStringLiteral("semReset"));
        EXPECT_EQ(checkedSegments(), QStringList{"balanced"});
        EXPECT_EQ(hint(), QStringLiteral("Recommended"));
        EXPECT_EQ(find<QLabel>(QStringLiteral("semMaxBadge"))->text(), QStringLiteral("20"));
        click(QString::fromLatin1(c.leaveBy));
        waitClosed();
        EXPECT_EQ(saved, c.expected) << c.leaveBy;
    }
    // `rebuilds` is not cleared between rounds, so this covers all three ways out.
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(SemanticDialogTest, TheSliderMovesInStepsOfFiveAndSegmentsShowTheirHint) {
    open(QStringLiteral("balanced"), 20);
    auto *slider = find<QSlider>(QStringLiteral("semMaxSlider"));
    ASSERT_TRUE(slider);
    slider->setFocus();
    // Home goes to the lowest value, 5. Two steps of five then give 10 and 15.
    QTest::keyClick(slider, Qt::Key_Home);
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(find<QLabel>(QStringLiteral("semMaxBadge"))->text(), QStringLiteral("15"));
    // Each row starts from the segment chosen before it, beginning with the stored balanced. The
    // last row returns to broad, so the saved value can't be the one the dialog opened with.
    const struct {
        const char *segment;
        const char *hint;
    } cases[] = {{"broad", "More results"}, {"precise", "More relevant"}, {"balanced", "Recommended"},
                 {"broad", "More results"}};
    for (const auto &c : cases) {
        click(QStringLiteral("semPrecision_") + QLatin1String(c.segment));
        EXPECT_EQ(checkedSegments(), QStringList{QLatin1String(c.segment)}) << c.segment;
        EXPECT_EQ(hint(), QLatin1String(c.hint)) << c.segment;
    }
    click(QStringLiteral("semSave"));
    waitClosed();
    // The extra parentheses keep the commas inside the template and the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(saved, (QList<QPair<QString, int>>{qMakePair(QStringLiteral("broad"), 15)}));
}

TEST_F(SemanticDialogTest, AnUnknownPrecisionSelectsNoSegmentAndAnOutOfRangeMaximumIsKeptUntilMoved) {
    open(QStringLiteral("wide"), 80);
    EXPECT_TRUE(checkedSegments().isEmpty());
    EXPECT_EQ(hint(), QStringLiteral("Recommended"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("semMaxBadge"))->text(), QStringLiteral("80"));
    // Nothing was touched, so Save must return the odd values as they came: no fallback to
    // balanced for the precision, and no cut of 80 to the slider's range.
    click(QStringLiteral("semSave"));
    waitClosed();
    EXPECT_EQ(saved, (QList<QPair<QString, int>>{qMakePair(QStringLiteral("wide"), 80)}));
}

TEST_F(SemanticDialogTest, RebuildIndexRebuildsAndClosesWithoutSaving) {
    open(QStringLiteral("balanced"), 20);
    // This unsaved choice makes the test meaningful: rebuilding closes the dialog and drops it.
    click(QStringLiteral("semPrecision_precise"));
    click(QStringLiteral("semRebuild"));
    waitClosed();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(saved.isEmpty());
}
