/*
 * Shows the material library as a section of the sticker panel: a fixed header, a body that is
 * replaced when the list, the migration or the AI setup changes, and an error line that outlives
 * those replacements. Taps start detached coroutines for adding, pasting, generating and removing;
 * a stored image or a removal raises m_listRevision, which reloads the list and rebuilds the body.
 * Busy flags live in the section, not in the controls, so updateBusy can put them back on fresh
 * ones. Coroutines keep a weak copy of m_alive and must test it after a wait before touching
 * members again.
 */
#include "views/material_library/material_library_section.h"

#include "ui/common/busy_spinner.h"
#include "core/ai/ai_service.h"
#include "core/settings/settings_service.h"
#include "core/stickers/recent_usage_service.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "utils/lifetime.h"
#include "views/material_library/ai_sticker_dialog.h"
#include "views/material_library/library_controls.h"
#include "views/material_library/library_glyphs.h"
#include "views/material_library/library_image_normalize.h"
#include "views/material_library/library_thumbnail.h"

#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace zd {

namespace {

constexpr int kClipboardWaitMs = 5000;

// QFont takes whole pixel sizes, so px is rounded: 12.5 becomes 13, as lround takes halves away
// from zero.
QLabel *textLabel(const QString &text, double px, const QColor &color, QWidget *parent, bool bold = false) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(int(std::lround(px)));
    if (bold)
        f.setWeight(QFont::DemiBold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

QLabel *glyphLabel(char32_t glyph, int px, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(MaterialIcons::text(glyph), parent);
    l->setFont(MaterialIcons::font(px));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// A box with a rounded fill (and an optional border) behind its children.
class RoundedBox : public QWidget {
public:
    RoundedBox(QColor fill, std::optional<QColor> border, QWidget *parent)
        : QWidget(parent), m_fill(std::move(fill)), m_border(std::move(border)) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(m_fill);
        p.setPen(m_border ? QPen(*m_border, 1) : QPen(Qt::NoPen));
        // Half a pixel comes off each side so that the 1-pixel border, drawn centred on the path,
        // stays inside the widget: at width 100 the path runs from 0.5 to 99.5 and the stroke
        // covers 0 to 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor m_fill;
    std::optional<QColor> m_border;
};

// A clickable row (the backup hint's link).
class LinkRow : public QWidget {
public:
    LinkRow(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // Acts on release and only inside the row, so a press can be called off by dragging out
        // before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

QString displayNameOf(const QString &path) {
    // The file's name without its folder and its last extension: "cat.photo.png" → "cat.photo".
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // The test is for more than 0, not for -1: ".png" has its only dot at 0 and stays ".png"
    // instead of becoming empty, while "cat" gives -1 and is returned whole.
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

// services.library must not be null; the assert checks that in debug builds only, and rebuildBody
// dereferences it. The layout has to exist before rebuildBody inserts into it, and the header and
// error line go in first so that the body can take its place between them. While a migration runs
// the list load is put off; migratingChanged(false) starts it.
MaterialLibrarySectionWidget::MaterialLibrarySectionWidget(LibrarySectionInputs config,
                                                           MaterialLibrarySectionServices services, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_services(std::move(services)), m_errorTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("materialLibrarySection"));
    Q_ASSERT(m_services.library);
    m_errorTimer->setSingleShot(true);
    m_errorTimer->setInterval(kErrorMs);
    connect(m_errorTimer, &QTimer::timeout, this, [this] { setErrorText(std::nullopt); });

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 20);
    m_column->setSpacing(8);
    m_column->addWidget(buildHeader());
    m_column->addWidget(buildInlineError());

    // Passing this as the context ends the connections with the section, so a service that lives
    // longer does not call into a destroyed widget.
    connect(m_services.library, &MaterialLibraryService::revisionChanged, this, [this] { onExternalRevisionChange(); });
    connect(m_services.library, &MaterialLibraryService::migratingChanged, this, [this](bool migrating) {
        if (!migrating)
            startListLoad();
        rebuildBody();
    });
    if (m_services.ai)
        connect(m_services.ai, &AiService::configured, this, [this] { rebuildBody(); });
    rebuildBody();
    if (!m_services.library->migrating())
        startListLoad();
    runDetachedTask(loadBackupHintState(), QStringLiteral("[MaterialLibrarySection] backup hint"));
}

// Waiting coroutines hold only a weak reference to the flag. Setting it to false tells them to
// stop before the members are torn down.
MaterialLibrarySectionWidget::~MaterialLibrarySectionWidget() {
    *m_alive = false;
    m_errorTimer->stop();
}

// Asked anew on each rebuild, which is why the configured signal triggers one: the AI button or
// tile comes and goes with the provider.
bool MaterialLibrarySectionWidget::aiConfigured() const { return m_services.ai && m_services.ai->provider(); }

// The search starts at the current body, so tiles of a replaced body that still awaits deletion
// are left out. The list is empty unless the grid is showing.
QList<MaterialLibraryThumbnail *> MaterialLibrarySectionWidget::thumbnails() const {
    return m_body ? m_body->findChildren<MaterialLibraryThumbnail *>() : QList<MaterialLibraryThumbnail *>();
}

// Tests the hint's own hidden flag rather than isVisible, so the answer does not depend on the
// surrounding panel being on screen.
bool MaterialLibrarySectionWidget::backupHintShown() const { return m_backupHint && !m_backupHint->isHidden(); }

// --- list ---

void MaterialLibrarySectionWidget::raiseListRevision() {
    // The number goes up before the new load starts, so a load already under way finds a mismatch
    // and drops its answer. With load 3 still waiting, a change makes the number 4; whichever
    // answer comes first, only the one for 4 is shown.
    ++m_listRevision;
    startListLoad();
}

void MaterialLibrarySectionWidget::onExternalRevisionChange() { raiseListRevision(); }

void MaterialLibrarySectionWidget::startListLoad() {
    // A fresh loader starts without an answer: the empty-library row shows until it comes.
    m_items.reset();
    rebuildBody();
    const int revision = m_listRevision;
    const std::weak_ptr<bool> alive = m_alive;
    // Captures nothing and takes what it needs as parameters. A coroutine copies its parameters
    // into its frame, whereas captures would stay in the lambda object, which is gone once this
    // function returns.
    auto loader = [](MaterialLibrarySectionWidget *self, std::weak_ptr<bool> alive, int revision) -> QCoro::Task<void> {
        MaterialLibraryService *library = self->m_services.library;
        QList<MaterialLibraryItem> items = co_await library->listItems();
        // The alive test has to come first, because self may be read only while the section
        // exists.
        if (!stillAlive(alive) || revision != self->m_listRevision)
            co_return;
        self->m_items = std::move(items);
        self->rebuildBody();
        emit self->listShown();
    };
    runDetachedTask(loader(this, alive, revision), QStringLiteral("[MaterialLibrarySection] list"));
}

// Picks one of three bodies in a fixed order: migration placeholder, empty row, grid. Migration
// wins, so items already loaded stay out of sight until it ends. A list that is still loading
// (m_items unset) and a loaded list without items share the empty row.
void MaterialLibrarySectionWidget::rebuildBody() {
    if (m_body) {
        m_column->removeWidget(m_body);
        m_body->hide();
        // Out of the tree at once; deleted once the events that may run inside it are done.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    // The hint was a child of the old body and only the grid branch makes a new one. Null here
    // keeps loadBackupHintState and dismissBackupHint away from a hint that is about to be
    // deleted.
    m_backupHint = nullptr;
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("materialLibraryBody"));
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_services.library->migrating()) {
        column->addWidget(buildMigratingPlaceholder(m_body));
    } else if (!m_items || m_items->isEmpty()) {
        column->addWidget(buildEmptyState(m_body));
    } else {
        m_backupHint = buildBackupHint(m_body);
        column->addWidget(m_backupHint);
        // Decided here and again in loadBackupHintState, because either the list or the setting
        // may arrive first. A list of exactly kBackupHintAt images is enough.
        m_backupHint->setVisible(m_items->size() >= kBackupHintAt && m_backupHintDismissed == false);
        column->addWidget(buildGrid(m_body));
    }
    // Index 1 lies between the header at 0 and the error line, which this insertion pushes from 1
    // to 2.
    m_column->insertWidget(1, m_body);
    // Fresh controls know nothing of work in progress. Without this call a list reload during a
    // paste would show an idle paste tile.
    updateBusy();
}

void MaterialLibrarySectionWidget::updateBusy() {
    if (m_addButton)
        m_addButton->setBusy(m_isAdding);
    if (m_pasteButton)
        m_pasteButton->setBusy(m_isPasting);
    if (m_aiButton)
        m_aiButton->setBusy(m_isGenerating);
    if (m_addTile)
        m_addTile->setBusy(m_isAdding);
    if (m_pasteTile)
        m_pasteTile->setBusy(m_isPasting);
    if (m_aiTile)
        m_aiTile->setBusy(m_isGenerating);
}

// --- builders ---

QWidget *MaterialLibrarySectionWidget::buildHeader() {
    // Built once, by the constructor. rebuildBody leaves the header alone, so the title and chip
    // keep the language that was current at that moment.
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("materialLibraryHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(glyphLabel(m_config.pack.icon.codePoint, 14, m_config.ink, header));
    QLabel *title = textLabel(m_config.pack.title.text(S::current().localeName), 12, m_config.muted, header, true);
    QFont f = title->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    title->setFont(f);
    title->setObjectName(QStringLiteral("materialLibraryTitle"));
    row->addWidget(title);
    auto *chip = new RoundedBox(colorWithOpacity(m_config.ink, 0.06), std::nullopt, header);
    auto *chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(6, 2, 6, 2);
    QLabel *chipText = textLabel(S::current().material_library_chip(), 10, m_config.muted, chip);
    chipText->setObjectName(QStringLiteral("materialLibraryChip"));
    chipRow->addWidget(chipText);
    row->addWidget(chip);
    row->addStretch(1);
    return header;
}

QWidget *MaterialLibrarySectionWidget::buildMigratingPlaceholder(QWidget *parent) {
    auto *box = new RoundedBox(colorWithOpacity(m_config.ink, 0.04), colorWithOpacity(m_config.ink, 0.10), parent);
    box->setObjectName(QStringLiteral("materialLibraryMigrating"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(new BusySpinner(14, m_config.muted, box));
    QLabel *text = textLabel(S::current().material_library_migrating(), 13, m_config.muted, box);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return box;
}

QWidget *MaterialLibrarySectionWidget::buildEmptyState(QWidget *parent) {
    auto *box = new RoundedBox(colorWithOpacity(m_config.ink, 0.04), std::nullopt, parent);
    box->setObjectName(QStringLiteral("materialLibraryEmpty"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(glyphLabel(library_glyphs::kUpload, 18, m_config.muted, box));
    QLabel *text = textLabel(S::current().material_library_empty(), 13, m_config.muted, box);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    // Kept in members, like the grid's tiles, so that updateBusy can reach the controls after they
    // are built.
    row->addWidget(m_addButton = buildAddButton(box));
    row->addWidget(m_pasteButton = buildPasteButton(box));
    if (aiConfigured())
        row->addWidget(m_aiButton = buildAiGenerateButton(box));
    return box;
}

// A tap only starts handleAddPng and returns. The coroutine's own check of m_isAdding turns a
// repeated tap away, so the button needs no guard here. The paste and AI buttons and the matching
// grid tiles follow the same pattern with their own handlers.
LibraryPillButton *MaterialLibrarySectionWidget::buildAddButton(QWidget *parent) {
    auto *b = new LibraryPillButton(library_glyphs::kAdd, S::current().material_library_add_image(),
                                    S::current().material_library_uploading(), m_config.ink, m_config.muted,
                                    [this] { runDetachedTask(handleAddPng(), QStringLiteral("[MaterialLibrarySection] add")); },
                                    parent);
    b->setObjectName(QStringLiteral("materialLibraryAddButton"));
    return b;
}

LibraryPillButton *MaterialLibrarySectionWidget::buildPasteButton(QWidget *parent) {
    auto *b = new LibraryPillButton(library_glyphs::kClipboard, S::current().material_library_paste(), QString(), m_config.ink,
                                    m_config.muted,
                                    [this] { runDetachedTask(handlePaste(), QStringLiteral("[MaterialLibrarySection] paste")); },
                                    parent);
    b->setObjectName(QStringLiteral("materialLibraryPasteButton"));
    return b;
}

LibraryPillButton *MaterialLibrarySectionWidget::buildAiGenerateButton(QWidget *parent) {
    auto *b = new LibraryPillButton(library_glyphs::kBrush, S::current().material_library_ai_generate(), QString(), m_config.ink,
                                    m_config.muted,
                                    [this] { runDetachedTask(handleAiGenerate(), QStringLiteral("[MaterialLibrarySection] ai")); },
                                    parent);
    b->setObjectName(QStringLiteral("materialLibraryAiButton"));
    return b;
}

QWidget *MaterialLibrarySectionWidget::buildBackupHint(QWidget *parent) {
    auto *wrap = new QWidget(parent);
    wrap->setObjectName(QStringLiteral("materialLibraryBackupHint"));
    auto *outer = new QVBoxLayout(wrap);
    outer->setContentsMargins(0, 0, 0, 10);
    auto *card = new RoundedBox(colorWithOpacity(m_config.ink, 0.05), std::nullopt, wrap);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 6, 8);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(glyphLabel(library_glyphs::kBackup, 16, m_config.muted, card), 0, Qt::AlignTop);
    QLabel *text = textLabel(S::current().material_library_backup_hint(), 12.5, m_config.muted, card);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("materialLibraryBackupHintText"));
    row->addWidget(text, 1);
    auto *close = new QToolButton(card);
    close->setObjectName(QStringLiteral("materialLibraryBackupHintDismiss"));
    close->setAutoRaise(true);
    close->setFont(MaterialIcons::font(16));
    close->setText(MaterialIcons::text(library_glyphs::kClose));
    close->setToolTip(S::current().material_library_backup_hint_dismiss());
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this,
            [this] { runDetachedTask(dismissBackupHint(), QStringLiteral("[MaterialLibrarySection] dismiss hint")); });
    row->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(row);
    // Without a handler the link would lead nowhere, so the card then shows its text alone.
    if (m_config.onOpenVaultCenter) {
        auto *link = new LinkRow(
            [this] {
                // The picker dialog showing the panel closes first; on the main page there is none.
                if (DialogRoute *route = DialogRoute::of(this); route && !route->closed())
                    route->close(std::nullopt);
                m_config.onOpenVaultCenter();
            },
            card);
        link->setObjectName(QStringLiteral("materialLibraryVaultCenterLink"));
        auto *linkRow = new QHBoxLayout(link);
        // Lines the link up with the hint text above: the 16-pixel glyph plus the row's gap of 8
        // makes 24.
        linkRow->setContentsMargins(24, 0, 0, 0);
        linkRow->setSpacing(2);
        QLabel *linkText = textLabel(S::current().material_library_vault_center(), 12.5, colorWithOpacity(m_config.ink, 0.75),
                                     link, true);
        linkRow->addWidget(linkText);
        linkRow->addWidget(glyphLabel(library_glyphs::kChevron, 14, colorWithOpacity(m_config.ink, 0.75), link));
        linkRow->addStretch(1);
        column->addWidget(link);
    }
    return wrap;
}

// Dereferences m_items, so a list must be loaded before the call; rebuildBody makes sure of that
// by coming here only with a non-empty one.
QWidget *MaterialLibrarySectionWidget::buildGrid(QWidget *parent) {
    auto *grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("materialLibraryGrid"));
    FlowLayout::Style style;
    style.itemGap = 12;
    style.lineGap = 12;
    style.holdHostHeight = true;
    auto *flow = new FlowLayout(style, grid);
    // Room for the remove badges, which reach 4 pixels past a tile's top-right corner.
    flow->setContentsMargins(0, 6, 6, 0);
    for (const MaterialLibraryItem &item : *m_items) {
        // The callbacks capture their own copy of the item, because a reload resets m_items while
        // a tile of the old grid may still be handling an event.
        auto *tile = new MaterialLibraryThumbnail(
            *m_services.library, item, m_config.ink, [this, item] { pick(item); },
            [this, item] { runDetachedTask(handleRemove(item), QStringLiteral("[MaterialLibrarySection] remove")); }, grid);
        flow->addWidget(tile);
    }
    m_addTile = new AddPngTile(m_config.ink, [this] {
        runDetachedTask(handleAddPng(), QStringLiteral("[MaterialLibrarySection] add"));
    }, grid);
    flow->addWidget(m_addTile);
    m_pasteTile = new PasteFromClipboardTile(m_config.ink, [this] {
        runDetachedTask(handlePaste(), QStringLiteral("[MaterialLibrarySection] paste"));
    }, grid);
    flow->addWidget(m_pasteTile);
    if (aiConfigured()) {
        m_aiTile = new AiGenerateTile(m_config.ink, [this] {
            runDetachedTask(handleAiGenerate(), QStringLiteral("[MaterialLibrarySection] ai"));
        }, grid);
        flow->addWidget(m_aiTile);
    }
    return grid;
}

QWidget *MaterialLibrarySectionWidget::buildInlineError() {
    // The line is a child of the section, not of the body, so a message stays up while the body is
    // rebuilt. It starts hidden, and from then on setErrorText decides whether it shows.
    m_errorLine = new QWidget(this);
    m_errorLine->setObjectName(QStringLiteral("materialLibraryError"));
    auto *row = new QHBoxLayout(m_errorLine);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(glyphLabel(library_glyphs::kInlineError, 14, m_config.muted, m_errorLine), 0, Qt::AlignTop);
    m_errorLabel = textLabel(QString(), 12, m_config.muted, m_errorLine);
    m_errorLabel->setObjectName(QStringLiteral("materialLibraryErrorText"));
    m_errorLabel->setWordWrap(true);
    row->addWidget(m_errorLabel, 1);
    m_errorLine->hide();
    return m_errorLine;
}

// --- error line ---

void MaterialLibrarySectionWidget::setErrorText(std::optional<QString> text) {
    // Text and visibility change together: nullopt empties the label and hides the line. Presence
    // is what counts, so an empty string would still show the line with its glyph.
    m_errorText = std::move(text);
    m_errorLabel->setText(m_errorText.value_or(QString()));
    m_errorLine->setVisible(m_errorText.has_value());
}

void MaterialLibrarySectionWidget::showError(const QString &text) {
    // A countdown still running belongs to the previous message. Starting over gives the new one
    // the full kErrorMs instead of what the old one had left.
    m_errorTimer->stop();
    setErrorText(text);
    m_errorTimer->start();
}

// Turns the token that addPng answers on failure into text in the current language. A token not
// listed here is logged and shown as a failed write, so the user gets a message in any case.
QString MaterialLibrarySectionWidget::mapError(const QString &token) {
    const AppLocalizations &s = S::current();
    if (token == QLatin1String("invalid_png"))
        return s.material_library_error_invalid_png();
    if (token == QLatin1String("too_large"))
        return s.material_library_error_too_large();
    if (token == QLatin1String("too_big_dim"))
        return s.material_library_error_too_big_dim();
    if (token == QLatin1String("full"))
        return s.material_library_error_full();
    if (token == QLatin1String("not_initialized"))
        return s.material_library_error_not_initialized();
    if (token != QLatin1String("write_failed"))
        qDebug().noquote() << QStringLiteral("[MaterialLibrarySection] unknown error token: \"%1\"").arg(token);
    return s.material_library_error_write_failed();
}

// --- backup hint ---

QCoro::Task<void> MaterialLibrarySectionWidget::loadBackupHintState() {
    const std::weak_ptr<bool> alive = m_alive;
    bool dismissed = true;
    try {
        // Thrown inside the try so that a missing settings service takes the same path as an
        // unreadable setting.
        if (!m_services.settings)
            throw IoError(QStringLiteral("no settings"));
        const AppSettings settings = co_await m_services.settings->loadApp();
        dismissed = settings.materialLibraryBackupHintDismissed;
    } catch (const std::exception &e) {
        // The hint stays hidden for this section.
        qWarning().noquote() << QStringLiteral("[MaterialLibrarySection] backup hint setting unreadable: ") + errorMessage(e);
        dismissed = true;
    }
    if (!stillAlive(alive))
        co_return;
    // Stored even when there is no hint yet, since rebuildBody reads it once a grid is built. A
    // hint already on screen is judged again right away.
    m_backupHintDismissed = dismissed;
    if (m_backupHint)
        m_backupHint->setVisible(m_items && m_items->size() >= kBackupHintAt && !dismissed);
}

QCoro::Task<void> MaterialLibrarySectionWidget::dismissBackupHint() {
    // The flag is set and the hint hidden before anything is saved, so the tap takes effect at
    // once and later rebuilds keep it hidden. A failed save is only logged and does not bring the
    // hint back in this section.
    m_backupHintDismissed = true;
    if (m_backupHint)
        m_backupHint->hide();
    try {
        if (!m_services.settings)
            throw IoError(QStringLiteral("no settings"));
        // No member is used after this wait, so unlike the other handlers this one needs no
        // m_alive check.
        co_await m_services.settings->updateApp([](AppSettings &settings) {
            settings.materialLibraryBackupHintDismissed = true;
            return true;
        });
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[MaterialLibrarySection] persist hint dismiss failed: ") + errorMessage(e);
    }
}

// --- AI ---

QCoro::Task<void> MaterialLibrarySectionWidget::handleAiGenerate() {
    if (m_isGenerating)
        co_return;
    // A tap that comes less than kGeneratePauseMs after the previous dialog ended is dropped
    // without a message. Before the first run the time is unset and the check is skipped.
    if (m_lastGenerateEndedAt && m_lastGenerateEndedAt->msecsTo(QDateTime::currentDateTime()) < kGeneratePauseMs)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    m_isGenerating = true;
    updateBusy();
    try {
        // An opener supplied with the services takes the place of the built-in dialog. Neither
        // call's result is used and no reload is started here; the list follows only through the
        // service's revisionChanged signal.
        if (m_services.openAiDialog) {
            co_await m_services.openAiDialog(this, m_config.paperColorHex);
        } else {
            ImageStickerGenerator &generator = m_services.generator ? *m_services.generator : ImageStickerGenerator::instance();
            co_await showAiStickerDialog(this, m_config.paperColorHex, generator);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[MaterialLibrarySection] ai generate failed: ") + errorMessage(e);
    }
    if (!stillAlive(alive))
        co_return;
    // Reached after a failure as well, since the catch falls through to here. The controls become
    // usable again and the pause starts in both cases.
    m_isGenerating = false;
    m_lastGenerateEndedAt = QDateTime::currentDateTime();
    updateBusy();
}

// --- adding ---

QCoro::Task<std::optional<QString>> MaterialLibrarySectionWidget::chooseFile() {
    if (m_services.chooseImageFile)
        co_return co_await m_services.chooseImageFile(this);
    const QString filter = QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff *.heic *.heif)");
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    // getOpenFileName answers a cancelled dialog with an empty path, which becomes nullopt so that
    // handleAddPng can simply stop.
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

QCoro::Task<void> MaterialLibrarySectionWidget::handleAddPng() {
    if (m_isAdding)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    const std::optional<QString> path = co_await chooseFile();
    if (!stillAlive(alive) || !path || path->isEmpty())
        co_return;
    // Raised only once a file is chosen, so a cancelled dialog leaves no busy state to undo and
    // keeps an earlier error message in place.
    m_isAdding = true;
    setErrorText(std::nullopt);
    m_errorTimer->stop();
    updateBusy();
    MaterialLibraryService *library = m_services.library;
    try {
        const QString file = *path;
        // Read on a worker; its failure comes back as text (an exception would lose it there).
        QFuture<std::pair<QByteArray, QString>> reading = QtConcurrent::run([file] {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                return std::pair<QByteArray, QString>({}, QStringLiteral("cannot read %1: %2").arg(file, f.errorString()));
            // Checked before readAll, so an oversized file is never loaded into memory. A file of
            // exactly kMaxFileBytes is still read.
            if (f.size() > LibraryImageLimits::kMaxFileBytes)
                return std::pair<QByteArray, QString>(
                    {}, QStringLiteral("%1 holds %2 bytes, more than an image may").arg(file).arg(f.size()));
            return std::pair<QByteArray, QString>(f.readAll(), QString());
        });
        const std::pair<QByteArray, QString> read = co_await reading;
        // Brings a read failure into the catch below: the detailed text goes to the log, while the
        // user sees the general message for an unreadable image.
        if (!read.second.isEmpty())
            throw IoError(read.second);
        // A reference is enough, because read lives in the coroutine's frame and stays valid
        // across the waits that follow.
        const QByteArray &bytes = read.first;
        const std::optional<QByteArray> normal = co_await normalizeImageToPng(bytes);
        if (!stillAlive(alive))
            co_return;
        if (!normal) {
            // The HEIC test runs only after normalizing has failed. It chooses the wording and
            // does not turn away a HEIC image that could be converted.
            showError(isLikelyHeic(bytes) ? S::current().material_library_error_heic()
                                          : S::current().material_library_error_unreadable());
        } else {
            const auto answer = co_await library->addPng(*normal, displayNameOf(file));
            if (!stillAlive(alive))
                co_return;
            // The first half of the answer is an optional error token; unset means that the image
            // was stored.
            if (!answer.first)
                raiseListRevision();
            else
                showError(mapError(*answer.first));
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[MaterialLibrarySection] add failed: ") + errorMessage(e);
        if (stillAlive(alive))
            showError(S::current().material_library_error_unreadable());
    }
    if (!stillAlive(alive))
        co_return;
    // Success and failure both end here, so the flag comes down on each path where the section
    // still exists. The early returns above skip it only because the section is gone.
    m_isAdding = false;
    updateBusy();
}

QCoro::Task<void> MaterialLibrarySectionWidget::handlePaste() {
    // A paste waits for neither a running paste nor a running add; the tap is ignored.
    if (m_isPasting || m_isAdding)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    m_isPasting = true;
    setErrorText(std::nullopt);
    m_errorTimer->stop();
    updateBusy();
    MaterialLibraryService *library = m_services.library;
    try {
        // Qt may invalidate this pointer once control returns to the event loop, so the bytes are
        // taken out before the first co_await.
        const QMimeData *offer = QGuiApplication::clipboard()->mimeData();
        QString format;
        // PNG is preferred when the clipboard offers both formats. With neither of them the format
        // stays empty, and the clipboard message is shown below.
        if (offer && offer->hasFormat(QStringLiteral("image/png")))
            format = QStringLiteral("image/png");
        else if (offer && offer->hasFormat(QStringLiteral("image/jpeg")))
            format = QStringLiteral("image/jpeg");
        std::optional<QByteArray> bytes;
        if (!format.isEmpty()) {
            // The platform answers the request itself within its own wait; an answer later
            // than 5 seconds counts as none.
            QElapsedTimer clock;
            clock.start();
            const QByteArray data = offer->data(format);
            // The limit is inclusive: data that took 5000 ms is used, data that took 5001 ms is
            // dropped. Empty data also counts as no answer.
            if (!data.isEmpty() && clock.elapsed() <= kClipboardWaitMs)
                bytes = data;
        }
        if (!bytes) {
            showError(S::current().material_library_error_clipboard());
        } else {
            const std::optional<QByteArray> normal = co_await normalizeImageToPng(*bytes);
            if (!stillAlive(alive))
                co_return;
            if (!normal) {
                showError(isLikelyHeic(*bytes) ? S::current().material_library_error_heic()
                                               : S::current().material_library_error_unreadable());
            } else {
                // A pasted image has no file name, so one is made from the clock in whole seconds:
                // 1234567 ms gives "Pasted 1234". Pastes within the same second get the same name.
                const QString name = QStringLiteral("Pasted ") + QString::number(QDateTime::currentMSecsSinceEpoch() / 1000);
                const auto answer = co_await library->addPng(*normal, name);
                if (!stillAlive(alive))
                    co_return;
                if (!answer.first)
                    raiseListRevision();
                else
                    showError(mapError(*answer.first));
            }
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[MaterialLibrarySection] paste failed: ") + errorMessage(e);
        if (stillAlive(alive))
            showError(S::current().material_library_error_clipboard());
    }
    if (!stillAlive(alive))
        co_return;
    m_isPasting = false;
    updateBusy();
}

// --- picking and removal ---

void MaterialLibrarySectionWidget::pick(const MaterialLibraryItem &item) {
    // Recording runs detached, so the pick does not wait for it to finish. The lambda captures
    // nothing and gets the id by value, which lets it run on after the tile or the section is
    // gone.
    if (m_services.recents)
        runDetachedTask([](RecentUsageService *recents, QString id) -> QCoro::Task<void> {
            co_await recents->recordUsage(id);
        }(m_services.recents, item.resourceId), QStringLiteral("[MaterialLibrarySection] record usage"));
    if (m_config.onPick)
        m_config.onPick(specFromMaterialItem(item));
}

// The item is taken by value, because the grid may be rebuilt while the question is open, and the
// tile that started the removal would then be deleted along with its copy.
QCoro::Task<void> MaterialLibrarySectionWidget::handleRemove(MaterialLibraryItem item) {
    const std::weak_ptr<bool> alive = m_alive;
    const bool confirmed = co_await confirmLibraryRemoval(this, m_config.paperColorHex);
    // The section may have been closed while the question was open, so the flag is tested before
    // m_services is read.
    if (!confirmed || !stillAlive(alive))
        co_return;
    MaterialLibraryService *library = m_services.library;
    co_await library->removeItem(item.resourceId);
    if (!stillAlive(alive))
        co_return;
    // Raises the number as well as reloading, so a list requested before the removal cannot bring
    // the image back into the grid.
    raiseListRevision();
}

} // namespace zd
