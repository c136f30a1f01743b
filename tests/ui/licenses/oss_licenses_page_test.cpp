// The licences page: the licence label read from a text, which registry packages are listed
// and in what order, the search typed into the field, the selection kept through it, and the
// entries of this build's notices found by name with their text.
#include "ui/licenses/oss_licenses_page.h"

#include "support/wait_until.h"
#include "ui/common/frosted_bottom_sheet.h"
#include "ui/common/movable_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <optional>

using namespace zd;
using test::waitUntil;

namespace {

// The labels show how a text is matched: anywhere in it and whatever the case, so "please submit
// patches here" reads as MIT through the letters in "submit". A null or blank text gives Unknown;
// a text with words that match nothing gives Custom.
TEST(DetectLicenseType, ReadsTheLabelFromTheText) {
    const struct {
        std::optional<QString> text;
        // Where names overlap the narrower one has to win: the Lesser text gives LGPL though it
        // also holds "General Public License". A text that just says BSD counts as BSD-3.
        const char *label;
    } cases[] = {
        {std::nullopt, "Unknown"},
        {QStringLiteral("  \n "), "Unknown"},
        {QStringLiteral("Licensed under the Apache License, Version 2.0"), "Apache 2.0"},
        {QStringLiteral("The MIT License (MIT)\nCopyright"), "MIT"},
        {QStringLiteral("Redistribution ... BSD style licence"), "BSD-3"},
        {QStringLiteral("SPDX: BSD-2-Clause"), "BSD-2"},
        {QStringLiteral("ISC permission notice follows"), "ISC"},
        {QStringLiteral("GNU Lesser General Public License version 2.1"), "LGPL"},
        {QStringLiteral("GNU General Public License"), "GPL"},
        {QStringLiteral("Mozilla Public License 2.0"), "MPL 2.0"},
        {QStringLiteral("SIL Open Font License"), "OFL 1.1"},
        {QStringLiteral("please submit patches here"), "MIT"},
        {QStringLiteral("All rights reserved by nobody in particular"), "Custom"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(detectLicenseType(c.text).toStdString(), c.label) << c.text.value_or(QStringLiteral("<none>")).toStdString();
}

// One native library and a small package graph: alpha and zeta are direct, both need beta, and
// alpha needs devonly for development alone. With the Qt entry added by buildItems this makes five
// items, and the page tests below rely on their rows: Qt 0, libfoo1 1, alpha 2, zeta 3, beta 4.
OpenSourceNotices fixtureNotices() {
    OpenSourceNotices n;
    n.natives.append({QStringLiteral("libfoo1"), QStringLiteral("The foo library"), QStringLiteral("1.2-3"),
                      QStringLiteral("BSD-3-clause"), QStringLiteral("foo licence text"), QStringLiteral("https://foo.example")});
    n.registry.direct = {QStringLiteral("zeta"), QStringLiteral("alpha")};
    const auto package = [](const char *name, QStringList deps, QStringList devDeps, const char *text) {
        NoticePackage p;
        p.name = QString::fromLatin1(name);
        p.description = p.name + QStringLiteral(" package");
        p.dependencies = std::move(deps);
        p.devDependencies = std::move(devDeps);
        p.version = QStringLiteral("1.0.0");
        p.licenseText = QString::fromLatin1(text);
        p.repository = QStringLiteral("git+https://example.org/") + p.name;
        return p;
    };
    // zeta names a package "unknown" that has no entry here. That parts the two results:
    // collectRuntimeNames returns the name, buildItems has nothing to list for it.
    n.registry.packages = {
        package("alpha", {QStringLiteral("beta")}, {QStringLiteral("devonly")}, "MIT License"),
        package("beta", {}, {}, "ISC License"),
        package("devonly", {}, {}, "MIT License"),
        package("zeta", {QStringLiteral("beta"), QStringLiteral("unknown")}, {}, "Apache License"),
        package("orphan", {}, {}, "MIT License"),
    };
    return n;
}

TEST(LicenseItems, RuntimePackagesOnlyDirectOnesFirst) {
    // The walk starts at the direct names and follows `dependencies` alone. alpha brings beta,
    // zeta brings beta again and unknown; devonly and orphan are not reached.
    const QSet<QString> runtime = collectRuntimeNames(fixtureNotices().registry);
    EXPECT_EQ(runtime, (QSet<QString>{QStringLiteral("zeta"), QStringLiteral("alpha"), QStringLiteral("beta"),
                                      QStringLiteral("unknown")}));
    QStringList names;
    for (const LicenseItem &item : buildItems(fixtureNotices()))
        names << item.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Qt"), QStringLiteral("libfoo1"), QStringLiteral("alpha"),
                                  QStringLiteral("zeta"), QStringLiteral("beta")}));
    const QList<LicenseItem> items = buildItems(fixtureNotices());
    EXPECT_TRUE(items[0].isToolkit);
    EXPECT_TRUE(items[1].isNative);
    EXPECT_TRUE(items[3].isDirect);
    EXPECT_FALSE(items[4].isDirect);
    EXPECT_EQ(items[4].licenseType, QStringLiteral("ISC"));
    EXPECT_EQ(items[4].homepage, QStringLiteral("git+https://example.org/beta"));
}

