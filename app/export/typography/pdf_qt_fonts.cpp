/*
 * Registers font bytes with Qt and builds a QFont from the resulting family names. pdfQtFont asks
 * pdfQtFamily for each face; that looks up the font object first, then the bytes, and registers
 * only when both miss. g_mutex covers both tables and the standard file bytes, so registerBytes
 * must be called with it held.
 */
#include "export/typography/pdf_qt_fonts.h"

#include "export/typography/pdf_font_metrics.h"
#include "export/typography/pdf_sfnt.h"

#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <memory>

namespace zd {

namespace {

struct Registered {
    std::weak_ptr<const PdfFont> owner;
    QString family;
};

QMutex g_mutex;
// By font object; the bytes stay registered for the process (fonts are never released).
std::map<const PdfFont *, Registered> g_byFont;
// By the bytes' data pointer and face, so copies sharing bytes register once.
QHash<QPair<const void *, int>, QString> g_byBytes;

QString registerBytes(const QByteArray &bytes, int faceIndex) {
    // The key is the buffer's address, not its content: equal bytes in two separate buffers are
    // registered twice.
    const auto key = qMakePair(static_cast<const void *>(bytes.constData()), faceIndex);
    if (const auto it = g_byBytes.constFind(key); it != g_byBytes.constEnd()) return it.value();
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0) {
        qWarning() << "[PdfFontCache] Qt could not register a font of" << bytes.size() << "bytes";
        return {};
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    QString family = SfntParser(bytes, faceIndex).familyName();
    // The file's own family name is used only if Qt lists it too. Otherwise the face index picks
    // from Qt's list, then the first entry: face 2 of a one-family list gets that family.
    if (family.isEmpty() || !families.contains(family)) family = families.value(faceIndex, families.value(0));
    g_byBytes.insert(key, family);
    return family;
}

QString standardFile(PdfStandardFont::Face face) {
    switch (face) {
    case PdfStandardFont::Face::times: return QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf");
    case PdfStandardFont::Face::helvetica: return QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    case PdfStandardFont::Face::courier: return QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf");
    }
    return {};
}

} // namespace

QString pdfQtFamily(const PdfFontRef &font) {
    if (!font) return {};
    QMutexLocker lock(&g_mutex);
    // The owner is compared as well as the address, since a new font may lie where a dead one was.
    if (const auto it = g_byFont.find(font.get()); it != g_byFont.end() && it->second.owner.lock() == font)
        return it->second.family;
    QString family;
    if (font->isTrueType()) {
        const auto &ttf = static_cast<const PdfTtfFont &>(*font);
        family = registerBytes(ttf.bytes(), ttf.faceIndex());
    } else {
        const auto face = static_cast<const PdfStandardFont &>(*font).face();
        // The URW family registered once; the other weights and styles come with the family.
        const QString path = standardFile(face);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // Kept for the process so that the data address stays the same; a second font object
            // for the same standard face then finds its family by bytes.
            static QHash<QString, QByteArray> standardBytes;
            auto &bytes = standardBytes[path];
            if (bytes.isEmpty()) bytes = file.readAll();
            family = registerBytes(bytes, 0);
        } else {
            qWarning().noquote() << "[PdfFontCache] The standard face " + static_cast<const PdfStandardFont &>(*font).baseName() +
                                        " has no file at " + path + ": " + file.errorString();
        }
    }
    // An empty family is stored as well, so a font that failed is neither retried nor logged again
    // while it lives.
    g_byFont[font.get()] = Registered{font, family};
    return family;
}

QFont pdfQtFont(const PdfFontRef &face, const QList<PdfFontRef> &fallbacks, double pointSize, FontVariant variant) {
    // Faces without a family are skipped and repeated families keep their first place, so the
    // first fallback leads if the main face failed.
    QStringList families;
    if (const QString f = pdfQtFamily(face); !f.isEmpty()) families << f;
    for (const auto &fallback : fallbacks)
        if (const QString f = pdfQtFamily(fallback); !f.isEmpty() && !families.contains(f)) families << f;
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    // Families carry no weight or slant, so both are requested here and Qt picks the matching face
    // within the family.
    font.setWeight(variant.isBold() ? QFont::Bold : QFont::Normal);
    font.setItalic(variant.isItalic());
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

} // namespace zd
