// The about dialog as the user drives it: the version and build it shows, the developer-mode
// gesture with its keys and pauses, the links and the licences entry, and the update section
// against a feed served on loopback by the test (up to date, newer build and its download,
// a failed check answered on the click).
#include "views/dialogs/about_dialog.h"

#include "config/app_config.h"
#include "core/channel/distribution_channel.h"
#include "core/overlay/app_toast.h"
#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "support/feed_server.h"
#include "support/free_port.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/common/movable_dialog.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace zd;
using test::waitUntil;

namespace {

// Takes the addresses the system would have opened.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Kept in the order of opening. The tests clear it before a click, so that first() is the
    // address this very click opened.
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this by the name "open" given to setUrlHandler, so it has to stay a
    // slot that takes a single QUrl.
    void open(const QUrl &url) { urls << url; }
};

using AboutFeedServer = test::FeedServer;

// A feed on loopback that holds its answer back until the test sends it, so that a check
// stays running as long as the test looks at it.
class HeldAboutFeed {
public:
    // Port 0 lets the system pick a free port, and url() asks the server which one it got.
    HeldAboutFeed() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several connections, so the loop takes them until none is
            // pending. The server remains the parent of the sockets and frees them.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                m_waiting << socket;
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/latest.json").arg(m_server.serverPort())); }
    bool asked() const { return !m_waiting.isEmpty(); }
    // Gives the same response to each connection waiting so far, without reading what was asked.
    void answer(const QByteArray &body) {
        for (QTcpSocket *socket : std::as_const(m_waiting)) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body);
            // Closing waits until the written bytes have gone out, so the response is not cut off.
            socket->disconnectFromHost();
        }
        // The sockets are closing now. Forgetting them keeps a second answer() from writing to
        // them and makes asked() false until the next connection.
        m_waiting.clear();
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_waiting;
};

// Stands in for the application behind the dialog and notes each call. Its openLicenses() finishes
// without suspending, so a caller that awaits it goes straight on.
class RecordingHost : public AboutDialogHost {
public:
    void onAutoCheckChanged(bool enabled) override { autoChecks << enabled; }
    void onDevModeActivated() override { ++devModeCalls; }
    QCoro::Task<void> openLicenses(QWidget *) override {
        ++licenseOpens;
        co_return;
    }
    // A list and not just the last value, so that a second call for one click would show up in the
    // comparison.
    QList<bool> autoChecks;
    int devModeCalls = 0;
    int licenseOpens = 0;
};