// A host window, 900 wide so that a page opened in it has two panes, with helpers that act through
// key and mouse events. A test gets its page from open(), which takes the real route, or builds
// one itself from fixture items.
class LicensesPage : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        setOpenSourceNoticesPathForTesting({});
        // `page` is null once the page is deleted, and a page the test built itself was not opened
        // through show(), so both are checked before the pop.
        if (page && DialogRoute::of(page))
            DialogRoute::pop(page);
        // Popping the route lets the coroutine behind show() finish. Waiting for it here keeps it
        // from resuming after the window is gone.
        if (task)
            EXPECT_TRUE(waitUntil([&] { return task->isReady(); }));
    }
    // Opens the page over the window as the about dialog does.
    void open() {
        task.emplace(OssLicensesPage::show(&window));
        // The page may appear some turns of the event loop later, so it is looked up anew until it
        // shows.
        ASSERT_TRUE(waitUntil([&] {
            page = window.findChild<OssLicensesPage *>();
            return page && page->isVisible();
        }));
    }
    // Keys go in behind what the field already holds: "alpha" followed by "zzz" searches for
    // "alphazzz". Call clearSearch() first for a fresh query.
    void type(const QString &text) {
        QTest::keyClicks(page->searchField(), text);
        QApplication::processEvents();
    }
    void clearSearch() {
        page->searchField()->selectAll();
        QTest::keyClick(page->searchField(), Qt::Key_Backspace);
        QApplication::processEvents();
    }
    // Rows count in the filtered list, so the same number means another item once a search is
    // typed. The rectangle is in the viewport's coordinates, hence the click on the viewport and
    // not on the list.
    void clickRow(int row) {
        const QRect r = page->rowRect(row);
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
    }
    // Gives an empty string for three cases alike: no side pane, a detail without a text field
    // such as Qt's, and a text that is empty.
    QString shownText() const {
        auto *detail = page->detailPane();
        if (!detail)
            return {};
        auto *text = detail->findChild<QPlainTextEdit *>(QStringLiteral("licenseText"));
        return text ? text->toPlainText() : QString();
    }

    QWidget window;
    std::optional<QCoro::Task<void>> task;
    QPointer<OssLicensesPage> page;
};

