// The WebDAV quick set-up form of the Vault Center driven with typed text and clicks: what
// reaches the opener's connect, the busy button, and the error line.
#include "maintenance_test_support.h"

#include "core/overlay/app_toast.h"
#include "core/sync/sync_errors.h"
#include "utils/errors.h"

#include <QLabel>
#include <QCoro/QCoroTimer>
#include <QLineEdit>

using namespace zd;
using zd::test::MaintenanceCenterFixture;
using zd::test::waitUntil;

namespace {

// Stands in for the opener's connect. It records what the form passes on, can hold the answer back
// and can then make it fail. The callback keeps a pointer to this object, so it must outlive any
// call still running.
struct Connect {
    QStringList args;
    int calls = 0;
    // While this is false a started call stays open, which lets a test look at the busy form. Set
    // before the click, it lets the call finish without a pause.
    bool release = false;
    // Called at the end of the check if set; it is expected to throw, and the exception goes to
    // whoever awaits the task.
    std::function<void()> fail;
    std::function<QCoro::Task<void>(QString, QString, QString)> callback() {
        return [this](QString url, QString user, QString password) -> QCoro::Task<void> {
            // Counted and recorded before the wait, so a test can see the call while it is still
            // unanswered.
            ++calls;
            args = {url, user, password};
            // Polls every 5 ms and gives control back to the event loop in between. The flag is
            // therefore noticed only while the test lets events run, as waitUntil does.
            while (!release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            if (fail)
                fail();
        };
    }
};

// No account and no stored address or user, so the form starts blank. Each call builds an equal
// set of values, which the test of an unchanged update depends on.
MaintenanceCenterInputs setupInputs() {
    MaintenanceCenterInputs in;
    in.initialSection = QStringLiteral("sync");
    in.vaultLabel = QStringLiteral("V");
    in.syncAccountConfigured = false;
    in.syncProvider = QStringLiteral("webdav");
    return in;
}

class WebdavQuickSetupTest : public MaintenanceCenterFixture {
protected:
    // Types at the cursor and does not clear the field first. Moving the focus also takes it away
    // from the field used before, and the address field checks and trims its text at that moment.
    // With an empty text only the focus moves.
    void typeInto(const char *name, const QString &typed) {
        auto *edit = find<QLineEdit>(QString::fromLatin1(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        // Key by key, each carrying its character (also one no key of the test's keyboard
        // map gives, as an input method delivers it).
        for (const QChar ch : typed)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QApplication::processEvents();
    }
    QString schemeShown() const {
        auto *scheme = find<QLabel>(QStringLiteral("urlInputFieldScheme"));
        return scheme ? scheme->text() : QStringLiteral("<none>");
    }
};

TEST_F(WebdavQuickSetupTest, BlankUrlOrUserShowsTheFillInErrorWithoutConnecting) {
    // Each case leaves at least one of the two blank; spaces alone count as blank.
    const struct {
        const char *url;
        const char *user;
    } cases[] = {{"   ", "alice"}, {"dav.example.com/dav/", "  "}, {"", ""}};
    for (const auto &c : cases) {
        Connect connect;
        MaintenanceCenterInputs in = setupInputs();
        in.onTestAndConnect = connect.callback();
        open(in);
        typeInto("webdavUrlField", QString::fromLatin1(c.url));
        typeInto("webdavUserField", QString::fromLatin1(c.user));
        click("webdavTestAndConnect");
        EXPECT_EQ(connect.calls, 0);
        EXPECT_EQ(text("webdavConnectError"), "Please fill in URL and username first");
        // A refused press must not leave the button in its busy state.
        EXPECT_TRUE(find("webdavTestAndConnect")->isEnabled());
    }
}

TEST_F(WebdavQuickSetupTest, ConnectGetsTrimmedFieldsTheRawPasswordAndGoesBusy) {
    // The answer is held back, so the form stays busy until the test releases it.
    Connect connect;
    MaintenanceCenterInputs in = setupInputs();
    in.onTestAndConnect = connect.callback();
    open(in);
    typeInto("webdavUrlField", QStringLiteral(" dav.example.com/remote.php/dav/files/alice/ "));
    typeInto("webdavUserField", QStringLiteral(" alice "));
    // Spaces can belong to a password, so it must arrive as typed, while the address and the user
    // lose theirs.
    typeInto("webdavPasswordField", QStringLiteral(" pw "));
    EXPECT_EQ(find<QLineEdit>("webdavPasswordField")->echoMode(), QLineEdit::Password);
    click("webdavTestAndConnect");
    // Checked without waiting: the connect starts within the click.
    ASSERT_EQ(connect.calls, 1);
    EXPECT_EQ(connect.args, (QStringList{QStringLiteral("https://dav.example.com/remote.php/dav/files/alice/"),
                                         QStringLiteral("alice"), QStringLiteral(" pw ")}));
    auto *button = find<QPushButton>("webdavTestAndConnect");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), "Testing connection…");
    // The eye works while testing.
    click("webdavPasswordEye");
    EXPECT_EQ(find<QLineEdit>("webdavPasswordField")->echoMode(), QLineEdit::Normal);
    connect.release = true;
    // The button comes back only after the pending call has ended, so this also waits for the
    // result that the next check needs.
    ASSERT_TRUE(waitUntil([&] { return find<QPushButton>("webdavTestAndConnect")->isEnabled(); }));
    EXPECT_EQ(find("webdavConnectError"), nullptr);
}

TEST_F(WebdavQuickSetupTest, PlainSchemeAndPastedSchemeKeepTheWholeUrl) {
    Connect connect;
    connect.release = true;
    MaintenanceCenterInputs in = setupInputs();
    in.onTestAndConnect = connect.callback();
    open(in);
    typeInto("webdavUrlField", QStringLiteral("http://127.0.0.1:8080/dav/"));
    // The typed scheme moves out of the text into the box before the field. The full address is
    // put together again for the connect.
    EXPECT_EQ(schemeShown(), "http://");
    EXPECT_EQ(find<QLineEdit>("webdavUrlField")->text(), "127.0.0.1:8080/dav/");
    typeInto("webdavUserField", QStringLiteral("bob"));
    click("webdavTestAndConnect");
    ASSERT_EQ(connect.calls, 1);
    // The typed slash at the end is gone, because typing the user made the address field lose the
    // focus.
    EXPECT_EQ(connect.args[0], "http://127.0.0.1:8080/dav");
}

TEST_F(WebdavQuickSetupTest, TypedAddressesAreCorrectedOrRefusedWithAPlainMessage) {
    // Typed key by key: the full-width colon of an input method, then an address that no
    // server could answer at.
    const struct {
        const char *typed;
        const char *scheme;       // the scheme box afterwards
        const char *field;        // the address field afterwards
        const char *connectedTo;  // what reaches the opener's connect ("": nothing)
        const char *error;        // the error line ("": none)
        bool correctionNotice;
    } cases[] = {
        {"http\uFF1A//127.0.0.1:8080/dav/", "http://", "127.0.0.1:8080/dav/", "http://127.0.0.1:8080/dav", "", true},
        {"https\uFF1A\uFF0F\uFF0Fdav.example.com/dav/", "https://", "dav.example.com/dav/",
         "https://dav.example.com/dav", "", true},
        {"dav example com/dav/", "https://", "dav example com/dav/", "",
         "Invalid URL format, please check your input", false},
        // Another scheme is not taken for a host: the field and the form refuse it.
        {"ftp://x", "https://", "ftp://x", "", "Invalid URL format, please check your input", false},
    };
    for (const auto &c : cases) {
        // The full-width characters take several bytes each in these literals; reading them as
        // Latin-1 would split them into wrong ones.
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(typed.toStdString());
        Connect connect;
        connect.release = true;
        MaintenanceCenterInputs in = setupInputs();
        in.onTestAndConnect = connect.callback();
        open(in);
        // The toast is one object for the whole program. Without this a notice from the case
        // before would be taken for this one's.
        AppToast::instance().dismiss();
        typeInto("webdavUrlField", typed);
        EXPECT_EQ(schemeShown(), QString::fromUtf8(c.scheme));
        EXPECT_EQ(find<QLineEdit>("webdavUrlField")->text(), QString::fromUtf8(c.field));
        const std::optional<AppToastMessage> &notice = AppToast::instance().message();
        // Comparing with the expected flag catches both faults: a notice that is missing and one
        // that appears for an address nobody corrected.
        EXPECT_EQ(notice && notice->text == QStringLiteral("Auto-corrected fullwidth characters in URL"), c.correctionNotice);
        typeInto("webdavUserField", QStringLiteral("alice"));
        // Leaving the field checked the address.
        EXPECT_EQ(text("urlInputFieldMessage"), *c.connectedTo ? "" : "Invalid URL format");
        click("webdavTestAndConnect");
        // An empty target means the form has to refuse the address, so the error line is awaited
        // and not the call.
        if (*c.connectedTo) {
            ASSERT_TRUE(waitUntil([&] { return connect.calls == 1; }));
            EXPECT_EQ(connect.args.value(0), QString::fromUtf8(c.connectedTo));
            EXPECT_EQ(find("webdavConnectError"), nullptr);
        } else {
            ASSERT_TRUE(waitUntil([&] { return find("webdavConnectError") != nullptr; }));
            EXPECT_EQ(connect.calls, 0);
            EXPECT_EQ(text("webdavConnectError"), QString::fromUtf8(c.error));
        }
    }
    // Leaves no notice behind in the shared toast for the tests that follow.
    AppToast::instance().dismiss();
}

TEST_F(WebdavQuickSetupTest, FailuresShowTheirMessageAndStayUntilTheNextPress) {
    // A refused login gets a text of its own around the detail, "401" becoming "Authentication
    // failed (401)". The other two errors are shown in their own words.
    const struct {
        std::function<void()> fail;
        const char *shown;
    } cases[] = {
        {[] { throw sync::AuthRequired(QStringLiteral("401")); }, "Authentication failed (401)"},
        {[] { throw StateError(QStringLiteral("Please enter or save a password first")); },
         "Please enter or save a password first"},
        {[] { throw sync::HttpError(QStringLiteral("MKCOL QuenVaults => 403")); }, "MKCOL QuenVaults => 403"},
    };
    for (const auto &c : cases) {
        Connect connect;
        connect.release = true;
        connect.fail = c.fail;
        MaintenanceCenterInputs in = setupInputs();
        // A stored address makes the note about the saved password appear, so the form can be sent
        // with an empty password field.
        in.webdavUrl = QStringLiteral("https://dav.example.com/");
        in.webdavUser = QStringLiteral("alice");
        in.onTestAndConnect = connect.callback();
        open(in);
        EXPECT_EQ(find<QLineEdit>("webdavUrlField")->text(), "dav.example.com/");
        EXPECT_EQ(find<QLineEdit>("webdavUserField")->text(), "alice");
        EXPECT_NE(find("webdavSavedPasswordNote"), nullptr);
        click("webdavTestAndConnect");
        ASSERT_TRUE(waitUntil([&] { return find("webdavConnectError") != nullptr; })) << c.shown;
        EXPECT_EQ(text("webdavConnectError"), c.shown);
        EXPECT_TRUE(find("webdavTestAndConnect")->isEnabled());
        typeInto("webdavUserField", QStringLiteral("x"));
        EXPECT_EQ(text("webdavConnectError"), c.shown) << "editing keeps the error line";
    }
}

TEST_F(WebdavQuickSetupTest, AnUnchangedInputUpdateKeepsTheFieldBeingTypedIn) {
    open(setupInputs());
    typeInto("webdavUserField", QStringLiteral("ali"));
    // The pointer is kept to be compared after the update: the same address means the field was
    // not rebuilt, and so the cursor and focus were not lost.
    QLineEdit *field = find<QLineEdit>("webdavUserField");
    ASSERT_TRUE(field->hasFocus());
    panel->setInputs(setupInputs()); // the opener's rebuild with nothing new
    QApplication::processEvents();
    EXPECT_EQ(find<QLineEdit>("webdavUserField"), field);
    EXPECT_TRUE(field->hasFocus());
    // Typed into the kept field without setting the focus again, so "ali" becomes "alice" only if
    // its text and cursor survived.
    QTest::keyClicks(field, QStringLiteral("ce"));
    EXPECT_EQ(panel->state().userController, "alice");
    MaintenanceCenterInputs changed = setupInputs();
    changed.webdavUrl = QStringLiteral("https://dav.example.com/");
    panel->setInputs(changed);
    QApplication::processEvents();
    EXPECT_NE(find("webdavSavedPasswordNote"), nullptr) << "a changed input is shown";
    // The field is looked up again, since a real change may rebuild it. The typed user has to
    // survive although the new inputs carry none.
    EXPECT_EQ(find<QLineEdit>("webdavUserField")->text(), "alice");
}

TEST_F(WebdavQuickSetupTest, SavedPasswordNoteOnlyWithAStoredUrl) {
    open(setupInputs());
    EXPECT_EQ(find("webdavSavedPasswordNote"), nullptr);
}

TEST_F(WebdavQuickSetupTest, ClosedPanelIgnoresALateAnswer) {
    Connect connect;
    // The failure waits behind the release flag, so it comes only after the panel has been
    // destroyed.
    connect.fail = [] { throw sync::HttpError(QStringLiteral("late")); };
    MaintenanceCenterInputs in = setupInputs();
    in.onTestAndConnect = connect.callback();
    open(in);
    typeInto("webdavUrlField", QStringLiteral("dav.example.com"));
    typeInto("webdavUserField", QStringLiteral("alice"));
    click("webdavTestAndConnect");
    ASSERT_EQ(connect.calls, 1);
    // Qt takes a plain function as message handler, so the lambda below cannot capture anything. A
    // static list can be used without capturing; it outlives the test, hence the clearing.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        warnings << m;
    });
    // Destroys the widgets with the call still pending. From here on nothing may go through the
    // panel or the find helpers; the log is the only place where the failure can be seen.
    host.reset(); // the centre closes while the check runs
    connect.release = true;
    // The result is kept and checked later. A fatal assertion here would leave the test with the
    // handler still installed.
    const bool logged = waitUntil([&] { return !warnings.isEmpty(); });
    qInstallMessageHandler(previous);
    ASSERT_TRUE(logged);
    EXPECT_EQ(warnings.first(), "[VaultCenter] WebDAV test and connect failed: late");
}

} // namespace

