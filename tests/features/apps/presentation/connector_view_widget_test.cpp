// ConnectorViewWidget offscreen: what each body shows, what a tap or a press emits, the form's
// validation and typed text across a re-shown view, the pickers, links, and the
// customer-records app of the development server rendered view by view in both themes.
#include "features/apps/presentation/connector_view_widget.h"

#include "core/theme/app_theme.h"
#include "core/widgets/app_select.h"
#include "core/widgets/ui_snapshot.h"
#include "data/remote/im_api_client.h"
#include "devserver/dev_server.h"
#include "features/apps/presentation/connector_view_parts.h"
#include "features/company/data/company_repository.h"
#include "support/test_support.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;

namespace {

// Wraps a ready value in a task, so a stub picker or confirm callback answers at once without
// opening a dialog. The value is taken by copy because it has to live in the coroutine's own
// frame, not in the lambda that called it.
template <typename T>
QCoro::Task<T> answerNow(T value) {
    co_return value;
}

Json widgetJson(const char* text) { return Json::parse(text); }

// Each call builds a new object. ConnectorViewWidget tells views apart by object and not by
// content, so a test that shows a view again must keep the pointer it got here.
std::shared_ptr<const ConnectorView> viewOf(const char* text) {
    return std::make_shared<const ConnectorView>(ConnectorView::fromJson(widgetJson(text)));
}

// Collects label texts only; captions on buttons are not among them. isVisibleTo leaves out labels
// hidden somewhere below the root, even when the root itself is not on screen. Some tests compare
// the whole list, so the order of the labels counts too.
QStringList visibleTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty()) texts << label->text();
    return texts;
}

// Finds buttons at any depth, shown or hidden, in child order. Tests index the result by the
// position of the action in the view's JSON.
QList<QPushButton*> buttonsNamed(QWidget* root, const char* name) {
    QList<QPushButton*> out;
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->objectName() == QLatin1String(name)) out << b;
    return out;
}

// Puts the widget in a real window and records what it emits. The callback holds this, so a Host
// has to stay at one address; its QWidget member already rules out copies.
struct Host {
    explicit Host(std::shared_ptr<const ConnectorView> view, bool allowWorkspace = true, bool enabled = true,
                  const AppTheme& theme = AppTheme::light(), QSize size = QSize(640, 720)) {
        theme.applyTo(&window);
        window.resize(size);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        widget = new ConnectorViewWidget(std::move(view), [this](const ConnectorAction& a) { emitted.append(a); },
                                         allowWorkspace, enabled);
        layout->addWidget(widget);
        window.show();
        // Clicks are aimed at rectangles that depend on the laid-out size, so the show and layout
        // events are let through before a test goes on.
        testing_support::drainEvents(3);
    }
    QWidget window;
    ConnectorViewWidget* widget = nullptr;
    QList<ConnectorAction> emitted;
};

// A null point means the centre. QPoint(0, 0) is null as well, so the top left corner cannot be
// asked for through this helper.
void click(QWidget* w, QPoint at = {}) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
}

}  // namespace

TEST(ConnectorViewWidgetTest, LoadingAndNoticeStates) {
    // The state is matched without its outer spaces and in any letter case. While loading, the
    // title and the inputs stay hidden and the one label left is the progress text.
    Host loading(viewOf(R"({"state": " LOADING ", "title": "不显示", "inputs": [{"id": "a"}]})"));
    EXPECT_EQ(visibleTexts(loading.widget), QStringList{QStringLiteral("加载中…")});

    // The title is trimmed, and a message of nothing but spaces counts as empty, so the default
    // text takes its place.
    Host error(viewOf(R"({"state": "error", "title": " 出错了 ", "message": "  "})"));
    EXPECT_EQ(visibleTexts(error.widget), (QStringList{QStringLiteral("出错了"), QStringLiteral("暂无内容")}));
    // A block is enough to turn an error view from the plain notice into the form body, which then
    // draws the block.
    Host withBlock(viewOf(R"({"state": "error", "message": "坏了", "blocks": [{"type": "text", "value": "正文"}]})"), false);
    EXPECT_EQ(withBlock.widget->body(), ConnectorBody::Form);
    EXPECT_TRUE(visibleTexts(withBlock.widget).contains(QStringLiteral("正文")));
}

