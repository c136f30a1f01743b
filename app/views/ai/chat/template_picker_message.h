#pragma once
// The template picker that the chat shows as a message: a search field, category chips and a
// two-column grid of the built-in templates; choosing one hands it to `onSelect`. Without an
// AI provider the cards are faded and take no clicks, and the footer says why.
#include "core/ai/ai_template_service.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>

#include <functional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zd {

class AiService;

class TemplatePickerMessage : public QFrame {
    Q_OBJECT
public:
    // The category keys in the order the chips show them.
    static const QStringList &categoryKeys();
    static QColor categoryColor(const QString &category);

    TemplatePickerMessage(QColor foreground, QColor background, std::function<void(const AiTemplate &)> onSelect,
                          QWidget *parent = nullptr);

    // The AI service whose provider decides whether cards are enabled; the process-wide one
    // unless replaced (tests). Rebuilds.
    void setAiService(AiService *service);

    const QString &query() const { return m_query; }
    const QString &selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(const QString &category);
    QList<AiTemplate> filteredTemplates() const;
    QLineEdit *searchField() const { return m_search; }

private:
    QColor b(double t) const;
    bool aiAvailable() const;
    void rebuildChips();
    void rebuildGrid();
    QWidget *templateCard(const AiTemplate &tpl, bool enabled);

    QColor m_foreground;
    QColor m_background;
    std::function<void(const AiTemplate &)> m_onSelect;
    AiService *m_service = nullptr;
    QString m_query;
    QString m_selectedCategory = QStringLiteral("all");
    QLineEdit *m_search = nullptr;
    QWidget *m_chips = nullptr;
    QWidget *m_grid = nullptr;
    QVBoxLayout *m_gridHost = nullptr;
    QLabel *m_footer = nullptr;
};

} // namespace zd
