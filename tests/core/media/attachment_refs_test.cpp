/*
 * Checks the helpers that read attachment references: ids, names and extensions, program file
 * names, open links, MIME types and the type found in leading bytes. They are tested by return
 * value alone, mostly with tables of inputs, and touch no files. Several results are optional, and
 * the tests keep an empty value apart from no value.
 */
#include "core/media/attachment_refs.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(AttachmentRefs, ResourceIdDecodesAttAndAttachmentOnly) {
    EXPECT_EQ(resourceIdFromAttachmentUrl("attachment://a%20b.png"), QStringLiteral("a b.png"));
    // A percent sign that starts no valid escape does not make the id fail; the text is kept
    // undecoded.
    EXPECT_EQ(resourceIdFromAttachmentUrl("att://100%.png"), QStringLiteral("100%.png"));
    // A bare scheme gives an id that is present but empty, whereas the foreign schemes below give
    // none.
    EXPECT_EQ(resourceIdFromAttachmentUrl("att://"), QString());
    EXPECT_FALSE(resourceIdFromAttachmentUrl("qx://asset/f_x.png"));
    EXPECT_FALSE(resourceIdFromAttachmentUrl("https://x/y.png"));
}

TEST(AttachmentRefs, ExecutableNamesAreTheProgramsAndScripts) {
    // Letter case, trailing dots and trailing blanks must not hide a program ending. Windows drops
    // such trailing characters and reads "evil.exe:payload.txt" as a stream of evil.exe, so the
    // part before the colon counts as well.
    for (const char *yes : {"setup.exe", "SETUP.EXE", "setup.exe. ", "C:\\Downloads\\tool.ps1", "https://x.test/dl/app.dmg",
                            "evil.exe:payload.txt", ":x.exe", "run.sh", "/home/me/tool.AppImage", "a.b/c.jar", "x.settingcontent-ms",
                            "start.desktop", "Tool.appimage", "install.run", "pkg.deb", "pkg.RPM"})
        EXPECT_TRUE(isExecutableFileName(QString::fromLatin1(yes))) << yes;
    // Only the last path part is judged, so a folder called dir.exe does no harm, and "exe"
    // without a dot is a plain name.
    for (const char *no : {"report.pdf", "archive.zip", "exe", "file.", "", "notes.md", "sh.txt", ".", "dir.exe/readme.txt"})
        EXPECT_FALSE(isExecutableFileName(QString::fromLatin1(no))) << no;
}

TEST(AttachmentRefs, StrictDecodingRefusesBadEscapesAndBadUtf8) {
    EXPECT_EQ(strictPercentDecode("a%2Fb"), QStringLiteral("a/b"));
    // The three refusals differ: an escape cut short, digits that are not hexadecimal, and a byte
    // that can't occur in UTF-8.
    EXPECT_FALSE(strictPercentDecode("a%2"));
    EXPECT_FALSE(strictPercentDecode("a%zz"));
    EXPECT_FALSE(strictPercentDecode("%FF"));
    EXPECT_EQ(strictPercentDecode("%E4%B8%AD"), QStringLiteral("中"));
}

TEST(AttachmentRefs, NamesExtensionsAndRenderableKinds) {
    // The scheme matches in any letter case and the name keeps its own, while the extension below
    // is lowered for comparing.
    EXPECT_EQ(attachmentNameFromUrl("ATT://f_abc.PNG"), QStringLiteral("f_abc.PNG"));
    EXPECT_EQ(attachmentNameFromUrl("qx://asset/My%20Pic.jpg"), QStringLiteral("My Pic.jpg"));
    EXPECT_EQ(extensionOfAttachmentUrl("att://f_abc.JPEG"), QStringLiteral("jpeg"));
    for (const char *yes : {"att://a.png", "att://a.jpg", "att://a.jpeg", "att://a.gif", "att://a.webp", "att://a.bmp"})
        EXPECT_TRUE(attachmentUrlIsRenderableImage(QString::fromLatin1(yes))) << yes;
    // Only the last extension counts, so "a.png.zip" is no picture.
    for (const char *no : {"att://a.heic", "att://a.pdf", "att://noext", "att://a.png.zip"})
        EXPECT_FALSE(attachmentUrlIsRenderableImage(QString::fromLatin1(no))) << no;
    EXPECT_TRUE(isDownloadableImageExtension("tif"));
    EXPECT_FALSE(isDownloadableImageExtension("svg"));
}

