#pragma once
// The link dialog of the rich editor: one dialog for web links (an address, "mailto:" or a
// local file) and wiki links to a note, a heading or a block. The target field suggests note
// titles and switches between web and wiki mode as its text changes; in wiki mode a note's
// headings and blocks can be loaded and one chosen. It answers the result map of
// core/links/universal_link.h, or none when cancelled.
#include "core/links/universal_link.h"
#include "core/links/wiki_completion.h"

#include <QColor>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace zd {

struct UniversalLinkDialog {
    QString displayText;
    QString target;
    std::optional<QString> dialogTitle;
    QColor paperColor = QColor(Qt::white);
    QColor inkColor = QColor(Qt::black);
    // Note titles and aliases for a text (with "#": that note's headings).
    std::function<QStringList(const QString &)> wikiLinkQuery;
    // A note's blocks by title or alias.
    std::function<void(const QString &title, WikiLinkCompletion::BlocksDone done)> noteBlocksLoader;
    // The system file picker for one file: its path, or none when nothing was chosen. May throw.
    std::function<std::optional<QString>()> pickFile;
};

class UniversalLinkDialogState : public QWidget {
    Q_OBJECT
public:
    explicit UniversalLinkDialogState(UniversalLinkDialog config, QWidget *parent = nullptr);
    ~UniversalLinkDialogState() override;

    // ---- state
    bool webMode() const { return m_webMode; }
    const QString &target() const { return m_target; }
    const QString &blockIdText() const { return m_blockId; }
    const std::vector<NoteBlockInfo> &blocks() const { return m_blocks; }
    std::optional<int> selectedBlock() const { return m_selectedBlock; }
    bool loadingBlocks() const { return m_loadingBlocks; }
    const QString &loadedNoteTitle() const { return m_loadedNoteTitle; }
    // A reference block in place of an inline link, with its mode ("reference", "embed") and
    // preview ("title", "snippet", "full").
    bool asBlock() const { return m_asBlock; }
    const QString &refMode() const { return m_refMode; }
    const QString &refPreview() const { return m_refPreview; }

    // ---- parts (read by tests)
    QLabel *titleLabel() const { return m_title; }
    QLineEdit *targetField() const { return m_targetField; }
    QLabel *targetLabel() const { return m_targetLabel; }
    QLineEdit *displayField() const { return m_displayField; }
    QListWidget *suggestionList() const { return m_suggestions; }
    QListWidget *blockList() const { return m_blockList; }
    QPushButton *loadButton() const { return m_loadButton; }
    QLabel *blockHeading() const { return m_blockHeading; }
    QLabel *blockNote() const { return m_blockNote; }
    QLabel *hintLine() const { return m_hint; }
    QToolButton *fileButton() const { return m_fileButton; }
    QPushButton *insertButton() const { return m_insert; }
    QPushButton *cancelButton() const { return m_cancel; }
    QWidget *wikiSection() const { return m_wikiSection; }
    QCheckBox *asBlockBox() const { return m_asBlockBox; }
    QWidget *refOptions() const { return m_refOptions; }
    QRadioButton *referenceModeButton() const { return m_modeReference; }
    QRadioButton *embedModeButton() const { return m_modeEmbed; }
    QComboBox *previewBox() const { return m_previewBox; }
    // The code point of the target field's leading icon.
    char32_t leadingIcon() const { return m_leadingGlyph; }

    // ---- operations
    void chooseSuggestion(const QString &suggestion);
    void loadBlocks();
    void tapBlock(int index);
    void toggleAsBlock();
    void pickLocalFile();
    void submit();
    // Sizes the scrolling body to its content within the dialog's height limit.
    void fitBody();

signals:
    void submitted(const QVariantMap &answer);
    void cancelled();

private:
    void onTargetEdited(const QString &text);
    void refreshMode();
    void refreshSuggestions(const QString &text);
    void refreshBlockPanel();
    void refreshHint();

    UniversalLinkDialog m_config;
    bool m_webMode = false;
    QString m_target;
    QString m_blockId;
    std::vector<NoteBlockInfo> m_blocks;
    std::optional<int> m_selectedBlock;
    bool m_loadingBlocks = false;
    QString m_loadedNoteTitle;
    bool m_asBlock = false;
    QString m_refMode = QStringLiteral("reference");
    QString m_refPreview = QStringLiteral("snippet");
    char32_t m_leadingGlyph = 0;

    QLabel *m_title = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_targetLabel = nullptr;
    QLineEdit *m_targetField = nullptr;
    QAction *m_leadingAction = nullptr;
    QToolButton *m_fileButton = nullptr;
    QLabel *m_dropIcon = nullptr;
    QListWidget *m_suggestions = nullptr;
    QLineEdit *m_displayField = nullptr;
    QWidget *m_wikiSection = nullptr;
    QLabel *m_blockHeading = nullptr;
    QPushButton *m_loadButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QListWidget *m_blockList = nullptr;
    QLabel *m_blockNote = nullptr;
    QCheckBox *m_asBlockBox = nullptr;
    QWidget *m_refOptions = nullptr;
    QRadioButton *m_modeReference = nullptr;
    QRadioButton *m_modeEmbed = nullptr;
    QComboBox *m_previewBox = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_insert = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Shows the dialog in a movable frame over the window of `context`; `done` gets the answer,
// or none when the dialog was cancelled, dismissed by Escape or by a tap outside.
void showUniversalLinkDialog(QWidget *context, UniversalLinkDialog config,
                             std::function<void(std::optional<QVariantMap>)> done);

// The dialog's texts in the current interface language (English without translations).
namespace UniversalLinkTexts {
QString insertWikiLink();
QString displayText();
QString linkUrl();
QString noteTitleSearch();
QString targetHint();
QString selectLocalFile();
QString willInsertWeb();
QString willInsertFile();
QString willInsertWiki();
QString selectHeadingBlock();
QString loadBlocks();
QString refresh();
QString loadBlocksNote();
QString headingNote();
QString willInsertBlockReference();
QString selectBlock();
QString blockNote();
QString showAsBlock();
QString mode();
QString modeReference();
QString modeEmbed();
QString preview();
QString previewTitle();
QString previewSnippet();
QString previewFull();
QString selected();
QString cancel();
QString insert();
} // namespace UniversalLinkTexts

} // namespace zd
