#pragma once

#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;

namespace orvane {

class RowAvatarCache;

// How a selection is deleted: messages the server knows go in one batch, the user's own
// failed messages are only removed locally, and the rest (still sending, or another's
// without a server id) cannot be deleted yet.
struct SelectionDeletePlan {
    std::vector<ChatMessage> onServer;
    std::vector<ChatMessage> localOnly;
    std::vector<ChatMessage> kept;
};
SelectionDeletePlan planSelectionDelete(const std::vector<ChatMessage>& selected);
// The notice after a deletion that left `kept` messages in place; "" when none was kept.
QString keptAfterDeleteNotice(int kept);

// Whether a forward candidate matches the search text (trimmed and lower-cased here).
bool forwardCandidateMatches(const Conversation& conversation, const QString& search);

// The bar under the list while selecting: "取消", the count, forward and delete.
class TimelineSelectionBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 58;
    explicit TimelineSelectionBar(QWidget* parent = nullptr);
    void setCount(int count);

    QPushButton* cancelButton() const { return cancel_; }
    QLabel* countLabel() const { return count_; }
    QToolButton* forwardButton() const { return forward_; }
    QToolButton* deleteButton() const { return delete_; }

Q_SIGNALS:
    void cancelRequested();
    void forwardRequested();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* cancel_;
    QLabel* count_;
    QToolButton* forward_;
    QToolButton* delete_;
};

// The forward candidates matching the search, as painted rows.
class ForwardCandidatesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, AvatarImageRole };
    explicit ForwardCandidatesModel(std::vector<Conversation> candidates, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void setSearch(const QString& search);
    const Conversation& at(int row) const { return shown_.at(size_t(row)); }

private:
    std::vector<Conversation> all_;
    std::vector<Conversation> shown_;
    RowAvatarCache* avatars_;
};

// "转发给": a searchable list of conversations; choosing one closes the dialog with it.
class ForwardTargetDialog : public QDialog {
    Q_OBJECT
public:
    ForwardTargetDialog(std::vector<Conversation> candidates, QWidget* parent = nullptr);
    const std::optional<Conversation>& chosen() const { return chosen_; }
    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    ForwardCandidatesModel* candidates() const { return model_; }
    void choose(int row);

private:
    QLineEdit* search_;
    QListView* list_;
    ForwardCandidatesModel* model_;
    std::optional<Conversation> chosen_;
};

// "删除消息": asks before the selection goes; accepted only by "删除".
class SelectionDeleteDialog : public QDialog {
    Q_OBJECT
public:
    SelectionDeleteDialog(int count, QWidget* parent = nullptr);
};

}  // namespace orvane
