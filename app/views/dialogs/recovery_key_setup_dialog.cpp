/*
 * Makes the recovery key document, paints it, and runs the dialog that makes the user confirm
 * having kept the key. The document text comes from one function: saving exports it as it is,
 * while the PDF and the printer go through one paint function that finds the key line in it and
 * frames it. The dialog keeps its state in a few flags, and each change ends in `refresh()`, which
 * brings the buttons and the box in line with them. Saving and printing are coroutines that share
 * one busy flag and may outlast the dialog, so they look at a shared alive flag before touching
 * members again. `showRecoveryKeySetupDialog` opens the dialog and turns its result into true or
 * false.
 */
#include "views/dialogs/recovery_key_setup_dialog.h"

#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"
#include "utils/date_display.h"
#include "utils/errors.h"
#include "views/dialogs/document_output.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>

namespace zd {

namespace {

// Page size and margin in points, 72 to the inch. The margins leave an area of 595.28 - 112 =
// 483.28 by 841.89 - 112 = 729.89.
constexpr double kA4Width = 595.28;
constexpr double kA4Height = 841.89;
constexpr double kMargin = 56;
const QString kKeyFamily = QStringLiteral("Liberation Mono"); // metric twin of Courier
const QString kTextFamily = QStringLiteral("Noto Sans CJK SC");
constexpr char32_t kKeyGlyph = 0xE73C;
constexpr char32_t kCopyGlyph = 0xE14D;
constexpr char32_t kCopiedGlyph = 0xE877;
constexpr char32_t kSaveGlyph = 0xE161;
constexpr char32_t kPrintGlyph = 0xE8AD;

QString documentTitle() {
    return S::current().dialog_recovery_key_document_title();
}

// A font the document needs, or a clear error when it is not installed.
QFont requiredFont(const QString &family, bool bold, double points) {
    // Qt would otherwise quietly put another family in place of a missing one, so the name is
    // looked up first and a missing font raises.
    if (!QFontDatabase::families().contains(family))
        throw StateError(S::current().dialog_the_font_1_is_not().arg(family));
    QFont font(family);
    font.setStyleStrategy(QFont::PreferOutline);
    font.setBold(bold);
    font.setPointSizeF(points);
    return font;
}

QString glyph(char32_t codePoint) {
    // The length 1 matters: the pointer leads to a single code point, not to a terminated string.
    return QString::fromUcs4(&codePoint, 1);
}

QLabel *iconLabel(char32_t codePoint, int size, QWidget *parent) {
    auto *label = new QLabel(parent);
    // Without the icon font the label stays empty but keeps its fixed size, so the title beside it
    // does not move. Size 22 gives a 26 by 26 square.
    if (MaterialIcons::available()) {
        label->setFont(MaterialIcons::font(size));
        label->setText(glyph(codePoint));
    }
    label->setFixedSize(size + 4, size + 4);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QIcon glyphIcon(char32_t codePoint, const QColor &color) {
    // A null icon leaves the button with its text alone.
    if (!MaterialIcons::available())
        return {};
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(MaterialIcons::font(36));
    painter.setPen(color);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph(codePoint));
    return QIcon(pixmap);
}

// The confirmation row: a click anywhere on it toggles the box.
class ConfirmRow : public QWidget {
public:
    ConfirmRow(QCheckBox *box, QLabel *text, QWidget *parent) : QWidget(parent), m_box(box) {
        setObjectName(QStringLiteral("recovery_confirm_row"));
        setMinimumHeight(44);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // Adding the box and the text to this layout makes them children of the row, so `m_box`
        // lives as long as the row does.
        row->addWidget(box);
        row->addWidget(text, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // The release must also fall inside the row, so pressing here and letting go elsewhere
        // changes nothing. A click on the box itself is handled by the box and does not toggle it
        // a second time here.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_box->toggle();
        QWidget::mouseReleaseEvent(event);
    }

private:
    QCheckBox *m_box;
};

} // namespace

// Builds the lines as a list and joins them. The key has to stand alone on its line, because
// `paintRecoveryKeyDocument` finds it by comparing whole lines. A name of blanks counts as no
// name. With the name "Work" the list has nine entries and so eight line breaks; without one it
// has eight entries and seven breaks. The empty last entry is what makes the text end with a line
// break.
QString recoveryKeyDocumentText(const QDateTime &createdAt, const QString &key, const std::optional<QString> &vaultName) {
    QStringList lines;
    lines << documentTitle();
    if (vaultName && !vaultName->trimmed().isEmpty())
        lines << S::current().dialog_document_vault_line() + vaultName->trimmed();
    lines << S::current().dialog_document_created_line() + dateTimeText(createdAt) << QString() << key << QString()
          << S::current().dialog_if_you_forget_your_vault()
          << S::current().dialog_keep_this_somewhere_safe_and()
          << QString();
    return lines.join(QLatin1Char('\n'));
}

// Walks down the page with `y` as the top of the next line. `key` must be the same string that
// went into `documentText`, or the key line is set as ordinary body text without its frame. All
// three fonts are fetched before the first stroke, so a missing one raises with nothing painted.
// No new page is ever started.
void paintRecoveryKeyDocument(QPainter &painter, const QRectF &page, const QString &documentText, const QString &key) {
    const QFont keyFont = requiredFont(kKeyFamily, true, 15);
    const QFont titleFont = requiredFont(kTextFamily, true, 16);
    const QFont bodyFont = requiredFont(kTextFamily, false, 11);
    const QRectF area = page.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const QColor ink(Qt::black);
    double y = area.top();
    const QStringList lines = documentText.split(QLatin1Char('\n'));
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line == key) {
            constexpr double pad = 14, gap = 12;
            y += gap;
            painter.setFont(keyFont);
            // The key is measured first because the frame is drawn before the text and needs its
            // height. The height of 1e6 leaves room for any number of wrapped lines; the width is
            // the area less the padding on both sides, 483.28 - 28 = 455.28 on A4.
            const QRectF textRect = painter.boundingRect(QRectF(area.left() + pad, y + pad, area.width() - 2 * pad, 1e6),
                                                         flags, line);
            // The half-point inset keeps the 1-wide border, which is drawn centred on its path,
            // inside the block. For a text height of 20 the path is 47 high from y + 0.5, and its
            // stroke covers exactly 48.
            const QRectF box(area.left() + 0.5, y + 0.5, area.width() - 1, textRect.height() + 2 * pad - 1);
            QPen border(QColor::fromRgbF(0.733f, 0.733f, 0.733f));
            border.setWidthF(1);
            painter.setPen(border);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 6, 6);
            painter.setPen(ink);
            painter.drawText(QRectF(area.left() + pad, y + pad, area.width() - 2 * pad, textRect.height()), flags, line);
            // Together with the gap added above, a key text 20 high moves `y` by 12 + 20 + 28 + 12
            // = 72.
            y += textRect.height() + 2 * pad + gap;
            continue;
        }
        const bool first = i == 0;
        painter.setFont(first ? titleFont : bodyFont);
        painter.setPen(ink);
        // A space stands in for an empty line, so that it is measured with the height of a text
        // line and leaves a visible gap.
        const QString shown = line.isEmpty() ? QStringLiteral(" ") : line;
        QRectF used;
        painter.drawText(QRectF(area.left(), y, area.width(), area.bottom() - y), flags, shown, &used);
        // The measured height is used because a long line may wrap into several. Body lines get 4
        // more points: one 16 high at y = 100 puts the next at 120. The title adds nothing extra.
        y += used.height() + (first ? 0 : 4);
    }
}

