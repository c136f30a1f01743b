#pragma once
// A read-only view of one note's page, drawn by the thumbnail renderer in live mode, with
// the note's page ink and decorations laid over it at their blocks. A long note is drawn a
// batch of blocks per frame; once all are drawn the blocks are measured and the overlay
// placed. When a diagram of the note gains a rendered image the preview loads again.
#include "views/thumbnails/note_thumbnail_service.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class NoteEntry;
class ThumbnailDocumentRenderer;

struct LiveNotePreviewConfig {
    std::shared_ptr<NoteEntry> note;
    // A bundle loaded beforehand; it is never loaded again, only replaced by a diagram upgrade.
    std::shared_ptr<const LivePreviewBundle> bundle;
    double width = 280;
    double scale = 1;
    std::function<QWidget *(QWidget *parent)> loadingBuilder;
    std::function<QWidget *(QWidget *parent)> unavailableBuilder;
};

class LiveNotePreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFirstBlocks = 30;
    static constexpr int kBlocksPerFrame = 40;
    static constexpr int kMaxBlocks = 200;
    static constexpr double kInset = 28;
    static constexpr double kMinPageWidth = 700;

    using Loader = std::function<QCoro::Task<std::optional<LivePreviewBundle>>(std::shared_ptr<const NoteEntry>)>;

    // `loader` empty: the thumbnail service's live preview of the note.
    explicit LiveNotePreview(LiveNotePreviewConfig config, Loader loader = {}, QWidget *parent = nullptr);
    ~LiveNotePreview() override;

    void setConfig(LiveNotePreviewConfig config);
    // A diagram render entered the cache (the preview listens to the diagram service too).
    void checkDiagramUpgrade(int attempt = 0);

    static QString keyFor(const NoteEntry &note);
    static double fontScaleFor(double scale, double editorFontSize);
    static double overlayScaleFor(double width, const QList<InkStroke> &strokes);

    enum class Shown { Loading, Content, Unavailable };
    Shown shown() const { return m_shown; }
    int blockBudget() const { return m_budget; }
    int drawnBlocks() const { return m_drawn; }
    bool overlayPlaced() const { return m_overlayPlaced; }
    double overlayScale() const { return m_overlayScale; }
    const QList<InkStroke> &placedPageInk() const { return m_placedInk; }
    const QList<DecorationPlacement> &decorationPlacements() const { return m_placements; }
    int loadsStarted() const { return m_loads; }
    // Frames of after-frame work run so far (block batches and the overlay measurement).
    int frameWorkRuns() const { return m_frameWorkRuns; }
    // The bundle shown now, if any.
    const LivePreviewBundle *shownBundle() const;
    const ThumbnailDocumentRenderer *renderer() const { return m_renderer.get(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void ensureFuture();
    void buildContent(const LivePreviewBundle &bundle);
    void watchFormulas(const LivePreviewBundle &bundle);
    void scheduleFrameWork(bool more);
    void measureAndPlaceOverlay();
    void resetProgressive();
    void showPlaceholder(Shown shown);

    LiveNotePreviewConfig m_config;
    Loader m_loader;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The current load: its key, and whether it finished (and with what).
    std::optional<QString> m_loadKey;
    int m_loadSerial = 0;
    bool m_loadFinished = false;
    std::shared_ptr<const LivePreviewBundle> m_loaded;
    std::shared_ptr<const LivePreviewBundle> m_upgraded;
    bool m_upgrading = false;
    int m_budget = kFirstBlocks;
    QList<InkStroke> m_placedInk;
    QList<DecorationPlacement> m_placements;
    double m_overlayScale = 1;
    bool m_overlayPlaced = false;
    bool m_frameWorkScheduled = false;
    Shown m_shown = Shown::Loading;
    int m_drawn = 0;
    int m_loads = 0;
    int m_frameWorkRuns = 0;
    std::unique_ptr<ThumbnailDocumentRenderer> m_renderer;
    QWidget *m_placeholder = nullptr;
    // The formulas of the bundle laid out last, watched so that each typeset one shows.
    std::weak_ptr<const ThumbnailFormulaSource> m_watchedFormulas;
};

} // namespace zd
