#pragma once

// The built-in AI assistant's sessions as a modal sheet at the bottom of the window: one
// painted row per session (title, time, the active one selected, a delete button), or
// "暂无历史对话". Clicking a row closes the sheet with that session; the delete button runs
// the action it is given and takes the row away when that answers true.

#include "domain/chat/agent_conversation.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class QLabel;
class QListView;

namespace orvane {

class AiSessionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, SelectedRole, IdRole };

    AiSessionListModel(QList<AgentConversation> sessions, QString activeId, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const AgentConversation& session(int row) const { return sessions_[row]; }
    void remove(const QString& id);

    // "未命名对话" for an empty title; the update time, else the create time, with its first
    // "T" as a blank ("" without either).
    static QString titleOf(const AgentConversation& session);
    static QString subtitleOf(const AgentConversation& session);

private:
    QList<AgentConversation> sessions_;
    QString activeId_;
};

class AiSessionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kDeleteSize = 28;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    static QRect deleteRect(const QRect& row);
};

class AiSessionSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kEmptyHeight = 160;
    static inline const QString kUntitled = QStringLiteral("未命名对话");
    using DeleteAction = std::function<QCoro::Task<bool>(AgentConversation session)>;

    AiSessionSheet(QList<AgentConversation> sessions, QString activeId, QWidget* parent = nullptr);

    void setDeleteAction(DeleteAction action) { deleteAction_ = std::move(action); }
    // The session chosen by a click, once the sheet closed with one.
    const std::optional<QString>& chosen() const { return chosen_; }

    AiSessionListModel* model() const { return model_; }
    QListView* list() const { return list_; }
    // "暂无历史对话" while there are no sessions, else "".
    QString emptyText() const;
    // Where row `row`'s delete button sits, in the list's viewport.
    QRect deleteButtonRect(int row) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> deleteRow(AgentConversation session);
    void refreshEmpty();
    void place();

    AiSessionListModel* model_;
    QListView* list_;
    QLabel* empty_;
    DeleteAction deleteAction_;
    std::optional<QString> chosen_;
};

}  // namespace orvane
