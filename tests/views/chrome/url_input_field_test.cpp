// The server address field driven with typed and pasted text, focus changes and the scheme
// menu: what it keeps as scheme and as host and path, what it reports to its owner, the HTTP
// warning, trailing slashes, and the error for addresses it refuses (another scheme among them).
#include "views/chrome/url_input_field.h"

#include "l10n/localization_scope.h"
#include "ui/common/frosted_menu.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace zd {
namespace {

// One row of the split table. `url` is what a user might type or paste, and `scheme` and `rest`
// are the two exact parts expected back.
struct SplitCase {
    const char *url;
    const char *scheme;
    const char *rest;
};

class UrlSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(UrlSplitTest, ThePrefixBecomesTheSchemeAndTheRestKeepsItsCase) {
    const SplitCase &c = GetParam();
    const auto [scheme, rest] = UrlInputField::splitUrl(QString::fromUtf8(c.url));
    // The conversion to std::string makes this a comparison of contents with the C string, not of
    // two pointers.
    EXPECT_EQ(scheme.toStdString(), c.scheme) << c.url;
    EXPECT_EQ(rest.toStdString(), c.rest) << c.url;
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlSplitTest,
                         ::testing::Values(SplitCase{"  HTTPS://Dav.Example.org/Path/ ", "https", "Dav.Example.org/Path/"},
                                           SplitCase{"http://localhost:8080", "http", "localhost:8080"},
                                           SplitCase{"HtTp://x", "http", "x"}, SplitCase{"example.org", "https", "example.org"},
                                           SplitCase{"ftp://host", "https", "ftp://host"}, SplitCase{"", "https", ""}));

// `hostPath` is an address without its scheme, so it may still carry a port and a path.
struct LocalCase {
    const char *hostPath;
    bool local;
};

class UrlLocalhostTest : public ::testing::TestWithParam<LocalCase> {};

TEST_P(UrlLocalhostTest, OnlyThisMachinesNamesAreLocal) {
    EXPECT_EQ(UrlInputField::isLocalhostHost(QString::fromUtf8(GetParam().hostPath)), GetParam().local) << GetParam().hostPath;
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlLocalhostTest,
                         ::testing::Values(LocalCase{"LocalHost:5005/dav", true}, LocalCase{"127.0.0.1", true},
                                           LocalCase{"[::1]:11434", true}, LocalCase{"::1", true}, LocalCase{"::1/x", true},
                                           LocalCase{"127.0.0.2", false}, LocalCase{"0.0.0.0", false},
                                           LocalCase{"192.168.1.20:8080", false}, LocalCase{"localhost.evil.org", false},
                                           LocalCase{"", false}, LocalCase{"[", false}));

struct ValidCase {
    const char *url;
    bool valid;
};

class UrlValidTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(UrlValidTest, OnlyHttpAndHttpsAddressesWithAHostAreValid) {
    EXPECT_EQ(UrlInputField::isValidFullUrl(QString::fromUtf8(GetParam().url)), GetParam().valid) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlValidTest,
                         ::testing::Values(ValidCase{"", true}, ValidCase{"https://dav.example.org/remote.php", true},
                                           ValidCase{"http://localhost:11434", true}, ValidCase{"https://:8080", false},
                                           ValidCase{"https://ftp://host", false}, ValidCase{"ftp://host", false},
                                           ValidCase{"https://", false}, ValidCase{"https://file:///etc/hostname", false}));

// The strip repeats until no slash is left at the end, so "a/b//" loses both and "///" ends up
// empty. The slash inside "a/b" stays.
TEST(UrlSlashesTest, EveryTrailingSlashGoes) {
    EXPECT_EQ(UrlInputField::stripTrailingSlashes(QStringLiteral("a/b//")), QStringLiteral("a/b"));
    EXPECT_EQ(UrlInputField::stripTrailingSlashes(QStringLiteral("///")), QString());
    EXPECT_EQ(UrlInputField::stripTrailingSlashes(QStringLiteral("a/b")), QStringLiteral("a/b"));
}

// Builds a real window with the address field and a second line edit that can take the focus.
// `field` and `other` belong to `window` and are plain pointers to its children, so they are valid
// just from make() until the window is replaced or reset.
class UrlFieldTest : public ::testing::Test {
protected:
    std::unique_ptr<QObject> l10nRoot;
    std::unique_ptr<QWidget> window;
    UrlInputField *field = nullptr;
    QLineEdit *other = nullptr;
    // The addresses passed to onChanged, oldest first. make() does not clear the list, so a test
    // that calls make() several times keeps the reports of the earlier fields too.
    QStringList reported;

