// The note footer's view driven with real clicks: no links no footer, the tabs fold and unfold
// it, empty lists, missing notes, block chips, opening a linked note and narrow widths.
#include "views/header/note_footer_builder.h"
#include "views/header/note_footer_view.h"

#include "theme/colors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVariantAnimation>

#include <memory>

namespace zd {
namespace {

// The defaults stand for the common case: a link to a whole note that still exists. A block id
// makes it a link to that block, and exists = false a link whose note is gone.
BacklinkEntry nfvEntry(const QString &id, const QString &title, std::optional<QString> block = std::nullopt, bool exists = true) {
    return BacklinkEntry{id, title, std::move(block), exists};
}

// Both click callbacks append here, "id|title" for a note and "id|title#block" for a block, so an
// expected string also tells which of the two ran.
struct Opened {
    QStringList notes;
};

class NoteFooterViewTest : public ::testing::Test {
protected:
    // Each call builds a new view and drops the previous one, so a test may call it repeatedly.
    // m_opened is not cleared here. A failed ASSERT leaves this helper only; the calling test runs
    // on.
    void show(std::vector<BacklinkEntry> incoming, std::vector<BacklinkEntry> outgoing, int width = 600,
              QString fontColor = QString()) {
        m_view = std::make_unique<NoteFooterView>();
        NoteFooterViewModel::Values v;
        v.noteId = QStringLiteral("self");
        v.incoming = std::move(incoming);
        v.outgoing = std::move(outgoing);
        v.paperColorHex = QStringLiteral("#FFFFFF");
        v.fontColorHex = std::move(fontColor);
        m_view->setValues(
            std::move(v), [this](const QString &id, const QString &title) { m_opened.notes << id + QStringLiteral("|") + title; },
            [this](const QString &id, const QString &title, const QString &block) {
                m_opened.notes << id + QStringLiteral("|") + title + QStringLiteral("#") + block;
            });
        // Only the width matters here. resizeToContent reads it back and replaces the 10 with the
        // height the view asks for at that width.
        m_view->resize(width, 10);
        resizeToContent();
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get(), 5000));
    }
    // heightAt is 0 for a note without links; the floor of 1 keeps the widget from being resized
    // to nothing before it is shown.
    void resizeToContent() { m_view->resize(m_view->width(), std::max(1, m_view->heightAt(m_view->width()))); }
    // A click, with the fold's animation run to its end.
    void clickAt(QPointF at) {
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, at.toPoint());
        // Jumping to the full duration applies the final height before the resize that follows. A
        // click that starts no fold, such as one on a row, skips the jump.
        if (QVariantAnimation *a = m_view->expandAnimation(); a->state() == QAbstractAnimation::Running)
            a->setCurrentTime(a->duration());
        resizeToContent();
    }
    // Tabs are looked up by direction, not by position. If no tab has that direction nothing is
    // clicked, so the caller has to check the state afterwards.
    void clickTab(LinkDirection d) {
        for (const NoteFooterView::Tab &t : m_view->tabs())
            if (t.direction == d)
                clickAt(t.rect.center());
    }
    std::unique_ptr<NoteFooterView> m_view;
    Opened m_opened;
};

TEST_F(NoteFooterViewTest, ANoteWithoutLinksHasNoFooter) {
    show({}, {});
    EXPECT_EQ(m_view->heightAt(600), 0);
    EXPECT_TRUE(m_view->tabs().empty());
}

