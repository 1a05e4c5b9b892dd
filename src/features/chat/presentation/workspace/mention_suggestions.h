#pragma once

// The mention list as the workspace lays it over its column: a raised card 280 wide and at
// most 320 high that follows a MentionPicker: a spinner while the members load, a failure
// text, "没有匹配的对象" without options, else one 52-high painted row per option. Moving
// the mouse onto a row highlights it; a click chooses it.

#include "features/chat/presentation/workspace/mention_picker.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"

#include <QAbstractListModel>
#include <QWidget>

class QLabel;
class QListView;
class QStackedWidget;

class AppProgressSpinner;

namespace orvane {

// The options of a picker as list rows.
class MentionOptionModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { OptionRole = Qt::UserRole + 1, HighlightedRole, AvatarUrlRole, AvatarImageRole };

    explicit MentionOptionModel(MentionPicker* picker, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const QList<MentionOption>& options() const { return options_; }

private:
    void refresh();

    MentionPicker* picker_;
    QList<MentionOption> options_;
    int highlighted_ = 0;
    RowAvatarCache* avatars_;
};

class MentionSuggestions : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    static constexpr int kMaxHeight = 320;
    static constexpr int kRowHeight = 52;
    static constexpr int kMessageHeight = 80;
    static constexpr int kAvatarSize = 36;

    explicit MentionSuggestions(MentionPicker* picker, QWidget* parent = nullptr);

    // The height the workspace has room for above the composer; the card never grows past
    // it (its rows scroll instead).
    void setAvailableHeight(int height);

    QListView* listView() const { return list_; }
    MentionOptionModel* model() const { return model_; }
    // The text shown in place of rows ("加载群成员失败", "没有匹配的对象"), empty otherwise.
    QString messageText() const;
    bool isLoading() const;
    // Where the row of `index` is drawn, in the list view's viewport.
    QRect rowRect(int index) const;

private:
    void refresh();

    MentionPicker* picker_;
    MentionOptionModel* model_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    AppProgressSpinner* spinner_ = nullptr;
    QLabel* message_ = nullptr;
    QListView* list_ = nullptr;
    int availableHeight_ = kMaxHeight;
};

}  // namespace orvane