TEST(ConnectorViewWidgetTest, WorkspaceShowsSixSkillsAndChipsAndDoesNothingWhileDisabled) {
    // Eight skills and two actions go in. The grid and its count label both stop at six, and
    // selectContext gets no chip, which leaves newSession as the only one.
    const auto view = viewOf(R"({"title": "客户助手", "blocks": [{"type": "actionGrid", "items": [
        {"label": "一", "action": {"type": "openView", "viewKey": "k1"}}, {"label": "二", "action": {"type": "openView"}},
        {"label": "三", "action": {"type": "openView"}}, {"label": "四", "action": {"type": "openView"}},
        {"label": "五", "action": {"type": "openView"}}, {"label": "六", "action": {"type": "openView"}},
        {"label": "七", "action": {"type": "openView"}}, {"label": "八", "action": {"type": "openView"}}]}],
        "actions": [{"type": "selectContext", "label": "华东", "contextToken": "c1"}, {"type": "newSession"}]})");
    Host host(view);
    ASSERT_EQ(host.widget->body(), ConnectorBody::Workspace);
    EXPECT_TRUE(visibleTexts(host.widget).contains(QStringLiteral("你好，我是客户助手")));
    auto* count = host.widget->findChild<QLabel*>(QStringLiteral("connectorSkillCount"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), QStringLiteral("6 项"));
    auto* grid = host.widget->findChild<ConnectorSkillGrid*>();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->tileCount(), 6);
    const QList<QPushButton*> chips = buttonsNamed(host.widget, "connectorChip");
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->text(), QStringLiteral("新建会话"));

    // The same two clicks run first with the widget off and then with it on. The second round
    // proves that the points hit their targets, so the silence of the first is due to the switch.
    host.widget->setInteractive(false);
    click(grid, grid->tileRect(0).center());
    click(chips[0]);
    EXPECT_TRUE(host.emitted.isEmpty());
    host.widget->setInteractive(true);
    click(grid, grid->tileRect(0).center());
    click(chips[0]);
    ASSERT_EQ(host.emitted.size(), 2);
    EXPECT_EQ(host.emitted[0].viewKey, QStringLiteral("k1"));
    // The action in the JSON has no label of its own; it takes the one of the skill item around
    // it.
    EXPECT_EQ(host.emitted[0].label(), QStringLiteral("一"));
    EXPECT_EQ(host.emitted[1].type, QStringLiteral("newSession"));
}

TEST(ConnectorViewWidgetTest, SkillGridColumnsFollowTheWidthAndIconsRepeatAfterEight) {
    std::vector<Json> skills(9, widgetJson(R"({"label": "能力", "action": {"type": "openView"}})"));
    ConnectorSkillGrid grid(skills, {});
    // The widths sit on both sides of the two steps: three columns start at 440 and four at 620.
    // Gaps of 10 come off first and the rest is divided in whole pixels: 619 gives (619 - 20) / 3
    // = 199, and 620 gives (620 - 30) / 4 = 147.
    for (const auto& [width, columns] : {std::pair{619, 3}, {620, 4}, {439, 2}, {440, 3}}) {
        grid.resize(width, 400);
        EXPECT_EQ(grid.columns(), columns) << width;
        EXPECT_EQ(grid.tileRect(1).width(), (width - (columns - 1) * 10) / columns) << width;
    }
    // Nine skills are needed so that index 8 exists; it is the first one past the eight icons and
    // starts the cycle again.
    EXPECT_EQ(grid.tileIcon(8), grid.tileIcon(0));
    EXPECT_NE(grid.tileIcon(1), grid.tileIcon(0));
}

TEST(ConnectorViewWidgetTest, BlockControlsActEvenWhileDisabled) {
    // Both flags are off, so this form is disabled, yet a list row with an action still emits. The
    // second row gives its action as a plain string with the viewKey beside it, and that form must
    // be understood too.
    Host host(viewOf(R"({"blocks": [
        {"type": "list", "items": [{"title": "无操作"}, {"title": "打开", "action": "openView", "viewKey": "v"}]},
        {"type": "profile", "title": ""}, {"type": "profile"}, {"type": "Text", "value": "隐藏"},
        {"type": "section", "title": "分组", "blocks": [{"type": "unknown", "value": "不画"}, {"type": "text", "value": "内层"}]}]})"),
              false, false);
    auto* list = host.widget->findChild<ConnectorListBlock*>();
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->rowTappable(0));
    EXPECT_TRUE(list->rowTappable(1));
    // The first row has no action, so a click on it has to pass without an emission.
    click(list, list->rowRect(0).center());
    EXPECT_TRUE(host.emitted.isEmpty());
    click(list, list->rowRect(1).center());
    ASSERT_EQ(host.emitted.size(), 1);
    EXPECT_EQ(host.emitted[0].type, QStringLiteral("openView"));
    const QStringList texts = visibleTexts(host.widget);
    // The dash stands in for a profile title that is empty or missing.
    EXPECT_TRUE(texts.contains(QStringLiteral("—")));
    EXPECT_TRUE(texts.contains(QStringLiteral("内层")));
    // Block types are matched by exact case, unlike the view's state: "Text" is not "text" and
    // draws nothing.
    EXPECT_FALSE(texts.contains(QStringLiteral("隐藏")));
    // A section draws the blocks nested in it and skips a type it does not know without losing the
    // one after it.
    EXPECT_FALSE(texts.contains(QStringLiteral("不画")));
}

