/*
 * A dialog body that asks whether to import a received file, runs the import and reports how it
 * went, plus a small notice for files turned away beforehand. The static entry points put a widget
 * in a frosted panel, open it as a dialog and await its closing. Inside the sheet, the phase
 * decides everything visible: each change throws away the header and body and builds them anew
 * from the members, so results must be stored before the phase is switched. The import is a
 * coroutine that may outlive the sheet, and a shared flag tells it whether the sheet still exists.
 * The outcome leaves the dialog as a variant map, which the opener turns back into a result
 * struct.
 */
#include "views/dialogs/inbound_import_sheet.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QDebug>
#include <QResizeEvent>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantMap>

namespace zd {

namespace {

// Judges dark or light from the widget's own window colour, so a lightness of 0.2 gives the dark
// scheme and 0.5 the light one. A null widget gets the light scheme.
ColorScheme schemeOf(const QWidget *w) {
    const bool dark = w && w->palette().color(QPalette::Window).lightnessF() < 0.5;
    return dark ? Theme::getDarkTheme(QColor::fromRgba(kBrandGreen)).colorScheme
                : Theme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
}

// Labels and buttons take their text colour from different palette roles, so all three are set and
// the same call serves either. The rest of the palette is kept.
void setInk(QWidget *w, const QColor &color) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    pal.setColor(QPalette::Text, color);
    w->setPalette(pal);
}

// An unknown icon name yields U+2022, a bullet, so the label shows a small mark instead of staying
// empty.
char32_t icon(const char *name) { return MaterialIcons::codePoint(QString::fromLatin1(name)).value_or(0x2022); }

QLabel *iconLabel(char32_t codePoint, const QColor &color, QWidget *parent, const QString &name, int size = 20) {
    auto *label = new QLabel(MaterialIcons::text(codePoint), parent);
    label->setObjectName(name);
    label->setFont(MaterialIcons::font(size));
    setInk(label, color);
    return label;
}

QLabel *textLabel(const QString &text, QWidget *parent, const QString &name, bool bold = false, bool small = false) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    QFont f = label->font();
    if (bold)
        f.setWeight(QFont::DemiBold);
    if (small)
        f.setPixelSize(12);
    label->setFont(f);
    return label;
}

QPushButton *filledButton(const QString &text, const ColorScheme &s, QWidget *parent, const QString &name) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setDefault(true);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; "
                                         "padding: 6px 16px; }")
                              .arg(s.primary.name(), s.onPrimary.name()));
    return button;
}

// The width limit goes on the content as well as on the panel, so neither can grow past it when a
// long text asks for more room.
QWidget *panelAround(QWidget *content, const ColorScheme &s, int maxWidth, QWidget *parent) {
    content->setMaximumWidth(maxWidth);
    FrostedPanelOptions options;
    options.borderRadius = 20;
    auto *panel = FrostedPanel::level(FrostStyle::dialog, content, s.onSurface, s.surface, options, parent);
    panel->setMaximumWidth(maxWidth);
    return panel;
}

} // namespace

// Units step by 1024 and the unit is picked on the whole byte count: 1023 gives "1023 B", 1536
// gives "1.5 KB", 1610612736 gives "1.50 GB". Gigabytes carry two decimals, the smaller units one.
QString formatBytes(qint64 bytes) {
    const double n = double(bytes);
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(n / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (bytes < 1073741824)
        return QString::number(n / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(n / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
}

InboundImportSheet::InboundImportSheet(QString fileName, qint64 sizeBytes, QString vaultName,
                                       InboundImportAction onImport, QWidget *parent)
    : QWidget(parent), m_fileName(std::move(fileName)), m_sizeBytes(sizeBytes), m_vaultName(std::move(vaultName)),
      m_onImport(std::move(onImport)) {
    setObjectName(QStringLiteral("inboundImportSheet"));
    setMaximumWidth(kMaxWidth);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 16, 20, 18);
    m_column->setSpacing(12);
    // Comes last because it fills m_column and reads the file name, size and vault name set above.
    build();
}

// The flag is shared with a running runImport, which holds its own reference and so can still read
// it after the sheet's memory is gone.
InboundImportSheet::~InboundImportSheet() { *m_alive = false; }

// Stores the phase before building, since build and buildHeader both read it. The signal goes out
// last, so listeners already find the new body in place, while the resizing is still pending.
void InboundImportSheet::setPhase(Phase phase) {
    m_phase = phase;
    build();
    // The sheet takes the height of its new body and stays centred: the dialog places its
    // body from the body's size hint whenever it is resized.
    const QPointer<InboundImportSheet> self(this);
    // Waits for the next turn of the event loop, so the sizing happens after the caller has
    // finished and not in the middle of a click handler.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (QWidget *panel = self->parentWidget())
            panel->updateGeometry();
        if (DialogRoute *route = DialogRoute::of(self)) {
            // Old and new size are equal on purpose: the dialog keeps its size and only runs its
            // placing code again. sendEvent delivers at once, so an event on the stack is enough.
            QResizeEvent resize(route->size(), route->size());
            QCoreApplication::sendEvent(route, &resize);
        }
    });
    emit phaseChanged(phase);
}

