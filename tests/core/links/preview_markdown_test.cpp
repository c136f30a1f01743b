// The HTML of note previews: raw HTML and outside resources never reach it, images become
// placeholders or attachment images, wiki links, marks and formulas get their own markup,
// and find marks skip code.
#include "core/links/preview_markdown.h"

#include "l10n/localization_scope.h"

#include <QObject>

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(PreviewMarkdown, HostileInputLoadsNothing) {
    struct Case {
        const char *markdown;
        bool placeholders;
        const char *mustNotContain;
    };
    // Several inputs run with placeholders on and off, since an image takes another path in each
    // mode. The forms differ in where the address sits: in a raw tag, in a link, over several
    // lines, in a nested image or in a reference definition. In the fenced row the tag is plain
    // text, so it has to come out escaped.
    const Case cases[] = {
        {"<img src=\"file:///etc/hostname\">", true, "hostname"},
        {"<img src=\"file:///etc/hostname\">", false, "<img"},
        {"text <img src=file:///etc/hostname> more", false, "file:"},
        {"<script>alert(1)</script>", false, "<script"},
        {"<iframe src=\"https://x.org\"></iframe>", false, "<iframe"},
        {"![x](file:///etc/hostname)", false, "<img"},
        {"![x](https://tracker.example/p.png)", false, "tracker"},
        {"![x](https://tracker.example/p.png)", true, "tracker"},
        {"[click](javascript:alert(1))", false, "javascript"},
        {"[local](file:///etc/passwd)", false, "file:"},
        {"<a href=\"file:///etc/passwd\">x</a>", false, "<a"},
        {"![x](\n  https://tracker.example/p.png\n)", false, "tracker"},
        {"![a ![b](https://tracker.example/q.png)](https://tracker.example/p.png)", false, "<img"},
        {"![a ![b][r]][r]\n\n[r]: https://tracker.example/p.png", false, "tracker"},
        {"~~~\n<img src=\"https://tracker.example/p.png\">\n~~~", false, "<img"},
    };
    for (const Case &c : cases) {
        PreviewMarkdownOptions options;
        options.imagesAsPlaceholder = c.placeholders;
        const auto html = previewMarkdownToHtml(QString::fromUtf8(c.markdown), options);
        ASSERT_TRUE(html) << c.markdown;
        // Compared without regard to case, so a tag or scheme written in capitals is caught as
        // well.
        EXPECT_FALSE(html->contains(QString::fromUtf8(c.mustNotContain), Qt::CaseInsensitive))
            << c.markdown << " gave " << html->toStdString();
    }
}

TEST(PreviewMarkdown, ImagesInTheCardArePlaceholders) {
    // No options are passed, so this pins the default: even an attachment image becomes text
    // unless the caller asks otherwise.
    const auto html = previewMarkdownToHtml(QStringLiteral("a ![pic](att://r1) b"));
    ASSERT_TRUE(html);
    EXPECT_TRUE(html->contains(QStringLiteral("[Image]")));
    EXPECT_FALSE(html->contains(QStringLiteral("<img")));
}

