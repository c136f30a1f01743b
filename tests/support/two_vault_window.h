#pragma once
// Two real vaults, "alpha" and "bravo", each under its own password, with the settings
// remembering both and alpha as the last one used. A home page in a window opens alpha on its
// start-up unlock screen; notes made straight in a vault are made current through the page and
// take keys in their body; what a vault stores is read back through the note service.
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "main/startup/error_handlers.h"
#include "main/home/home_page.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/settings_file.h"
#include "support/startup_unlock.h"
#include "support/wait_until.h"
#include "utils/json_util.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

namespace zd::test {

inline const QString kPasswordA = QStringLiteral("alpha vault password");
inline const QString kPasswordB = QStringLiteral("bravo vault password");

// The non-empty texts of a stored document's top-level blocks, in order.
inline QStringList storedBlockTexts(const Json &document) {
    QStringList out;
    const Json &doc = document.contains("doc") ? document["doc"] : document;
    if (!doc.contains("root") || !doc.contains("blocks"))
        return out;
    for (const auto &id : doc["root"]) {
        const Json &content = doc["blocks"][id.get<std::string>()].value("content", Json::object());
        if (content.contains("text") && content["text"].is_string() && !content["text"].get<std::string>().empty())
            out << fromStd(content["text"].get<std::string>());
    }
    return out;
}

// The visible widget of type W, wherever it was parented; null without one.
template <typename W> W *visibleWidget() {
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *w = qobject_cast<W *>(top); w && w->isVisible())
            return w;
        for (auto *w : top->findChildren<W *>())
            if (w->isVisible())
                return w;
    }
    return nullptr;
}

inline MasterPasswordDialog *visiblePasswordDialog() { return visibleWidget<MasterPasswordDialog>(); }

class TwoVaultWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousTmp = qgetenv("TMPDIR");
        QDir().mkpath(m_root.filePath(QStringLiteral("tmp")));
        qputenv("TMPDIR", m_root.filePath(QStringLiteral("tmp")).toUtf8());
        ::zd::test::clearSettingsFile();
        m_keychain = std::make_shared<MemoryKeychainBackend>();
        m_keychain->failing = true;
        setKeychainBackendForTesting(m_keychain);
        FileService::instance().resetForTesting();
        prepareVaults();
        m_previousHandler = installMessageHandler();
        m_vaultA = makeVault(QStringLiteral("alpha"), kPasswordA);
        m_vaultB = makeVault(QStringLiteral("bravo"), kPasswordB);
        Json registry = Json::object();
        registry["recents"] = toJsonArray(QStringList{m_vaultA, m_vaultB});
        registry["lastUsed"] = toStd(m_vaultA);
        QCoro::waitFor(SettingsService::instance().saveVaultRegistry(registry));
    }
    void TearDown() override {
        if (m_window) {
            m_window->close();
            delete m_window;
            m_window = nullptr;
            m_page = nullptr;
            QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        }
        NoteService::instance().clearAllPrimaryJsonCache();
        qInstallMessageHandler(m_previousHandler);
        FileService::instance().resetForTesting();
        releaseVaults();
        ::zd::test::clearSettingsFile();
        qputenv("TMPDIR", m_previousTmp);
    }
    // Before the vaults are made and after the test: what a fixture sets for how they are made.
    virtual void prepareVaults() {}
    virtual void releaseVaults() {}

    QString makeVault(const QString &name, const QString &password) {
        const QString folder = m_root.filePath(name);
        QDir().mkpath(folder);
        QCoro::waitFor(FileService::instance().init(folder, [password](QString) -> QCoro::Task<std::optional<QString>> {
            co_return password;
        }));
        FileService::instance().resetForTesting();
        return QDir(folder).canonicalPath();
    }

    // Starts the window, which opens alpha once its password is typed on the unlock screen.
    void openWindowOnA() {
        using namespace std::chrono_literals;
        m_window = new QMainWindow;
        m_page = new HomePage(AppSettings(), std::make_unique<PageHomePageHost>());
        m_window->setCentralWidget(m_page);
        m_window->resize(900, 700);
        m_window->show();
        m_page->start();
        ASSERT_TRUE(unlockAtStartup(m_page, kPasswordA));
        ASSERT_TRUE(waitUntil([&] { return !m_page->state().bootstrapping(); }, 20s));
        ASSERT_EQ(m_page->body(), HomePage::Body::Vault);
        ASSERT_EQ(FileService::instance().vaultDir(), std::optional<QString>(m_vaultA));
    }

    HomePageState &state() { return m_page->state(); }

    // A note made straight in the open vault, whose password is `password`.
    NoteCreationResult createNote(const QString &title, const QString &password) {
        EncryptedRepo &repo = FileService::instance().repo();
        const QByteArray mk = deriveMkFromParamsNow(password, *repo.mkParams());
        auto &creation = NoteCreationService::instance();
        NoteCreationResult r =
            QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, title, repo.rootPath()));
        QCoro::waitFor(creation.persistToStorage(r, {}));
        return r;
    }

    RichBody *body() const { return m_page->editorPane() ? m_page->editorPane()->body() : nullptr; }

    void makeCurrent(const std::shared_ptr<NoteEntry> &note) {
        using namespace std::chrono_literals;
        QCoro::waitFor(state().switchToNote(note));
        ASSERT_TRUE(waitUntil(
            [&] { return m_page->editorPane() && m_page->editorPane()->entry() == note && body() && m_page->editorPane()->loaded(); },
            10s));
        QTest::qWait(50);
        body()->focusAtEnd();
        QApplication::processEvents();
    }

    void type(const QString &text) {
        QTest::keyClicks(body()->inputWidget(), text);
        QApplication::processEvents();
    }

    // What the open vault stores for the note; "<none>" when it has no document.
    QStringList stored(const QString &id) {
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        return doc ? storedBlockTexts(doc->get()) : QStringList{QStringLiteral("<none>")};
    }

    // The ids the open vault's index lists.
    QStringList listedIds() {
        QStringList ids;
        for (const IndexRecord &r : QCoro::waitFor(FileService::instance().repo().list()))
            ids << r.id;
        return ids;
    }

    QTemporaryDir m_root;
    QString m_vaultA;
    QString m_vaultB;
    QByteArray m_previousTmp;
    QtMessageHandler m_previousHandler = nullptr;
    std::shared_ptr<MemoryKeychainBackend> m_keychain;
    QMainWindow *m_window = nullptr;
    HomePage *m_page = nullptr;
};

} // namespace zd::test
