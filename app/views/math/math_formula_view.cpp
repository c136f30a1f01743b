/*
 * Shows a single LaTeX formula as a picture and keeps its size hint in step with what is painted.
 * Each call of setFormula clears the old picture and error. An empty source then settles at once,
 * a cached result is shown at once, and anything else goes to the typesetting service and is
 * waited for through a future. Results end in showImage or showError, which fill the fields that
 * sizeHint and paintEvent read.
 */
#include "views/math/math_formula_view.h"

#include "core/math/math_typeset_service.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPointer>

namespace zd {

MathFormulaView::MathFormulaView(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MathFormulaView::setFormula(const QString &latex, bool display, qreal fontSize, const QColor &ink) {
    // Raised even for an empty source, so a result still under way for an earlier formula no
    // longer matches and is dropped.
    const quint64 generation = ++m_generation;
    m_source = latex.trimmed();
    m_ink = ink;
    m_fontSize = fontSize;
    m_image = QImage();
    m_error.clear();
    if (m_source.isEmpty()) {
        m_pending = false;
        updateGeometry();
        update();
        emit settled();
        return;
    }
    MathTypesetRequest request;
    request.latex = m_source;
    request.display = display;
    request.color = ink;
    request.fontSize = fontSize;
    request.devicePixelRatio = devicePixelRatioF();
    MathTypesetService &typesetter = mathTypesetService();
    // A hit is shown within this call, so settled can fire before setFormula returns; listeners
    // have to be connected beforehand.
    if (std::optional<MathTypesetResult> hit = typesetter.cached(request)) {
        m_pending = false;
        if (hit->ok()) {
            showImage(hit->image, hit->size);
        } else {
            showError(hit->error->isParseError ? hit->error->message : hit->error->text());
        }
        return;
    }
    m_pending = true;
    updateGeometry();
    update();
    // The view owns the watcher, and finished is connected before setFuture so that a future which
    // is already done is not missed.
    auto *watcher = new QFutureWatcher<MathTypesetResult>(this);
    connect(watcher, &QFutureWatcher<MathTypesetResult>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation) {
            return; // another formula was asked for meanwhile
        }
        m_pending = false;
        const MathTypesetResult result = watcher->result();
        if (result.ok()) {
            showImage(result.image, result.size);
        } else {
            showError(result.error->isParseError ? result.error->message : result.error->text());
        }
    });
    watcher->setFuture(typesetter.typeset(request));
}

void MathFormulaView::showImage(const QImage &image, const QSizeF &size) {
    m_image = image;
    // A missing or empty size falls back to the picture's own size in logical pixels.
    m_imageSize = size.isValid() && !size.isEmpty() ? size : QSizeF(image.deviceIndependentSize());
    updateGeometry();
    update();
    emit settled();
}

void MathFormulaView::showError(const QString &message) {
    m_error = m_errorText.value_or(message);
    updateGeometry();
    update();
    emit settled();
}

QString MathFormulaView::shownError() const { return m_error; }

QSize MathFormulaView::sizeHint() const {
    if (!m_image.isNull()) {
        return m_imageSize.toSize().expandedTo(QSize(1, 1));
    }
    QFont font = this->font();
    // Messages are set at 0.7 of the formula size but not below 11 pixels: 14 gives 9.8, so 11,
    // while 20 gives 14. paintEvent uses the same sizes.
    font.setPixelSize(static_cast<int>(m_error.isEmpty() ? m_fontSize : std::max<qreal>(11, m_fontSize * 0.7)));
    const QFontMetrics metrics(font);
    const QString shown = m_error.isEmpty() ? m_source : m_error;
    return QSize(std::max(1, metrics.horizontalAdvance(shown.left(400))), metrics.height());
}

void MathFormulaView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), m_imageSize), m_image);
        return;
    }
    // While typesetting, the source itself faintly; a refused source shows the message.
    QFont font = this->font();
    QColor colour = m_ink;
    QString shown = m_source.left(400);
    if (!m_error.isEmpty()) {
        font.setPixelSize(static_cast<int>(std::max<qreal>(11, m_fontSize * 0.7)));
        colour = m_errorColour;
        shown = m_error;
    } else {
        font.setPixelSize(static_cast<int>(m_fontSize));
        colour.setAlphaF(0.35F);
    }
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

} // namespace zd
