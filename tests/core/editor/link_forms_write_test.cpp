// The Markdown the writer gives for links and wiki links on the edge shapes (adjacent links,
// links at either end of the paragraph, aliases, escaped brackets, texts that already hold a
// link's written form), and the blocks that Markdown reads back as, row by row.
#include "codec_test_support.h"
#include "core/editor/inline_codec.h"
#include "core/editor/markdown_syntax.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <random>

using namespace zd;
using namespace folivane;

using zd::test::styledText;

// Named: the suite shares one unity build with the other codec suites.
namespace link_forms {
namespace {

AttributionPtr wiki(const char *target) { return folivane::makeAttribution<WikiLinkAttribution>(QString::fromUtf8(target)); }
AttributionPtr link(const char *url) { return folivane::makeAttribution<LinkAttribution>(QString::fromUtf8(url)); }

struct LinkFormCase {
    const char *name;
    // The paragraph as the editor holds it: built, or read from `readFrom` when that is set.
    std::function<AttributedText()> text;
    const char *readFrom;
    const char *markdown; // what the writer writes
    const char *readBack; // the paragraph that Markdown reads back as
};

NodeList readMarkdown(const QString &md) {
    ManualClock clock;
    RichDocEditorState r(clock);
    return r.markdownReader().markdownToParagraphNodes(md);
}

QString writeMarkdown(const NodeList &nodes) {
    ManualClock clock;
    RichDocEditorState w(clock);
    QString out;
    for (const auto &n : nodes)
        w.markdownWriter().writeNodeMarkdown(n, out);
    return out;
}

AttributedText firstParagraphText(const NodeList &nodes) {
    for (const auto &n : nodes)
        if (auto p = nodeAs<ParagraphNode>(n))
            return p->text();
    return AttributedText();
}

const std::vector<LinkFormCase> &linkFormCases() {
    static const std::vector<LinkFormCase> cases = {
        {"adjacent_wikis", [] { return styledText("ab", {{wiki("a"), 0, 0}, {wiki("b"), 1, 1}}); }, nullptr,
         "[[a]][[b]]\n",
         "\"[[a]][[b]]\" {wiki(a) 2-2, wiki(b) 7-7, wikiSyntax 0-1, wikiSyntax 3-6, wikiSyntax 8-9}"},
        {"wikis_at_both_ends", [] { return styledText("Plan x Goal", {{wiki("Plan"), 0, 3}, {wiki("Goal"), 7, 10}}); }, nullptr,
         "[[Plan]] x [[Goal]]\n",
         "\"[[Plan]] x [[Goal]]\" {wiki(Goal) 13-16, wiki(Plan) 2-5, wikiSyntax 0-1, wikiSyntax 11-12, wikiSyntax 17-18, wikiSyntax 6-7}"},
        {"wiki_whole_paragraph", [] { return styledText("Plan", {{wiki("Plan"), 0, 3}}); }, nullptr,
         "[[Plan]]\n",
         "\"[[Plan]]\" {wiki(Plan) 2-5, wikiSyntax 0-1, wikiSyntax 6-7}"},
        {"one_character_wiki", [] { return styledText("a", {{wiki("a"), 0, 0}}); }, nullptr,
         "[[a]]\n",
         "\"[[a]]\" {wiki(a) 2-2, wikiSyntax 0-1, wikiSyntax 3-4}"},
        {"aliased_wiki", [] { return styledText("see the plan", {{wiki("Plan"), 4, 11}}); }, nullptr,
         "see [[Plan|the plan]]\n",
         "\"see [[Plan|the plan]]\" {wiki(Plan) 11-18, wikiSyntax 19-20, wikiSyntax 4-10}"},
        {"adjacent_aliases", [] { return styledText("xy", {{wiki("A"), 0, 0}, {wiki("B"), 1, 1}}); }, nullptr,
         "[[A|x]][[B|y]]\n",
         "\"[[A|x]][[B|y]]\" {wiki(A) 4-4, wiki(B) 11-11, wikiSyntax 0-3, wikiSyntax 12-13, wikiSyntax 5-10}"},
        {"wiki_beside_link", [] { return styledText("ab", {{wiki("a"), 0, 0}, {link("u"), 1, 1}}); }, nullptr,
         "[[a]][b](u)\n",
         "\"[[a]][b](u)\" {inline_code_marker 5-5, inline_code_marker 7-10, link(u) 6-6, wiki(a) 2-2, wikiSyntax 0-1, wikiSyntax 3-4}"},
        {"adjacent_links", [] { return styledText("ab", {{link("u"), 0, 0}, {link("v"), 1, 1}}); }, nullptr,
         "[a](u)[b](v)\n",
         "\"[a](u)[b](v)\" {inline_code_marker 0-0, inline_code_marker 2-6, inline_code_marker 8-11, link(u) 1-1, link(v) 7-7}"},
        {"links_at_both_ends", [] { return styledText("go x on", {{link("u"), 0, 1}, {link("v"), 5, 6}}); }, nullptr,
         "[go](u) x [on](v)\n",
         "\"[go](u) x [on](v)\" {inline_code_marker 0-0, inline_code_marker 10-10, inline_code_marker 13-16, inline_code_marker 3-6, link(u) 1-2, link(v) 11-12}"},
        {"written_wiki", [] { return styledText("[[Plan]]", {{wiki("Plan"), 2, 5}}); }, nullptr,
         "[[Plan]]\n",
         "\"[[Plan]]\" {wiki(Plan) 2-5, wikiSyntax 0-1, wikiSyntax 6-7}"},
        {"written_wiki_other_target", [] { return styledText("[[Plan]]", {{wiki("Goal"), 2, 5}}); }, nullptr,
         "[[[[Goal|Plan]]]]\n",
         "\"[[[[Goal|Plan]]]]\" {wiki([[Goal) 9-12, wikiSyntax 0-8, wikiSyntax 13-14}"},
        {"written_wiki_spaced", [] { return styledText("[[ Plan ]]", {{wiki("Plan"), 2, 7}}); }, nullptr,
         "[[ Plan ]]\n",
         "\"[[ Plan ]]\" {wiki(Plan) 2-7, wikiSyntax 0-1, wikiSyntax 8-9}"},
        {"written_aliased_wiki", [] { return styledText("x [[Plan|the plan]] y", {{wiki("Plan"), 9, 16}}); }, nullptr,
         "x [[Plan|the plan]] y\n",
         "\"x [[Plan|the plan]] y\" {wiki(Plan) 9-16, wikiSyntax 17-18, wikiSyntax 2-8}"},
        {"written_alias_with_bar", [] { return styledText("[[Plan|a|b]]", {{wiki("Plan"), 7, 9}}); }, nullptr,
         "[[Plan|a|b]]\n",
         "\"[[Plan|a|b]]\" {wiki(Plan) 7-9, wikiSyntax 0-6, wikiSyntax 10-11}"},
        {"written_alias_second_bar", [] { return styledText("[[Plan|a|b]]", {{wiki("Plan|a"), 9, 9}}); }, nullptr,
         "[[Plan|a|[[Plan|a|b]]]]\n",
         "\"[[Plan|a|[[Plan|a|b]]]]\" {wiki(Plan) 7-18, wikiSyntax 0-6, wikiSyntax 19-20}"},
        {"written_wiki_one_short", [] { return styledText("[[Plan]]", {{wiki("Pla"), 2, 4}}); }, nullptr,
         "[[[[Pla]]n]]\n",
         "\"[[[[Pla]]n]]\" {wiki([[Pla) 2-6, wikiSyntax 0-1, wikiSyntax 7-8}"},
        {"written_wiki_over_bracket", [] { return styledText("[[a]]", {{wiki("a]"), 2, 3}}); }, nullptr,
         "[[[[a]]]]\n",
         "\"[[[[a]]]]\" {wiki([[a) 2-4, wikiSyntax 0-1, wikiSyntax 5-6}"},
        {"written_wiki_triple_open", [] { return styledText("[[[a]]", {{wiki("a"), 3, 3}}); }, nullptr,
         "[[[a]]\n",
         "\"[[[a]]\" {wiki([a) 2-3, wikiSyntax 0-1, wikiSyntax 4-5}"},
        {"written_wiki_triple_close", [] { return styledText("[[a]]]", {{wiki("a"), 2, 2}}); }, nullptr,
         "[[a]]]\n",
         "\"[[a]]]\" {wiki(a) 2-2, wikiSyntax 0-1, wikiSyntax 3-4}"},
        {"written_wikis_adjacent", [] { return styledText("[[a]][[b]]", {{wiki("a"), 2, 2}, {wiki("b"), 7, 7}}); }, nullptr,
         "[[a]][[b]]\n",
         "\"[[a]][[b]]\" {wiki(a) 2-2, wiki(b) 7-7, wikiSyntax 0-1, wikiSyntax 3-6, wikiSyntax 8-9}"},
        {"open_far_before", [] { return styledText("[[x]] y z", {{wiki("z"), 8, 8}}); }, nullptr,
         "[[x]] y [[z]]\n",
         "\"[[x]] y [[z]]\" {wiki(x) 2-2, wiki(z) 10-10, wikiSyntax 0-1, wikiSyntax 11-12, wikiSyntax 3-4, wikiSyntax 8-9}"},
        {"open_without_close", [] { return styledText("[[a b", {{wiki("b"), 4, 4}}); }, nullptr,
         "[[a [[b]]\n",
         "\"[[a [[b]]\" {wiki(a [[b) 2-6, wikiSyntax 0-1, wikiSyntax 7-8}"},
        {"close_without_open", [] { return styledText("a b]]", {{wiki("b"), 2, 2}}); }, nullptr,
         "a [[b]]]]\n",
         "\"a [[b]]]]\" {wiki(b) 4-4, wikiSyntax 2-3, wikiSyntax 5-6}"},
        {"bar_before_label", [] { return styledText("a|b]]", {{wiki("a"), 2, 2}}); }, nullptr,
         "a|[[a|b]]]]\n",
         "\"a|[[a|b]]]]\" {wiki(a) 6-6, wikiSyntax 2-5, wikiSyntax 7-8}"},
        {"escaped_brackets_around_wiki", [] { return styledText("\\[\\[a\\]\\]", {{wiki("a"), 4, 4}}); }, nullptr,
         "\\[\\[[[a]]\\]\\]\n",
         "\"\\[\\[[[a]]\\]\\]\" {wiki([a) 5-6, wikiSyntax 3-4, wikiSyntax 7-8}"},
        {"escaped_brackets_then_wiki", [] { return styledText("\\[\\[a\\]\\] b", {{wiki("b"), 10, 10}}); }, nullptr,
         "\\[\\[a\\]\\] [[b]]\n",
         "\"\\[\\[a\\]\\] [[b]]\" {wiki(b) 12-12, wikiSyntax 10-11, wikiSyntax 13-14}"},
        {"written_link", [] { return styledText("[site](https://x.org/)", {{link("https://x.org"), 1, 4}}); }, nullptr,
         "[site](https://x.org/)\n",
         "\"[site](https://x.org/)\" {inline_code_marker 0-0, inline_code_marker 5-21, link(https://x.org/) 1-4}"},
        {"written_link_other_url", [] { return styledText("[site](https://x.org/)", {{link("https://y.org"), 1, 4}}); }, nullptr,
         "[[site](https://y.org)](https://x.org/)\n",
         "\"[[site](https://y.org)](https://x.org/)\" {inline_code_marker 0-0, inline_code_marker 6-21, link(https://x.org/) 24-37, link(https://y.org) 1-5}"},
        {"written_link_unclosed", [] { return styledText("[site](https://x.org/", {{link("https://x.org"), 1, 4}}); }, nullptr,
         "[[site](https://x.org)](https://x.org/\n",
         "\"[[site](https://x.org)](https://x.org/\" {inline_code_marker 0-0, inline_code_marker 6-21, link(https://x.org) 1-5, link(https://x.org/) 24-37}"},
        {"written_links_adjacent", [] { return styledText("[a](u)[b](v)", {{link("u"), 1, 1}, {link("v"), 7, 7}}); }, nullptr,
         "[a](u)[b](v)\n",
         "\"[a](u)[b](v)\" {inline_code_marker 0-0, inline_code_marker 2-6, inline_code_marker 8-11, link(u) 1-1, link(v) 7-7}"},
        {"written_link_at_start", [] { return styledText("a](u)", {{link("u"), 0, 0}}); }, nullptr,
         "[a](u)](u)\n",
         "\"[a](u)](u)\" {inline_code_marker 0-0, inline_code_marker 2-5, link(u) 1-1}"},
        {"wiki_after_hidden_run", [] { return styledText(QStringLiteral("\u200B\u200Bab\u200B"), {{wiki("ab"), 0, 4}}); }, nullptr,
         "[[ab]]\n",
         "\"[[ab]]\" {wiki(ab) 2-3, wikiSyntax 0-1, wikiSyntax 4-5}"},
        {"read_adjacent_wikis", nullptr, "[[a]][[b]]",
         "[[a]][[b]]\n",
         "\"[[a]][[b]]\" {wiki(a) 2-2, wiki(b) 7-7, wikiSyntax 0-1, wikiSyntax 3-6, wikiSyntax 8-9}"},
        {"read_wikis_at_both_ends", nullptr, "[[Plan]] x [[Goal]]",
         "[[Plan]] x [[Goal]]\n",
         "\"[[Plan]] x [[Goal]]\" {wiki(Goal) 13-16, wiki(Plan) 2-5, wikiSyntax 0-1, wikiSyntax 11-12, wikiSyntax 17-18, wikiSyntax 6-7}"},
        {"read_aliases", nullptr, "[[Plan|the plan]] and [[Goal|it]]",
         "[[Plan|the plan]] and [[Goal|it]]\n",
         "\"[[Plan|the plan]] and [[Goal|it]]\" {wiki(Goal) 29-30, wiki(Plan) 7-14, wikiSyntax 0-6, wikiSyntax 15-16, wikiSyntax 22-28, wikiSyntax 31-32}"},
        {"read_escaped_brackets", nullptr, "\\[\\[a\\]\\] [[b]]",
         "\\[\\[a\\]\\] [[b]]\n",
         "\"\\[\\[a\\]\\] [[b]]\" {wiki(b) 12-12, wikiSyntax 10-11, wikiSyntax 13-14}"},
        {"read_adjacent_links", nullptr, "[a](u)[b](v) [[c]]",
         "[a](u)[b](v) [[c]]\n",
         "\"[a](u)[b](v) [[c]]\" {inline_code_marker 0-0, inline_code_marker 2-6, inline_code_marker 8-11, link(u) 1-1, link(v) 7-7, wiki(c) 15-15, wikiSyntax 13-14, wikiSyntax 16-17}"},
        {"read_nested", nullptr, "***[[a]]*** **[b](u)**",
         "***[[a]]*** **[b](u)**\n",
         "\"\xE2\x81\xA1\xE2\x81\xA2[[a]]\xE2\x81\xA1\xE2\x81\xA2 \xE2\x81\xA1[b](u)\xE2\x81\xA1\" {bold 1-6, bold 11-16, inline_code_marker 0-1, inline_code_marker 10-11, inline_code_marker 13-17, inline_code_marker 7-8, italics 2-7, link(u) 12-12, wiki(a) 4-4, wikiSyntax 2-3, wikiSyntax 5-6}"},
        {"read_unclosed_opens", nullptr, "[[a [[b]] [c](",
         "[[a [[b]] [c](\n",
         "\"[[a [[b]] [c](\" {wiki(a [[b) 2-6, wikiSyntax 0-1, wikiSyntax 7-8}"},
    };
    return cases;
}

class LinkFormsWrite : public ::testing::TestWithParam<LinkFormCase> {};

TEST_P(LinkFormsWrite, WritesAndReadsBackAsBefore) {
    const LinkFormCase &c = GetParam();
    const AttributedText text = c.readFrom ? firstParagraphText(readMarkdown(QString::fromUtf8(c.readFrom))) : c.text();
    const QString written = writeMarkdown({zd::test::para("p", text)});
    EXPECT_EQ(written.toStdString(), std::string(c.markdown));
    const NodeList read = readMarkdown(written);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(zd::test::dumpText(firstParagraphText(read)).toStdString(), std::string(c.readBack));
}

INSTANTIATE_TEST_SUITE_P(Shapes, LinkFormsWrite, ::testing::ValuesIn(linkFormCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The written forms as a scan of the whole text finds them: the last "[[" at the label or
// before it, the first "]]" from its end, the first ']' and ')' after it.
QString normalisedUrl(QString u) {
    u = md::trim(u);
    if (u.endsWith(QLatin1Char('/')))
        u.chop(1);
    return u;
}

bool scannedWebLink(const QString &raw, int s, int e, const QString &url) {
    const int n = int(raw.size());
    if (s <= 0 || s >= n || e < s || e >= n || raw.at(s - 1) != QLatin1Char('['))
        return false;
    const qsizetype close = raw.indexOf(QLatin1Char(']'), s);
    if (close != e + 1 || close + 1 >= n || raw.at(close + 1) != QLatin1Char('('))
        return false;
    const qsizetype paren = raw.indexOf(QLatin1Char(')'), close + 2);
    if (paren < 0)
        return false;
    const QString inner = normalisedUrl(raw.mid(close + 2, paren - close - 2));
    return !inner.isEmpty() && inner == normalisedUrl(url);
}

bool scannedWiki(const QString &raw, int s, int e, const QString &target) {
    const int n = int(raw.size());
    if (s < 0 || s >= n || e < s || e >= n)
        return false;
    const qsizetype open = raw.lastIndexOf(QStringLiteral("[["), s);
    const qsizetype close = raw.indexOf(QStringLiteral("]]"), e);
    if (open < 0 || open > s || close < 0 || close - 1 < open + 2)
        return false;
    const QString inner = raw.mid(open + 2, close - open - 2);
    const qsizetype bar = inner.indexOf(QLatin1Char('|'));
    if (open + 2 + (bar < 0 ? 0 : bar + 1) != s || close - 1 != e)
        return false;
    const QString t = md::trim(bar < 0 ? inner : inner.left(bar));
    return !t.isEmpty() && t == md::trim(target);
}

TEST(WrittenLinkForms, AgreeWithAScanOfTheWholeText) {
    // Short texts of the chunks the forms are made of, every label range in them, and
    // targets and urls that match some of the labels and targets.
    std::mt19937 random(20240611);
    const QStringList chunks{QStringLiteral("[["), QStringLiteral("]]"), QStringLiteral("|"), QStringLiteral("["),
                             QStringLiteral("]("), QStringLiteral(")"), QStringLiteral("/"), QStringLiteral(" "),
                             QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a/"), QStringLiteral("[[a]]"),
                             QStringLiteral("[[ a |b]]"), QStringLiteral("[b](a)"), QStringLiteral("[b](a/)"),
                             QStringLiteral("[b]( a// )")};
    const QStringList values{QStringLiteral("a"), QStringLiteral(" a "), QStringLiteral("a/"), QStringLiteral("a//"),
                             QStringLiteral("ab"), QStringLiteral("b a"), QStringLiteral("a)"), QStringLiteral("")};
    int found = 0;
    for (int round = 0; round < 4000; ++round) {
        QString raw;
        for (int i = 1 + int(random() % 8); i > 0; --i)
            raw += chunks.at(int(random() % chunks.size()));
        const int length = int(raw.size());
        const WrittenLinkForms forms(raw);
        for (int s = -1; s <= length; ++s)
            for (int e = s - 1; e <= length; ++e)
                for (const QString &v : values) {
                    const bool wiki = scannedWiki(raw, s, e, v), web = scannedWebLink(raw, s, e, v);
                    found += wiki + web;
                    ASSERT_EQ(forms.wikiAt(s, e, v), wiki) << raw.toStdString() << " " << s << "-" << e << " " << v.toStdString();
                    ASSERT_EQ(forms.webLinkAt(s, e, v), web) << raw.toStdString() << " " << s << "-" << e << " " << v.toStdString();
                }
    }
    // The texts hold many written forms, not only texts that hold none.
    EXPECT_GT(found, 500);
}

TEST(WrittenLinkForms, LongParagraphsWriteEachLinkOnce) {
    // Long paragraphs of one shape: visible words with link spans (as an open leaves them),
    // words already in their written form, and escaped brackets before each linked word. The
    // check agrees with the scan on every span and each link is written once.
    const int items = 2000;
    struct Long {
        bool wiki;
        QString text, markdown;
        std::vector<std::pair<int, int>> spans;
        int written = 0; // labels already in their written form
    };
    std::vector<Long> shapes(4);
    shapes[0].wiki = shapes[2].wiki = shapes[3].wiki = true;
    for (int i = 0; i < items; ++i) {
        const QString w = QStringLiteral("w%1").arg(i);
        const QString gap = i ? QStringLiteral(" ") : QString();
        auto add = [&](Long &shape, const QString &before, const QString &after, const QString &markdown) {
            shape.text += gap + before;
            shape.spans.emplace_back(int(shape.text.size()), int(shape.text.size() + w.size()) - 1);
            shape.text += w + after;
            shape.markdown += gap + markdown;
        };
        add(shapes[0], QString(), QString(), QStringLiteral("[[t|") + w + QStringLiteral("]]"));
        add(shapes[1], QString(), QString(), QLatin1Char('[') + w + QStringLiteral("](u)"));
        add(shapes[2], QStringLiteral("[[t|"), QStringLiteral("]]"), QStringLiteral("[[t|") + w + QStringLiteral("]]"));
        add(shapes[3], QStringLiteral("\\[\\[") + w + QStringLiteral("\\]\\] "), QString(),
            QStringLiteral("\\[\\[") + w + QStringLiteral("\\]\\] [[t|") + w + QStringLiteral("]]"));
    }
    shapes[2].written = items;
    for (const Long &shape : shapes) {
        AttributedText text(shape.text);
        const WrittenLinkForms forms(shape.text);
        const QString value = shape.wiki ? QStringLiteral("t") : QStringLiteral("u");
        int written = 0;
        for (const auto &[s, e] : shape.spans) {
            text.addAttribution(shape.wiki ? wiki("t") : link("u"), {s, e});
            const bool scanned = shape.wiki ? scannedWiki(shape.text, s, e, value) : scannedWebLink(shape.text, s, e, value);
            ASSERT_EQ(shape.wiki ? forms.wikiAt(s, e, value) : forms.webLinkAt(s, e, value), scanned) << s;
            written += scanned;
        }
        EXPECT_EQ(written, shape.written);
        EXPECT_EQ(encodeAttributedTextToInlineMarkdown(text).toStdString(), shape.markdown.toStdString());
    }
}

// Paragraphs of random chunks with random spans of every kind the writers write (and the
// hidden ones they skip), some built by hand with overlapping links, and random Markdown read
// back.
std::vector<AttributedText> randomParagraphs() {
    std::vector<AttributedText> texts;
    std::mt19937 random(7);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const QStringList chunks{QStringLiteral("a"), QStringLiteral("bc"), QStringLiteral(" "), QStringLiteral("[["), QStringLiteral("]]"),
                             QStringLiteral("|"), QStringLiteral("["), QStringLiteral("]("), QStringLiteral(")"), QStringLiteral("*"),
                             QString(QChar(0x200B)), QString(QChar(0x2061)), QString(QChar(0x2066)), QString(QChar(0xFFFC)),
                             QString(QChar(0xD800)), QStringLiteral("u"), QStringLiteral("t")};
    const std::vector<std::function<AttributionPtr()>> kinds{
        [] { return named("bold"); },
        [] { return named("italics"); },
        [] { return named("underline"); },
        [] { return named("strikethrough"); },
        [] { return named("superscript"); },
        [] { return named("subscript"); },
        [] { return named("inline_code"); },
        [] { return named("math_inline"); },
        [] { return named("inline_code_marker"); },
        [] { return WikiSyntaxAttribution::shared(); },
        [] { return link("u"); },
        [] { return link("a]("); },
        [] { return wiki("t"); },
        [] { return wiki("a"); },
        [] { return folivane::makeAttribution<WikiLinkAttribution>(QString(QChar(0xD800))); },
        [] { return folivane::makeAttribution<HighlightAttribution>(QStringLiteral("#ff0")); },
        [] { return folivane::makeAttribution<TextColorAttribution>(QStringLiteral("red")); },
        [] { return folivane::makeAttribution<FontScaleAttribution>(1.5); },
        [] { return folivane::makeAttribution<FontScaleAttribution>(1.005); },
        [] { return folivane::makeAttribution<MathInlineAttribution>(QStringLiteral("x^2")); },
    };
    for (int round = 0; round < 3000; ++round) {
        QString raw;
        for (int i = 1 + pick(10); i > 0; --i)
            raw += chunks.at(pick(int(chunks.size())));
        const int n = int(raw.size());
        QMap<int, QVariant> placeholders;
        if (pick(4) == 0)
            placeholders.insert(pick(n), mathPlaceholder(QStringLiteral("y")));
        AttributedText text(raw, {}, placeholders);
        if (round % 5 == 4) {
            // Overlapping links of one url or two, as a maker may hand them over.
            std::vector<AttributionSpan> spans;
            const int s = pick(n), e = s + pick(n - s);
            spans.push_back({link("u"), s, e});
            spans.push_back({link(pick(2) ? "u" : "v"), std::min(e, s + pick(2)), std::min(n - 1, e + pick(2))});
            text.setCanonicalSpans(std::move(spans));
        } else {
            for (int k = pick(6); k > 0; --k) {
                const int s = pick(n), e = s + pick(n - s);
                text.addAttribution(kinds[size_t(pick(int(kinds.size())))](), {s, e});
            }
        }
        texts.push_back(text);
    }
    const QStringList markdownChunks{QStringLiteral("**"), QStringLiteral("*"), QStringLiteral("`"), QStringLiteral("[["), QStringLiteral("]]"),
                                     QStringLiteral("|"), QStringLiteral("["), QStringLiteral("]("), QStringLiteral(")"), QStringLiteral("~~"),
                                     QStringLiteral("<u>"), QStringLiteral("</u>"), QStringLiteral("$"), QStringLiteral("\\["),
                                     QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("https://x.org")};
    for (int round = 0; round < 2000; ++round) {
        QString md;
        for (int i = 1 + pick(10); i > 0; --i)
            md += markdownChunks.at(pick(int(markdownChunks.size())));
        texts.push_back(firstParagraphText(readMarkdown(md)));
    }
    return texts;
}

QByteArray digestOf(const QStringList &texts) {
    return QCryptographicHash::hash(texts.join(QChar(0x1E)).toUtf8(), QCryptographicHash::Sha1).toHex();
}

// Each written as inline Markdown, the texts joined and hashed: the hash is what the writer
// gave for them before its records stopped going through JSON.
TEST(InlineMarkdownWriter, RandomParagraphsWriteAsBefore) {
    QStringList written;
    for (const AttributedText &text : randomParagraphs())
        written << encodeAttributedTextToInlineMarkdown(text);
    const QByteArray digest = digestOf(written);
    EXPECT_EQ(digest.toStdString(), "526e10b56a3c217eb186dd1bad64f3007103c8db");
}

// The same paragraphs as the span records of block JSON, visible (a paragraph's) and whole
// (a draft's): the hash is what the records were before they stopped pairing every span again.
TEST(InlineSpanRecords, RandomParagraphsRecordAsBefore) {
    QStringList records;
    for (const AttributedText &text : randomParagraphs())
        records << QString::fromStdString(paragraphToVisibleTextAndSpans(text).dump())
                << QString::fromStdString(draftAttributedTextToTextAndSpans(text).dump());
    EXPECT_EQ(digestOf(records).toStdString(), "1f992e997317b8a1ff0d6c33e5c6ee63bfc4d2bb");
}

// Lines that are a whole link (an attachment, a note reference or embed, an image) or come
// near one, as the reader reads them.
struct LinkLineCase {
    const char *name;
    const char *markdown;
    const char *blocks;
};

class LinkLinesRead : public ::testing::TestWithParam<LinkLineCase> {};

TEST_P(LinkLinesRead, AsBefore) {
    EXPECT_EQ(zd::test::dumpNodes(readMarkdown(QString::fromUtf8(GetParam().markdown))).toStdString(), std::string(GetParam().blocks));
}

INSTANTIATE_TEST_SUITE_P(Lines, LinkLinesRead,
                         ::testing::Values(LinkLineCase{"attachment", "[report.pdf](att://abc)",
                                                        "#n_1700000000000000_0 paragraph \"report.pdf\" | blockType=\"asset_block\" mime=\"application/pdf\" qxBlockType=\"asset\" resource_id=\"att://abc\""},
                                           LinkLineCase{"attachment_spaces_after", "[report.pdf](qx://asset/abc)  \t",
                                                        "#n_1700000000000000_0 paragraph \"report.pdf\" | blockType=\"asset_block\" mime=\"application/pdf\" qxBlockType=\"asset\" resource_id=\"qx://asset/abc\""},
                                           LinkLineCase{"attachment_upper_scheme", "[r](ATT://abc)",
                                                        "#n_1700000000000000_0 paragraph \"r\" | blockType=\"asset_block\" mime=\"application/octet-stream\" qxBlockType=\"asset\" resource_id=\"ATT://abc\""},
                                           LinkLineCase{"attachment_text_after", "[r](att://abc) more",
                                                        "#n_1700000000000000_0 paragraph \"[r](att://abc) more\" {inline_code_marker 0-0, inline_code_marker 2-13, link(att://abc) 1-1} | blockType=\"paragraph\""},
                                           LinkLineCase{"attachment_two_links", "[a](att://x) [b](att://y)",
                                                        "#n_1700000000000000_0 paragraph \"a](att://x) [b\" | blockType=\"asset_block\" mime=\"application/octet-stream\" qxBlockType=\"asset\" resource_id=\"att://y\""},
                                           LinkLineCase{"reference", "[[Plan]]",
                                                        "#n_1700000000000000_0 paragraph \"[[Plan]]\" {wiki(Plan) 2-5, wikiSyntax 0-1, wikiSyntax 6-7} | blockType=\"paragraph\""},
                                           LinkLineCase{"reference_block_and_query", "[[Plan#^b1?preview=full]]",
                                                        "#n_1700000000000000_1 paragraph \"Plan\" | blockType=\"ref_block\" qxBlockType=\"ref_block\" ref_id=\"n_1700000000000000_0\" ref_mode=\"reference\" ref_preview=\"full\" target_block_id=\"b1\" target_note_id=\"Plan\" target_title=\"Plan\""},
                                           LinkLineCase{"reference_text_after", "[[Plan]] x",
                                                        "#n_1700000000000000_0 paragraph \"[[Plan]] x\" {wiki(Plan) 2-5, wikiSyntax 0-1, wikiSyntax 6-7} | blockType=\"paragraph\""},
                                           LinkLineCase{"reference_inner_bracket", "[[Pl]an]]",
                                                        "#n_1700000000000000_0 paragraph \"[[Pl]an]]\" | blockType=\"paragraph\""},
                                           LinkLineCase{"embed", "![[Plan]]",
                                                        "#n_1700000000000000_0 paragraph \"![[Plan]]\" | blockType=\"paragraph\" embedTarget=\"Plan\""},
                                           LinkLineCase{"embed_inner_bracket", "![[P]]]",
                                                        "#n_1700000000000000_0 paragraph \"![[P]]]\" | blockType=\"paragraph\""},
                                           LinkLineCase{"image", "![alt;320](att://p)",
                                                        "#n_1700000000000000_0 image <att://p> alt=\"\" | align=\"left\" blockType=\"image\" width=320.0\n#n_1700000000000000_1 paragraph \"alt\" | _captionFor=\"n_1700000000000000_0\" blockType=\"paragraph\" qxBlockType=\"image_caption\""},
                                           LinkLineCase{"image_paren_in_url", "![a](u(1)) ",
                                                        "#n_1700000000000000_0 image <u(1)> alt=\"\" | align=\"left\" blockType=\"image\"\n#n_1700000000000000_1 paragraph \"a\" | _captionFor=\"n_1700000000000000_0\" blockType=\"paragraph\" qxBlockType=\"image_caption\""},
                                           LinkLineCase{"image_text_after", "![a](u) z",
                                                        "#n_1700000000000000_0 paragraph \"![a](u) z\" | blockType=\"paragraph\""},
                                           LinkLineCase{"unclosed_opens", "[[a [[b [[c",
                                                        "#n_1700000000000000_0 paragraph \"[[a [[b [[c\" | blockType=\"paragraph\""},
                                           LinkLineCase{"unclosed_image", "![a [b](c",
                                                        "#n_1700000000000000_0 paragraph \"![a [b](c\" | blockType=\"paragraph\""}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace link_forms
