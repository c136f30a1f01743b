#pragma once
// The home page in a window over a real vault that the settings remember, opened by typing
// its password into the start-up prompt; notes made straight in the vault are made current
// through the page and take keys once their body holds the keyboard focus. The app's
// temporary folder is the test's own (`m_tmp`), so that it can be searched.
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "main/startup/error_handlers.h"
#include "main/home/home_page.h"
#include "main/vault/launch_vault_services.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/pane_save_road.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/qcoro_wait.h"
#include "support/settings_file.h"
#include "support/startup_unlock.h"
#include "support/wait_until.h"
#include "ui/library/library_list_body.h"
#include "utils/json_util.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

namespace zd::test {

class VaultWindowTest : public ::testing::Test {
protected:
    static QString password() { return QStringLiteral("correct horse battery"); }

    // The library's note list, the ids it shows in order, and a note of the page by id.
    LibraryListBody *list() const { return m_page->libraryList(); }
    QStringList listedIds() const {
        QStringList ids;
        for (const auto &n : list()->titles())
            ids << n->id();
        return ids;
    }
    std::shared_ptr<NoteEntry> listed(const QString &id) const {
        for (const auto &n : m_page->state().notes())
            if (n->id() == id)
                return n;
        return nullptr;
    }

    void SetUp() override {
        using namespace std::chrono_literals;
        m_previousTmp = qgetenv("TMPDIR");
        m_tmp = m_root.filePath(QStringLiteral("tmp"));
        QDir().mkpath(m_tmp);
        qputenv("TMPDIR", m_tmp.toUtf8());
        ::zd::test::clearSettingsFile();
        m_keychain = std::make_shared<MemoryKeychainBackend>();
        m_keychain->failing = true;
        setKeychainBackendForTesting(m_keychain);
        FileService::instance().resetForTesting();
        m_previousHandler = installMessageHandler();
        m_vault = makeVault();
        Json registry = Json::object();
        registry["recents"] = toJsonArray(QStringList{m_vault});
        registry["lastUsed"] = toStd(m_vault);
        QCoro::waitFor(SettingsService::instance().saveVaultRegistry(registry));
    }
    void TearDown() override {
        closeWindow();
        qInstallMessageHandler(m_previousHandler);
        FileService::instance().resetForTesting();
        ::zd::test::clearSettingsFile();
        qputenv("TMPDIR", m_previousTmp);
    }

    QString makeVault() {
        const QString folder = m_root.filePath(QStringLiteral("vault"));
        QDir().mkpath(folder);
        const QString typed = password();
        QCoro::waitFor(FileService::instance().init(folder, [typed](QString) -> QCoro::Task<std::optional<QString>> {
            co_return typed;
        }));
        FileService::instance().resetForTesting();
        return QDir(folder).canonicalPath();
    }

    // Starts the window, which opens the remembered vault once its password is typed.
    // `host` serves the page (the page's own when none is given).
    void openWindow(QSize size = QSize(900, 700), std::unique_ptr<PageHomePageHost> host = nullptr) {
        using namespace std::chrono_literals;
        m_window = new QMainWindow;
        if (!host)
            host = std::make_unique<PageHomePageHost>();
        m_page = new HomePage(AppSettings(), std::move(host));
        m_window->setCentralWidget(m_page);
        m_window->resize(size);
        m_window->show();
        m_page->start();
        ASSERT_TRUE(unlockAtStartup(m_page, password()));
        ASSERT_TRUE(waitUntil([&] { return !m_page->state().bootstrapping(); }, 20s));
        ASSERT_EQ(m_page->body(), HomePage::Body::Vault);
    }

    // Closes the window the way the user does; as the application's quit does, every write
    // started is waited for.
    void closeWindow() {
        if (!m_window)
            return;
        m_window->close();
        delete m_window;
        m_window = nullptr;
        m_page = nullptr;
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        NoteService::instance().clearAllPrimaryJsonCache();
    }

    NoteCreationResult createNote(const QString &title) {
        EncryptedRepo &repo = FileService::instance().repo();
        const QByteArray mk = deriveMkFromParamsNow(password(), *repo.mkParams());
        auto &creation = NoteCreationService::instance();
        NoteCreationResult r = QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, title, repo.rootPath()));
        QCoro::waitFor(creation.persistToStorage(r, {}));
        return r;
    }

    EditorPane *pane() const { return m_page ? m_page->editorPane() : nullptr; }
    RichBody *body() const { return pane() ? pane()->body() : nullptr; }

    // Makes the note current and waits until its body is shown and holds the keyboard focus:
    // the window takes the focus back from the closed password prompt only when the window
    // system's focus events arrive, and keys sent before that would be dropped.
    void makeCurrent(const std::shared_ptr<NoteEntry> &note) {
        using namespace std::chrono_literals;
        QCoro::waitFor(m_page->state().switchToNote(note));
        // The note may already be shown from the library's own entry (the vault reopens the
        // note last opened there).
        const std::shared_ptr<NoteEntry> shown = m_page->state().currentNote();
        ASSERT_TRUE(shown && shown->file() == note->file());
        ASSERT_TRUE(waitUntil([&] { return pane() && pane()->entry() == shown && body() && pane()->loaded(); }, 10s));
        QTest::qWait(50);
        body()->focusAtEnd();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == body()->inputWidget(); }, 10s))
            << "the note's body never took the keyboard focus";
    }

    void type(const QString &text) {
        QTest::keyClicks(body()->inputWidget(), text);
        QApplication::processEvents();
    }
    // Saves what the shown note's editor holds the way the app does when the note is left:
    // the editor hands on what it holds (its own save waits for a pause in the typing), and
    // the write is waited for.
    void saveShownNote() {
        ASSERT_TRUE(pane());
        zd::test::wait(pane()->saveRoad().flushSaveChainAsync());
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(body()->inputWidget(), k, m);
        QApplication::processEvents();
    }

    QTemporaryDir m_root;
    QString m_tmp;
    QString m_vault;
    QByteArray m_previousTmp;
    QMainWindow *m_window = nullptr;
    HomePage *m_page = nullptr;
    std::shared_ptr<MemoryKeychainBackend> m_keychain;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace zd::test
