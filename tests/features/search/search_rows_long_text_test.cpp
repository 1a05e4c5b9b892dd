// A global-search row draws a line's worth of a megabyte name, user name or message, never all
// of it: the megabyte here is zero-width characters and line breaks after a short head, which
// an elision or a layout given the whole text would keep.
#include "features/search/presentation/search_results_list.h"

#include "core/widgets/app_plain_text.h"
#include "support/painted_texts.h"

#include <QListView>
#include <QPainter>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::invisibleMegabyte;
using testing_support::PaintedTexts;

TEST(SearchRowsLongText, EachRowDrawsWhatItsLinesShow) {
    GlobalSearchResult result;
    result.keyword = QStringLiteral("名");
    SearchUserHit user;
    user.userId = QStringLiteral("1");
    user.nickname = invisibleMegabyte(QStringLiteral("昵称 Nick"));
    user.username = invisibleMegabyte(QStringLiteral("user"));
    result.users.append(user);
    SearchGroupHit group;
    group.groupId = QStringLiteral("2");
    group.name = invisibleMegabyte(QStringLiteral("群名 Group"));
    group.memberCount = 3;
    result.groups.append(group);
    SearchMessageHit message;
    message.messageType = 1;
    message.messageId = QStringLiteral("3");
    message.senderId = QStringLiteral("1");
    message.senderNickname = invisibleMegabyte(QStringLiteral("发送者"));
    message.groupId = QStringLiteral("2");
    message.groupName = invisibleMegabyte(QStringLiteral("群名 Group"));
    message.content = invisibleMegabyte(QStringLiteral("消息 Message"));
    result.messages.append(message);

    GlobalSearchResultsModel model;
    model.setResult(result, SearchIdentityContext{});
    QListView view;
    view.resize(560, 600);
    GlobalSearchResultsDelegate delegate;
    int checked = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto kind = SearchRowKind(model.index(row).data(GlobalSearchResultsModel::KindRole).toInt());
        if (kind != SearchRowKind::user && kind != SearchRowKind::group && kind != SearchRowKind::message)
            continue;
        SCOPED_TRACE(row);
        ++checked;
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.widget = &view;
        option.rect = QRect(0, 0, view.width(), delegate.sizeHint(option, model.index(row)).height());
        PaintedTexts device;
        {
            QPainter painter(&device);
            delegate.paint(&painter, option, model.index(row));
        }
        EXPECT_GT(device.totalChars(), 0);
        // A title line and at most two summary lines, a time.
        EXPECT_LE(device.totalChars(), 3 * shownLineChars(view.width()) + 40);
    }
    EXPECT_EQ(checked, 3);
}