TEST_F(NoteFooterViewTest, TabsUnfoldTheListAndTheHeaderRowFoldsIt) {
    show({}, {nfvEntry("b", "Beta"), nfvEntry("c", "Gamma")});
    // A new view is folded and on the incoming tab, even here where that list is empty and the
    // outgoing one has two entries.
    EXPECT_FALSE(m_view->isExpanded());
    EXPECT_EQ(m_view->direction(), LinkDirection::incoming);
    const auto tabs = m_view->tabs();
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].label, QStringLiteral("Incoming"));
    EXPECT_EQ(tabs[0].count, 0);
    EXPECT_EQ(tabs[1].label, QStringLiteral("Outgoing"));
    EXPECT_EQ(tabs[1].count, 2);
    // Kept as the baseline: unfolding must exceed it and folding must return to exactly this
    // height.
    const int folded = m_view->heightAt(600);
    EXPECT_GT(folded, 48);

    // Unfolded on the incoming tab: its empty line.
    clickAt(QPointF(m_view->headerRect().right() - 5, m_view->headerRect().center().y()));
    // The click lands 5 px inside the right end of the header row, not on a tab, so it unfolds
    // without changing the direction.
    EXPECT_TRUE(m_view->isExpanded());
    EXPECT_EQ(m_view->listText(), QStringLiteral("No incoming links"));
    EXPECT_TRUE(m_view->rows().empty());
    // The outgoing tab shows its list.
    clickTab(LinkDirection::outgoing);
    EXPECT_EQ(m_view->direction(), LinkDirection::outgoing);
    EXPECT_EQ(m_view->listText(), QStringLiteral("Notes referenced by this page"));
    // Asserted rather than expected because the next line indexes the second row.
    ASSERT_EQ(m_view->rows().size(), 2u);
    EXPECT_EQ(m_view->rows()[1].title, QStringLiteral("Gamma"));
    EXPECT_GT(m_view->heightAt(600), folded);
    // The selected tab of an open footer changes nothing; the header row folds it.
    clickTab(LinkDirection::outgoing);
    EXPECT_TRUE(m_view->isExpanded());
    clickAt(QPointF(m_view->headerRect().right() - 5, m_view->headerRect().center().y()));
    EXPECT_FALSE(m_view->isExpanded());
    EXPECT_EQ(m_view->heightAt(600), folded);

    // Folded, a tap on the other tab unfolds on it.
    clickTab(LinkDirection::incoming);
    EXPECT_TRUE(m_view->isExpanded());
    EXPECT_EQ(m_view->direction(), LinkDirection::incoming);
}

TEST_F(NoteFooterViewTest, TheListFadesAndResizesOverTwoHundredMilliseconds) {
    show({nfvEntry("a", "Alpha")}, {});
    const int folded = m_view->heightAt(600);
    const QPointF header(m_view->headerRect().right() - 5, m_view->headerRect().center().y());
    // Clicked directly instead of through clickAt, which would run the animation to its end before
    // it could be looked at.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, header.toPoint());
    QVariantAnimation *a = m_view->expandAnimation();
    ASSERT_EQ(a->state(), QAbstractAnimation::Running);
    EXPECT_EQ(a->duration(), 200);
    EXPECT_TRUE(m_view->isExpanded()) << "the state changes at once, the view follows";
    // Paused so that real time cannot move the animation between the lines below; each height then
    // belongs to exactly the time set.
    a->pause();
    a->setCurrentTime(0);
    EXPECT_EQ(m_view->heightAt(600), folded);
    a->setCurrentTime(200);
    const int open = m_view->heightAt(600);
    EXPECT_GT(open, folded + 20);
    a->setCurrentTime(100);
    EXPECT_DOUBLE_EQ(m_view->expandProgress(), 0.5) << "ease in and out: half way at half time";
    // Adding 1 before the integer division rounds a half up: heights of 100 and 151 have their
    // middle at 125.5 and give 126.
    EXPECT_EQ(m_view->heightAt(600), (folded + open + 1) / 2);
    a->setCurrentTime(200);

    // Folding runs back from where it is.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, header.toPoint());
    ASSERT_EQ(a->state(), QAbstractAnimation::Running);
    a->pause();
    // Only bounds are checked here, since the eased value at a quarter of the time is not a
    // quarter of the way. Time 200 is the folded end below, so folding also plays forward in time,
    // with the progress falling to 0.
    a->setCurrentTime(50);
    EXPECT_GT(m_view->heightAt(600), folded);
    EXPECT_LT(m_view->heightAt(600), open);
    a->setCurrentTime(200);
    EXPECT_EQ(m_view->heightAt(600), folded);
    EXPECT_EQ(m_view->expandProgress(), 0);
}

