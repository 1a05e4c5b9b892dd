// A conversation row whose title and preview are a megabyte of line breaks and zero-width
// characters after a short head shows that head on its two lines, as a short title would.
#include "shell/conversation_list_model.h"
#include "shell/conversation_row_painter.h"

#include "support/painted_texts.h"

#include <QCoreApplication>
#include <QImage>
#include <QListView>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

constexpr int kWidth = 312;

QImage paintedRow(const QString& title, const QString& preview) {
    ConversationFields f;
    f.targetId = QStringLiteral("1");
    f.serverId = QStringLiteral("s1");
    f.title = title;
    f.preview = preview;
    ConversationListModel model;
    model.setConversations({Conversation(f)});
    for (int turn = 0; turn < 1000 && !model.isIndexed(); ++turn) QCoreApplication::processEvents();
    QListView view;
    view.setFrameShape(QFrame::NoFrame);
    view.setItemDelegate(new ConversationRowDelegate(&view));
    view.setModel(&model);
    view.resize(kWidth, ConversationListModel::kRowHeight);
    return view.grab().toImage();
}

}  // namespace

TEST(ConversationRowLongText, AMegabyteTitleAndPreviewShowTheirHeadsInPlace) {
    const QString title = QStringLiteral("群名 Name");
    const QString preview = QStringLiteral("预览 Preview");
    const QImage shortRow = paintedRow(title, preview);
    const QImage longRow =
        paintedRow(testing_support::invisibleMegabyte(title), testing_support::invisibleMegabyte(preview));
    // The heads' glyphs, from the text's left edge over the width of the short texts: the long
    // row ends its lines with "…" further right.
    const QRect avatar =
        ConversationRowDelegate::avatarRect(QRect(0, 0, kWidth, ConversationListModel::kRowHeight));
    const QRect heads(avatar.right() + 1, 0, 60, ConversationListModel::kRowHeight);
    EXPECT_EQ(longRow.copy(heads), shortRow.copy(heads));
}
