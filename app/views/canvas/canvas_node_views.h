#pragma once
// The views of canvas text, image and web-embed nodes, painted into the canvas widget, and
// what they keep between paints: the pictures loaded for image nodes and web-embed
// thumbnails (loaded once per resource id, failures remembered, decoded at the size shown on
// a worker thread), the fitted layout of each text card, the one text editor of the card being
// edited and the open buttons of web embeds.
#include "core/canvas/canvas_data.h"

#include <QByteArray>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QFont>
#include <QHash>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QTextLayout;

namespace zd {

struct CanvasContext;
class InfiniteCanvasWidget;

// Role glyphs of the node views (Material Symbols code points).
namespace CanvasNodeIcons {
inline constexpr char32_t expand = 0xE5CF; // expand_more
inline constexpr char32_t collapse = 0xE5CE; // expand_less
inline constexpr char32_t note = 0xE873; // description
inline constexpr char32_t image = 0xE3F4;
inline constexpr char32_t pdf = 0xE415; // picture_as_pdf
inline constexpr char32_t document = 0xF1C6; // docs
inline constexpr char32_t slideshow = 0xE41B;
inline constexpr char32_t table = 0xE265; // table_chart
inline constexpr char32_t text = 0xEF42; // article
inline constexpr char32_t file = 0xE24D; // insert_drive_file
inline constexpr char32_t brokenImage = 0xE3AD;
inline constexpr char32_t link = 0xE157;
inline constexpr char32_t openInNew = 0xE89E;
} // namespace CanvasNodeIcons

// The file-type icon of a mime type (absent counts as empty; case-sensitive).
char32_t canvasFileTypeIcon(const std::optional<QString> &mime);
// Draws a glyph centred in `rect`; a small stand-in shape when the icon font is missing.
void paintCanvasIcon(QPainter &painter, char32_t glyph, const QRectF &rect, double pixelSize, const QColor &color);

// A text card's text fitted into its content area.
struct FittedCardText {
    double fontSize = 13;
    int maxLines = 1;
    std::shared_ptr<QTextLayout> layout; // the shown lines, positioned from (0, 0)
    QString elidedLastLine; // set when the text goes on past the last shown line
    double lastLineY = 0;
    double lineHeight = 0;
    double height = 0;
    double width = 0;
    int layoutPasses = 0; // how many times the text was laid out to fit it
    bool prefixOnly = false; // only the start of a very long text was laid out
};

// The text font of canvas cards: the family (with the CJK fallback families) at a pixel size.
QFont canvasCardFont(const std::optional<QString> &family, double pixelSize, int weight = 400);
// Fits `text` into `width` × `height`: the base size when it fits, else the size found by eight
// halvings between 10 and the base; then cut after the lines that fit. Only as much of a very
// long text as could ever show is laid out.
FittedCardText fitCardText(const QString &text, const std::optional<QString> &family, double baseSize, double width,
                           double height);

// The editor of the card being edited. Reports every change through `onChanged`; Escape
// ends the edit through `onDone`.
class CanvasTextNodeEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit CanvasTextNodeEditor(QWidget *parent = nullptr);
    QString nodeId() const { return m_nodeId; }
    // Takes the node's text when it changed since the last sync and differs from the editor's.
    void sync(const CanvasNode &node, const CanvasContext &context, const QColor &ink);
    std::function<void(const QString &id, const QString &text)> onChanged;
    std::function<void()> onDone;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void centre();
    void applyLook();

    QString m_nodeId;
    std::optional<QString> m_lastNodeText;
    QColor m_ink;
    std::optional<QString> m_family;
    double m_fontSize = 13;
    bool m_syncing = false;
};

class CanvasNodeViewStore : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<std::optional<QByteArray>>(QString resourceId)>;

    explicit CanvasNodeViewStore(QObject *parent = nullptr);
    ~CanvasNodeViewStore() override;

    struct Picture {
        enum class Status { none, loading, ready, failed };
        Status status = Status::none;
        QImage image;
        QString errorText;
    };
    // The picture of an image node: loads the resource once per id (a failure is remembered
    // until the node names another id) and decodes it to cover `deviceSize`, again when it is
    // shown much larger. Without a resource id: failed with "No resource".
    Picture image(const CanvasNode &node, const CanvasContext &context, QSize deviceSize);
    // The thumbnail of a web embed: none without an id, loading, ready, or failed (no message).
    Picture thumbnail(const CanvasNode &node, const CanvasContext &context, QSize deviceSize);
    // Resource loads started so far.
    int loadCount() const { return m_loads; }
    // Pictures being loaded or decoded.
    int pendingCount() const { return m_pending; }
    // The turn of the progress indicators, 0 … 1; the canvas repaints while anything loads.
    double spinnerTurn() const;
    // Forgets what belongs to nodes no longer in the document.
    void prune(const CanvasData &data);

    // The fitted text of a text card, kept while its text, font and size stay the same.
    const FittedCardText &fittedText(const QString &nodeId, const QString &text, const std::optional<QString> &family,
                                     double baseSize, double width, double height);

    // The editor shown over the card being edited, made by its renderer; null while none.
    CanvasTextNodeEditor *editor() const { return m_editor; }
    void setEditor(CanvasTextNodeEditor *editor);

    // Shows the editor of the view's editing node over its card (made by its renderer), moves
    // it with the card, and removes it when no node is edited.
    void syncEditor(InfiniteCanvasWidget &view);
    // Takes presses on the open buttons of web embeds in `canvas`.
    void watch(QWidget *canvas);

    // Open buttons of web embeds painted in the last frame (view pixels → url).
    void clearLinkButtons() { m_linkButtons.clear(); }
    void addLinkButton(const QRectF &rect, const QString &url) { m_linkButtons.append({rect, url}); }
    std::optional<QString> linkButtonAt(const QPointF &point) const;
    // Hands an address to the system (QDesktopServices when unset); false when it failed.
    std::function<bool(const QUrl &url)> launchUrl;
    // Asks whether a link that is no web page may go to the system, then opens it.
    QCoro::Task<void> openLink(QPointer<QWidget> context, QString url, QColor paper);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A picture arrived: the canvas paints again.
    void changed();

private:
    struct Entry {
        QString resourceId;
        Picture::Status status = Picture::Status::loading;
        QString errorText;
        QByteArray bytes;
        QImage image;
        QSize decodedFor;
        bool decoding = false;
        int generation = 0;
    };
    Picture lookup(const QString &key, const std::optional<QString> &resourceId, const CanvasContext &context,
                   QSize deviceSize, bool isThumb);
    QCoro::Task<void> load(QString key, QString resourceId, int generation, QSize deviceSize, Loader loader);
    QCoro::Task<void> decode(QString key, int generation, QSize deviceSize);

    struct TextEntry {
        QString text;
        std::optional<QString> family;
        double baseSize = 0;
        double width = 0;
        double height = 0;
        FittedCardText fitted;
    };
    QHash<QString, Entry> m_entries;
    QHash<QString, TextEntry> m_texts;
    struct LinkButton {
        QRectF rect;
        QString url;
    };
    QList<LinkButton> m_linkButtons;
    QPointer<CanvasTextNodeEditor> m_editor;
    void pendingChanged(int delta);

    int m_loads = 0;
    int m_pending = 0;
    QTimer *m_spin = nullptr;
    QElapsedTimer m_clock;
    int m_generation = 0;
};

} // namespace zd