TEST_F(NoteFooterViewTest, RowsOpenTheirNoteOrBlockAndMissingNotesStayInert) {
    // The two ids lie on either side of the shortening limit: 17 characters are shown whole, 18
    // are cut to the first eight and an ellipsis.
    const QString longId = QStringLiteral("abcdefghijklmnopqr"); // 18 characters
    const QString id17 = QStringLiteral("abcdefghijklmnopq");
    show({nfvEntry("a", "Alpha"), nfvEntry("b", "", id17), nfvEntry("c", "Gone", std::nullopt, false), nfvEntry("d", "Delta", longId)},
         {});
    clickTab(LinkDirection::incoming);
    EXPECT_EQ(m_view->listText(), QStringLiteral("Notes referencing this page"));
    const auto rows = m_view->rows();
    ASSERT_EQ(rows.size(), 4u);
    struct Case {
        QString title;
        bool missing;
        std::optional<QString> chip;
        QString opened; // empty: nothing opens
    };
    // In the order of the incoming list. The entry with an empty title is shown as "Untitled", yet
    // its callback receives the stored empty title, hence "b|#" before the block id. The chip may
    // be shortened, but the callback still gets the full id.
    const Case cases[] = {
        {QStringLiteral("Alpha"), false, std::nullopt, QStringLiteral("a|Alpha")},
        {QStringLiteral("Untitled"), false, id17, QStringLiteral("b|#") + id17},
        {QStringLiteral("Gone"), true, std::nullopt, QString()},
        {QStringLiteral("Delta"), false, QStringLiteral("abcdefgh…"), QStringLiteral("d|Delta#") + longId},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Case &c = cases[i];
        EXPECT_EQ(rows[i].title, c.title);
        EXPECT_EQ(rows[i].missing, c.missing);
        EXPECT_EQ(rows[i].chip, c.chip);
        // Cleared for each row, so that a missing note shows up as an empty list and not as the
        // note opened before it.
        m_opened = Opened{};
        // The rectangle is read again on each turn because clickAt resizes the view after every
        // click.
        clickAt(m_view->rows()[i].rect.center());
        EXPECT_EQ(m_opened.notes, c.opened.isEmpty() ? QStringList{} : QStringList{c.opened});
    }
    EXPECT_EQ(NoteFooterView::shownBlockId(id17), id17);
    EXPECT_EQ(NoteFooterView::shownBlockId(longId), QStringLiteral("abcdefgh…"));
}

TEST_F(NoteFooterViewTest, NarrowWidthsDropTheLabelsThenTheTabs) {
    struct Case {
        int width;
        NoteFooterView::TabForm form;
    };
    const Case cases[] = {{600, NoteFooterView::TabForm::full},
                          {130, NoteFooterView::TabForm::badgeOnly},
                          {90, NoteFooterView::TabForm::hidden}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        // The width is given to a freshly built view each time, so no form carries over from the
        // wider case before it.
        show({nfvEntry("a", "Alpha")}, {nfvEntry("b", "Beta")}, c.width);
        for (const NoteFooterView::Tab &t : m_view->tabs())
            EXPECT_EQ(int(t.form), int(c.form));
    }
}

TEST_F(NoteFooterViewTest, InkFollowsTheFontColourOrThePapersContrast) {
    // show leaves the font colour empty here, so the ink has to come from the white paper it sets.
    show({nfvEntry("a", "Alpha")}, {});
    EXPECT_EQ(m_view->inkColor(), getHighContrastInkColor(Qt::white));
    show({nfvEntry("a", "Alpha")}, {}, 600, QStringLiteral("#123456"));
    EXPECT_EQ(m_view->inkColor(), QColor(0x12, 0x34, 0x56));
}

TEST(NoteFooterBuilder, ViewModelsOnlyForFooterNodesAndEqualWhenTheirListsAre) {
    NoteFooterComponentBuilder builder;
    builder.paperColorHex = QStringLiteral("#FAFAFA");
    const auto node = std::make_shared<NoteFooterNode>(QStringLiteral("n"), std::vector<BacklinkEntry>{nfvEntry("a", "A")},
                                                       std::vector<BacklinkEntry>{});
    const auto vm = builder.viewModelFor(node);
    ASSERT_TRUE(vm);
    // The node was made with the note id "n", but its view model carries the fixed footer id.
    EXPECT_EQ(vm->nodeId, kNoteFooterNodeId);
    EXPECT_EQ(vm->values.paperColorHex, QStringLiteral("#FAFAFA"));
    // The copy is a separate object, so equality must compare values and not addresses, and equal
    // view models must also hash alike.
    EXPECT_TRUE(vm->equals(*vm->copy()));
    EXPECT_EQ(vm->hash(), vm->copy()->hash());
    // Only the title differs, "A" against "A2"; the note id and the link id are the same. That
    // alone must make the view models unequal, or a renamed note would keep its old text in the
    // footer.
    const auto other = builder.viewModelFor(std::make_shared<NoteFooterNode>(
        QStringLiteral("n"), std::vector<BacklinkEntry>{nfvEntry("a", "A2")}, std::vector<BacklinkEntry>{}));
    EXPECT_FALSE(vm->equals(*other));
    EXPECT_FALSE(builder.viewModelFor(std::make_shared<NoteHeaderNode>(NoteHeaderNode::Values{})));
    // The node keeps its own copy of the lists and of new metadata.
    auto copy = std::static_pointer_cast<const NoteFooterNode>(node->copyWithAddedMetadata({{QStringLiteral("k"), 1}}));
    EXPECT_EQ(copy->incomingLinks(), node->incomingLinks());
    EXPECT_EQ(copy->footerMetadata().value(QStringLiteral("k")).toInt(), 1);
    EXPECT_EQ(copy->id(), kNoteFooterNodeId);
}

} // namespace
} // namespace zd
