#pragma once
// One typeset formula as a widget: the source is typeset on the typesetter's worker and shown
// as its picture once ready; a source the typesetter refuses shows its message instead (or a
// fixed text the owner chooses). Used by the formula preview cards and the structure
// generator's miniature.
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace zd {

class MathFormulaView : public QWidget {
    Q_OBJECT
public:
    explicit MathFormulaView(QWidget *parent = nullptr);

    // Typesets `latex` (trimmed) in display or text style at `fontSize` logical pixels in `ink`.
    void setFormula(const QString &latex, bool display, qreal fontSize, const QColor &ink);
    // Shown instead of the typesetter's own message when a source is refused.
    void setErrorText(const std::optional<QString> &text) { m_errorText = text; }
    void setErrorColor(const QColor &colour) { m_errorColour = colour; }

    bool isPending() const { return m_pending; }
    bool hasImage() const { return !m_image.isNull(); }
    QImage image() const { return m_image; }
    // The shown error, empty when the formula was typeset.
    QString shownError() const;
    QString source() const { return m_source; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void settled();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showImage(const QImage &image, const QSizeF &size);
    void showError(const QString &message);

    QString m_source;
    QColor m_ink;
    QImage m_image;
    QSizeF m_imageSize;
    QString m_error;
    std::optional<QString> m_errorText;
    QColor m_errorColour = QColor(0xC6, 0x28, 0x28);
    qreal m_fontSize = 16;
    quint64 m_generation = 0;
    bool m_pending = false;
};

} // namespace zd
