#pragma once
// Font descriptions the PDF export writes text with. A TrueType description holds the bytes of
// a font file (and the face inside a collection); a standard description names one of the three
// standard PDF faces. Descriptions are compared by identity: two loads of one file are two fonts.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

namespace zd {

class PdfFont {
public:
    enum class Kind { standard, trueType, clampedMetrics, propQuote };
    virtual ~PdfFont() = default;
    virtual Kind kind() const = 0;
    bool isTrueType() const { return kind() != Kind::standard; }

protected:
    PdfFont() = default;
};

using PdfFontRef = std::shared_ptr<const PdfFont>;

// Times, Helvetica or Courier, referenced by name.
class PdfStandardFont : public PdfFont {
public:
    enum class Face { times, helvetica, courier };
    explicit PdfStandardFont(Face face) : m_face(face) {}
    Kind kind() const override { return Kind::standard; }
    Face face() const { return m_face; }
    // "Times-Roman", "Helvetica", "Courier".
    QString baseName() const;

private:
    Face m_face;
};

class PdfTtfFont : public PdfFont {
public:
    PdfTtfFont(QByteArray bytes, int faceIndex = 0) : m_bytes(std::move(bytes)), m_faceIndex(faceIndex) {}
    Kind kind() const override { return Kind::trueType; }
    const QByteArray &bytes() const { return m_bytes; }
    int faceIndex() const { return m_faceIndex; }

private:
    QByteArray m_bytes;  // implicitly shared with the fonts made from this one
    int m_faceIndex;
};

// A fallback font that reports the body font's ascent and descent (in em, signed as stored) for
// every glyph it has, so that a fallback glyph never makes a line taller.
class PdfClampedMetricsTtfFont : public PdfTtfFont {
public:
    PdfClampedMetricsTtfFont(QByteArray bytes, int faceIndex, double ascentEm, double descentEm)
        : PdfTtfFont(std::move(bytes), faceIndex), m_ascentEm(ascentEm), m_descentEm(descentEm) {}
    Kind kind() const override { return Kind::clampedMetrics; }
    double ascentEm() const { return m_ascentEm; }
    double descentEm() const { return m_descentEm; }

private:
    double m_ascentEm;
    double m_descentEm;
};

// A CJK font whose four curly quotes map to the font's own proportional glyphs.
class PdfPropQuoteTtfFont : public PdfTtfFont {
public:
    PdfPropQuoteTtfFont(QByteArray bytes, int faceIndex, QHash<char32_t, quint16> quoteRemap)
        : PdfTtfFont(std::move(bytes), faceIndex), m_quoteRemap(std::move(quoteRemap)) {}
    Kind kind() const override { return Kind::propQuote; }
    const QHash<char32_t, quint16> &quoteRemap() const { return m_quoteRemap; }

private:
    QHash<char32_t, quint16> m_quoteRemap;
};

} // namespace zd
