// The join progress panel, driven as the home page's join flow drives it, with clicks on
// its buttons.
#include "views/sync/join_progress_overlay.h"
#include "l10n/localization_scope.h"
#include "support/qcoro_wait.h"
#include "ui/common/movable_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace zd;

namespace {

// Runs the progress panel through its life inside a real window: `begin` names the source and the
// vault, `show` puts the panel up, `step` moves it on, and `fail` or `succeed` returns a task that
// a click on the panel completes. Tests keep that task, let events run with `settle`, click, and
// only then wait for the answer. Window, overlay and language root are shared by the helpers,
// which find widgets by object name inside the current panel. The language must be set before
// `begin` and `show`, since the expected texts depend on it.
class JoinProgressOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        useLanguage("en");
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override { S::resetForTesting(); }
    // May be called again in mid-test. The old root and its scope are destroyed before the new
    // language is loaded, so no panel should be built until this returns.
    void useLanguage(const char *code) {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QString::fromLatin1(code)));
        S::init(l10nRoot.get());
    }

    // Starts from the overlay's current panel at each call and gives null when there is none, so
    // no pointer is kept across a change of content.
    QWidget *find(const char *name) const {
        return overlay.panel() ? overlay.panel()->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
    }
    QString rowState(const char *step) const {
        // The temporary string lives until the end of the full expression, so its `c_str()` stays
        // valid during the lookup.
        QWidget *row = find((std::string("joinRow_") + step).c_str());
        return row ? row->property("rowState").toString() : QStringLiteral("<none>");
    }
    // Keeps the labels that have text and a name starting with "join", in the order of the row's
    // children. Tests compare the list as a whole, so an extra line in a row fails too.
    QStringList rowTexts(const char *step) const {
        QStringList out;
        if (QWidget *row = find((std::string("joinRow_") + step).c_str()))
            for (QLabel *l : row->findChildren<QLabel *>())
                if (!l->text().isEmpty() && l->objectName().startsWith(QStringLiteral("join")))
                    out << l->text();
        return out;
    }
    void click(const char *name) {
        auto *button = qobject_cast<QPushButton *>(find(name));
        ASSERT_TRUE(button) << name;
        ASSERT_TRUE(button->isVisible()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Handling one event may post others, such as a layout request; several rounds give those a
    // turn as well.
    void settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    std::unique_ptr<QObject> l10nRoot;
    QWidget window;
    JoinProgressOverlay overlay;
};

} // namespace

TEST_F(JoinProgressOverlayTest, AFailureAtConnectOffersRetryAndClose) {
    // Both answers run on the same overlay, so the second round also checks that `begin` and
    // `show` work again after a finished failure.
    for (const bool retry : {true, false}) {
        overlay.begin(QStringLiteral("WebDAV"), QStringLiteral("Notes"));
        overlay.show(&window);
        settle();
        // The call returns with the panel waiting for an answer. The task must not be awaited
        // before the click, or nothing could complete it.
        auto failing = overlay.fail(&window, JoinStep::connect, QStringLiteral("The server did not answer."),
                                    QStringLiteral("Connection failed"), true);
        settle();
        EXPECT_EQ(rowState("connect"), QStringLiteral("failed"));
        for (const char *s : {"verify", "download", "open"})
            EXPECT_EQ(rowState(s), QStringLiteral("pending")) << s;
        EXPECT_EQ(rowTexts("connect"), (QStringList{QStringLiteral("Connect to WebDAV"), QStringLiteral("Connection failed"),
                                                    QStringLiteral("The server did not answer.")}));
        ASSERT_TRUE(find("joinClose") && find("joinRetry"));
        click(retry ? "joinRetry" : "joinClose");
        // Retry answers true and Close false.
        EXPECT_EQ(test::wait(std::move(failing)), retry);
        settle();
        EXPECT_FALSE(overlay.showing()) << "the panel hides once answered";
    }
}

TEST_F(JoinProgressOverlayTest, AFailureAtOpenWithoutRetryShowsTheEarlierStepsDone) {
    overlay.begin(QStringLiteral("WebDAV"), QStringLiteral("Notes"));
    overlay.show(&window);
    // Jumps from the start straight to the download; connect and verify, which lie before it, then
    // count as done.
    overlay.step(JoinStep::download);
    settle();
    EXPECT_EQ(rowState("connect"), QStringLiteral("done"));
    EXPECT_EQ(rowState("verify"), QStringLiteral("done")) << "a skipped step shows as done";
    EXPECT_EQ(rowState("download"), QStringLiteral("active"));
    EXPECT_EQ(rowState("open"), QStringLiteral("pending"));

    // Called without a title and without the retry flag, so Close is the one way to answer.
    auto failing = overlay.fail(&window, JoinStep::open, QString());
    settle();
    EXPECT_EQ(rowState("open"), QStringLiteral("failed"));
    EXPECT_EQ(rowTexts("open"), QStringList{QStringLiteral("Open the vault")}) << "no title, empty message: nothing below";
    EXPECT_FALSE(find("joinRetry"));
    click("joinClose");
    EXPECT_FALSE(test::wait(std::move(failing)));

    // Texts are looked up when a panel is built, so the switch comes before the next `begin`. The
    // source name stays as given inside the German sentence.
    useLanguage("de");
    overlay.begin(QStringLiteral("WebDAV"), QStringLiteral("Notes"));
    overlay.show(&window);
    settle();
    auto *title = qobject_cast<QLabel *>(find("joinTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Tresor beitreten"));
    EXPECT_EQ(rowTexts("connect"), QStringList{QStringLiteral("Mit WebDAV verbinden")});
    overlay.hide();
}