// Empties the column and fills it with a fresh header and the body of the current phase. The
// header is rebuilt too because its close button depends on the phase. Widgets of the former phase
// must not be used after this call.
void InboundImportSheet::build() {
    while (QLayoutItem *item = m_column->takeAt(0)) {
        // Hidden at once: the old body may be the sender of the click being handled.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item to the caller, and deleting it leaves the widget alone,
        // which is why the two are disposed of separately.
        delete item;
    }
    m_column->addWidget(buildHeader());
    switch (m_phase) {
    case Phase::confirm:
        m_content = buildConfirm();
        break;
    case Phase::importing:
        m_content = buildImporting();
        break;
    case Phase::done:
        m_content = buildDone();
        break;
    case Phase::failed:
        m_content = buildFailed();
        break;
    }
    m_column->addWidget(m_content);
}

QWidget *InboundImportSheet::buildHeader() {
    const ColorScheme s = schemeOf(this);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("inboundHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(iconLabel(icon("download"), s.primary, header, QStringLiteral("inboundHeaderIcon")));
    auto *title = textLabel(S::current().inbound_title(), header, QStringLiteral("inboundTitle"), true);
    // Starts from the label's current font so that the bold weight set by textLabel survives the
    // larger size.
    QFont f = title->font();
    f.setPixelSize(17);
    title->setFont(f);
    row->addWidget(title, 1);
    auto *closeButton = new QToolButton(header);
    closeButton->setObjectName(QStringLiteral("inboundClose"));
    closeButton->setText(MaterialIcons::text(icon("close")));
    closeButton->setFont(MaterialIcons::font(18));
    closeButton->setAutoRaise(true);
    closeButton->setToolTip(S::current().btn_close());
    closeButton->setEnabled(m_phase != Phase::importing);
    // Leaves without asking to open anything. After a finished import it still reports the new
    // note ids, because close always sends m_noteIds.
    connect(closeButton, &QToolButton::clicked, this, [this] {
        if (m_phase != Phase::importing)
            close(false);
    });
    row->addWidget(closeButton);
    return header;
}

// Builds a tinted box with an icon and a wrapping text in one accent colour. The name serves as
// object name, as style sheet selector and as prefix for the children's names, so it must be a
// valid selector.
QWidget *InboundImportSheet::callout(const QColor &accent, char32_t glyph, const QString &text, const char *name) {
    const ColorScheme s = schemeOf(this);
    auto *box = new QWidget(this);
    box->setObjectName(QString::fromLatin1(name));
    QColor fill = accent;
    fill.setAlphaF(0.10f);
    // The fill is translucent, so the ink has to be matched to the colour that results over the
    // surface, not to the accent itself.
    const QColor over = alphaBlend(fill, s.surface);
    const QColor ink = readableTint(accent, over, 4.5);
    box->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the fill and the rounding off the icon and text labels inside. HexArgb
    // keeps the alpha, which the plain colour name would drop.
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 10px; }")
                           .arg(QString::fromLatin1(name), fill.name(QColor::HexArgb)));
    box->setProperty("accentInk", ink);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    // Aligned to the top so the icon stays beside the first line when the text wraps.
    row->addWidget(iconLabel(glyph, ink, box, QString::fromLatin1(name) + QStringLiteral("Icon"), 18), 0, Qt::AlignTop);
    auto *label = textLabel(text, box, QString::fromLatin1(name) + QStringLiteral("Text"));
    setInk(label, ink);
    row->addWidget(label, 1);
    return box;
}