// Opens the dialog over a real window. CustomAboutDialog::show() is a coroutine whose task stays
// pending while the dialog is open. The dialog gets plain pointers to the clock and the update
// service held here, so it has to be closed before either goes away.
class AboutDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Build 88 is what the update service reports as installed, so the feeds in the tests are
        // newer or not in relation to it.
        AppConfig::setForTesting(QStringLiteral("1.4.2"), QStringLiteral("88"));
        ASSERT_TRUE(m_dir.isValid());
        m_settings = std::make_unique<SettingsService>(m_dir.filePath(QStringLiteral("app_settings.json")));
        // The handlers hold for the whole process: links clicked here end up in m_opened and no
        // browser or mail program starts. TearDown() has to take them off again, as m_opened dies
        // with the test.
        for (const char *scheme : {"https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_opened, "open");
        window.resize(900, 760);
        field = new QLineEdit(&window);
        field->move(10, 10);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        for (const char *scheme : {"https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        // A test that closed its dialog, or failed before opening one, leaves nothing to pop. The
        // QPointer is null once the dialog is deleted.
        if (dialog && DialogRoute::of(dialog))
            DialogRoute::pop(dialog);
        // The coroutine has to end while the members it was given are still alive.
        if (task)
            EXPECT_TRUE(waitUntil([&] { return task->isReady(); }));
        // The toast belongs to a single shared instance and would otherwise still be there for the
        // next test.
        AppToast::instance().dismiss();
    }

    // Replaces the update service. Call it before open() and never while a dialog is showing,
    // because the dialog keeps a plain pointer to the service it was opened with.
    void useFeed(const QUrl &feed) {
        UpdateService::Inputs in;
        in.feedUrl = feed;
        in.settings = m_settings.get();
        in.installedBuild = [] { return AppConfig::buildNumber(); };
        in.sandboxed = [] { return std::optional<bool>(false); };
        m_updates = std::make_unique<UpdateService>(std::move(in));
    }

    // Uses the service a test has set up with useFeed(), or else one on m_feed. The assertion at
    // the end leaves only this helper when it fails, not the test that called it.
    void open(bool devMode = false) {
        if (!m_updates)
            useFeed(m_feed.url());
        AboutDialogInputs in;
        in.autoCheck = true;
        in.devModeEnabled = devMode;
        in.host = m_host;
        in.updates = m_updates.get();
        // The dialog measures pauses on this clock, so a test passes eleven seconds by advancing
        // it and does not wait.
        in.clock = &m_clock;
        task.emplace(CustomAboutDialog::show(&window, std::move(in)));
        ASSERT_TRUE(waitUntil([&] {
            dialog = window.findChild<CustomAboutDialog *>();
            return dialog && dialog->isVisible();
        }));
    }

    // Does not move the clock, so taps made in a row have no pause between them.
    void tapVersion() {
        QTest::mouseClick(dialog->versionLabel(), Qt::LeftButton);
        QApplication::processEvents();
    }
    // Sends a press without its release, so the key counts as held until release() is called. The
    // event goes to the line edit of the window and not to the dialog, which has to notice it all
    // the same.
    void hold(int key) { QTest::keyPress(field, Qt::Key(key), Qt::NoModifier); }
    void release(int key) { QTest::keyRelease(field, Qt::Key(key), Qt::NoModifier); }

    // The row holds the glyph's label first and the text's label last.
    QString statusText() const {
        const QList<QLabel *> labels = dialog->statusRow()->findChildren<QLabel *>();
        return labels.isEmpty() ? QString() : labels.last()->text();
    }
    // Clicks the status row and waits for the check it starts to end.
    void clickCheck() {
        QTest::mouseClick(dialog->statusRow(), Qt::LeftButton);
        // Not checking is also true before a check has begun. Asking for a status as well makes
        // sure that a result has arrived.
        ASSERT_TRUE(waitUntil([&] { return !dialog->checking() && dialog->updateStatus().has_value(); }));
    }

    // Declared first and therefore destroyed last, after the clock and the service the dialog
    // points to. That is why TearDown() closes the dialog and does not leave it to the window.
    QWidget window;
    QLineEdit *field = nullptr;
    std::optional<QCoro::Task<void>> task;
    QPointer<CustomAboutDialog> dialog;
    std::shared_ptr<RecordingHost> m_host = std::make_shared<RecordingHost>();
    ManualClock m_clock;
    QTemporaryDir m_dir;
    std::unique_ptr<SettingsService> m_settings;
    std::unique_ptr<UpdateService> m_updates;
    AboutFeedServer m_feed;
    OpenedUrls m_opened;
};

TEST_F(AboutDialogTest, ShowsTheNameVersionAndBuild) {
    open();
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("aboutName"))->text(), QStringLiteral("Zodozad Erire"));
    EXPECT_TRUE(dialog->versionLabel()->text().contains(QStringLiteral("v1.4.2 (88)")));
    EXPECT_EQ(AppConfig::versionText(), QStringLiteral("v1.4.2 (88)"));
    EXPECT_FALSE(dialog->downloadRow()->isVisible());
    EXPECT_EQ(statusText(), QStringLiteral("Check for Updates"));
}

// Runs four answers through the same click: the installed build 88, the higher build 90, an HTTP
// error, and a port where nobody listens.
TEST_F(AboutDialogTest, TheManualCheckAnswersEveryClick) {
    const struct {
        int status;
        const char *body;
        // When false, the address points to a free port without a server, and the status and body
        // of the case play no part.
        bool listening;
        // Compared with the label's raw text, so markup in it counts too.
        const char *shown;
        bool download;
    } cases[] = {
        {200, R"({"version":"1.4.2","build":88})", true, "You're up to date", false},
        {200, R"({"version":"1.5.0","build":90,"downloads":{"linux":"https://dl.example/zd.deb"}})", true,
         "New version <b style=\"font-size:12px\">1.5.0</b> available", true},
        {404, "", true, "Update check failed. Please try again later.", false},
        {200, "", false, "Update check failed. Please try again later.", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        m_feed.status = c.status;
        m_feed.body = c.body;
        // Each round gets a new service, so no result of the previous round is carried over.
        useFeed(c.listening ? m_feed.url()
                            : QUrl(QStringLiteral("http://127.0.0.1:%1/latest.json").arg(test::freeLoopbackPort())));
        open();
        clickCheck();
        EXPECT_EQ(statusText().toStdString(), c.shown);
        EXPECT_EQ(dialog->downloadRow()->isVisible(), c.download);
        if (c.download) {
            m_opened.urls.clear();
            QTest::mouseClick(dialog->downloadRow(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return !m_opened.urls.isEmpty(); }));
            EXPECT_EQ(m_opened.urls.first(), QUrl(QStringLiteral("https://dl.example/zd.deb")));
        }
        // The round ends only when the show() coroutine has finished, since the next useFeed()
        // destroys the service this dialog was using.
        DialogRoute::pop(dialog);
        ASSERT_TRUE(waitUntil([&] { return task->isReady(); }));
        task.reset();
    }
}

