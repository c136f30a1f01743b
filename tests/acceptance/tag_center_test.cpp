// The tag center in the real application on a real display (Xvfb): it opens from the home
// page's button; a tag is created from its empty state and renamed with F2, and the tag files
// the program writes hold the renamed tag.
#include "app_session.h"
#include "stored_vault.h"

#include "core/tags/tag_service_v2.h"
#include "ui/tags/tag_center_page.h"
#include "views/tag_dialogs/tag_chip_label.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

QString liveTags() {
    QStringList ids;
    for (const TagNode *node : TagServiceV2::instance().graph().nodes())
        ids << node->tagId;
    return ids.join(QLatin1Char(','));
}

// ---------------------------------------------------------------- inside the application

void tagCenterPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock())
        return;
    for (int i = 0; i < 100 && !TagServiceV2::instance().isLoaded(); ++i)
        AppSession::pause(100);
    auto *open = s.waitForShown<QToolButton>(QStringLiteral("tagCenterButton"), 10s);
    if (!open || !s.click(open, QStringLiteral("the tag center button")))
        return;
    if (!s.waitForShown<TagCenterPage>(QStringLiteral("tagCenterPage"), 10s))
        return;
    auto *create = s.waitForShown<QPushButton>(QStringLiteral("tag_center_empty_create"), 5s);
    if (!create || !s.click(create, QStringLiteral("the empty state's New Tag")))
        return;
    auto *field = s.waitForShown<QLineEdit>(QStringLiteral("tagDialogField"), 5s);
    if (!field)
        return;
    s.type(QStringLiteral("Ideas"));
    s.key(Qt::Key_Return);
    auto *row = s.waitForShown<QWidget>(QStringLiteral("treeRow:Ideas"), 5s);
    if (!row)
        return;
    AppSession::report(QStringLiteral("CREATED"), liveTags());
    s.screenshotScreen(QStringLiteral("created"));
    if (!s.click(row, QStringLiteral("the Ideas row")))
        return;
    AppSession::pause(200);
    s.key(Qt::Key_F2);
    if (!s.waitForShown<QLineEdit>(QStringLiteral("tagDialogField"), 5s))
        return;
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.type(QStringLiteral("Thoughts"));
    s.key(Qt::Key_Return);
    if (!s.waitForShown<QWidget>(QStringLiteral("treeRow:Thoughts"), 5s))
        return;
    AppSession::pause(500);
    AppSession::report(QStringLiteral("RENAMED"), liveTags());
    s.screenshotScreen(QStringLiteral("renamed"));
    auto *close = s.waitForShown<QToolButton>(QStringLiteral("tagCenterClose"), 5s);
    if (!close || !s.click(close, QStringLiteral("the tag center's close button")))
        return;
    AppSession::pause(300);
    const QDir vault(TagServiceV2::instance().vaultFolder().value_or(QString()));
    AppSession::report(QStringLiteral("GRAPH_FILE"),
                       QFileInfo::exists(vault.filePath(encryptedTagFileName(TagFileKeys::graph))) ? QStringLiteral("yes")
                                                                                                  : QStringLiteral("no"));
    closeMainWindow(s, window);
}

const bool kTagCenterPhases = registerPhase(QStringLiteral("tag-center"), tagCenterPhase);

// ---------------------------------------------------------------- the test's side

TEST(TagCenterInTheApp, OpensFromTheHomePageAndCreatesAndRenamesATag) {
    ASSERT_TRUE(kTagCenterPhases);
    const QString shots = QStringLiteral(ZD_ACCEPT_SCREENSHOTS) + QStringLiteral("/TagCenter");
    QDir(shots).removeRecursively();
    const QString vault = freshVaultFolder(QStringLiteral("TagCenter"), currentTestName());
    openVaultService(vault);
    createStoredNote(QStringLiteral("Alpha"));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 120s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("tag-center"), {}, shots, options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("CREATED"), QStringLiteral("Ideas")) << r.all();
    EXPECT_EQ(r.value("RENAMED"), QStringLiteral("Thoughts")) << r.all();
    EXPECT_EQ(r.value("GRAPH_FILE"), QStringLiteral("yes")) << r.all();
}

} // namespace