TEST(PreviewMarkdown, ExtraSyntax) {
    struct Case {
        const char *markdown;
        const char *contains;
        const char *absent;
    };
    // A wiki link splits at its first "|", so "[[a|b|c]]" has the target "a" and the text "b|c".
    // Spaces inside the brackets belong to the target and are percent-encoded. An escaped dollar
    // opens no formula, and markup inside code stays as typed.
    const Case cases[] = {
        {"see [[Plan|the plan]]", "href=\"zdwiki:Plan\">the plan</a>", "[["},
        {"see [[My Note]]", "href=\"zdwiki:My%20Note\">My Note</a>", "[["},
        {"[[a|b|c]]", "href=\"zdwiki:a\">b|c</a>", "[["},
        {"[[ x ]]", "href=\"zdwiki:%20x%20\"", "[["},
        {"==a== and ==b==", "<mark>a</mark> and <mark>b</mark>", "=="},
        {"price \\$5 and \\$6", "price $5 and $6", "tex-inline"},
        // On one line "$$" opens no block: the inline formula runs from the second dollar on.
        {"$$x$$ on one line", "<p>$<code class=\"tex-inline\">x$</code> on one line</p>", "tex-block"},
        {"a ==hit== b", "<mark>hit</mark>", "=="},
        {"f $x^2$ g", "<code class=\"tex-inline\">x^2</code>", "$"},
        {"f \\(a_b\\) g", "<code class=\"tex-inline\">a_b</code>", "<em>"},
        {"$$\n\\frac{1}{2}\n$$", "<pre class=\"tex-block\">\\frac{1}{2}</pre>", "$$"},
        {"`[[kept]]`", "<code>[[kept]]</code>", "zdwiki"},
        {"```\n==x==\n```", "==x==", "<mark>"},
        {"line one\nline two", "<br", ""},
        {"- [ ] task", "checkbox", ""},
        // An attachment image keeps its source alone; its alt text is the view's to read.
        {"![cap;400](att://r1)", "<img src=\"att://r1\"/>", "400"},
        {"text ![cap](\n  att://r1\n) more", "<p>text <img src=\"att://r1\"/> more</p>", "cap"},
        {"`![in](code` ![a\nb](att://r1)", "<code>![in](code</code> <img src=\"att://r1\"/>", ""},
        {"![cap](attachment://r2) and ![web](https://x.org/p.png)", "<img src=\"attachment://r2\"/>", "x.org"},
    };
    for (const Case &c : cases) {
        PreviewMarkdownOptions options;
        // The image rows need this; with placeholders on, no image tag would appear in the HTML.
        options.imagesAsPlaceholder = false;
        const auto html = previewMarkdownToHtml(QString::fromUtf8(c.markdown), options);
        ASSERT_TRUE(html);
        EXPECT_TRUE(html->contains(QString::fromUtf8(c.contains))) << c.markdown << " gave " << html->toStdString();
        // An empty entry has to skip the check: every string contains the empty one, so the
        // expectation would fail.
        if (*c.absent)
            EXPECT_FALSE(html->contains(QString::fromUtf8(c.absent))) << c.markdown << " gave " << html->toStdString();
    }
    // The way back from a clicked link to its note: the percent-encoding is undone, and an address
    // with another scheme gives no target.
    EXPECT_EQ(wikiTargetOfPreviewHref(QStringLiteral("zdwiki:My%20Note")), std::make_optional(QStringLiteral("My Note")));
    EXPECT_FALSE(wikiTargetOfPreviewHref(QStringLiteral("https://x.org")));
}

TEST(PreviewMarkdown, FindMarksSkipCode) {
    struct Case {
        const char *source;
        const char *find;
        const char *expected;
    };
    // The find text matches in any case and the note's own spelling is kept inside the marks. It
    // is taken literally, so "a.c" does not match "abc", and a blank one marks nothing. The word
    // behind an opening fence is part of the code and stays unmarked too.
    const Case cases[] = {
        {"abc `abc` ABC", "aBc", "==abc== `abc` ==ABC=="},
        {"```abc\nabc\n```\nabc", "abc", "```abc\nabc\n```\n==abc=="},
        {"~~~\nabc\n~~~\nabc", "abc", "~~~\nabc\n~~~\n==abc=="},
        {"````\n```\nabc\n````\nabc", "abc", "````\n```\nabc\n````\n==abc=="}, // a shorter fence closes nothing
        {"abc", "   ", "abc"},
        {"a.c abc", "a.c", "==a.c== abc"},
    };
    // The result is still Markdown, not HTML: the "==" pairs are those that previewMarkdownToHtml
    // turns into mark elements.
    for (const Case &c : cases)
        EXPECT_EQ(wrapMarkOutsideCode(QString::fromUtf8(c.source), QString::fromUtf8(c.find)), QString::fromUtf8(c.expected))
            << c.source;
}

