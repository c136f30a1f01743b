/*
 * Builds the dialog and keeps its compressed size in step with the slider. The constructor creates
 * the widgets and starts a first preview; later slider changes set m_quality, and updatePreview()
 * runs the compressor in a coroutine that stores its result in m_preview. refresh() redraws the
 * cards from m_computing and m_preview, and close() reads the same two to decide whether it may
 * finish and which bytes it hands out. showImageCompressionDialog() puts the dialog in a route,
 * awaits a future that the route's callback completes, and unpacks the map close() sent.
 */
#include "views/images/image_compression_dialog.h"

#include "l10n/localization_scope.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "ui/common/overlay_layer.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QFuture>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVariantMap>
#include <QCoro/QCoroFuture>

#include <cmath>

namespace zd {

namespace {

constexpr QRgb kImgcBrandSeed = 0xFF5B7553;
constexpr char32_t kImgcImageIcon = 0xe3f4; // image
constexpr char32_t kImgcArrowIcon = 0xe5c8; // arrow_forward

// Chooses dark or light by the lightness of the widget's window colour, with 0.5 itself counting
// as light. Without a widget the light scheme is used.
ColorScheme imgcSchemeFor(const QWidget *widget) {
    if (widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5)
        return Theme::getDarkTheme(QColor::fromRgba(kImgcBrandSeed)).colorScheme;
    return Theme::getLightTheme(QColor::fromRgba(kImgcBrandSeed)).colorScheme;
}

// Changes a copy of the widget's own palette, so its other colour roles stay as they were.
void imgcSetInk(QWidget *w, const QColor &ink) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Text, ink);
    w->setPalette(p);
}

// The slider's value on its grid of tens.
int imgcSnapped(int value) { return std::clamp(int(std::lround(value / 10.0)) * 10, 10, 100); }

} // namespace

// ---- the size card

