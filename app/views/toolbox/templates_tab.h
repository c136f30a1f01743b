#pragma once
// The toolbox's templates tab: the template folder's full templates and snippets as cards, a
// search over their names, tags and keywords, full templates narrowed by category, the folder
// picked or read again; a tap on a card hands the template to the editor.
#include "services/templates/template_scan.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace zd::templates {
class TemplateManager;
}

namespace zd {

struct TemplatesTabInputs {
    QString paperColorHex;
    // Puts a template into the open note: its whole file text, its tags and its type.
    std::function<void(const QString &content, const QStringList &tags, templates::TemplateType type)> onInsert;
    // Opens the assistant's chat (none: no hint offers it).
    std::function<void()> onAiTemplates;
    // The templates shown; the process's manager when none.
    templates::TemplateManager *manager = nullptr;
};

// One template as a card: its emoji, title, a preview and its chips; a tap inserts it.
class TemplateCard : public QFrame {
    Q_OBJECT
public:
    TemplateCard(templates::TemplateItem item, templates::TemplateType type, QColor ink, QWidget *parent = nullptr);
    const templates::TemplateItem &item() const { return m_item; }
    QString previewText() const;
    QString emojiText() const;
    // The content's first paragraph without a leading heading mark.
    static QString firstParagraph(const QString &text);
    static QColor categoryColor(const QString &category);

    std::function<void(const templates::TemplateItem &, templates::TemplateType)> onTap;

protected:
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void restyle();
    templates::TemplateItem m_item;
    templates::TemplateType m_type;
    QColor m_ink, m_color;
    bool m_hovered = false;
    QLabel *m_arrow = nullptr;
};

class TemplatesTab : public QWidget {
    Q_OBJECT
public:
    explicit TemplatesTab(TemplatesTabInputs inputs, QWidget *parent = nullptr);

    // Reads the template folder again (nothing while a reading runs).
    QCoro::Task<void> loadTemplates();
    bool loading() const { return m_loading; }
    // The cards shown now, in order.
    QList<TemplateCard *> cards() const;
    QLineEdit *searchField() const { return m_search; }
    QTabBar *typeBar() const { return m_types; }
    QToolButton *categoryChip(const QString &id) const;
    QString selectedCategory() const { return m_category; }
    QLabel *folderLabel() const { return m_folder; }
    // The text shown in place of cards, empty while cards show.
    QString emptyText() const;
    bool aiHintShown() const;

    static QList<templates::TemplateItem> applyFilter(const QList<templates::TemplateItem> &list, const QString &search);
    static QList<templates::TemplateItem> applyCategory(const QList<templates::TemplateItem> &list, const QString &category);

signals:
    void templatesLoaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    templates::TemplateManager &manager() const;
    void rebuildList();
    void selectCategory(const QString &id);

    TemplatesTabInputs m_inputs;
    QColor m_ink, m_accent;
    QLineEdit *m_search = nullptr;
    QTabBar *m_types = nullptr;
    QWidget *m_chips = nullptr;
    // The row of category chips, shown on the full templates only.
    QWidget *m_chipScroll = nullptr;
    QList<QToolButton *> m_chipButtons;
    QLabel *m_folder = nullptr;
    QLabel *m_aiHint = nullptr;
    QWidget *m_listHost = nullptr;
    QVBoxLayout *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QProgressBar *m_busy = nullptr;
    bool m_loading = false;
    QList<templates::TemplateItem> m_full;
    QList<templates::TemplateItem> m_snippets;
    QString m_category = QStringLiteral("study");
};

} // namespace zd