QByteArray buildRecoveryKeyPdf(const QString &documentText, const QString &key) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the writer's life before the buffer is closed and the bytes are
        // checked. The painter is declared after the writer, so it is destroyed first, also when
        // painting raises.
        QPdfWriter writer(&buffer);
        writer.setTitle(documentTitle());
        writer.setCreator(documentTitle());
        // At 72 dots per inch one painter unit is one point, which is what
        // `paintRecoveryKeyDocument` expects of its page rectangle.
        writer.setResolution(72);
        // The page layout has no margins of its own, since the paint function insets the page by
        // `kMargin` itself. It has to be set before the painter begins.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(kA4Width, kA4Height), QPageSize::Point, QString(),
                                                   QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer))
            throw StateError(S::current().dialog_the_pdf_document_could_not());
        paintRecoveryKeyDocument(painter, QRectF(0, 0, kA4Width, kA4Height), documentText, key);
        painter.end();
    }
    buffer.close();
    if (bytes.isEmpty())
        throw StateError(S::current().dialog_the_pdf_document_is_empty());
    return bytes;
}

// ---------------------------------------------------------------- dialog

RecoveryKeySetupDialog::RecoveryKeySetupDialog(QString recoveryKey, bool mandatory, std::optional<QString> vaultName,
                                               QWidget *parent)
    : QDialog(parent), m_key(std::move(recoveryKey)), m_mandatory(mandatory), m_vaultName(std::move(vaultName)),
      m_createdAt(QDateTime::currentDateTime()) {
    setObjectName(QStringLiteral("recoveryKeySetupDialog"));
    setModal(true);
    const QString title = m_mandatory ? S::current().dialog_new_recovery_key() : S::current().dialog_set_up_recovery_key();
    setWindowTitle(title);
    const QColor primary = palette().color(QPalette::Highlight);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto *icon = iconLabel(kKeyGlyph, 22, this);
    icon->setObjectName(QStringLiteral("titleIcon"));
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setWordWrap(true);
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);
    // Room for two lines of title; the 2 extra pixels are slack.
    titleLabel->setMaximumHeight(QFontMetrics(titleFont).lineSpacing() * 2 + 2);
    titleRow->addWidget(titleLabel, 1);
    outer->addLayout(titleRow);

    // The middle part scrolls while the title and the action row stay outside it, so "OK" remains
    // in reach in a low window.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("recoveryScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *middle = new QWidget(scroll);
    auto *column = new QVBoxLayout(middle);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *explanation = new QLabel(
        m_mandatory ? S::current().dialog_recovery_key_only_resets_vault()
                    : S::current().dialog_if_you_forget_your_vault(),
        middle);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    auto *keyLabel = new QLabel(m_key, middle);
    keyLabel->setObjectName(QStringLiteral("recovery_key_text"));
    keyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    keyLabel->setWordWrap(true);
    // The screen uses the system's fixed font, not the document's family, so the key can be shown
    // even where `requiredFont` would raise.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(16);
    mono.setWeight(QFont::DemiBold);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    keyLabel->setFont(mono);
    keyLabel->setFrameShape(QFrame::StyledPanel);
    keyLabel->setMargin(12);
    column->addWidget(keyLabel);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Here `key` is the button's object name, not the recovery key. Auto default is switched off
    // so that the dialog does not pick one of these buttons as the default for Enter.
    auto exportButton = [&](const QString &key, char32_t glyphCode, const QString &label) {
        auto *button = new QPushButton(glyphIcon(glyphCode, primary), label, middle);
        button->setObjectName(key);
        button->setMinimumHeight(44);
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return button;
    };
    m_copy = exportButton(QStringLiteral("recovery_copy"), kCopyGlyph, S::current().dialog_copy_to_clipboard());
    m_save = exportButton(QStringLiteral("recovery_save_file"), kSaveGlyph, S::current().dialog_save_as_file());
    m_print = exportButton(QStringLiteral("recovery_print"), kPrintGlyph, S::current().dialog_print());
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(m_copy, &QPushButton::clicked, this, [this] { copyToClipboard(); });
    // The returned task is dropped here and for printing: a QCoro task starts at once and runs on
    // by itself. That is why both methods catch their own errors and check `m_alive` after
    // waiting.
    connect(m_save, &QPushButton::clicked, this, [this] { saveAsFile(); });
    connect(m_print, &QPushButton::clicked, this, [this] { print(); });

    m_check = new QCheckBox(middle);
    m_check->setObjectName(QStringLiteral("recovery_confirm_check"));
    auto *checkText = new QLabel(m_mandatory ? S::current().dialog_saved_new_recovery_key()
                                             : S::current().dialog_saved_recovery_key(),
                                 middle);
    checkText->setObjectName(QStringLiteral("recovery_confirm_text"));
    checkText->setWordWrap(true);
    column->addWidget(new ConfirmRow(m_check, checkText, middle));
    connect(m_check, &QCheckBox::toggled, this, [this](bool on) { setConfirmed(on); });
    column->addStretch(1);
    scroll->setWidget(middle);
    outer->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    // The mandatory form has no "Later", and `m_later` stays null there.
    if (!m_mandatory) {
        m_later = new QPushButton(S::current().dialog_later(), this);
        m_later->setObjectName(QStringLiteral("recovery_later"));
        m_later->setAutoDefault(false);
        actions->addWidget(m_later);
        connect(m_later, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    }
    m_ok = new QPushButton(S::current().dialog_ok(), this);
    m_ok->setObjectName(QStringLiteral("recovery_ok"));
    m_ok->setAutoDefault(false);
    actions->addWidget(m_ok);
    // The button is disabled until the user confirms; the handler tests the flag again before it
    // accepts.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (m_confirmed)
            done(QDialog::Accepted);
    });
    outer->addLayout(actions);
    // Must come last, because `refresh()` uses the save, print, confirm and "OK" widgets without
    // null checks.
    refresh();
}