TEST_F(AboutDialogTest, ASpinnerTurnsInTheStatusRowWhileTheCheckRuns) {
    HeldAboutFeed feed;
    useFeed(feed.url());
    open();
    QWidget *spinner = dialog->statusSpinner();
    ASSERT_NE(spinner, nullptr);
    // The glyph gives up its place to the spinner during a check, so the two are checked as
    // opposites before, during and after it.
    QLabel *glyph = dialog->statusRow()->findChildren<QLabel *>().first();
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(glyph->isVisible());

    QTest::mouseClick(dialog->statusRow(), Qt::LeftButton);
    // Once the feed has the connection the check cannot end before answer() is called, so the
    // checks below are not a race.
    ASSERT_TRUE(waitUntil([&] { return feed.asked(); }));
    ASSERT_TRUE(dialog->checking());
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_FALSE(glyph->isVisible());
    EXPECT_EQ(spinner->size(), QSize(13, 13));
    EXPECT_EQ(statusText(), QStringLiteral("Check for Updates"));
    // It draws a visible arc, and the arc moves from one moment to the next.
    const QImage first = spinner->grab().toImage();
    // Counts the pixels that are more than half opaque. A spinner that is visible but paints
    // nothing would stay at 0 and fail.
    int inked = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            inked += qAlpha(first.pixel(x, y)) > 128 ? 1 : 0;
    EXPECT_GT(inked, 8);
    // Compares new grabs with the first one for up to three seconds. An arc that stands still
    // would run into the timeout.
    EXPECT_TRUE(waitUntil([&] { return spinner->grab().toImage() != first; }, std::chrono::milliseconds(3000)));

    feed.answer(R"({"version":"1.4.2","build":88})");
    ASSERT_TRUE(waitUntil([&] { return !dialog->checking(); }));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(glyph->isVisible());
    EXPECT_EQ(statusText(), QStringLiteral("You're up to date"));
}

// The check runs on the service alone, before there is a dialog. The dialog then has to take over
// the finished result at opening, without a click.
TEST_F(AboutDialogTest, AnUpdateFoundBeforeOpeningShowsAtOnce) {
    m_feed.body = R"({"version":"2.0","build":200})";
    useFeed(m_feed.url());
    test::wait(m_updates->checkForUpdate(false));
    ASSERT_EQ(m_updates->state(), UpdateState::available);
    open();
    EXPECT_EQ(dialog->updateStatus(), QStringLiteral("available"));
    // The download row shows even though this feed lists no downloads.
    EXPECT_TRUE(dialog->downloadRow()->isVisible());
    EXPECT_TRUE(statusText().contains(QStringLiteral("2.0")));
}

