#pragma once
// The formulas of one drawing, typeset before it is painted: the renderer never waits, so the
// drawing first lays the page out with a source that notes every formula asked for, has the
// typesetter set them all (on its worker) and then paints with the pictures. A formula the
// typesetter rejects answers its error; one that is not ready in time makes the drawing give
// up rather than show the source text for good.
#include "core/math/math_typeset_service.h"
#include "views/thumbnail_render/thumbnail_document_renderer.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

// The typeset results of one drawing, looked up by the renderer's exact request; a request
// that was never typeset is noted so that another round can typeset it.
class ThumbnailFormulaSet : public ThumbnailFormulaSource {
public:
    explicit ThumbnailFormulaSet(double pixelRatio) : m_pixelRatio(pixelRatio) {}

    std::optional<ThumbnailFormula> formula(const QString &latex, bool display, const QColor &color,
                                            double fontSize) const override;
    std::optional<QString> error(const QString &latex, bool display) const override;

    // The requests asked for since the last call that have no result yet.
    QList<MathTypesetRequest> takeMissing();
    void add(const MathTypesetRequest &request, MathTypesetResult result);
    bool isEmpty() const { return m_results.isEmpty(); }
    double pixelRatio() const { return m_pixelRatio; }

    static QString keyOf(const QString &latex, bool display, const QColor &color, double fontSize);

private:
    double m_pixelRatio;
    QHash<QString, MathTypesetResult> m_results;
    // Latex and style of every result, for the error of a formula at any size.
    QHash<QString, QString> m_errors;
    mutable QHash<QString, MathTypesetRequest> m_missing;
};

// The formulas of a live preview, which is laid out again as it grows: each answers the
// typesetter's result once there is one, and the first request of a formula starts its
// typesetting without waiting for it. Later layouts show what has been typeset since.
class LiveThumbnailFormulas : public ThumbnailFormulaSource {
public:
    // Null: the process's typesetter, reached with the first formula.
    explicit LiveThumbnailFormulas(MathTypesetService *typesetter = nullptr, double pixelRatio = 2)
        : m_typesetter(typesetter), m_pixelRatio(pixelRatio) {}

    std::optional<ThumbnailFormula> formula(const QString &latex, bool display, const QColor &color,
                                            double fontSize) const override;
    std::optional<QString> error(const QString &latex, bool display) const override;

    // Runs `typeset` on the thread of `context` each time a formula asked for since has been
    // typeset (or refused), while `context` lives: the view then lays itself out again.
    void whenTypeset(QObject *context, std::function<void()> typeset) const;

private:
    struct Watcher {
        QPointer<QObject> context;
        std::function<void()> typeset;
    };
    void watchPending(QFuture<MathTypesetResult> future) const;

    MathTypesetService *m_typesetter;
    double m_pixelRatio;
    // Shared with the continuations of the typesetter's answers, which may outlive this.
    std::shared_ptr<QList<Watcher>> m_watchers = std::make_shared<QList<Watcher>>();
    mutable ThumbnailFormulaSet m_done{1};
    mutable QHash<QString, std::pair<MathTypesetRequest, QFuture<MathTypesetResult>>> m_pending;
};

class ThumbnailFormulas {
public:
    // Lays the page out with `layout` (a renderer built with the given source; its layout is
    // run here) until it asks for no formula it has not got, typesetting what it asked for,
    // at most three rounds. Null when the renderer asked for none; none when the typesetter
    // did not answer within `waitLimit` (logged).
    static QCoro::Task<std::optional<std::shared_ptr<const ThumbnailFormulaSet>>>
    prepare(std::function<void(std::shared_ptr<const ThumbnailFormulaSource>)> layout, MathTypesetService &typesetter,
            double pixelRatio, std::chrono::milliseconds waitLimit);
};

} // namespace zd
