#pragma once
// The template library: a dialog over the template manager's lists, as a searchable grid of
// cards with a tab for full templates and one for snippets, category chips for the full
// ones, and buttons to choose another templates folder and to scan again. A click on a card
// closes the dialog and hands the template to the caller.
#include "services/templates/template_manager.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace zd {
class FrostedPanel;
}

namespace zd::templates {

// The list itself for "all" or an empty key, else the items of exactly that category.
QList<TemplateItem> applyCategory(const QList<TemplateItem> &items, const QString &key);
// The items whose title, a tag, a keyword or the subtitle holds the trimmed search text,
// ignoring case; the list itself for an empty text.
QList<TemplateItem> applyFilter(const QList<TemplateItem> &items, const QString &search);
// The text a card shows under its title: a full template's summary when it has one, else the
// first lines of the body.
QString cardPreview(const TemplateItem &item);

// Below this window width the dialog fills the window.
inline constexpr int kCompactWidth = 600;

class TemplatePickerDialog : public QWidget {
    Q_OBJECT
public:
    enum class Tab { full, snippets };

    // `window` is the window the dialog shows in (its width decides the compact form).
    TemplatePickerDialog(TemplateManager &manager, QWidget *window, QColor ink, QColor surface, QWidget *parent = nullptr);

    Tab tab() const { return m_tab; }
    const QString &category() const { return m_category; }
    bool compact() const { return m_compact; }
    // The templates the grid shows now.
    const QList<TemplateItem> &shown() const { return m_shown; }
    // Builds the dialog again from the manager's lists as they are.
    void rebuild();

    QSize sizeHint() const override;

signals:
    void chosen(const templates::TemplateItem &item);
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    void buildTabRow();
    void buildGrid();
    // Builds only the grid again, for a new search text or the end of a scan.
    void rebuildGrid();
    QWidget *tabBtn(bool selected, const QString &label, const QString &name, std::function<void()> onTap);
    QWidget *categoryChip(const QString &key, const QString &label);
    QWidget *card(const TemplateItem &item);
    void placeFrame();
    void sizeCards();
    void runAndRebuild(QCoro::Task<void> task, QString label);

    TemplateManager &m_manager;
    QPointer<QWidget> m_window;
    QColor m_ink;
    QColor m_surface;
    Tab m_tab = Tab::full;
    QString m_category = QStringLiteral("all");
    bool m_compact = false;
    QList<TemplateItem> m_shown;

    QWidget *m_body = nullptr;
    FrostedPanel *m_frost = nullptr;
    QVBoxLayout *m_outer = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_folderIcon = nullptr;
    QLabel *m_folder = nullptr;
    QWidget *m_tabRow = nullptr;
    QVBoxLayout *m_tabRowLayout = nullptr;
    QWidget *m_gridHost = nullptr;
    QVBoxLayout *m_gridHostLayout = nullptr;
    QList<QWidget *> m_cards;
    bool m_showingProgress = false; // the progress indicator stands in place of the grid
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~TemplatePickerDialog() override;
};

// Opens the template library in `context`: asks for a folder when none is set (nothing opens
// when that is cancelled), scans, shows the dialog and, after a card was chosen and the
// dialog closed, waits for `onChosen` with the template.
QCoro::Task<void> showTemplatePicker(TemplateManager &manager, QWidget *context, QColor ink, QColor surface,
                                     TemplateChosen onChosen);

// The manager's screens: the system's folder dialog and the template library above.
class TemplatePickerScreens : public TemplateScreens {
public:
    QCoro::Task<std::optional<QString>> chooseFolder(QString confirmText, QString initialFolder) override;
    QCoro::Task<void> openPicker(TemplateManager &manager, QWidget *context, QColor ink, QColor surface,
                                 TemplateChosen onChosen) override;
};

} // namespace zd::templates