TEST(ConnectorViewWidgetTest, ActionRowIsCardsOrButtons) {
    struct Row {
        const char* view;
        int cards;
        int buttons;
    } rows[] = {
        {R"({"actions": [{"type": "callback", "label": "甲"}, {"type": "callback", "label": "乙"}]})", 2, 0},
        {R"({"inputs": [{"id": "a"}], "actions": [{"type": "callback"}, {"type": "callback"}]})", 0, 2},
        {R"({"actions": [{"type": "callback"}]})", 0, 1},
        {R"({"actions": [{"type": "callback"}, {"type": "url", "url": "https://x.example"}]})", 0, 2},
    };
    for (const Row& row : rows) {
        // A new Host for each row keeps the buttons of one view out of the count of the next.
        Host host(viewOf(row.view));
        EXPECT_EQ(buttonsNamed(host.widget, "connectorChoiceCard").size(), row.cards) << row.view;
        EXPECT_EQ(buttonsNamed(host.widget, "connectorButton").size(), row.buttons) << row.view;
    }
}

TEST(ConnectorViewWidgetTest, CallbackValidatesAndTypingClearsOnlyThatMessage) {
    const auto view = viewOf(R"({"inputs": [{"id": "name", "label": "名称", "required": true},
                                            {"id": "code", "required": true, "isRequiredErrorMessage": "请填编码"}],
                                "actions": [{"type": "callback", "label": "保存", "callbackToken": "cb"},
                                            {"type": "openView", "label": "取消", "viewKey": "list"}]})");
    Host host(view);
    const QList<QPushButton*> buttons = buttonsNamed(host.widget, "connectorButton");
    ASSERT_EQ(buttons.size(), 2);
    // Both required fields are empty, so the callback stops at validation. The first message is
    // built from the field's label, the second is the text the input brings itself.
    click(buttons[0]);
    EXPECT_TRUE(host.emitted.isEmpty());
    EXPECT_EQ(host.widget->messages().value(QStringLiteral("name")), QStringLiteral("名称不能为空"));
    EXPECT_TRUE(visibleTexts(host.widget).contains(QStringLiteral("请填编码")));

    auto* name = qobject_cast<QLineEdit*>(host.widget->fieldOf(QStringLiteral("name")));
    ASSERT_TRUE(name);
    // Focus is set before typing because the re-shown view is later checked for keeping it.
    name->setFocus();
    QTest::keyClicks(name, "Acme");
    EXPECT_FALSE(host.widget->messages().contains(QStringLiteral("name")));
    EXPECT_TRUE(host.widget->messages().contains(QStringLiteral("code")));

    // Re-shown with the same object: same field, same text, focus kept.
    host.widget->setView(view);
    // Compares the pointer, not just the text: a rebuilt field with the same text would lose the
    // cursor and the focus.
    EXPECT_EQ(host.widget->fieldOf(QStringLiteral("name")), name);
    EXPECT_EQ(name->text(), QStringLiteral("Acme"));
    EXPECT_TRUE(name->hasFocus());

    click(buttons[1]);  // openView skips validation but carries the values
    ASSERT_EQ(host.emitted.size(), 1);
    // An untouched field is sent as an empty string and not left out. The display text, in
    // contrast, lists only filled fields under the action's label, so code is missing there.
    EXPECT_EQ(host.emitted[0].values()->dump(), R"({"name":"Acme","code":""})");
    EXPECT_EQ(host.emitted[0].displayText(), QStringLiteral("取消\n名称：Acme"));

    // Another object with the same content starts over.
    host.widget->setView(std::make_shared<const ConnectorView>(*view));
    EXPECT_NE(host.widget->fieldOf(QStringLiteral("name")), name);
    EXPECT_TRUE(host.widget->draft().empty());
}