TEST_F(LicensesPage, TypedSearchFiltersAndTheSelectionOutlivesAMiss) {
    page = new OssLicensesPage(buildItems(fixtureNotices()), true, &window);
    page->resize(760, 560);
    // show() is qualified because OssLicensesPage has a static show() of its own, which opens a
    // page over a window and hides QWidget's.
    page->QWidget::show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("5 packages"));
    EXPECT_EQ(page->selectedItem()->name, QStringLiteral("Qt"));
    ASSERT_TRUE(page->detailPane());
    EXPECT_TRUE(page->detailPane()->findChild<QPushButton *>(QStringLiteral("toolkitLicenses")));

    clickRow(4);
    EXPECT_EQ(page->selectedItem()->name, QStringLiteral("beta"));
    EXPECT_EQ(shownText(), QStringLiteral("ISC License"));
    // An old pane may still exist for a while after the change, so the panes that are visible are
    // counted, not those found.
    int visiblePanes = 0;
    for (const LicenseDetailPane *pane : page->findChildren<LicenseDetailPane *>())
        visiblePanes += pane->isVisible() ? 1 : 0;
    EXPECT_EQ(visiblePanes, 1) << "the previous detail still shows under the new one";

    type(QStringLiteral("MIT"));
    QStringList shown;
    for (const LicenseItem &item : page->filteredItems())
        shown << item.name;
    // devonly and orphan have MIT texts too, but they were left out when the list was built, so
    // alpha is the one match.
    EXPECT_EQ(shown, QStringList{QStringLiteral("alpha")});
    // The selection moves onto the first match when it is not among them.
    EXPECT_EQ(page->selectedItem()->name, QStringLiteral("alpha"));

    // Typed on after a match, a miss keeps the entry the match selected.
    clearSearch();
    type(QStringLiteral("alpha"));
    EXPECT_EQ(page->selectedItem()->name, QStringLiteral("alpha"));
    type(QStringLiteral("zzz"));
    EXPECT_EQ(page->filteredCount(), 0);
    EXPECT_TRUE(page->emptyMessage()->isVisible());
    EXPECT_EQ(page->emptyMessage()->text(), QStringLiteral("No matching packages found"));
    EXPECT_EQ(page->detailPane()->item().name, QStringLiteral("alpha")) << "a miss keeps the detail";

    clearSearch();
    EXPECT_EQ(page->filteredCount(), 5);
    EXPECT_FALSE(page->emptyMessage()->isVisible());
    EXPECT_EQ(page->selectedItem()->name, QStringLiteral("alpha"));

    // A match never runs from one field into the next.
    type(QStringLiteral("foo1the"));
    // The name libfoo1 ends in "foo1" and its description starts with "The": joined without a
    // break, the two would match.
    EXPECT_EQ(page->filteredCount(), 0);
    clearSearch();
    type(QStringLiteral("THE FOO"));
    ASSERT_EQ(page->filteredCount(), 1);
    EXPECT_EQ(page->selectedItem()->name, QStringLiteral("libfoo1"));
    EXPECT_EQ(shownText(), QStringLiteral("foo licence text"));
}

TEST_F(LicensesPage, ThisBuildsEntriesAreFoundByNameWithTheirText) {
    setOpenSourceNoticesPathForTesting(QStringLiteral(ZD_OPEN_SOURCE_NOTICES_FILE));
    open();
    ASSERT_TRUE(page->wide());
    EXPECT_GT(page->allItems().size(), 50);
    const struct {
        const char *query;
        const char *name;
        const char *inText; // empty for the toolkit, whose detail offers Qt's own page
    } cases[] = {
        {"Qt", "Qt", ""},
        {"Material Symbols", "Material Symbols", "Apache License"},
        {"MathJax", "MathJax", "Apache License"},
        {"Mermaid", "Mermaid", "MIT"},
        {"libqt6core6", "libqt6core6", "Qt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        clearSearch();
        type(QString::fromUtf8(c.query));
        ASSERT_GT(page->filteredCount(), 0);
        // A query can hit other entries through their other fields, so the first row is not taken
        // for granted. The loop stops at the first name that begins with the wanted one.
        std::optional<int> row;
        const QList<LicenseItem> shown = page->filteredItems();
        for (int i = 0; i < shown.size() && !row; ++i)
            if (shown[i].name.startsWith(QString::fromUtf8(c.name)))
                row = i;
        ASSERT_TRUE(row) << "no entry named " << c.name;
        clickRow(*row);
        ASSERT_TRUE(page->selectedItem());
        EXPECT_TRUE(page->selectedItem()->name.startsWith(QString::fromUtf8(c.name)));
        if (*c.inText)
            EXPECT_TRUE(shownText().contains(QString::fromUtf8(c.inText))) << shownText().left(200).toStdString();
        else
            EXPECT_TRUE(page->detailPane()->findChild<QPushButton *>(QStringLiteral("toolkitLicenses")));
    }
    // Closing by the button must end the task as well, not just hide the page, or a caller
    // awaiting show() would hang.
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return task->isReady(); }));
}