TEST(PreviewMarkdown, CarrierCharactersFromTheNoteAreDropped) {
    // Two private-use characters around a "0", typed into the note itself. The note has no
    // formula, so no formula markup may come out of it.
    const QString note = QStringLiteral("a") + QChar(0xE010) + QStringLiteral("0") + QChar(0xE011);
    const auto html = previewMarkdownToHtml(note);
    ASSERT_TRUE(html);
    EXPECT_FALSE(html->contains(QStringLiteral("tex-inline")));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST(PreviewMarkdown, ALongNoteRendersAsOneWhole) {
    // Far past the size where the conversion goes in pieces: every heading, list and code
    // block comes out once and whole, and a fence holding "#" lines is not cut.
    QString note;
    // Counts what went in, so the expected numbers below follow the note's length and need no
    // change if a section grows.
    int sections = 0;
    while (note.size() < 200 * 1024) {
        // Each section has one heading, one list, a fence of either kind and a wiki link. The
        // lines starting with "#" inside the fences are the trap: a cut made there would split the
        // block and turn the line into a heading. One arg call fills in each %1.
        note += QStringLiteral("# Part %1\n\n- a\n- b\n\n```\n# not a heading %1\n```\n\n~~~\n# nor this %1\n~~~\n\n"
                               "text [[N%1]]\n\n")
                    .arg(sections);
        ++sections;
    }
    PreviewMarkdownOptions options;
    options.imagesAsPlaceholder = false;
    const auto html = previewMarkdownToHtml(note, options);
    ASSERT_TRUE(html);
    // More than one per section would mean that a fenced "#" line was read as a heading.
    EXPECT_EQ(html->count(QStringLiteral("<h1>")), sections);
    EXPECT_EQ(html->count(QStringLiteral("<ul>")), sections);
    // Two per section, one from the backtick fence and one from the tilde fence. A block cut in
    // two would raise the count.
    EXPECT_EQ(html->count(QStringLiteral("<pre><code>")), 2 * sections);
    EXPECT_EQ(html->count(QStringLiteral("# not a heading")), sections);
    EXPECT_EQ(html->count(QStringLiteral("# nor this")), sections);
    EXPECT_EQ(html->count(QStringLiteral("zdwiki:")), sections);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST(PreviewMarkdown, BlocksTheViewDrawsItselfBecomeSlots) {
    using Kind = PreviewSlot::Kind;
    struct Case {
        const char *markdown;
        Kind kind;
        // What the two fields hold depends on the kind: summary and body for details, the content
        // alone for code and formulas, alt text and source for images.
        const char *text;
        const char *body;
    };
    // A summary counts only when it starts on a line after the opening tag; beside the tag it is
    // dropped. The closing tag may be in any case, and an unclosed details or formula block runs
    // to the end of the note. Code loses just the line break before its closing fence, so the
    // blank line in the js row leaves "let a;" with one break. A reference image without alt text
    // uses its address as text.
    const Case cases[] = {
        {"<details>\n<summary> Why </summary>\nbecause\n</details>", Kind::details, "Why", "because"},
        {"<details>\n<summary>\nTwo\nlines</summary>\n\n*body*\n</details>\nafter", Kind::details, "Two\nlines", "*body*"},
        {"<details><summary>dropped</summary>\nbody\n</DETAILS>", Kind::details, "", "body"},
        {"<details>\n</details>", Kind::details, "", ""},
        {"<details>\nruns to the end", Kind::details, "", "runs to the end"},
        {"```js\nlet a;\n\n```", Kind::codeBlock, "let a;\n", ""},
        // The extra syntax stays out of code fenced either way.
        {"~~~\n$$\nx\n$$\n$y$ ![a](att://r1) [[n]]\n~~~", Kind::codeBlock, "$$\nx\n$$\n$y$ ![a](att://r1) [[n]]", ""},
        {"````\n```\n$$\n````", Kind::codeBlock, "```\n$$", ""},
        {"~~~\n```\n<details>\n~~~", Kind::codeBlock, "```\n<details>", ""},
        {"$$\na\nb\n$$", Kind::displayFormula, "a\nb", ""},
        {"$$\nruns to the end", Kind::displayFormula, "runs to the end", ""},
        {"  \\[  \nx\n$$\ny\n\\]", Kind::displayFormula, "x\n$$\ny", ""}, // "$$" does not close "\["
        {"![Diagram;300](att://a b.png)", Kind::attachmentImage, "Diagram;300", "att://a b.png"},
        // Alt text and source may run over the lines of one paragraph.
        {"![a caption\nover lines;300](att://r1)", Kind::attachmentImage, "a caption\nover lines;300", "att://r1"},
        {"![cap](\n  att://r1\n)", Kind::attachmentImage, "cap", "att://r1"},
        {"$y$", Kind::inlineFormula, "y", ""},
        {"![cap;400](att://r1)", Kind::attachmentImage, "cap;400", "att://r1"},
        {"![alt][r]\n\n[r]: https://x.org/p.png", Kind::referenceImage, "alt", "https://x.org/p.png"},
        {"![][r]\n\n[r]: https://x.org/p.png", Kind::referenceImage, "https://x.org/p.png", "https://x.org/p.png"},
    };
    PreviewMarkdownOptions options;
    options.imagesAsPlaceholder = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        const auto rendering = renderPreviewMarkdown(QString::fromUtf8(c.markdown), options);
        ASSERT_TRUE(rendering);
        // Exactly one slot also proves that nothing inside a block became a slot of its own, such
        // as the formulas, image and wiki link in the tilde row. It also has to stop the row here,
        // before front() is used.
        ASSERT_EQ(rendering->slotList.size(), 1u);
        const PreviewSlot &slot = rendering->slotList.front();
        EXPECT_EQ(int(slot.kind), int(c.kind));
        EXPECT_EQ(slot.text, QString::fromUtf8(c.text));
        EXPECT_EQ(slot.body, QString::fromUtf8(c.body));
        // A block slot takes its paragraph's place; nothing of the source's tags is left.
        const QString filled = fillPreviewSlots(*rendering, [](const PreviewSlot &) { return QStringLiteral("<hr/>"); });
        // Tests both ways at once: a block slot must have shed the paragraph around it, and an
        // inline slot, a formula or an image, must still stand inside one.
        EXPECT_EQ(filled.contains(QStringLiteral("<p><hr/></p>")), !slot.isBlock()) << filled.toStdString();
        EXPECT_FALSE(filled.contains(QStringLiteral("summary"))) << filled.toStdString();
    }
    // Checkboxes are slots too, one for each task in the order of the source, and "x" marks the
    // checked one.
    const auto tasks = renderPreviewMarkdown(QStringLiteral("- [x] done\n- [ ] open"), options);
    ASSERT_TRUE(tasks);
    ASSERT_EQ(tasks->slotList.size(), 2u);
    EXPECT_TRUE(tasks->slotList[0].checked);
    EXPECT_FALSE(tasks->slotList[1].checked);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST(PreviewMarkdown, AnImageInsideAnImageBecomesPartOfTheOuterOne) {
    // The outer image takes the inner one's text as its own; the inner one is no image of
    // its own, wherever the pair stands.
    struct Case {
        const char *markdown;
        bool extraSyntax; // false: as a details block's body is rendered
        std::vector<const char *> images; // the texts of the image slots, in order
    };
    // A single entry for a nested pair means that the inner image got no slot. The first two rows
    // differ only in the extra syntax: without it the inner text is folded in, "a b"; with it the
    // alt text stops early and keeps the raw "![b". The other rows put the pair in a link, a quote
    // and a list, and two pairs side by side must stay two images.
    const Case cases[] = {
        {"![a ![b](x)](y)", false, {"a b"}},
        // The preview's own image syntax ends the alt text at the first "]".
        {"![a ![b](x)](y)", true, {"a ![b"}},
        {"![a ![b][r]][r]\n\n[r]: att://r1", true, {"a b"}},
        {"![a ![b ![c](x)](x)](y) and ![d ![e](x)](y)", false, {"a b c", "d e"}},
        {"[![a ![b](x)](y)](https://example.org)", false, {"a b"}},
        {"[![a ![b][r]][r]](https://example.org)\n\n[r]: att://r1", true, {"a b"}},
        {"> quoted ![a ![b](x)](y)", false, {"a b"}},
        {"- item ![a ![b](x)](y)", false, {"a b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        PreviewMarkdownOptions options;
        options.imagesAsPlaceholder = false;
        // Set for each row, because the same source can give another text with it on or off.
        options.extraSyntax = c.extraSyntax;
        const auto rendering = renderPreviewMarkdown(QString::fromUtf8(c.markdown), options);
        ASSERT_TRUE(rendering);
        QStringList images;
        // Either image kind may come out, depending on the source and on the syntax in use, so
        // both are gathered; other slots are left aside.
        for (const PreviewSlot &slot : rendering->slotList)
            if (slot.kind == PreviewSlot::Kind::referenceImage || slot.kind == PreviewSlot::Kind::attachmentImage)
                images << slot.text;
        QStringList expected;
        for (const char *text : c.images)
            expected << QString::fromUtf8(text);
        EXPECT_EQ(images, expected);
        const QString filled = fillPreviewSlots(*rendering, [](const PreviewSlot &) { return QStringLiteral("<hr/>"); });
        // With the slots filled by a rule, an image tag could only come from an image that was
        // written straight into the HTML instead of becoming a slot.
        EXPECT_FALSE(filled.contains(QStringLiteral("<img"))) << filled.toStdString();
    }
}

} // namespace
} // namespace zd