TEST(ConnectorViewWidgetTest, DisabledFormIgnoresPressesAndReadOnlyInputsStayOff) {
    Host host(viewOf(R"({"inputs": [{"id": "a"}, {"id": "b", "isEnabled": false}, {"id": "c", "type": "select",
                        "options": [{"value": "1", "label": "一"}]}], "actions": [{"type": "callback"}]})"),
              true, false);
    EXPECT_FALSE(host.widget->fieldOf(QStringLiteral("a"))->isEnabled());
    // AppSelect is asked through selectEnabled, its own switch, where the line edits are asked
    // through isEnabled.
    EXPECT_FALSE(qobject_cast<AppSelect*>(host.widget->fieldOf(QStringLiteral("c")))->selectEnabled());
    // Calls the widget directly, past the disabled button, to show that the widget itself refuses
    // the action.
    host.widget->emitAction(0, false);
    EXPECT_TRUE(host.emitted.isEmpty());
    host.widget->setInteractive(true);
    EXPECT_TRUE(host.widget->fieldOf(QStringLiteral("a"))->isEnabled());
    // A field is on only when the form and the input both allow it, so switching the form on must
    // not wake an input that is off by its own JSON.
    EXPECT_FALSE(host.widget->fieldOf(QStringLiteral("b"))->isEnabled());
    EXPECT_TRUE(qobject_cast<AppSelect*>(host.widget->fieldOf(QStringLiteral("c")))->selectEnabled());
}

TEST(ConnectorViewWidgetTest, NumberFieldsFilterAndPickersStoreTheirForms) {
    Host host(viewOf(R"({"inputs": [{"id": "n", "type": "number"}, {"id": "d", "type": "date"},
                                    {"id": "t", "type": "time", "value": "18:30"}, {"id": "dt", "type": "datetime"}]})"));
    auto* number = qobject_cast<QLineEdit*>(host.widget->fieldOf(QStringLiteral("n")));
    ASSERT_TRUE(number);
    number->setFocus();
    // The filter works key by key: a and x are dropped and the sign, the digits and the point
    // stay, which leaves -12.5.
    QTest::keyClicks(number, "-1a2.5x");
    EXPECT_EQ(number->text(), QStringLiteral("-12.5"));

    QTime seenTime;
    ConnectorPickers pickers;
    pickers.pickDate = [](QWidget*, QDate, QDate first, QDate last) {
        EXPECT_EQ(first, QDate(2000, 1, 1));
        // The last day is 1 January ten years after the current year; in 2025 that would be
        // 2035-01-01.
        EXPECT_EQ(last, QDate(QDate::currentDate().year() + 10, 1, 1));
        return answerNow(std::optional<QDate>(QDate(2024, 3, 5)));
    };
    pickers.pickTime = [&seenTime](QWidget*, QTime initial, bool) {
        seenTime = initial;
        return answerNow(std::optional<QTime>(QTime(9, 7)));
    };
    host.widget->setPickers(pickers);
    await(host.widget->pick(QStringLiteral("d")));
    await(host.widget->pick(QStringLiteral("t")));
    // Checked before the datetime pick, since that one asks for a time as well and would overwrite
    // seenTime. The value 18:30 shows that the picker opens on what the field holds.
    EXPECT_EQ(seenTime, QTime(18, 30));
    await(host.widget->pick(QStringLiteral("dt")));
    // Times are stored as HH:mm, dates as yyyy-MM-dd, and a datetime joins both answers and adds
    // the seconds as 00. The key t comes first because it had a value from the start; the others
    // follow in the order they were filled.
    EXPECT_EQ(host.widget->draft().dump(), R"({"t":"09:07","n":"-12.5","d":"2024-03-05","dt":"2024-03-05 09:07:00"})");
    EXPECT_EQ(qobject_cast<QPushButton*>(host.widget->fieldOf(QStringLiteral("dt")))->text(),
              QStringLiteral("2024-03-05 09:07:00"));

    // An empty optional is how a picker reports that the user backed out.
    pickers.pickTime = [](QWidget*, QTime, bool) { return answerNow(std::optional<QTime>()); };
    host.widget->setPickers(pickers);
    await(host.widget->pick(QStringLiteral("t")));
    EXPECT_EQ(host.widget->draft()["t"], "09:07");  // cancelled: unchanged
}

