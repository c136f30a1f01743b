// An editor pane closed while its note is still loading: the load that goes on in the
// background finds the pane gone and stops, whatever step it was waiting on.
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "vault_note_test.h"

#include <gtest/gtest.h>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace zd {
namespace {


class PaneLifetime : public test::VaultNoteTest {
protected:
    PaneLifetime() : VaultNoteTest(QStringLiteral("Gone")) {}
};

// The pane goes after each number of event loop turns into its load, from none to past the
// end of it; the load left behind touches nothing of it and writes nothing over the note.
TEST_F(PaneLifetime, APaneClosedAtAnyStepOfItsLoadLeavesTheLoadHarmless) {
    const QString file = FileService::instance().repo().notes().primaryJsonPath(m_note.record.id);
    const auto bytes = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    ASSERT_FALSE(before.isEmpty());
    for (int turns = 0; turns <= 60; ++turns) {
        NoteService::instance().clearAllPrimaryJsonCache();
        auto *pane = new EditorPane(m_note.entry, paneInputs(), NoteService::instance(), NoteDrafts::instance());
        pane->resize(600, 400);
        pane->show();
        for (int i = 0; i < turns; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        delete pane;
        QTest::qWait(20);
    }
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    EXPECT_EQ(bytes(), before);
}

} // namespace
} // namespace zd