SizeCard::SizeCard(const QString &label, bool uncompressedSide, QWidget *parent) : QWidget(parent) {
    const ColorScheme scheme = imgcSchemeFor(parent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(2);
    auto *title = new QLabel(label, this);
    title->setObjectName(QStringLiteral("sizeCardLabel"));
    imgcSetInk(title, scheme.onSurfaceVariant);
    column->addWidget(title, 0, Qt::AlignHCenter);
    m_value = new QLabel(this);
    m_value->setObjectName(QStringLiteral("sizeCardValue"));
    QFont bold = m_value->font();
    bold.setBold(true);
    m_value->setFont(bold);
    imgcSetInk(m_value, uncompressedSide ? scheme.outline : scheme.primary);
    column->addWidget(m_value, 0, Qt::AlignHCenter);
    m_savings = new QLabel(this);
    m_savings->setObjectName(QStringLiteral("sizeCardSavings"));
    imgcSetInk(m_savings, StatusColor::success(scheme, scheme.surface));
    // Stays hidden until setValue() brings a savings text; refresh() gives one to the compressed
    // card alone.
    m_savings->hide();
    column->addWidget(m_savings, 0, Qt::AlignHCenter);
}

void SizeCard::setValue(const QString &value, const QString &savings) {
    m_value->setText(value);
    m_savings->setText(savings);
    // A hidden label takes no room in the layout, so a card without savings closes up.
    m_savings->setVisible(!savings.isEmpty());
}

QString SizeCard::value() const { return m_value->text(); }

QString SizeCard::savings() const { return m_savings->text(); }

// ---- the dialog

QString ImageCompressionDialog::formatSize(qint64 n) {
    const auto &t = S::current();
    // The unit is chosen from the exact byte count before rounding: 1536 gives 1.5 in KB, and
    // 1048576 is the first size shown in MB.
    if (n < 1024)
        return t.imgc_size_bytes(QString::number(n));
    if (n >= 1048576)
        return t.imgc_size_mb(QString::number(double(n) / 1048576.0, 'f', 2));
    return t.imgc_size_kb(QString::number(double(n) / 1024.0, 'f', 1));
}

QString ImageCompressionDialog::savingsPercent(qint64 inputLength, std::optional<qint64> previewSize) {
    // Keeps the division below from a zero length.
    if (inputLength < 1)
        return QStringLiteral("0");
    // No preview counts as no change, so the result is 0. With 2000 bytes in and 500 out it is
    // 1500 / 2000, thus 75; an output larger than the input gives a negative number, such as -20
    // for 1000 to 1200.
    const qint64 preview = previewSize.value_or(inputLength);
    const double percent = double(inputLength - preview) / double(inputLength) * 100.0;
    return QString::number(std::lround(percent));
}

ImageCompressionDialog::ImageCompressionDialog(QByteArray bytes, const QString &fileName, int quality,
                                               QWidget *parent, ImageCompressor compressor)
    : QWidget(parent), m_bytes(std::move(bytes)), m_compressor(std::move(compressor)),
      m_quality(std::clamp(quality, 1, 100)) {
    // The default captures nothing, so a copy of it can outlive the dialog inside a preview that
    // is still running.
    if (!m_compressor)
        m_compressor = [](QByteArray b, int limit, int q) {
            return ImageCompressionService::instance().compress(std::move(b), limit, q);
        };
    setObjectName(QStringLiteral("imageCompressionDialog"));
    const ColorScheme scheme = imgcSchemeFor(parent);
    const auto &t = S::current();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel(MaterialIcons::text(kImgcImageIcon), this);
    icon->setFont(MaterialIcons::font(22));
    imgcSetInk(icon, scheme.primary);
    titleRow->addWidget(icon);
    auto *title = new QLabel(t.imgc_title(), this);
    title->setObjectName(QStringLiteral("imgcTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    outer->addLayout(titleRow);

    auto *scroll = new QScrollArea(this);
    // Kept because fitTo() limits the height of this area, not that of the whole dialog; title and
    // buttons stay outside it and never scroll away.
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *name = new QLabel(content);
    name->setObjectName(QStringLiteral("imgcFileName"));
    // Shortened once, here, to 360 - 48 = 312 pixels in the label's own font; a later resize does
    // not work it out again. The tooltip keeps the whole name.
    name->setText(name->fontMetrics().elidedText(fileName, Qt::ElideRight, kMaxWidth - 48));
    name->setToolTip(fileName);
    imgcSetInk(name, scheme.onSurfaceVariant);
    column->addWidget(name);

    auto *cards = new QHBoxLayout;
    m_original = new SizeCard(t.imgc_original(), true, content);
    m_original->setObjectName(QStringLiteral("imgcOriginal"));
    cards->addWidget(m_original, 1);
    auto *arrow = new QLabel(MaterialIcons::text(kImgcArrowIcon), content);
    arrow->setFont(MaterialIcons::font(18));
    cards->addWidget(arrow);
    m_compressed = new SizeCard(t.imgc_compressed(), false, content);
    m_compressed->setObjectName(QStringLiteral("imgcCompressed"));
    cards->addWidget(m_compressed, 1);
    column->addLayout(cards);

    auto *qualityRow = new QHBoxLayout;
    qualityRow->addWidget(new QLabel(t.imgc_quality(), content), 1);
    m_qualityValue = new QLabel(content);
    m_qualityValue->setObjectName(QStringLiteral("imgcQualityValue"));
    QFont bold = m_qualityValue->font();
    bold.setBold(true);
    m_qualityValue->setFont(bold);
    qualityRow->addWidget(m_qualityValue);
    column->addLayout(qualityRow);

    m_slider = new QSlider(Qt::Horizontal, content);
    m_slider->setObjectName(QStringLiteral("imgcQualitySlider"));
    m_slider->setRange(10, 100);
    m_slider->setSingleStep(10);
    m_slider->setPageStep(10);
    m_slider->setTickInterval(10);
    m_slider->setTickPosition(QSlider::TicksBelow);
    // Set before valueChanged is connected, so the caller's quality is kept: with 85 the handle
    // stands at 90, while m_quality, its label and the first preview stay at 85 until the slider
    // changes.
    m_slider->setValue(imgcSnapped(m_quality));
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        const int snapped = imgcSnapped(value);
        // A value off the grid is put back on it, and that setValue() enters this slot again with
        // the snapped value, which does the work; this outer call must then stop. Dragging to 47
        // gives lround(4.7) = 5, thus 50. Halves round up: 85 becomes 90.
        if (snapped != value) {
            m_slider->setValue(snapped);
            return;
        }
        m_quality = snapped;
        // Shows the new quality number at once; during a drag the compressed card keeps the size
        // of the last preview.
        refresh();
        // A drag works out nothing until the slider is let go; keys and clicks on the groove
        // change it in one step.
        if (!m_slider->isSliderDown())
            updatePreview();
    });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { updatePreview(); });
    column->addWidget(m_slider);
    auto *ends = new QHBoxLayout;
    auto *smaller = new QLabel(t.imgc_smaller(), content);
    auto *better = new QLabel(t.imgc_better(), content);
    imgcSetInk(smaller, scheme.onSurfaceVariant);
    imgcSetInk(better, scheme.onSurfaceVariant);
    ends->addWidget(smaller);
    ends->addStretch(1);
    ends->addWidget(better);
    column->addLayout(ends);

    m_rememberBox = new QCheckBox(t.imgc_remember(), content);
    m_rememberBox->setObjectName(QStringLiteral("imgcRemember"));
    connect(m_rememberBox, &QCheckBox::toggled, this, [this](bool on) { m_remember = on; });
    column->addWidget(m_rememberBox);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_keep = new QPushButton(t.imgc_keep_original(), this);
    m_keep->setObjectName(QStringLiteral("imgcKeepOriginal"));
    // Both buttons leave through close(); the flag alone tells which bytes are returned.
    connect(m_keep, &QPushButton::clicked, this, [this] { close(false); });
    buttons->addWidget(m_keep);
    m_compress = new QPushButton(t.imgc_compress(), this);
    m_compress->setObjectName(QStringLiteral("imgcCompress"));
    m_compress->setDefault(true);
    connect(m_compress, &QPushButton::clicked, this, [this] { close(true); });
    buttons->addWidget(m_compress);
    outer->addLayout(buttons);

    setMaximumWidth(kMaxWidth);
    setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Window, scheme.surface);
    // This Window colour serves both looks: Qt's own background fill when compact, and the rounded
    // panel in paintEvent() otherwise.
    setPalette(p);
    // Must come after all widgets are built, as refresh() uses the cards, the quality label and
    // the Compress button without checking them.
    refresh();
    updatePreview();
}

