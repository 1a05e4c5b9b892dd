/*
 * Checks the one-line summaries of each message kind and the two helpers that turn content into
 * readable text. Each test is a table of input and expected output, and a failed row prints its
 * input while the others still run. The summaries take a type and the raw content, which may be
 * JSON, plain words or empty, so the tables mix good data with missing, null and wrongly shaped
 * values.
 */
#include "chat_test_helpers.h"

#include "domain/chat/message_content.h"

#include <gtest/gtest.h>

using message_content::plainText;
using message_content::stripHtml;
using message_content::summaryFor;

TEST(MessageSummary, EachKind) {
    // The label stays when details are missing. Audio reads the duration from the top-level
    // object: without one it shows 0秒, but an array or plain text gives the label alone. System
    // messages try text before value and skip a null. Table rows are counted only if they are a
    // list. An unlisted type such as "sticker" is summarised like text, with the node values
    // joined by a space.
    const struct {
        const char* type;
        const char* content;
        const char* summary;
    } cases[] = {
        {"image", "", "[图片]"},
        {"image", "not json", "[图片]"},
        {"audio", R"({"duration": 5})", "[语音] 5秒"},
        {"audio", R"({"value": "语音"})", "[语音] 0秒"},
        {"audio", R"({"duration": 2.5})", "[语音] 2.5秒"},
        {"audio", R"([{"duration": 5}])", "[语音]"},
        {"audio", "plain", "[语音]"},
        {"audio", R"({"content": {"duration": 5}})", "[语音] 0秒"},  // top level only
        {"file", R"({"fileName": "报告.pdf"})", "[文件] 报告.pdf"},
        {"file", R"({})", "[文件]"},
        {"file", R"({"fileName": null})", "[文件]"},
        {"file", R"([{"fileName": "a"}])", "[文件]"},
        {"video", R"({"url": "v"})", "[视频]"},
        {"html", R"({"html": "<p>a<br/>b</p>"})", "a\nb"},
        {"html", R"({})", ""},
        {"system", R"({"text": " 已加入 ", "value": "v"})", "已加入"},
        {"system", R"({"value": "仅值"})", "仅值"},
        {"system", R"({"text": null, "value": "空文本"})", "空文本"},
        {"system", R"({})", "[系统消息]"},
        {"system", "", "[系统消息]"},
        {"table", R"({"title": " 销售 ", "rows": [1, 2, 3]})", "[表格] 销售 3 行"},
        {"table", R"({})", "[表格]"},
        {"table", R"({"rows": [[1]]})", "[表格] 1 行"},
        {"table", R"({"title": "t", "rows": "x"})", "[表格] t"},
        {"business_card", R"({"nickname": "张三"})", "[名片] 张三"},
        {"contact_card", R"({"content": {"nickname": "李四"}})", "[名片] 李四"},
        {"business_card", R"({})", "[名片]"},
        {"customer_card", R"({"title": "某公司"})", "[客户] 某公司"},
        {"customer_card", R"({"title": "  "})", "[客户]"},
        {"dynamic_card", R"({"header": {"title": " 请假单 "}})", "请假单"},
        {"dynamic_card", R"({"header": {}})", "[卡片消息]"},
        {"dynamic_card", R"({"header": "标题"})", "[卡片消息]"},
        {"dynamic_card", R"({"schema": "customer_summary_v1", "data": {"facts": {"profile": {"name": "王五"}}}})", "王五"},
        {"workflow_card", R"({"title": "报销"})", "[审批] 报销"},
        {"workflow_card", R"({"templateName": "请假"})", "[审批] 请假"},
        {"workflow_card", R"({})", "[审批]"},
        {"text", R"([{"type": "text", "value": "你好"}, {"type": "emoji", "value": "[微笑]"}])", "你好 [微笑]"},
        {"sticker", R"([{"type": "text", "value": "a"}, {"type": "emoji", "value": "b"}])", "a b"},
        {"text", "", ""},
        {"text", "  just words  ", "just words"},
    };
    for (const auto& c : cases) EXPECT_EQ(summaryFor(Q(c.type), Q(c.content)), Q(c.summary)) << c.type << " " << c.content;
}

TEST(MessageSummary, PlainTextWalk) {
    // The walk enters untyped objects and lists at any depth shown here and collects trimmed text
    // and link values, but not mentions. The type is case-sensitive, so "TEXT" is no text node. If
    // nothing is found, the raw text loses brackets, quotes and labels such as "type:"; only whole
    // labels go, so "subtype:y" stays.
    const struct {
        const char* content;
        const char* text;
    } cases[] = {
        {R"({"content": [{"type": "text", "value": " a "}, {"type": "mention", "targetId": "u", "displayText": "@x"},
            {"type": "link", "text": "http://x"}]})",
         "a http://x"},
        {R"([{"type": "text", "value": null, "text": "fallback"}])", "fallback"},
        {R"([{"type": "TEXT", "value": "not a node"}, {"type": "text", "value": "ok"}])", "ok"},
        {R"({"wrapper": {"inner": [{"type": "text", "value": "deep"}]}})", "deep"},
        // A typed object that is not a text node is not entered: fallback to the stripped text.
        {R"({"type": "image", "content": [{"type": "text", "value": "hidden"}]})", "image,   text,  hidden"},
        {R"([{"type": "image"}])", "image"},
        {"[broken", "broken"},
        {R"({"type":"x"})", "x"},
        {R"({"subtype":"y"})", "subtype:y"},
        {"[]", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plainText(Q(c.content)), Q(c.text)) << c.content;
}

TEST(MessageSummary, StripHtmlDecodesEntitiesOnce) {
    // Tags go before entities are decoded, so "&lt;b&gt;" survives as "<b>". Decoding is a single
    // pass: "&amp;lt;" becomes "&lt;", where a second pass would give "<". A br tag in either case
    // becomes a line feed, and unknown entities stay as written.
    const struct {
        const char* markup;
        const char* text;
    } cases[] = {
        {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},
        {"a &lt;b&gt; c", "a <b> c"},
        {"Tom&nbsp;&amp;&nbsp;Jerry", "Tom & Jerry"},
        {"&amp;amp;", "&amp;"},
        {"line<BR>next<br />last", "line\nnext\nlast"},
        {"  <div><b>粗体</b></div>  ", "粗体"},
        {"&unknown; &", "&unknown; &"},
    };
    for (const auto& c : cases) EXPECT_EQ(stripHtml(Q(c.markup)), Q(c.text)) << c.markup;
}
