/*
 * Builds a throwaway vault in a temporary directory and drives one of two conflict dialogs over it
 * with real mouse clicks. A test first records conflicts through conflictOf, then shows a dialog
 * with open or openManager, which wait for its loading to end. The lookup helpers search the
 * current host widget, so one of those two calls has to come before them. Results come back
 * through closes and changes, which the dialog's signal and the manager's callback fill in.
 * TearDown destroys the host, and the dialog with it, before the texts are reset.
 */
#pragma once
// A vault folder with a sync service over a local folder, plain conflict records in it, the
// interface in English, and the helpers that drive a conflict dialog inside a host widget.
#include "core/crypto/crypto.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/vault_sync_service.h"
#include "l10n/localization_scope.h"
#include "support/wait_until.h"
#include "views/conflicts/conflict_compare_dialog.h"
#include "views/conflicts/conflict_manager_dialog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace zd::test {

using namespace std::chrono_literals;

// Builds the note as plain JSON. The blocks object sorts its keys as text, so with ten lines b10
// comes before b2; the root array is what keeps the order of the lines.
inline Json storedNote(const QStringList &lines, std::optional<double> updatedAt) {
    Json d = Json::object();
    d["format"] = "qxnote.primary";
    d["doc"] = Json::object({{"blocks", Json::object()}, {"root", Json::array()}});
    int n = 0;
    for (const QString &line : lines) {
        const std::string id = "b" + std::to_string(++n);
        d["doc"]["blocks"][id] = Json::object({{"type", "paragraph"}, {"content", Json::object({{"text", line.toStdString()}})}});
        d["doc"]["root"].push_back(id);
    }
    d["meta"] = Json::object();
    // Without a time, meta stays an empty object: the key is absent, not null.
    if (updatedAt)
        d["meta"]["updated_at"] = *updatedAt;
    return d;
}

// numbered(3) gives line0, line1, line2; a count of zero gives an empty list.
inline QStringList numbered(int count, const QString &prefix = QStringLiteral("line")) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << prefix + QString::number(i);
    return out;
}

