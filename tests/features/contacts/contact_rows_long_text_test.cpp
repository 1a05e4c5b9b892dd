// A contacts row draws a line's worth of a megabyte name or signature, never all of it: the
// megabyte here is zero-width characters, which an elision given the whole text would keep.
#include "features/contacts/presentation/contact_lists.h"

#include "core/widgets/app_plain_text.h"

#include "support/painted_texts.h"

#include <QListView>
#include <QPainter>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::invisibleMegabyte;
using testing_support::PaintedTexts;

TEST(ContactRowsLongText, EachRowDrawsALineOfEachText) {
    const QString title = QStringLiteral("名字 Name");
    const QString subtitle = QStringLiteral("签名 Motto");
    struct Case {
        const char* name;
        ContactRow::Kind kind;
    };
    const Case cases[] = {{"friend", ContactRow::Kind::friendRow},
                          {"group", ContactRow::Kind::group},
                          {"received request", ContactRow::Kind::request},
                          {"sent request", ContactRow::Kind::sent}};
    QListView view;
    view.resize(360, 400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactRowsModel model(40);
        ContactRow row;
        row.kind = c.kind;
        row.id = QStringLiteral("1");
        row.title = invisibleMegabyte(title);
        row.subtitle = invisibleMegabyte(subtitle);
        row.pending = c.kind == ContactRow::Kind::request;
        model.setRows({row});
        ContactRowDelegate delegate;
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.widget = &view;
        option.rect = QRect(0, 0, view.width(), 64);
        PaintedTexts device;
        {
            QPainter painter(&device);
            delegate.paint(&painter, option, model.index(0));
        }
        EXPECT_TRUE(device.anyContains(title));
        EXPECT_TRUE(device.anyContains(subtitle));
        // Two lines, and the buttons' words.
        EXPECT_LE(device.totalChars(), 2 * shownLineChars(view.width()) + 20);
    }
}