TEST_F(JoinProgressOverlayTest, SuccessStaysUntilStartUsing) {
    overlay.begin(QStringLiteral("External Folder"), QStringLiteral("Work"));
    overlay.show(&window);
    overlay.step(JoinStep::open);
    auto succeeding = overlay.succeed(&window, QStringLiteral("Work notes"));
    settle();
    // Gives short timers and queued events the chance to close the view before the task is
    // checked.
    QTest::qWait(50);
    EXPECT_FALSE(succeeding.isReady()) << "no timer closes the success view";
    auto *title = qobject_cast<QLabel *>(find("joinDoneTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Joined \"Work notes\""));
    click("joinStartUsing");
    test::wait(std::move(succeeding));
    EXPECT_FALSE(overlay.showing());
}

// The panel changes while shown (a step, then the success view): each time it is laid out at
// the size of its new content, so the window shows it and a click where Start Using is drawn
// reaches it.
TEST_F(JoinProgressOverlayTest, ContentChangedWhileShownIsLaidOutAndClickable) {
    overlay.begin(QStringLiteral("WebDAV"), QStringLiteral("Notes"));
    overlay.show(&window);
    settle();
    overlay.step(JoinStep::download);
    settle();
    EXPECT_GT(overlay.panel()->height(), 100) << "the running panel after a step";
    auto succeeding = overlay.succeed(&window, QStringLiteral("Notes"));
    settle();
    auto *start = qobject_cast<QPushButton *>(find("joinStartUsing"));
    ASSERT_TRUE(start && start->isVisible());
    EXPECT_GT(overlay.panel()->width(), 200);
    // The button's centre is turned into window coordinates, because both the lookup and the click
    // below work on the window.
    const QPoint at = start->mapTo(&window, start->rect().center());
    EXPECT_EQ(window.childAt(at), start) << "the button is not where the window draws it";
    // The event goes to the native window and not to the button, so Qt's own hit test picks the
    // receiver. `click()` would reach the button even if it lay outside its panel.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    test::wait(std::move(succeeding));
    EXPECT_FALSE(overlay.showing());
}

TEST_F(JoinProgressOverlayTest, ShowsOnceHidesAtOnceAndIgnoresEscape) {
    overlay.begin(QStringLiteral("WebDAV"), QStringLiteral("Notes"));
    overlay.show(&window);
    QWidget *first = overlay.panel();
    overlay.show(&window);
    EXPECT_EQ(overlay.panel(), first) << "no second panel";
    EXPECT_EQ(window.findChildren<DialogRoute *>().size(), 1);
    settle();
    // The key goes to whatever has the focus, as a real one would, or to the window when nothing
    // has it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(overlay.showing()) << "Escape does not close it";

    overlay.hide();
    settle();
    EXPECT_FALSE(overlay.showing());
    // A closed route may still be a child of the window while it waits for deletion, so either
    // state is accepted.
    EXPECT_TRUE(window.findChildren<DialogRoute *>().isEmpty() ||
                window.findChildren<DialogRoute *>().first()->closed());
    overlay.hide(); // hiding while hidden does nothing

    // A failure whose panel goes away without an answer answers false.
    auto failing = overlay.fail(&window, JoinStep::verify, QStringLiteral("x"), std::nullopt, true);
    settle();
    // The overlay was hidden before `fail`, which thus brings the panel up by itself.
    ASSERT_TRUE(overlay.showing());
    // Hiding completes the waiting task, so a caller awaiting an answer does not hang.
    overlay.hide();
    EXPECT_FALSE(test::wait(std::move(failing)));
    // A gone context answers false at once.
    EXPECT_FALSE(test::wait(overlay.fail(nullptr, JoinStep::connect, QStringLiteral("x"))));
}

TEST_F(JoinProgressOverlayTest, NarrowWindowsUseThePlainPanelAtMost400Wide) {
    // The shell changes at a window width of 600: 900 gets the frosted one and 420 the plain one,
    // and both keep to the 400 limit. The resize precedes `begin` and `show`, so each panel is
    // built for its own width.
    for (const int width : {900, 420}) {
        window.resize(width, 700);
        settle();
        overlay.begin(QStringLiteral("WebDAV"), QStringLiteral("Notes"));
        overlay.show(&window);
        settle();
        EXPECT_EQ(find("joinFrostedShell") != nullptr, width >= 600) << width;
        EXPECT_EQ(find("joinPlainShell") != nullptr, width < 600) << width;
        EXPECT_LE(overlay.panel()->width(), 400) << width;
        overlay.hide();
        settle();
    }
}