// A sign-out deletes the screen under an open picker or link question: the wait ends, nothing
// is stored and nothing opens.
TEST(ConnectorViewWidgetTest, DeletingTheViewWhileItsPickerOrLinkQuestionIsOpenEndsTheWait) {
    // The Host is on the heap so that it can be deleted in the middle of the pick. No pickers are
    // set, so the built-in date dialog opens.
    auto host = std::make_unique<Host>(viewOf(R"({"inputs": [{"id": "d", "type": "date"}]})"));
    auto picking = testing_support::startTask(host->widget->pick(QStringLiteral("d")));
    // Deleting earlier could end the task before it ever waited on the dialog, and the case would
    // not be tested.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        auto* dialog = host->widget->findChild<QDialog*>(QStringLiteral("appDatePicker"));
        return dialog && dialog->isVisible();
    }));
    host.reset();
    ASSERT_TRUE(testing_support::waitUntil([&] { return picking->done; }));
    // The wait must end quietly; an exception out of the deleted view would show up here.
    EXPECT_FALSE(picking->failure);

    auto context = std::make_unique<QWidget>();
    context->show();
    bool opened = false;
    // With an empty confirm callback the built-in message box asks the question. It is a child of
    // context and goes down with it.
    auto asking = testing_support::startTask(openConnectorUrl(
        context.get(), ConnectorAction::fromJson(Json{{"type", "url"}, {"url", "https://crm.example.com"}}), {},
        [&opened](const QUrl&) { opened = true; }));
    ASSERT_TRUE(testing_support::waitUntil([&] {
        auto* box = context->findChild<QMessageBox*>();
        return box && box->isVisible();
    }));
    context.reset();
    ASSERT_TRUE(testing_support::waitUntil([&] { return asking->done; }));
    EXPECT_FALSE(asking->failure);
    EXPECT_FALSE(opened);
}

// The link question's own buttons: "打开" opens, "取消" does not.
TEST(ConnectorViewWidgetTest, TheLinkQuestionOpensOnlyOnItsOpenButton) {
    QWidget context;
    context.show();
    for (const bool agree : {true, false}) {
        bool opened = false;
        auto asking = testing_support::startTask(openConnectorUrl(
            &context, ConnectorAction::fromJson(Json{{"type", "url"}, {"url", "https://crm.example.com"}}), {},
            [&opened](const QUrl&) { opened = true; }));
        QMessageBox* box = nullptr;
        ASSERT_TRUE(testing_support::waitUntil([&] {
            box = context.findChild<QMessageBox*>();
            return box && box->isVisible();
        }));
        // The question names the host, so the user sees where the link leads before agreeing.
        EXPECT_TRUE(box->text().contains(QStringLiteral("crm.example.com")));
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == (agree ? QStringLiteral("打开") : QStringLiteral("取消"))) button->click();
        }
        ASSERT_TRUE(testing_support::waitUntil([&] { return asking->done; }));
        EXPECT_EQ(opened, agree);
        // Gives the answered box time to go away, because the next round takes the first message
        // box it finds under the same context.
        testing_support::drainEvents();
    }
}

TEST(ConnectorViewWidgetTest, UrlActionsOpenOnlyWebLinksAfterShowingTheHost) {
    QWidget context;
    context.resize(300, 200);
    context.show();
    QStringList hosts;
    QList<QUrl> opened;
    auto confirm = [&hosts](QWidget*, const QString& host) {
        hosts << host;
        return answerNow(true);
    };
    auto open = [&opened](const QUrl& url) { opened << url; };
    // The second link has its scheme in capitals and a mixed-case host. QUrl lowers both, so it
    // passes as a web link and its host is shown as map.example.com.
    for (const char* url : {"https://crm.example.com/help?a=1", "HTTP://Map.example.com/r"}) {
        await(openConnectorUrl(&context, ConnectorAction::fromJson(Json{{"type", "url"}, {"url", url}}), confirm, open));
    }
    // None of these may reach the question, let alone open: three have other schemes, one is empty
    // and the last has no host. The hosts list below stays at two entries.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "orvaneim://x", "", "https://"}) {
        await(openConnectorUrl(&context, ConnectorAction::fromJson(Json{{"type", "url"}, {"url", url}}), confirm, open));
    }
    EXPECT_EQ(hosts, (QStringList{"crm.example.com", "map.example.com"}));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://crm.example.com/help?a=1"));
    bool failureShown = false;
    // The notice for a refused link appears as a label under the context widget, so it is searched
    // for there.
    for (QLabel* label : context.findChildren<QLabel*>()) failureShown = failureShown || label->text() == u"无法打开链接";
    EXPECT_TRUE(failureShown);
    await(openConnectorUrl(&context, ConnectorAction::fromJson(Json{{"url", "https://a.example"}}),
                           [](QWidget*, const QString&) { return answerNow(false); }, open));
    EXPECT_EQ(opened.size(), 2);  // declined
}
