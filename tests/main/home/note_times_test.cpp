// Looking at notes is no edit: opening notes from the library, scrolling them and zooming
// their pages leaves every note's modification time as it was, so the list sorted by it
// keeps its order under the pointer; the zoom itself is still kept in the note.
#include "support/vault_window.h"
#include "support/wait_until.h"

#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "ui/library/library_list_body.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include "folivane/editor/composer.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

class NoteTimes : public zd::test::VaultWindowTest {
protected:
    void clickRow(const QString &id) {
        const int row = int(listedIds().indexOf(id));
        ASSERT_GE(row, 0) << id.toStdString();
        QTest::mouseClick(list()->titlesView()->viewport(), Qt::LeftButton, Qt::NoModifier, list()->rowRect(row).center());
        ASSERT_TRUE(waitUntil([&] { return pane()->entry() && pane()->entry()->id() == id && pane()->loaded(); }, 10s));
    }
    void wheel(int angle, Qt::KeyboardModifiers mods) {
        QWidget *view = body()->editor()->editorView()->viewport();
        const QPoint at = view->rect().center();
        QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &e);
        QApplication::processEvents();
    }
    // The modification times the vault's index holds, by note.
    QMap<QString, qint64> indexTimes() const {
        QMap<QString, qint64> times;
        for (const IndexRecord &r : FileService::instance().repo().index().items())
            times.insert(r.id, r.updated);
        return times;
    }
    static bool noneWaiting(const QStringList &ids) {
        return std::none_of(ids.cbegin(), ids.cend(), [](const QString &id) { return NoteService::instance().hasPendingPrimaryJson(id); });
    }
    Json storedMeta(const QString &id) const {
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        return doc && doc->get().contains("meta") ? doc->get()["meta"] : Json::object();
    }
};

TEST_F(NoteTimes, OpeningScrollingAndZoomingLeaveModificationTimesAndTheOrder) {
    openWindow();
    QStringList ids;
    for (const QString &title : {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")})
        ids << createNote(title).record.id;
    QCoro::waitFor(m_page->state().scan());
    // Each note gets a page and more of text, the last typed into being the newest.
    for (const QString &id : ids) {
        ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(id)));
        for (int line = 0; line < 40; ++line) {
            type(QStringLiteral("line %1").arg(line));
            key(Qt::Key_Return);
        }
    }
    // The editor hands on the last typing after a pause; it is saved now, as leaving the note
    // would save it.
    ASSERT_NO_FATAL_FAILURE(saveShownNote());
    ASSERT_TRUE(waitUntil([&] { return noneWaiting(ids); }, 20s));
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    QCoro::waitFor(m_page->state().scan());
    ASSERT_EQ(listedIds(), QStringList({ids[2], ids[1], ids[0]})) << "made " << ids.join(QLatin1Char(' ')).toStdString();
    const QStringList order = listedIds();
    // The typing's last saves may still land: the times are taken once two readings agree.
    QMap<QString, Json> storedTimes;
    ASSERT_TRUE(waitUntil(
        [&] {
            QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
            QMap<QString, Json> now;
            for (const QString &id : ids)
                now.insert(id, storedMeta(id).value("updated_at", Json()));
            const bool settled = now == storedTimes && noneWaiting(ids);
            storedTimes = now;
            return settled;
        },
        20s));
    const QMap<QString, qint64> times = indexTimes();

    // Open the oldest note, scroll it, zoom it; then the others; then back to the first.
    for (const QString &id : {ids[0], ids[1], ids[2], ids[0]}) {
        ASSERT_NO_FATAL_FAILURE(clickRow(id));
        wheel(-360, Qt::NoModifier);
        wheel(120, Qt::ControlModifier);
        EXPECT_EQ(listedIds(), order) << "the list changed order after " << id.toStdString() << " was looked at";
    }
    const double zoom = pane()->pageZoom();
    ASSERT_GT(zoom, 1.0);
    // The zoom is kept in the note all the same.
    ASSERT_TRUE(waitUntil([&] { return storedMeta(ids[0]).value("page_zoom", 0.0) == zoom; }, 10s))
        << storedMeta(ids[0]).dump();
    ASSERT_TRUE(waitUntil([&] { return noneWaiting(ids); }, 20s));
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    EXPECT_EQ(indexTimes(), times);
    for (const QString &id : ids)
        EXPECT_EQ(storedMeta(id).value("updated_at", Json()), storedTimes.value(id)) << id.toStdString();
    EXPECT_EQ(listedIds(), order);
}

} // namespace