TEST_F(LicensesPage, ANarrowWindowOpensTheDetailInASheet) {
    // 599 is the widest window that still gets one pane; the test at 600 holds the other side.
    window.resize(599, 700);
    QApplication::processEvents();
    setOpenSourceNoticesPathForTesting(QStringLiteral(ZD_OPEN_SOURCE_NOTICES_FILE));
    open();
    EXPECT_FALSE(page->wide());
    EXPECT_EQ(page->detailPane(), nullptr);
    QString opened;
    QObject::connect(page, &OssLicensesPage::detailOpened, [&](const QString &name) { opened = name; });
    type(QStringLiteral("MathJax"));
    ASSERT_GT(page->filteredCount(), 0);
    clickRow(0);
    EXPECT_EQ(opened, page->filteredItems().first().name);
    LicenseDetailPane *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (LicenseDetailPane *d : window.findChildren<LicenseDetailPane *>())
            if (d->isVisible())
                sheet = d;
        return sheet != nullptr;
    }));
    EXPECT_EQ(sheet->item().name, opened);
    // Escape closes the sheet and leaves the page open.
    QPointer<LicenseDetailPane> shown(sheet);
    // Closing may delete the pane or only hide it. `shown` turns null in the first case, where the
    // raw `sheet` would dangle.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return shown.isNull() || !shown->isVisible(); }));
    EXPECT_TRUE(page->isVisible());
}

// The colour of a row's fill, read a little below its top edge, clear of its texts.
QColor rowFill(OssLicensesPage *page, int row) {
    // grab() paints afresh, so the colour belongs to the animation's present frame even if no
    // paint event has run since. The row must be in view, as its rectangle is used as a place in
    // that picture.
    const QRect r = page->rowRect(row);
    return page->list()->viewport()->grab().toImage().pixelColor(r.center().x(), r.top() + 4);
}

