#pragma once

// The four lists of the contacts workspace's navigation panel: friends under index letters,
// groups, received friend requests with their accept and reject buttons, and the requests
// the user sent. Each watches its state provider and shows loading, failure, empty or its
// rows; the rows are painted by one delegate over one model, built on demand by index.

#include "core/state/provider_container.h"
#include "domain/contacts/contact_models.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QListView;
class QStackedLayout;

namespace orvane {

class RowAvatarCache;

// One painted row of a contacts list.
struct ContactRow {
    enum class Kind { header, friendRow, group, request, sent };
    Kind kind = Kind::friendRow;
    QString id;  // friend id, group id or request id; the letter of a header
    QString title;
    QString subtitle;
    QString avatarUrl;
    QStringList memberAvatars;
    qint64 badge = 0;      // groups: unread count
    QString statusText;    // requests: the status at the right end
    bool pending = false;  // received request with status 0: "拒绝" and "同意"
};

// ---- building the rows (pure, for the lists and their tests) ----
// Friends kept by the search (display name or user name), sorted by display name in plain
// text order, under their index letters ("#" last).
std::vector<ContactRow> buildFriendRows(const QList<FriendContact>& friends, const QString& search);
QStringList indexLetters(const std::vector<ContactRow>& rows);
std::vector<ContactRow> buildGroupRows(const QList<GroupContact>& groups, const QString& search);
std::vector<ContactRow> buildRequestRows(const QList<FriendRequest>& requests);
std::vector<ContactRow> buildSentRequestRows(const QList<SentFriendRequest>& requests);
QString requestStatusText(qint64 status, bool sent);
// Received requests still pending (status 0).
qint64 pendingRequestCount(const QList<FriendRequest>& requests);

class ContactRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RowRole = Qt::UserRole + 1, SelectedRole, BusyRole, AvatarImageRole, KeyButtonRole };
    // The button of a pending request row that the keyboard is on.
    enum class KeyButton { none, reject, accept };
    explicit ContactRowsModel(int avatarSize, QObject* parent = nullptr);
    void setRows(std::vector<ContactRow> rows);
    const std::vector<ContactRow>& rows() const { return rows_; }
    void setSelectedId(const QString& id);
    void setBusy(const QString& id, bool busy);
    bool isBusy(const QString& id) const { return busy_.contains(id); }
    // Puts the keyboard on one button of the row `id` (none: on no row).
    void setKeyButton(const QString& id, KeyButton button);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ContactRow> rows_;
    QString selectedId_;
    QSet<QString> busy_;
    QString keyId_;
    KeyButton keyButton_ = KeyButton::none;
    RowAvatarCache* avatars_;
};

class ContactRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 52;
    static constexpr int kButtonHeight = 28;
    static constexpr int kButtonGap = 6;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The "拒绝" and "同意" buttons of a pending request row inside `rowRect`.
    static QRect rejectRect(const QRect& rowRect);
    static QRect acceptRect(const QRect& rowRect);
};

// The frame every list shares: a spinner, an error state, an empty state or the rows.
class ContactListPane : public QWidget {
    Q_OBJECT
public:
    ContactListPane(ProviderContainer& container, int avatarSize, QWidget* parent = nullptr);
    ~ContactListPane() override;

    // ---- what a user sees (tests) ----
    enum class Shown { loading, error, empty, rows };
    Shown shown() const { return shown_; }
    QString stateText() const;  // the empty text or the error sentence
    QWidget* retryButton() const;
    ContactRowsModel* model() const { return model_; }
    QListView* view() const { return view_; }
    // A click on the row (as the pointer does), at `pos` inside it when given.
    void clickRow(int row, std::optional<QPoint> pos = std::nullopt);

protected:
    template <typename V>
    void showValue(const AsyncValue<V>& value, std::function<void()> retry,
                   const std::function<std::vector<ContactRow>(const V&)>& build, const QString& emptyText);
    virtual void rowClicked(const ContactRow& row, const QPoint& posInRow);

    ProviderContainer& container_;
    std::unique_ptr<Subscription> subscription_;

private:
    void showLoading();
    void showError(const QString& sentence, std::function<void()> retry);
    void showRows(std::vector<ContactRow> rows, const QString& emptyText);

    Shown shown_ = Shown::loading;
    QStackedLayout* stack_;
    QWidget* spinner_;
    QWidget* stateHolder_;
    QWidget* state_ = nullptr;
    QListView* view_;
    ContactRowsModel* model_;
    QWidget* letters_ = nullptr;
    friend class FriendsList;
};

class FriendsList : public ContactListPane {
    Q_OBJECT
public:
    FriendsList(ProviderContainer& container, std::function<void(const FriendContact&)> onSelect,
                QWidget* parent = nullptr);
    void setSearch(const QString& search);
    void setSelectedId(const QString& friendId);
    QStringList letters() const { return letterTexts_; }

protected:
    void rowClicked(const ContactRow& row, const QPoint& posInRow) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
    AsyncValue<QList<FriendContact>> value_;
    QString search_;
    std::function<void(const FriendContact&)> onSelect_;
    QStringList letterTexts_;
    class LetterStrip* strip_;
};

class GroupsList : public ContactListPane {
    Q_OBJECT
public:
    GroupsList(ProviderContainer& container, std::function<void(const GroupContact&)> onSelect,
               QWidget* parent = nullptr);
    void setSearch(const QString& search);
    void setSelectedId(const QString& groupId);

protected:
    void rowClicked(const ContactRow& row, const QPoint& posInRow) override;

private:
    void redraw();
    AsyncValue<QList<GroupContact>> value_;
    QString search_;
    std::function<void(const GroupContact&)> onSelect_;
};

// The keyboard reaches "拒绝" and "同意" as it reaches the rows: with the list focused, up and
// down choose the request, left and right its button (the chosen one is ringed), and Enter or
// Space presses it.
class FriendRequestsList : public ContactListPane {
    Q_OBJECT
public:
    explicit FriendRequestsList(ProviderContainer& container, QWidget* parent = nullptr);
    // "同意" (true) or "拒绝" (false) of one request; ignored while that row is busy.
    QCoro::Task<void> handle(QString requestId, bool accept);

protected:
    void rowClicked(const ContactRow& row, const QPoint& posInRow) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pending request under the view's current index, or null.
    const ContactRow* currentRequest() const;
    void showKeyButton();

    bool keyOnAccept_ = true;
};

class SentFriendRequestsList : public ContactListPane {
    Q_OBJECT
public:
    explicit SentFriendRequestsList(ProviderContainer& container, QWidget* parent = nullptr);
};

}  // namespace orvane
