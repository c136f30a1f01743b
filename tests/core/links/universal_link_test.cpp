// The link dialog's rules that need no screen: which targets are web addresses, what a
// selected text prefills, the answer the dialog gives, the note a block list is loaded for,
// what choosing a block makes the target, file URIs, and where a link goes for a selection.
#include "core/links/universal_link.h"

#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <gtest/gtest.h>

#include <ostream>


namespace zd {
namespace {

using namespace folivane;

TEST(UniversalLink, WebTargetsByTheirForm) {
    struct Case {
        const char *target;
        bool web;
    };
    const Case cases[] = {
        {"https://example.com", true}, {"http://x", true},       {"httpfoo", true}, // begins with "http"
        {"www.example.com", true},     {"ftp://host/file", true}, {"mailto:a@b.c", true},
        {"file:///tmp/a.txt", true},   {"Note title", false},    {"Note#Heading", false},
        {"Www.example.com", false},    {"my www.site", false},   {"", false},
        {"Meeting: notes", false},     {"a://b", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isUniversalWebTarget(QString::fromUtf8(c.target)), c.web) << c.target;
    }
}

// Link markup is taken apart only when it spans the whole selection and names something: "[[a]] b"
// and "[[]]" stay plain display text with an empty target. In a wiki link without a bar, one
// string fills both fields, heading part included.
TEST(UniversalLink, SelectedTextPrefillsTheFields) {
    struct Case {
        const char *selected;
        const char *display;
        const char *target;
    };
    const Case cases[] = {
        {"[[Note|Alias]]", "Alias", "Note"},
        {"[[Note|A|B]]", "A|B", "Note"}, // later bars belong to the display text
        {"[[Note#Heading]]", "Note#Heading", "Note#Heading"},
        {"[text](https://x.org)", "text", "https://x.org"},
        {"[text](Other note)", "text", "Other note"},
        {"https://x.org/a", "https://x.org/a", "https://x.org/a"},
        {"file:///tmp/a", "file:///tmp/a", "file:///tmp/a"},
        {"www.x.org", "www.x.org", ""}, // only "http" and "file:" prefill the target
        {"plain words", "plain words", ""},
        {"[[]]", "[[]]", ""},
        {"[[a]] b", "[[a]] b", ""},
        {"[a](b) c", "[a](b) c", ""},
    };
    for (const Case &c : cases) {
        const UniversalLinkPrefill prefill = universalLinkPrefill(QString::fromUtf8(c.selected));
        EXPECT_EQ(prefill.displayText, QString::fromUtf8(c.display)) << c.selected;
        EXPECT_EQ(prefill.target, QString::fromUtf8(c.target)) << c.selected;
    }
}

TEST(UniversalLink, TheAnswerFollowsTheTargetsForm) {
    // A target of blanks alone gives no answer, even with a display text.
    EXPECT_FALSE(universalLinkAnswer(QStringLiteral("   "), QStringLiteral("x"), false, {}, {}, {}).has_value());
    struct Case {
        const char *target;
        const char *display;
        bool asBlock;
        const char *type;
        const char *text;
        bool answerAsBlock;
    };
    const Case cases[] = {
        {" https://a.b ", "", false, "md", "https://a.b", false},
        {"Note", "  shown  ", false, "wiki", "shown", false},
        {"Note", "", true, "wiki", "Note", true},
        {"mailto:x@y.z", "mail", true, "md", "mail", false}, // a block only for wiki targets
    };
    for (const Case &c : cases) {
        // Mode, preview and block id are the same for each case, because the answer carries them
        // for web links and plain wiki links too, not just when asBlock is true. The id comes back
        // trimmed, as "b1".
        const auto answer = universalLinkAnswer(QString::fromUtf8(c.target), QString::fromUtf8(c.display), c.asBlock,
                                                QStringLiteral("reference"), QStringLiteral("snippet"), QStringLiteral(" b1 "));
        ASSERT_TRUE(answer.has_value()) << c.target;
        EXPECT_EQ(answer->value(QStringLiteral("type")).toString(), QLatin1String(c.type)) << c.target;
        EXPECT_EQ(answer->value(QStringLiteral("target")).toString(), QString::fromUtf8(c.target).trimmed());
        EXPECT_EQ(answer->value(QStringLiteral("text")).toString(), QString::fromUtf8(c.text)) << c.target;
        EXPECT_EQ(answer->value(QStringLiteral("asBlock")).toBool(), c.answerAsBlock) << c.target;
        EXPECT_EQ(answer->value(QStringLiteral("refMode")).toString(), QStringLiteral("reference"));
        EXPECT_EQ(answer->value(QStringLiteral("refPreview")).toString(), QStringLiteral("snippet"));
        EXPECT_EQ(answer->value(QStringLiteral("blockId")).toString(), QStringLiteral("b1"));
    }
}

// The title ends at the first "#" and is trimmed, so "Note # H" loads "Note". A "#" that comes
// first is part of the title.
TEST(UniversalLink, BlocksLoadForTheNoteBeforeTheHash) {
    // The last case shows the order: "  #x " is trimmed before the search. Searched untrimmed, its
    // "#" would sit at index 2 and leave a blank title.
    const std::pair<const char *, const char *> cases[] = {
        {"  Note  ", "Note"}, {"Note#Heading", "Note"}, {"Note # H", "Note"},
        {"#Heading", "#Heading"}, {"", ""},          {"  #x ", "#x"},
    };
    for (const auto &[target, title] : cases) {
        EXPECT_EQ(universalLinkNoteTitle(QString::fromUtf8(target)), QString::fromUtf8(title)) << target;
    }
}

TEST(UniversalLink, ChoosingABlockTargetsItsHeadingOrItsId) {
    struct Case {
        NoteBlockInfo block;
        const char *target;
        const char *display;
    };
    // For a heading type the heading text wins over the preview, so b1 gives "Intro" and not
    // "Intro text"; b2 has no heading text and falls back to "Preview". For b4, of type "code",
    // the heading text goes unused and the id is the anchor.
    const Case cases[] = {
        {{QStringLiteral("b1"), QStringLiteral("Intro text"), QStringLiteral("heading2"), QStringLiteral("Intro")},
         "Plan#Intro", "Intro"},
        {{QStringLiteral("b2"), QStringLiteral("Preview"), QStringLiteral("heading1"), std::nullopt}, "Plan#Preview", "Preview"},
        {{QStringLiteral("b3"), QStringLiteral("A paragraph"), QStringLiteral("paragraph"), std::nullopt}, "Plan#^b3",
         "A paragraph"},
        {{QStringLiteral("b4"), QStringLiteral("code"), QStringLiteral("code"), QStringLiteral("ignored")}, "Plan#^b4", "code"},
    };
    for (const Case &c : cases) {
        const UniversalLinkBlockChoice choice = universalLinkBlockChoice(QStringLiteral("Plan"), c.block);
        EXPECT_EQ(choice.target, QString::fromUtf8(c.target));
        EXPECT_EQ(choice.displayText, QString::fromUtf8(c.display));
    }
}

TEST(UniversalLink, AReferenceBlockNamesTheNoteBeforeItsAnchor) {
    struct Case {
        QVariantMap answer;
        UniversalLinkRefBlock block;
    };
    // Fields absent from the answer take defaults, "reference" for the mode and "snippet" for the
    // preview, as in each row but the first. Title and block id are trimmed: " Plan " and " b7 "
    // become "Plan" and "b7". With its "#" in front, "#tag" stays whole as the title.
    const Case cases[] = {
        // A target left as "Note#^id" by an earlier block choice names the note and the block.
        {{{"target", "Plan#^b3"}, {"text", "A paragraph"}, {"blockId", ""}, {"refMode", "embed"}, {"refPreview", "full"}},
         {"Plan", "b3", "A paragraph", "embed", "full"}},
        {{{"target", " Plan "}, {"text", "Plan"}, {"blockId", " b7 "}}, {"Plan", "b7", "Plan", "reference", "snippet"}},
        // A chosen block wins over the target's anchor; a heading anchor names no block.
        {{{"target", "Plan#^b3"}, {"text", "x"}, {"blockId", "b9"}}, {"Plan", "b9", "x", "reference", "snippet"}},
        {{{"target", "Plan#Goals"}, {"text", "Goals"}}, {"Plan", "", "Goals", "reference", "snippet"}},
        {{{"target", "#tag"}, {"text", "#tag"}}, {"#tag", "", "#tag", "reference", "snippet"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.value("target").toString().toStdString());
        EXPECT_EQ(universalLinkRefBlock(c.answer), c.block);
    }
}

TEST(UniversalLink, FileUrisEncodeReservedCharacters) {
    EXPECT_EQ(universalLinkFileUri(QStringLiteral("/tmp/a b#c?.txt")), QStringLiteral("file:///tmp/a%20b%23c%3F.txt"));
    // Characters outside ASCII are encoded byte by byte in UTF-8: U+00FC is the two bytes C3 BC.
    EXPECT_EQ(universalLinkFileUri(QString::fromUtf16(u"/home/\u00FC.pdf")), QStringLiteral("file:///home/%C3%BC.pdf"));
}

// A context needs the selection's extent to lie in the text of an existing node. A range survives
// only when base and extent share that node; otherwise it shrinks to the extent.
TEST(UniversalLink, LinkContextOfASelection) {
    MutableDocument document({std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("hello"))),
                              std::make_shared<ParagraphNode>(QStringLiteral("q"), AttributedText(QStringLiteral("world"))),
                              std::make_shared<HorizontalRuleNode>(QStringLiteral("hr"))});
    const auto at = [](const char *node, int offset) {
        return DocumentPosition(QString::fromLatin1(node), TextNodePosition(offset));
    };
    struct Case {
        std::optional<DocumentSelection> selection;
        std::optional<std::tuple<const char *, int, int, bool>> expected;
    };
    // The second case runs backwards, from 4 to 1, and still gets start 1 and end 4. The one from
    // q into the rule gives nothing, since a downstream position has no text offset.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {DocumentSelection(at("p", 4), at("p", 1)), std::tuple{"p", 1, 4, false}},
        {DocumentSelection::collapsed(at("p", 2)), std::tuple{"p", 2, 2, true}},
        {DocumentSelection(at("p", 1), at("q", 3)), std::tuple{"q", 3, 3, true}}, // base elsewhere: collapsed at the extent
        {DocumentSelection(at("q", 3), DocumentPosition(QStringLiteral("hr"),
                                                        UpstreamDownstreamNodePosition::downstream())),
         std::nullopt},
        {DocumentSelection::collapsed(at("missing", 0)), std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto ctx = linkCtxFromSelection(document, cases[i].selection);
        // Stops the test on a mismatch, so that the block below can dereference the expected
        // value: past this line, a context implies one.
        ASSERT_EQ(ctx.has_value(), cases[i].expected.has_value()) << i;
        if (ctx) {
            const auto &[node, start, end, collapsed] = *cases[i].expected;
            EXPECT_EQ(ctx->node->id(), QLatin1String(node)) << i;
            EXPECT_EQ(ctx->start, start) << i;
            EXPECT_EQ(ctx->end, end) << i;
            EXPECT_EQ(ctx->collapsed, collapsed) << i;
        }
    }
}

} // namespace
} // namespace zd
