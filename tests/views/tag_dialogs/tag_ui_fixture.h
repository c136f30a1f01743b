/*
 * Puts tag dialog tests on top of the process-wide TagService and SignalService, so each test must
 * clear what an earlier one left and undo what it installs. SetUp unloads the service, sets the
 * writer, loads the folder, connects the message listener and at last activates the window;
 * TearDown releases these again before the members go. In between, a test changes tags through
 * graph() or the dialogs and reads the outcome from writes and messages. The lookup helpers poll,
 * because widgets and messages can turn up some time after a click.
 */
#pragma once
// A shown window over a tag service loaded from an empty vault folder through a counting
// writer, with English translations and a record of the status messages posted.
#include "core/tags/tag_service.h"
#include "l10n/localization_scope.h"
#include "services/notes/signal_service.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "utils/atomic_file.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace zd::test {

class TagUiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        service().unload();
        // The lambda captures the fixture, so TearDown must replace it before this object dies.
        // Just the file name is recorded, as the folder differs from run to run.
        service().setFileWriter([this](QString path, QString text) -> QCoro::Task<void> {
            writes << QFileInfo(path).fileName();
            writeFileAtomic(path, text.toUtf8());
            co_return;
        });
        wait(service().loadForVault(dir.path(), TagFileCipher([] { return std::optional<QByteArray>(QByteArray(32, 'k')); })));
        ASSERT_TRUE(service().isLoaded());
        SignalService::instance().emitSignal(SignalType::Idle);
        // The fixture is no QObject and the context is the long-lived service itself, so nothing
        // ends this connection automatically; TearDown disconnects it by its handle.
        signalConnection = QObject::connect(&SignalService::instance(), &SignalService::stateChanged, &SignalService::instance(),
                                            [this](SignalStatePtr s) {
                                                if (s && s->message)
                                                    messages << *s->message;
                                            });
        window.resize(1000, 800);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override {
        dismissFrostedMenu();
        QObject::disconnect(signalConnection);
        service().unload();
        service().setFileWriter({});
        service().removeTagFromNotesHook = {};
        service().renameTagInNotesHook = {};
        S::resetForTesting();
    }

    static TagService &service() { return TagService::instance(); }
    TagGraph &graph() { return service().graph(); }
    // Adds live tags (id = name) with their parents.
    void addTag(const QString &id, QStringList parents = {}) { graph().addTag(TagNode(id, id, std::move(parents))); }

    template <typename W = QWidget> W *shown(const QString &name) {
        W *found = nullptr;
        const bool ok = zd::test::waitUntil(
            [&] {
                // Widgets with the same name may exist hidden, so the first visible one wins; on a
                // timeout the caller gets null.
                for (W *w : window.findChildren<W *>(name))
                    if (w->isVisible()) {
                        found = w;
                        return true;
                    }
                return false;
            });
        return ok ? found : nullptr;
    }
    QLineEdit *field() { return shown<QLineEdit>(QStringLiteral("tagDialogField")); }
    // The visible row of the open frosted menu with that label.
    static QWidget *menuRow(const QString &label) {
        QWidget *panel = nullptr;
        // The predicate also stores the panel, so after a successful wait it is the open one;
        // after 3 seconds without one the result is null.
        if (!QTest::qWaitFor([&] { return (panel = openFrostedMenuPanel()) != nullptr && panel->isVisible(); }, 3000))
            return nullptr;
        for (QWidget *w : panel->window()->findChildren<QWidget *>())
            if (w->accessibleName() == label && w->isVisible())
                return w;
        return nullptr;
    }
    bool messagePosted(const QString &text) {
        return zd::test::waitUntil([&] { return messages.contains(text); });
    }

    QTemporaryDir dir;
    std::unique_ptr<QObject> l10nRoot;
    QStringList writes;
    QStringList messages;
    QMetaObject::Connection signalConnection;
    QWidget window;
};

} // namespace zd::test
