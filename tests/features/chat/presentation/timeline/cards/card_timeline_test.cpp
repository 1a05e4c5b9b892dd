// A form card inside the painted timeline: what is typed stays with the message while its row
// scrolls out of view and back.
#include "cards_test_support.h"
#include "features/chat/presentation/timeline/timeline_fixture.h"

#include "features/chat/presentation/timeline/cards/card_environment.h"
#include "features/chat/presentation/timeline/cards/card_input_editors.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

using namespace orvane;
using testing_support::drainEvents;

class CardTimelineTest : public timeline_test::TimelineTest {};

}  // namespace

TEST_F(CardTimelineTest, AHalfFilledFormSurvivesScrollingAway) {
    show();
    cards_test::CardFixture f;
    auto environment = attachCardKinds(*timeline, f.port, {}, f.clock);
    std::vector<ChatMessage> list{timeline_test::message(QStringLiteral("card"), 0, QStringLiteral("u2"), false, QString(),
        [](ChatMessageFields& m) {
            m.msgType = QStringLiteral("dynamic_card");
            m.content = QStringLiteral(R"({"title": "客户回访", "inputs": [{"id": "who", "label": "联系人"}],
                "actions": [{"label": "保存", "style": "primary", "id": "save", "callbackToken": "t"}]})");
        })};
    for (const ChatMessage& m : many(40, 1)) list.push_back(m);
    setInputs(inputs(list));
    const int row = rowOf(QStringLiteral("card"));
    auto bodyOf = [&] {
        timeline->listView()->scrollTo(timeline->model()->index(row), QAbstractItemView::PositionAtTop);
        drainEvents();
        const QRect rect = timeline->listView()->visualRect(timeline->model()->index(row));
        return MessageTimelineDelegate::geometry(*timeline->model(), row, rect.width(), AppTheme::light())
            .body.translated(rect.topLeft());
    };
    auto field = [&] {
        for (const CardHit& hit : DynamicCardView(environment).hits(timeline->model()->row(row).message.value(), bodyOf(), {}))
            if (hit.kind == CardHitKind::input) return hit.rect;
        return QRect();
    };
    click(field());
    auto* line = qobject_cast<QLineEdit*>(environment->editors->current());
    ASSERT_NE(line, nullptr);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("王经理"));
    QCoreApplication::sendEvent(line, &typed);

    // Away to the newest messages: the card's row is no longer on screen and its editor is gone.
    timeline->listView()->scrollToBottom();
    drainEvents(10);
    EXPECT_FALSE(rowOnScreen(row));
    EXPECT_EQ(environment->editors->current(), nullptr);
    // Back: the field shows the draft, and editing starts from it.
    click(field());
    line = qobject_cast<QLineEdit*>(environment->editors->current());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("王经理"));
    snapshot(QStringLiteral("cards-form-scrolled-back"));
}