class ConflictDialogTest : public ::testing::Test {
protected:
    // English is loaded into the scope before S::init gets the root object. If the temporary
    // directory is not valid, the assertion leaves SetUp early and the test body does not run.
    void SetUp() override {
        S::resetForTesting();
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        ASSERT_TRUE(dir.isValid());
        vault = dir.filePath(QStringLiteral("vault"));
        QDir().mkpath(vault + QStringLiteral("/conflicts"));
        sync::VaultSyncServiceConfig config;
        config.vaultDir = vault;
        config.vaultId = QStringLiteral("v1");
        config.client = std::make_shared<sync::LocalFolderSyncAdapter>(dir.filePath(QStringLiteral("remote")));
        config.masterKey = crypto::SecretKey(crypto::randomBytes(32));
        service = std::make_shared<sync::VaultSyncService>(config);
    }
    // The host goes first, so the dialogs it owns are destroyed while the texts still exist. The
    // raw dialog and manager pointers dangle after this.
    void TearDown() override {
        host.reset();
        S::resetForTesting();
        l10nRoot.reset();
    }
    // Creates the parent folders and replaces earlier content. A failed assertion here returns
    // from this helper alone; the caller carries on with the failure recorded.
    static void put(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A conflict of a plain file: this device's text in the copy, the other's in the file.
    sync::ConflictRecord conflictOf(const QString &rel, const std::optional<QByteArray> &mine,
                                    const std::optional<QByteArray> &theirs) {
        // Slashes become underscores, so notes/n1.json.enc is copied to
        // conflicts/notes_n1.json.enc. The inner QString is a temporary because replace changes
        // the string in place.
        const QString copy = vault + QStringLiteral("/conflicts/") + QString(rel).replace(QLatin1Char('/'), QLatin1Char('_'));
        if (mine)
            put(copy, *mine);
        if (theirs)
            put(vault + QLatin1Char('/') + rel, *theirs);
        // Both files are written before the record is made. A nullopt text leaves that side
        // without a file, and last() counts on the new record standing at the end of the list.
        service->recordConflict(rel, copy, 1000, std::nullopt);
        return service->loadConflicts().last();
    }
    virtual ConflictVaultAccess access() const {
        ConflictVaultAccess a;
        a.sync = service;
        a.vaultPath = vault;
        return a;
    }
    // May be called again within a test: the new host replaces the old one and destroys its
    // dialog. The changes counter is not reset between calls.
    ConflictManagerDialog *openManager(std::optional<QString> focus = std::nullopt, QSize size = QSize(1100, 800)) {
        host = std::make_unique<QWidget>();
        host->resize(size);
        manager = new ConflictManagerDialog(access(), [this] { ++changes; }, std::move(focus), host.get());
        host->show();
        // EXPECT instead of ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(waitUntil([&] { return !manager->state().loading; }, 5s));
        return manager;
    }
    // The shown widgets of that name, in the order of the list.
    QList<QWidget *> allShown(const QString &name) const {
        QList<QWidget *> out;
        for (QWidget *w : host->findChildren<QWidget *>(name))
            if (w->isVisible())
                out << w;
        return out;
    }
    // Answers the shown confirmation named `name` with its yes or no button.
    void answer(const QString &name, bool yes) {
        // Waits for the question to appear and, after the click, to go away, so the caller sees
        // the dialog with the answer taken. The button name is the question's name plus Yes or No.
        ASSERT_TRUE(waitUntil([&] { return shown(name) != nullptr; }, 5s)) << name.toStdString();
        click(shown(name + (yes ? QStringLiteral("Yes") : QStringLiteral("No"))));
        ASSERT_TRUE(waitUntil([&] { return shown(name) == nullptr; }, 5s));
    }
    QString labelsOf(QWidget *w) const {
        QStringList texts;
        for (QLabel *l : w->findChildren<QLabel *>())
            if (l->isVisible())
                texts << l->text();
        return texts.join(u'\n');
    }
    ConflictCompareDialog *open(const sync::ConflictRecord &record, QSize size = QSize(1100, 800)) {
        host = std::make_unique<QWidget>();
        host->resize(size);
        dialog = new ConflictCompareDialog(record, access(), host.get());
        QObject::connect(dialog, &ConflictCompareDialog::closeRequested, [this](bool resolved) { closes << resolved; });
        host->show();
        EXPECT_TRUE(waitUntil([&] { return !dialog->state().loading; }, 5s));
        return dialog;
    }
    // The first visible match, or null. Hidden widgets of the same name are passed over, and a
    // widget counts as visible only while its parents are shown too.
    template <typename T = QWidget> T *shown(const QString &name) const {
        for (T *w : host->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // The marker tells a label that is not shown from one that is shown with empty text.
    QString text(const QString &name) const {
        auto *l = shown<QLabel>(name);
        return l ? l->text() : QStringLiteral("<none>");
    }
    void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        // The click goes to the centre of the widget, so the layout must have given it a size
        // first.
        ASSERT_TRUE(waitUntil([&] { return w->isVisible() && !w->rect().isEmpty(); }, 5s)) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QApplication::processEvents();
    }
    QStringList diffRows() const {
        QStringList out;
        if (auto *list = shown<QListWidget>(QStringLiteral("conflictCompareDiffLines")))
            for (int i = 0; i < list->count(); ++i)
                out << list->item(i)->text();
        return out;
    }

    std::unique_ptr<QObject> l10nRoot;
    QTemporaryDir dir;
    QString vault;
    std::shared_ptr<sync::VaultSyncService> service;
    std::unique_ptr<QWidget> host;
    ConflictCompareDialog *dialog = nullptr;
    ConflictManagerDialog *manager = nullptr;
    QList<bool> closes;
    int changes = 0;
};

} // namespace zd::test