RecoveryKeySetupDialog::~RecoveryKeySetupDialog() {
    *m_alive = false;
}

QString RecoveryKeySetupDialog::documentText() const {
    // The creation time was fixed in the constructor, so every saved or printed copy from this
    // dialog carries the same one.
    return recoveryKeyDocumentText(m_createdAt, m_key, m_vaultName);
}

// Brings the widgets in line with the flags and may be called at any time after construction.
void RecoveryKeySetupDialog::refresh() {
    m_save->setEnabled(!m_busy);
    m_print->setEnabled(!m_busy);
    m_ok->setEnabled(m_confirmed);
    // Setting the box emits `toggled`, which comes back through `setConfirmed` into this method.
    // By then box and flag agree, so the nested call stops here. The test matters when
    // `setConfirmed` is called from code and not by a click.
    if (m_check->isChecked() != m_confirmed)
        m_check->setChecked(m_confirmed);
    // Nothing clears `m_copied`, so the button keeps this text and icon until the dialog is gone.
    if (m_copied) {
        m_copy->setText(S::current().dialog_copied_clipboard_auto_clears_in());
        m_copy->setIcon(glyphIcon(kCopiedGlyph, palette().color(QPalette::Highlight)));
    }
}

void RecoveryKeySetupDialog::setConfirmed(bool confirmed) {
    m_confirmed = confirmed;
    refresh();
}

