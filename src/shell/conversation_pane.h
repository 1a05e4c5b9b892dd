#pragma once

#include "shell/conversation_list_model.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class QPushButton;

namespace orvane {

// The left column of the chats section: the search row, the tabs and the painted list. It
// owns no state of its own beyond the view: the search text and tab live in the shell, which
// hands them in and is told of every change.
class ConversationPane : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QString& search)> onSearch;  // trimmed and lower-cased
        std::function<void(const QString& tab)> onTab;
        std::function<void(const Conversation&)> onOpen;
        std::function<void(const Conversation&, ConversationAction)> onAction;
        std::function<void()> onGlobalSearch;
        std::function<void()> onRefresh;
        std::function<void(const QString& url)> onAvatar;
    };
    enum class Content { Loading, Empty, List };

    ConversationPane(Callbacks callbacks, QWidget* parent = nullptr);

    // The store's list: none while loading; an error shows the empty state.
    void setLoading();
    void setFailed();
    void setConversations(QList<Conversation> conversations);
    void setFilter(const QString& search, const QString& tab);
    void setSelectedKey(const std::optional<QString>& localKey);

    Content content() const { return content_; }
    ConversationListModel* model() const { return model_; }
    QListView* listView() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* tabButton(const QString& key) const;
    QToolButton* clearButton() const { return clear_; }
    bool hasLoaded() const { return loaded_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showContent();
    void showContextMenu(int row, const QPoint& globalPos);

    Callbacks callbacks_;
    ConversationListModel* model_;
    QListView* list_;
    QLineEdit* search_;
    QToolButton* clear_;
    QStackedWidget* stack_;
    QList<QPushButton*> tabs_;
    QString tab_ = QStringLiteral("all");
    Content content_ = Content::Loading;
    bool loaded_ = false;
};

}  // namespace orvane