bool nearColour(const QColor &a, const QColor &b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor halfway(const QColor &a, const QColor &b) {
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

TEST_F(LicensesPage, TheSelectionFillFadesOverToTheTappedRow) {
    page = new OssLicensesPage(buildItems(fixtureNotices()), true, &window);
    page->resize(760, 560);
    page->QWidget::show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    QVariantAnimation *fade = page->selectionFade();
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->duration(), OssLicensesPage::kSelectionFadeMs);
    EXPECT_EQ(OssLicensesPage::kSelectionFadeMs, 120);
    const QColor selected = rowFill(page, 0);
    const QColor plain = rowFill(page, 4);
    // Without a clear gap between the two fills, the checks below, within 3 and 12 per channel,
    // could pass with no fade at all.
    ASSERT_FALSE(nearColour(selected, plain, 40)) << "the selected row is not filled";

    clickRow(4);
    EXPECT_EQ(page->selectedItem()->name, QStringLiteral("beta"));
    ASSERT_NE(fade->state(), QAbstractAnimation::Stopped) << "the fill changed at once";
    // Paused, the animation stands still while pictures are taken, and setCurrentTime() picks the
    // moment, so the colours do not hang on the machine's speed.
    fade->pause();
    fade->setCurrentTime(0);
    EXPECT_TRUE(nearColour(rowFill(page, 4), plain, 3));
    EXPECT_TRUE(nearColour(rowFill(page, 0), selected, 3));
    fade->setCurrentTime(fade->duration() / 2);
    const QColor comingIn = rowFill(page, 4);
    const QColor goingOut = rowFill(page, 0);
    EXPECT_TRUE(nearColour(comingIn, halfway(plain, selected), 12)) << comingIn.name().toStdString();
    EXPECT_TRUE(nearColour(goingOut, halfway(plain, selected), 12)) << goingOut.name().toStdString();

    fade->resume();
    ASSERT_TRUE(waitUntil([&] { return fade->state() == QAbstractAnimation::Stopped; }, std::chrono::milliseconds(5000)));
    EXPECT_TRUE(nearColour(rowFill(page, 4), selected, 3));
    EXPECT_TRUE(nearColour(rowFill(page, 0), plain, 3));
}

TEST_F(LicensesPage, TheNarrowDetailSheetIsDraggedBetweenItsBounds) {
    // At 800 high the sizes come out whole: the sheet opens at 85 %, which is 680, and its bounds
    // are 320 and 720.
    window.resize(599, 800);
    page = new OssLicensesPage(buildItems(fixtureNotices()), false, &window);
    page->resize(window.size());
    page->QWidget::show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    clickRow(2);
    QPointer<FrostedBottomSheet> sheet;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window.findChild<FrostedBottomSheet *>();
        return sheet && sheet->isVisible();
    }));
    const auto *pane = sheet->findChild<LicenseDetailPane *>();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->item().name, QStringLiteral("alpha"));
    EXPECT_EQ(sheet->handle(), nullptr);

    // The sheet slides up from below the window's edge into place.
    QVariantAnimation *slide = sheet->slideIn();
    ASSERT_TRUE(slide);
    slide->pause();
    slide->setCurrentTime(0);
    EXPECT_EQ(sheet->sheetRect().height(), 0) << "the sheet starts below the edge";
    slide->setCurrentTime(FrostedBottomSheet::kSlideInMs / 2);
    const int halfway = sheet->sheetRect().height();
    // Half of 680 is 340; more than that at half the time means the slide is fast first and slows
    // down.
    EXPECT_GT(halfway, 340) << "the slide eases out";
    EXPECT_LT(halfway, 680);
    {
        // A press while it rises does not start a drag.
        auto *title = sheet->findChild<QLabel *>(QStringLiteral("licenseDetailTitle"));
        ASSERT_TRUE(title);
        const QPoint at = title->rect().center();
        QTest::mousePress(title, Qt::LeftButton, {}, at);
        QTest::mouseMove(title, at + QPoint(0, -100));
        QTest::mouseRelease(title, Qt::LeftButton, {}, at + QPoint(0, -100));
        EXPECT_EQ(sheet->childSize(), 0.85);
    }
    slide->resume();
    ASSERT_TRUE(waitUntil([&] { return slide->state() == QAbstractAnimation::Stopped; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(sheet->sheetRect().height(), 680);
    // QRect::bottom() is the last row inside the rectangle, so a sheet flush with the lower edge
    // ends at height() - 1.
    EXPECT_EQ(sheet->sheetRect().bottom(), sheet->height() - 1);

    // Each drag starts on the sheet's title and moves by `dy`; the sheet follows within
    // 40 % and 90 % of the window's height.
    const struct {
        // Each entry starts from the height the one before left. From 680, -20 gives 700; -200
        // would give 900 and stops at 720; 300 gives 420; 400 would give 20 and stops at 320; 100
        // stays at 320; -80 gives 400.
        int dy;
        int height;
    } drags[] = {{-20, 700}, {-200, 720}, {300, 420}, {400, 320}, {100, 320}, {-80, 400}};
    for (const auto &d : drags) {
        SCOPED_TRACE(d.dy);
        auto *title = sheet->findChild<QLabel *>(QStringLiteral("licenseDetailTitle"));
        ASSERT_TRUE(title);
        // The title moves with the sheet while it is dragged. Points are kept in window
        // coordinates and mapped back at each step, or the sheet's own movement would falsify the
        // distance.
        const QPoint start = title->mapTo(&window, title->rect().center());
        QTest::mousePress(title, Qt::LeftButton, {}, title->mapFrom(&window, start));
        const int steps = 4;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(title, title->mapFrom(&window, start + QPoint(0, d.dy * i / steps)));
        QTest::mouseRelease(title, Qt::LeftButton, {}, title->mapFrom(&window, start + QPoint(0, d.dy)));
        QApplication::processEvents();
        EXPECT_EQ(sheet->sheetRect().height(), d.height);
        EXPECT_TRUE(sheet->isVisible()) << "a drag never closes the sheet";
    }

    // A tap above the sheet closes it.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(sheet->width() / 2, 40));
    // The last drag left the sheet 400 high in a window of 800, so a tap 40 from the top is far
    // above it.
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull() || !sheet->isVisible(); }));
}

TEST_F(LicensesPage, From600WideThePageHasTwoPanes) {
    window.resize(600, 700);
    QApplication::processEvents();
    setOpenSourceNoticesPathForTesting(QStringLiteral(ZD_OPEN_SOURCE_NOTICES_FILE));
    open();
    EXPECT_TRUE(page->wide());
    ASSERT_TRUE(page->detailPane());
    EXPECT_EQ(page->detailPane()->item().name, QStringLiteral("Qt"));
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("%1 packages").arg(page->allItems().size()));
}

} // namespace