void RecoveryKeySetupDialog::copyToClipboard() {
    SecretClipboard::copy(m_key);
    m_copied = true;
    refresh();
}

QCoro::Task<void> RecoveryKeySetupDialog::saveAsFile() {
    if (m_busy)
        co_return;
    // Set before the first wait, so a second call returns at once. Printing tests the same flag,
    // so the two cannot overlap.
    m_busy = true;
    refresh();
    // The coroutine keeps its own share of the flag, which stays readable after the dialog is
    // destroyed; reading it through `this` would not be possible then.
    const std::shared_ptr<bool> alive = m_alive;
    try {
        TextExportRequest request;
        request.allowedExtensions = QStringList{QString::fromLatin1("txt")};
        request.dialogTitle = S::current().dialog_save_as_file();
        request.fileName = QString::fromLatin1("Daveruz recovery key.txt");
        request.text = documentText();
        QCoro::Task<std::optional<QString>> saving = saveTextExport(this, std::move(request));
        const std::optional<QString> path = co_await saving;
        // No path means that nothing was saved, and no message is shown.
        if (path)
            AppToast::instance().show(S::current().dialog_recovery_key_saved_to() + *path);
    } catch (const std::exception &e) {
        AppToast::instance().show(S::current().dialog_couldnt_export_the_recovery_key() + errorMessage(e));
    }
    if (!*alive)
        co_return;
    // Reached after success, after no path and after an error alike, so the buttons come back in
    // each case.
    m_busy = false;
    refresh();
}

