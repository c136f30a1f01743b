#include "core/editor/styled_display.h"

#include "core/editor/codec_test_support.h"

#include <gtest/gtest.h>

namespace zd::test {
namespace {

// Bare web addresses in text that arrives as Markdown become links; the rest of the line stays.
TEST(UrlRecognition, AddressesBecomeLinks) {
    const struct {
        const char *in;
        const char *out;
    } rows[] = {
        {"see https://a.example/x.", "\"see https://a.example/x.\" {link(https://a.example/x) 4-22}"},
        {"(https://a.example/x), more", "\"(https://a.example/x), more\" {link(https://a.example/x) 1-19}"},
        {"go www.Example.com now", "\"go www.Example.com now\" {link(https://www.Example.com) 3-17}"},
        {"HTTPS://A.example/Path", "\"HTTPS://A.example/Path\" {link(HTTPS://A.example/Path) 0-21}"},
        {"https://a.example，然后", "\"https://a.example，然后\" {link(https://a.example) 0-16}"},
        {"https://a.example。", "\"https://a.example。\" {link(https://a.example) 0-16}"},
        {"https://a.example/{x}", "\"https://a.example/{x}\" {link(https://a.example/) 0-17}"},
        {"https://a.example/a》b》", "\"https://a.example/a》b》\" {link(https://a.example/a》b) 0-20}"},
        {"https://a.example/a』", "\"https://a.example/a』\" {link(https://a.example/a) 0-18}"},
        {"`https://a.example`", nullptr},
        {"[[https://a.example]]", nullptr},
        {"[t](https://a.example)", "\"[t](https://a.example)\" {link(https://a.example) 1-1}"},
    };
    for (const auto &r : rows) {
        const AttributedText t = toDisplayWithStyling(QString::fromUtf8(r.in));
        QStringList links;
        for (const auto &s : t.spans())
            if (attrAs<folivane::LinkAttribution>(s.attribution))
                links << QStringLiteral("%1 %2-%3").arg(describe(s.attribution)).arg(s.start).arg(s.end);
        if (!r.out) {
            EXPECT_TRUE(links.isEmpty()) << r.in << " " << links.join(',').toStdString();
            continue;
        }
        // Copying just the link spans onto the bare text keeps other styles, such as inline code,
        // out of the dump.
        AttributedText only(t.text());
        for (const auto &s : t.spans())
            if (attrAs<folivane::LinkAttribution>(s.attribution))
                only.addAttribution(s.attribution, {s.start, s.end});
        EXPECT_EQ(dumpText(only), QString::fromUtf8(r.out)) << r.in;
    }
}

} // namespace
} // namespace zd::test