void ImageCompressionDialog::fitTo(QSize window, bool compact) {
    m_compact = compact;
    // A window 700 high leaves 500 for the content; one of 300 would leave 100 and gets 150, and
    // one of 1000 is held at 600.
    m_scroll->setMaximumHeight(std::clamp(window.height() - 200, 150, 600));
    if (compact) {
        setMaximumWidth(QWIDGETSIZE_MAX);
        setAutoFillBackground(true);
    } else {
        setMaximumWidth(kMaxWidth);
        // Qt's fill would paint square corners behind the rounded panel, so it is on only in the
        // compact look.
        setAutoFillBackground(false);
    }
    update();
}

int ImageCompressionDialog::contentMaxHeight() const { return m_scroll->maximumHeight(); }

void ImageCompressionDialog::paintEvent(QPaintEvent *event) {
    if (!m_compact) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath panel;
        panel.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        p.fillPath(panel, palette().color(QPalette::Window));
    }
    QWidget::paintEvent(event);
}

void ImageCompressionDialog::updatePreview() {
    // Raising the number makes every earlier run stale. Such runs are not stopped; they end on
    // their own and their results are thrown away.
    const int serial = ++m_previewSerial;
    // Set before refresh(), so the card shows the working text and Compress is disabled from the
    // start.
    m_computing = true;
    refresh();
    QPointer<ImageCompressionDialog> self(this);
    // The lambda captures nothing and takes all it needs as parameters: these are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension. The QPointer turns null if the dialog is destroyed meanwhile.
    [](QPointer<ImageCompressionDialog> dialog, ImageCompressor compressor, QByteArray bytes, int quality,
       int serial) -> QCoro::Task<void> {
        QCoro::Task<CompressionResult> working = compressor(std::move(bytes), kPreviewLimit, quality);
        CompressionResult result = co_await working;
        // An older preview that ends after a newer one started is dropped.
        if (!dialog || serial != dialog->m_previewSerial)
            co_return;
        dialog->m_preview = std::move(result);
        // Cleared only by the latest run and before refresh(), which then shows the size and
        // enables Compress. The signal comes last, so listeners see the finished state.
        dialog->m_computing = false;
        dialog->refresh();
        emit dialog->previewApplied();
    }(self, m_compressor, m_bytes, m_quality, serial);
}

