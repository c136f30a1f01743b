#pragma once
// The drawers behind ThumbnailDocumentRenderer, shared by its source files.
#include "core/typography/block_rhythm.h"
#include "views/thumbnail_render/thumb_boxes.h"
#include "views/thumbnail_render/thumbnail_document_renderer.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace zd {

// A section as the page thumbnail draws it: its title, and either its columns of member ids
// or its cards on a free surface.
struct ThumbSectionCard {
    QString id;
    QStringList members; // the card's own block first
    double x = 0, y = 0, w = 0;
    double z = 0;
};

struct ThumbSectionEdge {
    QString id;
    QString from;
    QString to;
    QString color;
};

struct ThumbSectionPreview {
    QString sectionId;
    std::optional<QString> title;
    QString appearance;
    bool free = false;
    std::vector<QStringList> columns;
    std::vector<ThumbSectionCard> cards;
    std::vector<ThumbSectionEdge> edges;
    QSet<QString> links; // ids of edges that are links
    QSet<QString> members;
};

// Reads a JSON value as a text / number / map without throwing.
const Json &thumbEmptyObject();
std::optional<QString> thumbText(const Json &map, const char *key);
QString thumbTextOr(const Json &map, const char *key, const QString &fallback = {});
std::optional<double> thumbNumber(const Json &map, const char *key);
const Json &thumbMap(const Json &map, const char *key);
QColor thumbWithOpacity(const QColor &color, double opacity);
// "#RRGGBB" / "#AARRGGBB" / "RRGGBB"; none when it does not parse.
std::optional<QColor> thumbParseHex(const QString &text);

class ThumbnailDocumentRenderer::Impl {
public:
    explicit Impl(const ThumbnailDocumentRenderer &owner);

    void build();

    const ThumbnailDocumentRenderer &r;
    const ThumbnailRenderInputs &in;
    ThumbBoxPtr page;          // the content column (header and body)
    QHash<QString, QRectF> rects;
    QStringList drawnKeys;
    double contentTop = 0;     // where the content column starts on the page
    double contentLeft = 0;
    double coverHeight = 0;
    double liveHeight = 0;
    double bodyTop = 0;        // top of the body in page coordinates
    double bodyHeight = 0;
    QHash<QString, const Json *> blockIndex;
    const Json *blockOf(const QString &id) const;

    // --- styles ---
    folivane::TextStyle bodyStyle() const;
    folivane::TextStyle headingStyle(int level) const;
    folivane::TextStyle lockedHeadingStyle(int level) const;
    double lockedFontSize() const;
    double lockedLineHeight() const;
    QColor ink(double opacity) const { return thumbWithOpacity(in.textColor, opacity); }
    folivane::TextStyle plainStyle(double size, const QColor &color, int weight = 400, double lineHeight = 1.3,
                                   bool italic = false) const;

    // --- block list ---
    ThumbBoxPtr buildBody(double stopBelow);
    static BlockKind rhythmKind(const Json &block, std::optional<BlockKind> previous);
    ThumbBoxPtr renderBlock(const Json &block, const std::optional<QString> &id, int ordinal, bool dropCap) const;

    // --- text blocks ---
    std::vector<ThumbTextPiece> richPieces(const QString &text, const Json &spans, const folivane::TextStyle &base,
                                           std::optional<int> maxLines, double width) const;
    ThumbBoxPtr richText(const QString &text, const Json &spans, const folivane::TextStyle &base,
                         std::optional<int> maxLines, ThumbTextOptions options = {}) const;
    std::optional<folivane::TextStyle> spanStyleMod(const Json &span) const;
    ThumbBoxPtr paragraph(const Json &content, bool dropCap) const;
    ThumbBoxPtr heading(const Json &content, int level) const;
    ThumbBoxPtr bulletRichRow(const QString &marker, const Json &content, int indent) const;
    ThumbBoxPtr lockedBulletRow(const QString &marker, const Json &content, int indent) const;
    ThumbBoxPtr quote(const Json &content) const;
    ThumbBoxPtr lockedQuote(const Json &content) const;
    ThumbBoxPtr code(const QString &text) const;
    ThumbBoxPtr lockedCode(const QString &text) const;
    ThumbBoxPtr hr() const;
    ThumbBoxPtr lockedHr() const;
    ThumbBoxPtr raw(const Json &content) const;
    ThumbBoxPtr image(const Json &content, const std::optional<QString> &resourceIdOverride) const;
    ThumbBoxPtr caption(const Json &content) const;
    ThumbBoxPtr placeholder(const QString &text) const;
    ThumbBoxPtr placeholderStrip(const QString &glyph) const;
    QColor codeBackground() const;
    // How much of a text a drawer can show: a prefix that is long enough for `maxLines`
    // lines of the width (or for the page), so that long texts cost no more than short ones.
    int textBudget(std::optional<int> maxLines, double fontSize) const;

    // --- header ---
    std::vector<ThumbColumn::Item> headerChildren() const;
    ThumbBoxPtr header() const;
    ThumbBoxPtr lockedHeader() const;
    ThumbBoxPtr buildHeaderDivider() const;
    ThumbBoxPtr buildTagsRow() const;
    ThumbBoxPtr buildTagChip(const QString &tag, bool lightPaper) const;
    ThumbBoxPtr buildOverflowChip(int count) const;

    // --- tables ---
    ThumbBoxPtr table(const Json &content) const;
    ThumbBoxPtr lockedTable(const std::optional<QString> &id, const Json &content, const Json &attrs) const;

    // --- sections ---
    QHash<QString, ThumbSectionPreview> resolveSections(const QStringList &rootIds) const;
    ThumbBoxPtr sectionBlock(const ThumbSectionPreview &section) const;
    ThumbBoxPtr columnsSection(const ThumbSectionPreview &section) const;
    ThumbBoxPtr freeSection(const ThumbSectionPreview &section) const;
    std::optional<QString> cardText(const QStringList &members) const;
    bool cardHasImage(const QStringList &members) const;

    // --- structured blocks ---
    ThumbBoxPtr canvas(const Json &content) const;
    ThumbBoxPtr inkCanvas(const std::optional<QString> &id, const Json &attrs) const;
    ThumbBoxPtr diagram(const std::optional<QString> &id, const Json &content, const Json &attrs) const;
    ThumbBoxPtr mathBlock(const Json &content) const;
    ThumbBoxPtr lockedMath(const std::optional<QString> &id, const Json &content, const Json &attrs) const;
    ThumbBoxPtr refBlock(const Json &content, const Json &attrs) const;
    ThumbBoxPtr collapsible(const Json &content, const Json &attrs) const;
    ThumbBoxPtr lockedImage(const Json &content, const Json &attrs) const;

    // The width the body is laid out at.
    double contentWidth() const;
};

} // namespace zd