TEST_F(WebdavQuickSetupTest, AStoredAddressWithATrailingSlashReachesConnectAsStored) {
    // The opener finds the saved password under the address as stored; visiting the field,
    // which takes trailing slashes off, must not change it. A new address is trimmed.
    const struct {
        // The text "/" makes the end "dav//", which is trimmed to "dav" and differs from the
        // stored address only in slashes, so the stored form is passed on. With "x/" the address
        // is a new one and goes out as "dav/x".
        const char *typedAfter; // appended in the field before leaving it ("": only visited)
        const char *connectedTo;
    } cases[] = {
        {"", "https://dav.example.com/remote.php/dav/"},
        {"/", "https://dav.example.com/remote.php/dav/"},
        {"x/", "https://dav.example.com/remote.php/dav/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typedAfter);
        Connect connect;
        connect.release = true;
        MaintenanceCenterInputs in = setupInputs();
        in.webdavUrl = QStringLiteral("https://dav.example.com/remote.php/dav/");
        in.webdavUser = QStringLiteral("alice");
        in.onTestAndConnect = connect.callback();
        open(in);
        auto *url = find<QLineEdit>("webdavUrlField");
        ASSERT_NE(url, nullptr);
        QTest::mouseClick(url, Qt::LeftButton);
        url->setFocus();
        // The click may put the cursor anywhere in the text. Moving it to the end without
        // selecting makes the typed characters an addition and not a replacement.
        url->end(false);
        typeInto("webdavUrlField", QString::fromLatin1(c.typedAfter));
        // Types nothing; it only moves the focus, so that the address field is left and trims its
        // text.
        typeInto("webdavUserField", QString());
        EXPECT_FALSE(url->text().endsWith(QLatin1Char('/'))) << "the field itself shows the trimmed address";
        click("webdavTestAndConnect");
        ASSERT_TRUE(waitUntil([&] { return connect.calls == 1; }));
        EXPECT_EQ(connect.args.value(0), QString::fromLatin1(c.connectedTo));
    }
}