TEST(AttachmentRefs, TheOpenLinkNamesTheIdAndTheShownName) {
    // Every accepted form, even a bare id, comes out as an att link with the id encoded again. The
    // "&" in a name becomes %26, or it would start another query parameter. An empty name leaves
    // the query off; a foreign address or an empty id gives an empty link.
    const struct {
        const char *reference;
        const char *name;
        const char *link;
    } cases[] = {
        {"att://m_doc.pdf", "m_doc.pdf", "att://m_doc.pdf?qx_name=m_doc.pdf"},
        {"attachment://m_a%20b.pdf", "", "att://m_a%20b.pdf"},
        {"qx://asset/m_pic.heic", "Holiday & Co.heic", "att://m_pic.heic?qx_name=Holiday%20%26%20Co.heic"},
        {"m_bare.zip", "Ablage.zip", "att://m_bare.zip?qx_name=Ablage.zip"},
        {"https://example.org/a.pdf", "a.pdf", ""},
        {"att://", "x", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(attachmentOpenLink(QString::fromUtf8(c.reference), QString::fromUtf8(c.name)), QString::fromUtf8(c.link))
            << c.reference;
}

TEST(AttachmentRefs, DisplayNameAndMime) {
    // The extension of the reference replaces that of the name, so a heic name on a jpg reference
    // ends in .jpg.
    EXPECT_EQ(attachmentDisplayName("photo.heic", "att://f_x.jpg"), QStringLiteral("photo.jpg"));
    EXPECT_EQ(attachmentDisplayName("report.pdf", "att://f_x.pdf"), QStringLiteral("report.pdf"));
    EXPECT_EQ(attachmentDisplayName("", "att://f_x.pdf"), QStringLiteral("f_x.pdf"));
    EXPECT_EQ(guessMimeFromName("a.heif"), QStringLiteral("image/heic"));
    EXPECT_EQ(guessMimeFromName("a.docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
    EXPECT_EQ(guessMimeFromName("a.doc"), QStringLiteral("application/msword"));
    // "MD" and "markdown" count as the same type, so the name stays as written.
    EXPECT_EQ(attachmentDisplayName("notes.MD", "att://f_x.markdown"), QStringLiteral("notes.MD"));
    EXPECT_EQ(attachmentDisplayName("a.b-c", "att://f_x.txt"), QStringLiteral("a.txt"));
}

TEST(AttachmentRefs, ExtensionFromLeadingBytes) {
    // Explicit lengths are needed where the bytes contain zeros, since a plain literal would end
    // at the first one. The last two cases match no signature and fall back to .png.
    const std::pair<QByteArray, const char *> cases[] = {
        {QByteArray("\x89PNG\r\n", 6), ".png"},
        {QByteArray("\xFF\xD8\xFF\xE0", 4), ".jpg"},
        {QByteArray("GIF89a"), ".gif"},
        {QByteArray("BM\0\0", 4), ".bmp"},
        {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), ".webp"},
        {QByteArray("II*\0", 4), ".tiff"},
        {QByteArray("MM\0*", 4), ".tiff"},
        {QByteArray("abc"), ".png"},
        {QByteArray("zzzzzz"), ".png"},
    };
    for (const auto &[bytes, ext] : cases)
        EXPECT_EQ(imageExtFromBytes(bytes), QString::fromLatin1(ext)) << ext;
}

TEST(AttachmentRefs, ReferenceLinesSplitAtFirstMarker) {
    // The line is trimmed, split at the first "@@" and its label percent-decoded; a label with a
    // bad escape stays as typed.
    ReferenceLine line = splitReferenceLine(" att://f_x.png@@My%20Photo.png ");
    EXPECT_EQ(line.reference, QStringLiteral("att://f_x.png"));
    EXPECT_EQ(line.label, QStringLiteral("My Photo.png"));
    EXPECT_EQ(referencedAttachmentName(line), QStringLiteral("My Photo.png"));
    line = splitReferenceLine("att://f_x.png@@100%");
    EXPECT_EQ(line.label, QStringLiteral("100%"));
    // A blank label counts as none, so the name comes from the last path part of the reference, or
    // is "attachment" when that is empty too.
    line = splitReferenceLine("att://f_Abc.png@@  ");
    EXPECT_FALSE(line.label);
    EXPECT_EQ(referencedAttachmentName(line), QStringLiteral("f_Abc.png"));
    EXPECT_EQ(referencedAttachmentName(splitReferenceLine("attachment://dir/a%20b.pdf")), QStringLiteral("a b.pdf"));
    EXPECT_EQ(referencedAttachmentName(splitReferenceLine("att://")), QStringLiteral("attachment"));
}

} // namespace
} // namespace zd
