/*
 * Pins down how an image's alt text, source and note file name become display options, a resource
 * name, a note id and a box width. Each test walks a table of inputs and expected results and
 * calls the functions directly, without a widget or an event loop. The tests share no state, so
 * they can run in any order, and a new rule is covered by adding a row.
 */
#include "views/image_viewer/preview_image_options.h"

#include <gtest/gtest.h>

using namespace zd;

TEST(PreviewImageOptions, AltOptionsGiveCaptionWidthAndAlignment) {
    struct Case {
        QString alt;
        QString caption;
        std::optional<double> width;
        PreviewImageAlignment alignment;
    };
    // A lone "300" is a caption, since the first piece is not read as an option. Of two widths the
    // last wins: "x;100;250.5" gives 250.5. A middle piece that is no option stays in the caption,
    // so " a ; b ;200" gives "a ; b". An unknown alignment falls back to left but still leaves the
    // caption. The full-width semicolon U+FF1B separates like the ASCII one.
    const Case cases[] = {
        {QStringLiteral("Diagram;300;align=center"), QStringLiteral("Diagram"), 300, PreviewImageAlignment::centre},
        {QString::fromUtf16(u"Diagram\uFF1B300\uFF1Balign=center"), QStringLiteral("Diagram"), 300,
         PreviewImageAlignment::centre},
        {QStringLiteral("300"), QStringLiteral("300"), std::nullopt, PreviewImageAlignment::left},
        {QStringLiteral("x;align=RIGHT"), QStringLiteral("x"), std::nullopt, PreviewImageAlignment::right},
        {QStringLiteral("x;align=middle"), QStringLiteral("x"), std::nullopt, PreviewImageAlignment::left},
        {QStringLiteral("x;100;250.5"), QStringLiteral("x"), 250.5, PreviewImageAlignment::left},
        {QStringLiteral(" a ; b ;200"), QStringLiteral("a ; b"), 200, PreviewImageAlignment::left},
        {QStringLiteral("plain caption"), QStringLiteral("plain caption"), std::nullopt, PreviewImageAlignment::left},
        {QStringLiteral("x;align=center=right"), QStringLiteral("x"), std::nullopt, PreviewImageAlignment::centre},
    };
    for (const Case &c : cases) {
        const PreviewImageOptions options = parsePreviewImageAlt(c.alt);
        EXPECT_EQ(options.caption, c.caption) << c.alt.toStdString();
        EXPECT_EQ(options.width, c.width) << c.alt.toStdString();
        EXPECT_EQ(options.alignment, c.alignment) << c.alt.toStdString();
    }
}

TEST(PreviewImageOptions, OnlyAttachmentSourcesNameAResource) {
    struct Case {
        QString src;
        std::optional<QString> name;
    };
    // After "//" the name stands where a URL has its host and loses its capitals; without the
    // slashes it is percent-decoded, so "my%20picture.png" gives a space.
    const Case cases[] = {
        {QStringLiteral("att://photo.png"), QStringLiteral("photo.png")},
        {QStringLiteral("attachment://Photo.PNG"), QStringLiteral("photo.png")}, // a host is lower case
        {QStringLiteral("att:my%20picture.png"), QStringLiteral("my picture.png")},
        {QStringLiteral("https://example.com/a.png"), std::nullopt},
        {QStringLiteral("/etc/hostname"), std::nullopt},
        {QStringLiteral("file:///etc/hostname"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(previewImageResourceName(c.src), c.name) << c.src.toStdString();
    }
}

TEST(PreviewImageOptions, NoteIdsAndBoxWidths) {
    // Both endings of "n1.md.enc" go, leaving "n1" and not "n1.md"; an unknown ending gives an
    // empty id.
    const std::pair<QString, QString> ids[] = {{QStringLiteral("n1.md.enc"), QStringLiteral("n1")},
                                               {QStringLiteral("n2.enc"), QStringLiteral("n2")},
                                               {QStringLiteral("n3.md"), QStringLiteral("n3")},
                                               {QStringLiteral("n4.txt"), QString()}};
    for (const auto &[file, id] : ids) {
        EXPECT_EQ(previewImageNoteId(file), id) << file.toStdString();
    }
    struct Width {
        std::optional<double> option;
        std::optional<double> available;
        double expected;
    };
    // The available width caps the result: 1200 asked in 700 gives 700. Without an option the
    // width is 800, or less where less is available.
    const Width widths[] = {{300, 1000, 300}, {1200, 700, 700}, {std::nullopt, std::nullopt, 800},
                            {std::nullopt, 500, 500}, {std::nullopt, 2000, 800}};
    for (const Width &w : widths) {
        PreviewImageOptions options;
        options.width = w.option;
        EXPECT_DOUBLE_EQ(previewImageBoxWidth(options, w.available), w.expected);
    }
}