    // The English texts are loaded before a test builds its field, because the tests compare
    // messages, menu labels and tool tips with English wording.
    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
    }
    // An open menu goes first, then the window with the field, and the strings are reset last,
    // when none of the widgets made here is left to read them.
    void TearDown() override {
        dismissFrostedMenu();
        window.reset();
        S::resetForTesting();
    }
    // May be called again within one test: the assignment to `window` deletes the former window
    // together with its field and line edit. An ASSERT that fails in here leaves this helper but
    // not the test that called it.
    void make(const QString &initial = QString()) {
        window = std::make_unique<QWidget>();
        window->resize(480, 300);
        UrlInputFieldConfig c;
        c.labelText = QStringLiteral("Server");
        c.initialValue = initial;
        // The callback holds the fixture's address. That is sound because TearDown() deletes the
        // field before the fixture itself goes.
        c.onChanged = [this](const QString &url) { reported.append(url); };
        field = new UrlInputField(std::move(c), window.get());
        field->setGeometry(10, 10, 400, 90);
        other = new QLineEdit(window.get());
        other->setGeometry(10, 200, 200, 30);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The line must hold the focus before a test starts, or leave() would have no focus to
        // take away. Focus can arrive through the event loop, hence the wait.
        field->lineEdit()->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return field->lineEdit()->hasFocus(); }));
    }
    // A paste: the whole text arrives in one edit.
    void paste(const QString &text) { field->lineEdit()->insert(text); }
    // Moving the focus to the second line edit makes the field lose it, and that is the moment it
    // drops trailing slashes and checks the address.
    void leave() {
        other->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return other->hasFocus(); }));
    }
    // Chooses a scheme the way a user does, through the button and the menu row whose accessible
    // name equals `label`. It returns once the panel is gone, so that a second pick cannot find
    // the panel of the first.
    void pickScheme(const QString &label) {
        QTest::mouseClick(field->schemeButton(), Qt::LeftButton);
        QWidget *panel = openFrostedMenuPanel();
        ASSERT_TRUE(panel);
        QWidget *row = nullptr;
        // The search starts from the panel's top-level window and skips hidden widgets, so a row
        // that is not on screen is not clicked.
        for (QWidget *w : panel->window()->findChildren<QWidget *>())
            if (w->accessibleName() == label && w->isVisible())
                row = w;
        ASSERT_TRUE(row) << label.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([] { return !openFrostedMenuPanel(); }));
    }
};

TEST_F(UrlFieldTest, APastedSecurePrefixMovesIntoTheSchemeAndLeavingDropsTheSlash) {
    make();
    paste(QStringLiteral("HTTPS://dav.Example.org/remote/"));
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("dav.Example.org/remote/"));
    EXPECT_EQ(field->schemeLabel()->text(), QStringLiteral("https://"));
    // last() must not be called on an empty list, so the test stops here if nothing was reported.
    ASSERT_FALSE(reported.isEmpty());
    // During editing the slash stays and is reported too. It goes on leaving, and the shortened
    // address is then reported once more.
    EXPECT_EQ(reported.last(), QStringLiteral("https://dav.Example.org/remote/"));
    leave();
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("dav.Example.org/remote"));
    EXPECT_EQ(reported.last(), QStringLiteral("https://dav.Example.org/remote"));
    EXPECT_TRUE(field->messageText().isEmpty());
}