QCoro::Task<void> RecoveryKeySetupDialog::print() {
    if (m_busy)
        co_return;
    m_busy = true;
    refresh();
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const QString text = documentText();
        const QString key = m_key;
        (void)buildRecoveryKeyPdf(text, key); // fonts and layout fail here, before the print dialog
        // Captures copies of the text and the key instead of `this`, so painting does not depend
        // on the dialog still being there.
        PrintPainter paint = [text, key](QPainter &painter, QPrinter &printer) {
            // The page in points, whatever the printer's resolution.
            const double scale = printer.resolution() / 72.0;
            painter.scale(scale, scale);
            paintRecoveryKeyDocument(painter, QRectF(0, 0, kA4Width, kA4Height), text, key);
        };
        QCoro::Task<bool> printing = runPrinting(this, documentTitle(), std::move(paint));
        (void)co_await printing;
    } catch (const std::exception &e) {
        AppToast::instance().show(S::current().dialog_couldnt_export_the_recovery_key() + errorMessage(e));
    }
    if (!*alive)
        co_return;
    m_busy = false;
    refresh();
}

void RecoveryKeySetupDialog::reject() {
    // Closed only by its buttons: "Later" answers false, the mandatory form has no way out
    // but "OK".
    if (m_mandatory)
        return;
    // In the optional form, closing the window comes here through Qt's close handling and ends
    // with Rejected. In the mandatory form the early return leaves the dialog visible.
    QDialog::reject();
}

void RecoveryKeySetupDialog::keyPressEvent(QKeyEvent *event) {
    // QDialog would turn Escape into `reject()`. Swallowing the key keeps it from closing the
    // optional form too.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RecoveryKeySetupDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    place();
}

// Fits the dialog to its parent's window, or to the screen when it has no parent. Below 600 wide
// it covers that whole area. Otherwise it is 480 wide, centred, and as high as its content asks
// within limits.
void RecoveryKeySetupDialog::place() {
    const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area = window ? window->geometry() : (screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768));
    m_compact = area.width() < kCompactBelowWidth;
    if (m_compact) {
        setGeometry(area);
        return;
    }
    const int width = std::min(480, area.width() - 48);
    // The limit follows the area but stays between 240 and 640: an area 768 high gives 720 and so
    // 640, one 500 high gives 452. With a limit of 640, a size hint of 300 makes the dialog 300
    // high.
    const int height = std::clamp(area.height() - 48, 240, 640);
    resize(width, std::min(height, std::max(sizeHint().height(), 240)));
    move(area.center() - QPoint(this->width() / 2, this->height() / 2));
}

QCoro::Task<bool> showRecoveryKeySetupDialog(QWidget *parent, QString recoveryKey, bool mandatory,
                                             std::optional<QString> vaultName) {
    // The parent owns the dialog and may delete it during the wait, so the pointer is tested
    // before it is used again. A vanished dialog counts as not confirmed.
    QPointer<RecoveryKeySetupDialog> dialog(
        new RecoveryKeySetupDialog(std::move(recoveryKey), mandatory, std::move(vaultName), parent));
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return false;
    // Deletion is left to the event loop, so the dialog is not destroyed while its own signal may
    // still be in delivery.
    dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

} // namespace zd