QWidget *InboundImportSheet::buildConfirm() {
    const ColorScheme s = schemeOf(this);
    auto *body = new QWidget(this);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    v->addWidget(textLabel(S::current().inbound_question(), body, QStringLiteral("inboundQuestion"), true));
    v->addWidget(callout(s.primary, icon("info"), m_fileName + QStringLiteral(" · ") + formatBytes(m_sizeBytes),
                         "inboundFileCallout"));
    v->addWidget(textLabel(S::current().inbound_target(m_vaultName), body, QStringLiteral("inboundTarget")));
    auto *notice = textLabel(S::current().inbound_copy_notice(), body, QStringLiteral("inboundCopyNotice"), false, true);
    setInk(notice, s.onSurfaceVariant);
    v->addWidget(notice);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(S::current().dialog_cancel(), body);
    cancel->setObjectName(QStringLiteral("inboundCancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { close(false); });
    buttons->addWidget(cancel);
    auto *import = filledButton(S::current().inbound_import(), s, body, QStringLiteral("inboundImport"));
    // The phase check lets one click start one import: runImport switches to importing before its
    // first wait, so a further click on the old button does nothing.
    connect(import, &QPushButton::clicked, this, [this] {
        if (m_phase == Phase::confirm)
            runDetachedTask(runImport(), QStringLiteral("[Inbound] import"));
    });
    buttons->addWidget(import);
    v->addLayout(buttons);
    return body;
}

QWidget *InboundImportSheet::buildImporting() {
    auto *body = new QWidget(this);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    v->addWidget(textLabel(S::current().inbound_importing(), body, QStringLiteral("inboundImporting"), true));
    auto *bar = new QProgressBar(body);
    bar->setObjectName(QStringLiteral("inboundProgress"));
    // An empty range makes the bar show a busy animation, as no progress figure reaches the sheet.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(5);
    v->addWidget(bar);
    auto *name = new QLabel(body);
    name->setObjectName(QStringLiteral("inboundImportingName"));
    // The 40 is the column's left and right margin of 20 each. This label does not wrap, so a long
    // name is cut with an ellipsis and the tooltip carries it in full.
    name->setText(name->fontMetrics().elidedText(m_fileName, Qt::ElideRight, kMaxWidth - 40));
    name->setToolTip(m_fileName);
    v->addWidget(name);
    return body;
}

// Both buttons return the same note ids and differ only in the open flag. With no ids there is
// nothing to open, so only the close button is offered.
QWidget *InboundImportSheet::buildDone() {
    const ColorScheme s = schemeOf(this);
    auto *body = new QWidget(this);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    v->addWidget(callout(StatusColor::successBase(s), icon("check_circle"),
                         S::current().inbound_received(int(m_noteIds.size())), "inboundDoneCallout"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *closeButton = new QPushButton(S::current().btn_close(), body);
    closeButton->setObjectName(QStringLiteral("inboundDoneClose"));
    connect(closeButton, &QPushButton::clicked, this, [this] { close(false); });
    buttons->addWidget(closeButton);
    if (!m_noteIds.isEmpty()) {
        auto *open = filledButton(S::current().inbound_open(), s, body, QStringLiteral("inboundOpen"));
        connect(open, &QPushButton::clicked, this, [this] { close(true); });
        buttons->addWidget(open);
    }
    v->addLayout(buttons);
    auto *footer = textLabel(S::current().inbound_done_footer(), body, QStringLiteral("inboundDoneFooter"), false, true);
    setInk(footer, s.onSurfaceVariant);
    v->addWidget(footer);
    return body;
}

QWidget *InboundImportSheet::buildFailed() {
    const ColorScheme s = schemeOf(this);
    auto *body = new QWidget(this);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    // Shows the message runImport stored, or the general text for an unreadable file when none is
    // set.
    v->addWidget(callout(s.error, icon("error"), m_error.value_or(S::current().inbound_empty_or_unreadable()),
                         "inboundFailedCallout"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *closeButton = new QPushButton(S::current().btn_close(), body);
    closeButton->setObjectName(QStringLiteral("inboundFailedClose"));
    connect(closeButton, &QPushButton::clicked, this, [this] { close(false); });
    buttons->addWidget(closeButton);
    v->addLayout(buttons);
    return body;
}

// Runs the import action and ends in done or failed. The flag and the action are copied into the
// coroutine first: the sheet can be destroyed during the wait, and the copy keeps the callable and
// its captures alive until the action finishes. After the wait no member may be touched before the
// flag is checked.
QCoro::Task<void> InboundImportSheet::runImport() {
    const std::shared_ptr<bool> alive = m_alive;
    const InboundImportAction action = m_onImport;
    m_error.reset();
    setPhase(Phase::importing);
    QStringList ids;
    std::optional<QString> failure;
    try {
        // A missing action takes the same path as a failed import, so the sheet ends in the failed
        // phase instead of calling an empty function.
        if (!action)
            throw InboundImportFailure(S::current().inbound_empty_or_unreadable());
        QCoro::Task<QStringList> importing = action();
        ids = co_await std::move(importing);
    } catch (const InboundImportFailure &e) {
        // Failures raised on purpose carry a text meant for display, while other exceptions are
        // first turned into one by errorMessage.
        failure = e.message();
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // The sheet went away meanwhile: the result is dropped.
    if (!*alive)
        co_return;
    if (failure) {
        qWarning().noquote() << QStringLiteral("[Inbound] import failed: ") + *failure;
        // Set before the phase changes, because buildFailed reads it while setPhase runs. The ids
        // below precede the done phase for the same reason.
        m_error = failure;
        setPhase(Phase::failed);
        co_return;
    }
    m_noteIds = ids;
    setPhase(Phase::done);
}

// Closes the dialog with a map whose two keys must match those read in show. Cancelling before an
// import sends an empty id list and false.
void InboundImportSheet::close(bool openRequested) {
    QVariantMap result;
    result.insert(QStringLiteral("noteIds"), m_noteIds);
    result.insert(QStringLiteral("openRequested"), openRequested);
    DialogRoute::pop(this, QVariant(result));
}

// Opens the sheet and waits for its result. The texts and the action are taken by value, since a
// coroutine's reference parameters could dangle once it suspends. Without a context no dialog
// opens and the result is empty.
QCoro::Task<std::optional<InboundImportSheetResult>> InboundImportSheet::show(QWidget *context, QString fileName,
                                                                              InboundImportAction onImport,
                                                                              qint64 sizeBytes, QString vaultName) {
    if (!context)
        co_return std::nullopt;
    const DialogBuilder builder = [fileName, onImport, sizeBytes, vaultName](QWidget *parent) -> QWidget * {
        auto *sheet = new InboundImportSheet(fileName, sizeBytes, vaultName, onImport);
        return panelAround(sheet, schemeOf(parent), kMaxWidth, parent);
    };
    FixedDialogOptions options;
    // A click outside must not close the sheet, or a running import would lose the place where its
    // outcome is shown.
    options.barrierDismissible = false;
    QCoro::Task<std::optional<QVariant>> showing = showFixedDialog(context, builder, options);
    const std::optional<QVariant> closed = co_await std::move(showing);
    // Only close sends a map. A dialog that ended in some other way counts as no result, which
    // callers can tell apart from a cancel with its empty list.
    if (!closed || closed->typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    const QVariantMap map = closed->toMap();
    co_return InboundImportSheetResult{map.value(QStringLiteral("noteIds")).toStringList(),
                                       map.value(QStringLiteral("openRequested")).toBool()};
}

// The empty reason leaves the switch and shares the general text at the end, which also covers a
// value outside the enum.
QString InboundImportSheet::rejectionText(InboundReject reason) {
    switch (reason) {
    case InboundReject::notPackage:
        return S::current().inbound_not_package();
    case InboundReject::tooLarge:
        return S::current().inbound_too_large();
    case InboundReject::empty:
        break;
    }
    return S::current().inbound_empty_or_unreadable();
}

// Shows why a file was turned away and returns once the notice is closed. How it was closed makes
// no difference, so the result is ignored.
QCoro::Task<void> InboundImportSheet::showRejection(QWidget *context, InboundReject reason) {
    if (!context)
        co_return;
    const QString message = rejectionText(reason);
    const DialogBuilder builder = [message](QWidget *parent) -> QWidget * {
        auto *notice = new InboundNoticeDialog(message);
        return panelAround(notice, schemeOf(parent), InboundNoticeDialog::kMaxWidth, parent);
    };
    QCoro::Task<std::optional<QVariant>> showing = showFixedDialog(context, builder, FixedDialogOptions{});
    co_await std::move(showing);
}

// A message with a single confirming button. Unlike the sheet it has no phases, so everything is
// built once here.
InboundNoticeDialog::InboundNoticeDialog(QString message, QWidget *parent) : QWidget(parent), m_message(std::move(message)) {
    setObjectName(QStringLiteral("inboundNotice"));
    setMaximumWidth(kMaxWidth);
    const ColorScheme s = schemeOf(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(14);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(iconLabel(icon("info"), s.primary, this, QStringLiteral("inboundNoticeIcon")), 0, Qt::AlignTop);
    row->addWidget(textLabel(m_message, this, QStringLiteral("inboundNoticeText")), 1);
    column->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = filledButton(S::current().inbound_ok(), s, this, QStringLiteral("inboundNoticeOk"));
    // The value only marks that the button was pressed; showRejection does not look at it.
    connect(ok, &QPushButton::clicked, this, [this] { DialogRoute::pop(this, QVariant(true)); });
    buttons->addWidget(ok);
    column->addLayout(buttons);
}

} // namespace zd