void ImageCompressionDialog::refresh() {
    const auto &t = S::current();
    m_original->setValue(formatSize(m_bytes.size()));
    if (m_computing) {
        m_compressed->setValue(t.imgc_computing());
    } else {
        // Without a result the original size stands in, which makes the savings 0.
        const qint64 size = m_preview ? m_preview->size : m_bytes.size();
        m_compressed->setValue(formatSize(size), t.imgc_savings(savingsPercent(m_bytes.size(), size)));
    }
    m_qualityValue->setText(t.imgc_quality_value(m_quality));
    m_compress->setEnabled(!m_computing);
}

void ImageCompressionDialog::close(bool compressed) {
    // Backs up the disabled button: compressing needs a finished preview, whereas keeping the
    // original is allowed at any moment.
    if (compressed && m_computing)
        return;
    QVariantMap result;
    // Compress returns the bytes of the preview itself, made within kPreviewLimit, so nothing is
    // compressed a second time. The four keys must match those read in
    // showImageCompressionDialog(), where a missing one would silently become an empty or zero
    // value.
    result.insert(QStringLiteral("bytes"), compressed && m_preview ? m_preview->bytes : m_bytes);
    result.insert(QStringLiteral("remember"), m_remember);
    result.insert(QStringLiteral("compressed"), compressed);
    result.insert(QStringLiteral("quality"), m_quality);
    DialogRoute::pop(this, QVariant(result));
}

// The name and bytes are taken by value because a coroutine's reference parameters could dangle
// after it suspends; `context` is used only before the wait.
QCoro::Task<std::optional<ImageCompressionDialogResult>> showImageCompressionDialog(QWidget *context, int quality,
                                                                                    QString fileName, QByteArray bytes,
                                                                                    ImageCompressor compressor) {
    // QPromise can be moved but not copied, so it is shared to let the callback be copied.
    auto promise = std::make_shared<QPromise<std::optional<QVariant>>>();
    QFuture<std::optional<QVariant>> future = promise->future();
    promise->start();
    auto finish = [promise](std::optional<QVariant> value) {
        promise->addResult(std::move(value));
        promise->finish();
    };
    QWidget *overlay = context ? overlayFor(context) : nullptr;
    if (!overlay) {
        // Finishing at once lets the wait below return straight away, so this case ends in the
        // same none as a dismissal.
        finish(std::nullopt);
    } else {
        // A tap outside does not close it: only its two buttons do.
        auto *route = new DialogRoute(overlay, false, std::nullopt, finish);
        // A width of 599 is compact, 600 floats.
        const bool compact = overlay->width() < ImageCompressionDialog::kCompactBelow;
        auto *dialog = new ImageCompressionDialog(bytes, fileName, quality, route, compressor);
        dialog->fitTo(overlay->size(), compact);
        route->setBody(dialog, !compact);
    }
    const std::optional<QVariant> closed = co_await future;
    // Only close() supplies a map; a route closed with no value, or with one of another type,
    // gives none.
    if (!closed || closed->typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    const QVariantMap map = closed->toMap();
    ImageCompressionDialogResult result;
    result.bytes = map.value(QStringLiteral("bytes")).toByteArray();
    result.remember = map.value(QStringLiteral("remember")).toBool();
    result.compressed = map.value(QStringLiteral("compressed")).toBool();
    result.quality = map.value(QStringLiteral("quality")).toInt();
    co_return result;
}

} // namespace zd
