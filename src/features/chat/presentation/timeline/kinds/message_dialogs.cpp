/*
 * Builds three small dialogs for choosing a reaction, confirming a deletion and giving a report
 * reason. They only collect the answer: the dialog result tells accept from reject, and the chosen
 * emoji or the reason is stored in a member for the caller to read afterwards.
 */
#include "features/chat/presentation/timeline/kinds/message_dialogs.h"

#include "core/theme/app_theme.h"
#include "core/widgets/app_dialog_buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {
constexpr int kEmojiPixelSize = 24;
constexpr int kReportFieldLines = 4;
}  // namespace

const QStringList& reactionChoices() {
    // Built on the first call and kept for the program's lifetime, so the returned reference stays
    // valid.
    static const QStringList choices = {QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"),
                                        QStringLiteral("😮"), QStringLiteral("😢"), QStringLiteral("👏")};
    return choices;
}

ReactionChooserDialog::ReactionChooserDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("回应消息"));
    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    for (const QString& emoji : reactionChoices()) {
        auto* button = new QPushButton(emoji, this);
        QFont font = button->font();
        font.setPixelSize(kEmojiPixelSize);
        button->setFont(font);
        button->setToolTip(emoji);
        button->setFlat(true);
        // The emoji is captured by value, so the handler has its own copy. The choice is stored
        // before accept(), so code that runs on acceptance can already read it.
        connect(button, &QPushButton::clicked, this, [this, emoji] {
            chosen_ = emoji;
            accept();
        });
        row->addWidget(button);
    }
}

DeleteMessageDialog::DeleteMessageDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("删除消息"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("仅从你自己的消息列表中删除，不影响其他人。"), this));
    // Created without a parent; addLayout() below hands it to the column.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    delete_ = new QPushButton(QStringLiteral("删除"), this);
    styleDialogButtons(cancel_, delete_, DialogConfirm::Destructive);
    buttons->addWidget(cancel_);
    buttons->addWidget(delete_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(delete_, &QPushButton::clicked, this, &QDialog::accept);
}

ReportMessageDialog::ReportMessageDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("举报消息"));
    auto* column = new QVBoxLayout(this);
    field_ = new QPlainTextEdit(this);
    field_->setPlaceholderText(QStringLiteral("请填写举报原因"));
    // Height for four text lines plus 12 pixels: a line spacing of 16 gives 76.
    field_->setFixedHeight(field_->fontMetrics().lineSpacing() * kReportFieldLines + 12);
    column->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    submit_ = new QPushButton(QStringLiteral("提交"), this);
    styleDialogButtons(cancel, submit_);
    buttons->addWidget(cancel);
    buttons->addWidget(submit_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(submit_, &QPushButton::clicked, this, [this] {
        const QString text = field_->toPlainText().trimmed();
        // Blank text still closes the dialog as accepted but leaves the reason unset, so callers
        // must check reason() and not only the result.
        if (!text.isEmpty()) reason_ = text;
        accept();
    });
    field_->setFocus();
}

}  // namespace orvane

#include "moc_message_dialogs.cpp"