TEST_F(AboutDialogTest, TheGestureNeedsBothKeysTenTapsAndNoLongPause) {
    open();
    // Ten taps without a key and ten with one key must neither activate anything nor count towards
    // the real gesture below.
    for (int i = 0; i < 10; ++i)
        tapVersion();
    hold(CustomAboutDialog::kFirstGestureKey);
    for (int i = 0; i < 10; ++i)
        tapVersion();
    EXPECT_EQ(m_host->devModeCalls, 0) << "one key held is not the gesture";
    hold(CustomAboutDialog::kSecondGestureKey);
    for (int i = 0; i < 5; ++i)
        tapVersion();
    // Five taps have counted by now. The tap after the long pause is itself the first of a new
    // count, so the result is 1 and not 0 or 6.
    m_clock.advance(11'000);
    tapVersion();
    EXPECT_EQ(dialog->tapCount(), 1) << "a pause of 11 s restarts the count";
    // Eight taps, each 10.9 s after the one before, bring the count from 1 to 9. Together they
    // take over 87 s, so the limit applies to each pause and not to the whole gesture.
    for (int i = 0; i < 8; ++i) {
        m_clock.advance(10'900);
        tapVersion();
    }
    EXPECT_EQ(dialog->tapCount(), 9);
    EXPECT_EQ(m_host->devModeCalls, 0);
    tapVersion();
    EXPECT_EQ(m_host->devModeCalls, 1);
    EXPECT_TRUE(dialog->isDevMode());
    EXPECT_EQ(dialog->tapCount(), 0);
    ASSERT_TRUE(AppToast::instance().message());
    EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Developer mode enabled"));
    // More than ten further taps with both keys still held: the mode is on, so the host must not
    // be called again.
    for (int i = 0; i < 12; ++i)
        tapVersion();
    EXPECT_EQ(m_host->devModeCalls, 1);
    release(CustomAboutDialog::kFirstGestureKey);
    release(CustomAboutDialog::kSecondGestureKey);
    // The keys of the gesture still reached the field that had the focus.
    EXPECT_EQ(field->text(), QStringLiteral("dm"));
}

TEST_F(AboutDialogTest, OnceOnDeveloperModeStaysOnAndTheGestureDoesNothing) {
    open(true);
    EXPECT_TRUE(dialog->versionLabel()->property("devMode").toBool());
    hold(CustomAboutDialog::kFirstGestureKey);
    hold(CustomAboutDialog::kSecondGestureKey);
    for (int i = 0; i < 10; ++i)
        tapVersion();
    EXPECT_EQ(m_host->devModeCalls, 0);
    // The taps are not even counted once the mode is on.
    EXPECT_EQ(dialog->tapCount(), 0);
}

TEST_F(AboutDialogTest, LinksSwitchAndLicencesReachTheirTargets) {
    open();
    ASSERT_EQ(dialog->links().size(), 4);
    // In the order of links(): website, support mail, terms, privacy. The language test relies on
    // the terms being at index 2.
    const QString targets[] = {kWebsiteUrl(), QStringLiteral("mailto:") + kSupportEmail(), kTermsUrl(), kPrivacyUrl()};
    for (int i = 0; i < 4; ++i) {
        m_opened.urls.clear();
        QTest::mouseClick(dialog->links()[i], Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !m_opened.urls.isEmpty(); })) << i;
        EXPECT_EQ(m_opened.urls.first(), QUrl(targets[i]));
    }
    // open() starts with the switch on, so one click turns it off and the host hears a single
    // false.
    QTest::mouseClick(dialog->autoCheckSwitch(), Qt::LeftButton);
    EXPECT_EQ(m_host->autoChecks, QList<bool>{false});
    EXPECT_FALSE(dialog->autoCheckUpdates());
    QTest::mouseClick(dialog->licensesButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return m_host->licenseOpens == 1; }));
}

// The dialog's texts in German and Chinese come from the translation table.
TEST_F(AboutDialogTest, TheTextsFollowTheInterfaceLanguage) {
    const struct {
        QLocale locale;
        const char *licenses;
        const char *check;
        const char *terms;
        const char *autoCheck;
    } cases[] = {
        {QLocale(QLocale::German), "Open-Source-Lizenzen", "Nach Updates suchen", "Nutzungsbedingungen",
         "Automatisch nach Updates suchen"},
        {QLocale(QLocale::Chinese), "开源许可", "检查更新", "服务条款", "自动检查更新"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.licenses);
        QObject root;
        // Declared after root, so it is destroyed first and leaves its parent by itself. In the
        // other order root would try to delete an object on the stack.
        LocalizationScope scope(&root);
        scope.load(c.locale);
        // Has to come before open(), because the dialog is built with the texts that are current
        // then.
        S::init(&root);
        open();
        const QList<QLabel *> licenseLabels = dialog->licensesButton()->findChildren<QLabel *>();
        QStringList texts;
        for (QLabel *l : licenseLabels)
            texts << l->text();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.licenses))) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(statusText(), QString::fromUtf8(c.check));
        EXPECT_EQ(dialog->links()[2]->accessibleName(), QString::fromUtf8(c.terms));
        EXPECT_EQ(dialog->autoCheckSwitch()->text(), QString::fromUtf8(c.autoCheck));
        // The dialog goes first, then the text table, and only then the root object that the table
        // was set up from.
        DialogRoute::pop(dialog);
        ASSERT_TRUE(waitUntil([&] { return task->isReady(); }));
        task.reset();
        S::resetForTesting();
    }
}

} // namespace

#include "about_dialog_test.moc"