TEST_F(UrlFieldTest, PlainHttpWarnsOnlyForHostsOtherThanThisMachine) {
    struct Case {
        const char *pasted;
        bool warned;
    };
    for (const Case c : {Case{"http://localhost:11434", false}, Case{"http://192.168.1.20:8080", true}, Case{"http://[::1]:80", false}}) {
        // A fresh field for each address, so that the scheme and warning of the previous one
        // cannot carry over.
        make();
        paste(QString::fromUtf8(c.pasted));
        EXPECT_EQ(field->scheme(), QStringLiteral("http")) << c.pasted;
        EXPECT_EQ(field->warningShown(), c.warned) << c.pasted;
        EXPECT_EQ(field->messageText(),
                  c.warned ? QStringLiteral("Unencrypted protocol; use only on local or trusted networks") : QString())
            << c.pasted;
        // The label itself is checked as well, since messageText() alone would not show whether
        // the warning is on screen.
        EXPECT_EQ(field->findChild<QLabel *>(QStringLiteral("urlInputFieldMessage"))->isVisible(), c.warned) << c.pasted;
    }
    // Typing a local host over the address hides the warning again.
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("localhost"));
    EXPECT_FALSE(field->warningShown());
}

TEST_F(UrlFieldTest, TheSchemeMenuArmsTheWarningOnlyOnAChange) {
    // The address comes in through the configuration and not through an edit, so its http scheme
    // raises no warning although the host is not local.
    make(QStringLiteral("http://192.168.1.20"));
    EXPECT_FALSE(field->warningShown()) << "a loaded address is not warned about";
    pickScheme(QStringLiteral("HTTP (Insecure)"));
    EXPECT_FALSE(field->warningShown()) << "already the scheme: nothing changes";
    // The menu took the focus, which reports the address unchanged.
    for (const QString &url : reported)
        EXPECT_EQ(url, QStringLiteral("http://192.168.1.20"));
    // Going to https and back to http is a real change of scheme, so the same address that loaded
    // quietly now warns. The host stays in place and the reported address differs in its prefix
    // alone.
    pickScheme(QStringLiteral("HTTPS (Secure)"));
    EXPECT_EQ(reported.last(), QStringLiteral("https://192.168.1.20"));
    pickScheme(QStringLiteral("HTTP (Insecure)"));
    EXPECT_TRUE(field->warningShown());
    EXPECT_EQ(reported.last(), QStringLiteral("http://192.168.1.20"));
}

TEST_F(UrlFieldTest, RefusedAddressesShowTheErrorUntilTheNextKeystroke) {
    // Another scheme is refused rather than sent as "https://ftp://host".
    for (const char *typed : {"ftp://host", ":8080", "file:///etc/hostname"}) {
        make();
        // The text goes in key by key, so the field passes through many unfinished addresses.
        // Checking them at once would show an error before the user is done.
        QTest::keyClicks(field->lineEdit(), QString::fromUtf8(typed));
        EXPECT_TRUE(field->messageText().isEmpty()) << "no check while typing: " << typed;
        leave();
        EXPECT_TRUE(field->hasError()) << typed;
        EXPECT_EQ(field->messageText(), QStringLiteral("Invalid URL format")) << typed;
        // The refused text is kept, not thrown away: fullUrl() would pass this check if it were
        // empty, because an empty address is valid.
        EXPECT_FALSE(UrlInputField::isValidFullUrl(field->fullUrl())) << typed;
        field->lineEdit()->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return field->lineEdit()->hasFocus(); }));
        QTest::keyClick(field->lineEdit(), Qt::Key_End);
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        EXPECT_FALSE(field->hasError()) << typed;
    }
}

TEST_F(UrlFieldTest, ClearingReportsTheEmptyAddressAndLeavingItShowsNoError) {
    make(QStringLiteral("https://dav.example.org"));
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Delete);
    EXPECT_EQ(reported.last(), QString());
    leave();
    EXPECT_FALSE(field->hasError());
    EXPECT_EQ(reported.last(), QString());
}

TEST_F(UrlFieldTest, AnAddressTheOwnerLoadsIsNotReportedBack) {
    make();
    // setFullUrl() splits the address as a paste would, but neither calls onChanged nor arms the
    // http warning. An owner that loads a stored address therefore does not get it back as if the
    // user had edited it.
    field->setFullUrl(QStringLiteral("http://nas.local/dav"));
    EXPECT_EQ(field->scheme(), QStringLiteral("http"));
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("nas.local/dav"));
    EXPECT_FALSE(field->warningShown());
    // This also shows that building the field and giving it the focus in make() report nothing.
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(field->schemeButton()->toolTip(), QStringLiteral("Switch protocol"));
}

} // namespace
} // namespace zd
