// Which way an activated link goes: the URL launcher at once, the launcher after a question,
// or the page hosting the editor; and which links the question is skipped for.
#include "core/links/link_opening.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Lets a failed comparison print a name instead of a number. There is no default label, so a
// compiler that warns about unhandled enumerators points here when a kind is added; "?" is reached
// only by a value outside the enumeration.
const char *kindName(LinkOpenKind kind) {
    switch (kind) {
    case LinkOpenKind::none:
        return "none";
    case LinkOpenKind::web:
        return "web";
    case LinkOpenKind::localFile:
        return "localFile";
    case LinkOpenKind::host:
        return "host";
    }
    return "?";
}

TEST(LinkOpening, EachFormGoesItsWayWithSchemesInAnyCase) {
    const struct {
        const char *link;
        LinkOpenKind kind;
        const char *url; // the address launched ("" for none)
    } cases[] = {
        {"", LinkOpenKind::none, ""},
        {"   ", LinkOpenKind::none, ""},
        {"  https://example.com/a?b=1  ", LinkOpenKind::web, "https://example.com/a?b=1"},
        {"http://example.com", LinkOpenKind::web, "http://example.com"},
        // Capital schemes are web addresses too, never note titles.
        {"HTTPS://Example.com/x", LinkOpenKind::web, "https://example.com/x"},
        {"Http://example.com", LinkOpenKind::web, "http://example.com"},
        {"mailto:someone@example.com", LinkOpenKind::web, "mailto:someone@example.com"},
        {"MAILTO:someone@example.com", LinkOpenKind::web, "mailto:someone@example.com"},
        {"www.example.com/page", LinkOpenKind::web, "https://www.example.com/page"},
        {"file:///home/me/report.pdf", LinkOpenKind::localFile, "file:///home/me/report.pdf"},
        {"FILE:///home/me/report.pdf", LinkOpenKind::localFile, "file:///home/me/report.pdf"},
        {"C:\\Users\\me\\a.txt", LinkOpenKind::localFile, "file:///C:/Users/me/a.txt"},
        {"d:/data/b.txt", LinkOpenKind::localFile, "file:///d:/data/b.txt"},
        {"/home/me/notes.txt", LinkOpenKind::localFile, "file:///home/me/notes.txt"},
        {"Shopping list", LinkOpenKind::host, ""},
        {"Shopping list#^b12", LinkOpenKind::host, ""},
        {"#heading", LinkOpenKind::host, ""},
        {"att://abc123?qx_name=a.pdf", LinkOpenKind::host, ""},
        // A drive letter needs a separator after its colon; a bare "C:" is a title.
        {"C:", LinkOpenKind::host, ""},
        {"httpfoo", LinkOpenKind::host, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        const LinkOpenPlan plan = planLinkOpening(QString::fromUtf8(c.link));
        EXPECT_STREQ(kindName(plan.kind), kindName(c.kind));
        // The trimmed text is kept for each kind, also for those that have an address.
        EXPECT_EQ(plan.text, QString::fromUtf8(c.link).trimmed());
        // An empty entry means that nothing is to be launched, so the plan's address must be
        // empty, not merely different.
        if (*c.url)
            EXPECT_EQ(plan.url.toString(), QString::fromUtf8(c.url));
        else
            EXPECT_TRUE(plan.url.isEmpty());
    }
}

TEST(LinkOpening, OnlyWebAndMailAddressesOpenWithoutAQuestion) {
    // Narrower than the plan above: a link may have a way to open and still need the question, as
    // local files do. The form alone is not enough either, since a web scheme without a host is
    // refused.
    const struct {
        const char *link;
        bool direct;
    } cases[] = {
        {"https://example.com", true},
        {" HTTP://example.com ", true},
        {"mailto:a@b.c", true},
        {"www.example.com", true},
        {"https://", false}, // no host
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"C:\\Windows\\calc.exe", false},
        {"ftp://example.com", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(linkOpensDirectly(QString::fromUtf8(c.link)), c.direct);
    }
}

TEST(LinkOpening, AWikiTargetSplitsAtItsFirstHashAfterTheFirstCharacter) {
    // Only the first hash splits, and both sides are trimmed: " Plans # Goals # more " gives
    // "Plans" and "Goals # more". A hash in first place belongs to the title and stops any split,
    // so "#a#b" stays whole despite its second hash.
    const struct {
        const char *target;
        const char *title;
        const char *anchor; // nullptr for none
    } cases[] = {
        {"  Plans  ", "Plans", nullptr},
        {"Plans#^b12", "Plans", "^b12"},
        {" Plans # Goals # more ", "Plans", "Goals # more"},
        {"Plans#", "Plans", nullptr},
        {"Plans#   ", "Plans", nullptr},
        {"#Plans", "#Plans", nullptr},
        {"#a#b", "#a#b", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        const WikiLinkTarget split = splitWikiLinkTarget(QString::fromUtf8(c.target));
        EXPECT_EQ(split.title, QString::fromUtf8(c.title));
        // Blank after the hash counts as no anchor, so the optional is empty; an optional holding
        // an empty string would fail here.
        EXPECT_EQ(split.anchor, c.anchor ? std::optional<QString>(QString::fromUtf8(c.anchor)) : std::nullopt);
    }
}

TEST(LinkOpening, TheLogLineLeavesOutWhatMayBeSecret) {
    // User name, password, query and fragment are dropped and host and path stay. A mail address
    // has nothing but its scheme left, as the rest names a person.
    EXPECT_EQ(linkForLog(QUrl(QStringLiteral("https://me:pw@example.com/p?token=abc#x"))), QStringLiteral("https://example.com/p"));
    EXPECT_EQ(linkForLog(QUrl(QStringLiteral("mailto:someone@example.com"))), QStringLiteral("mailto:"));
}

} // namespace
