/*
 * Gets formulas typeset for a renderer that cannot wait, in two ways that share one result store.
 * For a single drawing, prepare() alternates layout and typesetting: the layout asks the set for
 * formulas, the set notes what it lacks, and the typesetter's answers are added before the next
 * layout. For a live preview, the first request starts the typesetting and returns nothing; a
 * later layout picks up the finished answer, and registered watchers are told when to lay out
 * again. Failures are stored like results, so their error text can be looked up.
 */
#include "views/thumbnails/thumbnail_formula_source.h"

#include "core/diagnostics/diagnostic_log.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>

#include <QCoro/QCoroTimer>

#include <algorithm>

namespace zd {

namespace {

// The prefix keeps display and text style apart, since the same source can give a different
// picture in each.
QString thumbFormulaStyleKey(const QString &latex, bool display) {
    return (display ? QStringLiteral("d\x1f") : QStringLiteral("t\x1f")) + latex;
}

MathTypesetResult thumbFormulaFailure(const QString &message) {
    MathTypesetResult result;
    result.error = MathTypesetError{message, false, std::nullopt};
    return result;
}

MathTypesetRequest thumbFormulaRequest(const QString &latex, bool display, const QColor &color, double fontSize,
                                       double pixelRatio) {
    MathTypesetRequest request;
    request.latex = latex;
    request.display = display;
    request.color = color;
    request.fontSize = fontSize;
    request.devicePixelRatio = pixelRatio;
    return request;
}

} // namespace

QString ThumbnailFormulaSet::keyOf(const QString &latex, bool display, const QColor &color, double fontSize) {
    // The arg() calls apply to the suffix alone, so a "%1" inside the LaTeX is left as it is. For
    // "x^2" in display style, opaque black at 16.5, the parts are d, x^2, ff000000 and 16.500.
    // Sizes that agree to three decimals share one entry.
    return thumbFormulaStyleKey(latex, display) + QStringLiteral("\x1f%1\x1f%2").arg(color.rgba(), 8, 16, QLatin1Char('0')).arg(fontSize, 0, 'f', 3);
}

std::optional<ThumbnailFormula> ThumbnailFormulaSet::formula(const QString &latex, bool display, const QColor &color,
                                                             double fontSize) const {
    const QString key = keyOf(latex, display, color, fontSize);
    const auto it = m_results.constFind(key);
    if (it == m_results.cend()) {
        // Only a formula without any result is noted. One that failed returns nothing below
        // without being noted, so it is not typeset again each round.
        if (!m_missing.contains(key))
            m_missing.insert(key, thumbFormulaRequest(latex, display, color, fontSize, m_pixelRatio));
        return std::nullopt;
    }
    // Written as "not greater than zero" so that a NaN size is refused too.
    if (!it->ok() || it->image.isNull() || !(it->size.width() > 0) || !(it->size.height() > 0))
        return std::nullopt;
    return ThumbnailFormula{it->image, it->size, it->ascent};
}

std::optional<QString> ThumbnailFormulaSet::error(const QString &latex, bool display) const {
    const auto it = m_errors.constFind(thumbFormulaStyleKey(latex, display));
    if (it == m_errors.cend())
        return std::nullopt;
    return *it;
}

QList<MathTypesetRequest> ThumbnailFormulaSet::takeMissing() {
    // The hash gives no fixed order; each request travels with its answer into add(), so none is
    // needed.
    QList<MathTypesetRequest> out = m_missing.values();
    m_missing.clear();
    return out;
}

void ThumbnailFormulaSet::add(const MathTypesetRequest &request, MathTypesetResult result) {
    // The error is copied before the result is moved away. It is stored without colour or size, so
    // a formula refused at 16.5 also answers its error at 12.
    if (result.error)
        m_errors.insert(thumbFormulaStyleKey(request.latex, request.display), result.error->message);
    m_results.insert(keyOf(request.latex, request.display, request.color, request.fontSize), std::move(result));
}

std::optional<ThumbnailFormula> LiveThumbnailFormulas::formula(const QString &latex, bool display, const QColor &color,
                                                               double fontSize) const {
    if (std::optional<ThumbnailFormula> done = m_done.formula(latex, display, color, fontSize))
        return done;
    // A known error ends the request here, so a refused formula is not sent to the typesetter
    // again.
    if (m_done.error(latex, display))
        return std::nullopt;
    (void)m_done.takeMissing();
    // Running requests are tracked by the same key as results, so repeated layouts share one
    // typesetting job.
    const QString key = ThumbnailFormulaSet::keyOf(latex, display, color, fontSize);
    auto it = m_pending.find(key);
    if (it == m_pending.end()) {
        const MathTypesetRequest request = thumbFormulaRequest(latex, display, color, fontSize, m_pixelRatio);
        MathTypesetService &typesetter = m_typesetter ? *m_typesetter : mathTypesetService();
        it = m_pending.insert(key, {request, typesetter.typeset(request)});
        watchPending(it->second);
    }
    // A job that is already finished when it is started is used in this same call.
    if (!it->second.isFinished())
        return std::nullopt;
    // Copied because the entry is erased below, once its answer has been stored.
    const MathTypesetRequest request = it->first;
    try {
        // A cancelled future finishes without a result, and result() must not be read then; it
        // also rethrows an exception the job ended with.
        if (it->second.resultCount() > 0)
            m_done.add(request, it->second.result());
        else
            m_done.add(request, thumbFormulaFailure(QStringLiteral("the typesetter gave no result")));
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[Thumb] formula not typeset: ") + errorMessage(e));
        m_done.add(request, thumbFormulaFailure(errorMessage(e)));
    }
    m_pending.erase(it);
    const std::optional<ThumbnailFormula> answer = m_done.formula(latex, display, color, fontSize);
    (void)m_done.takeMissing();
    return answer;
}

void LiveThumbnailFormulas::whenTypeset(QObject *context, std::function<void()> typeset) const {
    // Each call adds a watcher, so registering twice runs the callback twice per answer.
    if (context && typeset)
        m_watchers->append(Watcher{context, std::move(typeset)});
}

void LiveThumbnailFormulas::watchPending(QFuture<MathTypesetResult> future) const {
    // The continuation holds only a weak pointer: once the formulas object is gone, a late answer
    // finds no list and does nothing.
    std::weak_ptr<QList<Watcher>> weak = m_watchers;
    // Run on the interface thread once the answer is there, whether a picture or a failure.
    future.then(QCoreApplication::instance(), [weak](QFuture<MathTypesetResult>) {
        const std::shared_ptr<QList<Watcher>> watchers = weak.lock();
        if (!watchers)
            return;
        watchers->removeIf([](const Watcher &w) { return !w.context; });
        // A callback may register another watcher, so the loop walks a copy. It may also destroy a
        // later watcher's context, hence the second check.
        const QList<Watcher> now = *watchers;
        for (const Watcher &w : now)
            if (w.context)
                w.typeset();
    });
}

std::optional<QString> LiveThumbnailFormulas::error(const QString &latex, bool display) const {
    return m_done.error(latex, display);
}

QCoro::Task<std::optional<std::shared_ptr<const ThumbnailFormulaSet>>>
ThumbnailFormulas::prepare(std::function<void(std::shared_ptr<const ThumbnailFormulaSource>)> layout,
                           MathTypesetService &typesetter, double pixelRatio, std::chrono::milliseconds waitLimit) {
    // A pixel ratio of 0.5 is raised to 1 and one of 6 lowered to 4.
    auto set = std::make_shared<ThumbnailFormulaSet>(std::clamp(pixelRatio, 1.0, 4.0));
    QElapsedTimer watch;
    // Started once for all rounds: with a limit of 2000 ms, a first round that takes 1500 leaves
    // 500 for the others.
    watch.start();
    bool asked = false;
    // A page whose formulas came out smaller may reach formulas it did not reach before.
    for (int round = 0; round < 3; ++round) {
        layout(set);
        const QList<MathTypesetRequest> missing = set->takeMissing();
        if (missing.isEmpty())
            break;
        asked = true;
        QList<QFuture<MathTypesetResult>> futures;
        futures.reserve(missing.size());
        for (const MathTypesetRequest &request : missing)
            futures.append(typesetter.typeset(request));
        const auto allDone = [&futures] {
            return std::all_of(futures.cbegin(), futures.cend(), [](const QFuture<MathTypesetResult> &f) { return f.isFinished(); });
        };
        // Sleeping in short steps hands control back to the event loop, where blocking on the
        // futures would stall it.
        while (!allDone() && watch.elapsed() < waitLimit.count())
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (!allDone()) {
            DiagnosticLog::instance().record(QStringLiteral("[Thumb] %1 formulas not typeset within %2 ms; not drawn")
                                                 .arg(missing.size())
                                                 .arg(waitLimit.count()));
            co_return std::nullopt;
        }
        // Futures were appended in the order of the requests, so the same index joins a request to
        // its answer.
        for (qsizetype i = 0; i < missing.size(); ++i) {
            try {
                if (futures[i].resultCount() > 0)
                    set->add(missing[i], futures[i].result());
                else
                    set->add(missing[i], thumbFormulaFailure(QStringLiteral("the typesetter gave no result")));
            } catch (const std::exception &e) {
                DiagnosticLog::instance().record(QStringLiteral("[Thumb] formula not typeset: ") + errorMessage(e));
                // Storing the failure keeps the next layout from asking for this formula again,
                // and the other formulas are still drawn.
                set->add(missing[i], thumbFormulaFailure(errorMessage(e)));
            }
        }
    }
    // This null pointer sits inside a filled optional, so "no formulas needed" stays distinct from
    // the empty optional of a timeout.
    if (!asked)
        co_return std::shared_ptr<const ThumbnailFormulaSet>();
    co_return std::shared_ptr<const ThumbnailFormulaSet>(set);
}

} // namespace zd
