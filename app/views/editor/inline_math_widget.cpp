#include "views/editor/inline_math_widget.h"

#include "core/editor/inline_attributions.h"
#include "core/math/math_typeset_service.h"

#include <QFontMetricsF>
#include <QFutureWatcher>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace zd {

namespace {

class InlineMathWidget final : public folivane::InlineWidget {
public:
    InlineMathWidget(QString latex, QFont font, QColor color, std::optional<MathTypesetResult> result)
        : m_latex(std::move(latex)), m_font(std::move(font)), m_color(std::move(color)), m_result(std::move(result)) {}

    QSizeF size() const override {
        if (m_result && m_result->ok() && !m_result->image.isNull())
            return m_result->size;
        const QFontMetricsF metrics(m_font);
        return QSizeF(metrics.horizontalAdvance(shownText()) + 6, metrics.height());
    }

    void paint(QPainter &painter, const QRectF &rect) const override {
        if (m_result && m_result->ok() && !m_result->image.isNull()) {
            painter.drawImage(QRectF(rect.topLeft(), m_result->size), m_result->image);
            return;
        }
        // Pending or failed: the source, framed; an error in red.
        painter.save();
        QColor ink = m_result && m_result->error ? QColor(0xD3, 0x2F, 0x2F) : m_color;
        QColor frame = ink;
        frame.setAlphaF(0.35f);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        ink.setAlphaF(m_result ? 1.0f : 0.6f);
        painter.setPen(ink);
        painter.setFont(m_font);
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, shownText());
        painter.restore();
    }

private:
    // The source as shown meanwhile: a long one (a pasted 100,000-brace source, say) is cut,
    // so it never costs more than a short line to measure and draw.
    QString shownText() const {
        if (m_latex.trimmed().isEmpty())
            return QStringLiteral("\u2026");
        if (m_latex.size() <= kMaxShownSource)
            return m_latex;
        return m_latex.left(kMaxShownSource) + QChar(0x2026);
    }
    static constexpr qsizetype kMaxShownSource = 80;

    QString m_latex;
    QFont m_font;
    QColor m_color;
    std::optional<MathTypesetResult> m_result;
};

} // namespace

// Typesettings in flight for one editor, so a source laid out again before its result arrives
// is not asked twice; the result lands in the typesetter's cache.
struct InlineMathPending {
    static constexpr int kFirstDelayMs = 50;
    static constexpr int kMaxDelayMs = 1000;
    QSet<QString> keys;
    bool readyQueued = false;
    int delayMs = kFirstDelayMs;
    std::function<void()> onReady;
};

InlineMathTypesetting::InlineMathTypesetting(std::function<void()> onReady)
    : m_pending(std::make_shared<InlineMathPending>()) {
    m_pending->onReady = std::move(onReady);
}

InlineMathTypesetting::~InlineMathTypesetting() {
    // Results still to come find nobody to tell.
    m_pending->onReady = nullptr;
}

int InlineMathTypesetting::inFlight() const { return int(m_pending->keys.size()); }

folivane::InlineWidgetBuilder InlineMathTypesetting::builder(InlineMathWidgetStyle style) const {
    const std::shared_ptr<InlineMathPending> pending = m_pending;
    return [style, pending](const folivane::TextStyle &textStyle,
                            const QVariant &placeholder) -> std::shared_ptr<folivane::InlineWidget> {
        const std::optional<QString> latex = mathPlaceholderLatex(placeholder);
        if (!latex)
            return nullptr;
        const QFont font = textStyle.toFont();
        const QColor color = textStyle.color.value_or(QColor(Qt::black));
        if (latex->trimmed().isEmpty())
            return std::make_shared<InlineMathWidget>(*latex, font, color, std::nullopt);
        MathTypesetRequest request;
        request.latex = latex->trimmed();
        request.display = false;
        request.color = color;
        request.fontSize = QFontInfo(font).pixelSize();
        request.devicePixelRatio = style.devicePixelRatio;
        MathTypesetService &typesetter = mathTypesetService();
        if (std::optional<MathTypesetResult> hit = typesetter.cached(request))
            return std::make_shared<InlineMathWidget>(*latex, font, color, std::move(hit));
        const QString key = request.latex + QLatin1Char('\x1f') + color.name(QColor::HexArgb) + QLatin1Char('\x1f') +
                            QString::number(request.fontSize);
        if (!pending->keys.contains(key)) {
            pending->keys.insert(key);
            auto *watcher = new QFutureWatcher<MathTypesetResult>();
            QObject::connect(watcher, &QFutureWatcher<MathTypesetResult>::finished, watcher, [watcher, pending, key] {
                watcher->deleteLater();
                pending->keys.remove(key);
                if (pending->readyQueued)
                    return;
                pending->readyQueued = true;
                // Results coming one after another lay the page out once per 50 ms at most; while
                // more keep coming the wait doubles up to a second, so a note with thousands of
                // formulas is laid out a few dozen times, not once per formula.
                QTimer::singleShot(pending->delayMs, [pending] {
                    pending->readyQueued = false;
                    pending->delayMs = pending->keys.isEmpty() ? InlineMathPending::kFirstDelayMs
                                                               : std::min(2 * pending->delayMs, InlineMathPending::kMaxDelayMs);
                    if (pending->onReady)
                        pending->onReady();
                });
            });
            watcher->setFuture(typesetter.typeset(request));
        }
        return std::make_shared<InlineMathWidget>(*latex, font, color, std::nullopt);
    };
}

} // namespace zd
