/*
 * Shows a stack of notice rows about the chat engine and the local message store, and hides itself
 * when no row is left. Engine errors come from a watch on the auth state, storage notices and
 * replaced store files from signals of the repository and the database. The engine and storage
 * rows are held in members and rebuilt on each change, while replacement rows just add up until
 * the user closes them. All rows are made by addRow and taken away by removeRow, which also keep
 * the visibility right.
 */
#include "shell/chat_service_notices.h"

#include "core/widgets/app_plain_text.h"
#include "features/providers/app_providers.h"
#include "features/providers/controller_holders.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/auth/state/auth_controller.h"
#include "features/chat/data/chat_repository.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kRowMargin = 8;
constexpr int kRowSpacing = 12;
// Out of 255, so the error colour is a faint wash of about 11 percent behind the text.
constexpr int kBackgroundAlpha = 28;

}  // namespace

QString ChatServiceNotices::engineFailureText(const QString& reason) {
    return QStringLiteral("消息服务未能启动（%1），暂时收不到新消息。").arg(reason);
}

QString ChatServiceNotices::damagedStoreText(const DamagedStoreReport& report, const QString& accountId) {
    // The path is filled in before more text is added, so a percent sign in it is never taken for
    // a later placeholder.
    QString text = QStringLiteral("本机消息库文件已损坏，已移至“%1”保留，并已新建消息库，聊天记录正从服务器重新同步。")
                       .arg(QDir::toNativeSeparators(report.movedTo));
    const DamagedStoreReport::Held held = report.heldBy(accountId);
    QStringList lost;
    QStringList unknown;
    // Sorts one kind of content: no count means it could not be told, a positive count is a known
    // loss, and zero is left out. With 2 unsent messages, 0 card actions and no count for cleared
    // histories, `lost` gets "2 条未发送的消息" and `unknown` gets "会话的清空记录标记".
    auto name = [&](const std::optional<int>& count, const QString& counted, const QString& kind) {
        if (!count) {
            unknown << kind;
        } else if (*count > 0) {
            lost << counted.arg(*count);
        }
    };
    name(held.unsentMessages, QStringLiteral("%1 条未发送的消息"), QStringLiteral("未发送的消息"));
    name(held.usedCardActions, QStringLiteral("%1 个已使用的卡片操作"), QStringLiteral("已使用的卡片操作"));
    name(held.clearedHistories, QStringLiteral("%1 个会话的清空记录标记"), QStringLiteral("会话的清空记录标记"));
    if (!lost.isEmpty()) text += QStringLiteral("只保存在旧文件中的%1无法恢复。").arg(lost.join(QStringLiteral("、")));
    if (!unknown.isEmpty()) {
        text += QStringLiteral("旧文件已无法读取，其中可能还有%1，同样无法恢复。").arg(unknown.join(QStringLiteral("、")));
    }
    return text;
}

ChatServiceNotices::ChatServiceNotices(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("chatServiceNotices"));
    layout_->setContentsMargins(kRowMargin, kRowMargin, kRowMargin, 0);
    layout_->setSpacing(kRowMargin);
    // Hidden before the sources are hooked up, because a row added from here on shows the widget
    // again.
    setVisible(false);

    subscriptions_.push_back(container_.watch(authControllerProvider, this,
                                              [this](const AuthState& state) { showEngineError(state.engineError); }));
    guarded(QStringLiteral("chat service notices"), [this] {
        auto chat = container_.read(chatRepositoryProvider);
        // Connects first and then shows what is already there, so a notice raised before this
        // widget existed is not missed. The database below is treated the same way.
        connect(chat.get(), &ChatRepository::storageNoticeChanged, this, [this] { showStorageNotice(); });
        showStorageNotice();
        auto database = container_.read(localDatabaseProvider);
        connect(database.get(), &LocalDatabase::fileReplaced, this, [this] { showReplacements(); });
        showReplacements();
    });
}

// Reads the rows from the layout, so a removed row is left out even while its deletion is still
// pending.
QStringList ChatServiceNotices::shownTexts() const {
    QStringList texts;
    for (int i = 0; i < layout_->count(); ++i) {
        QWidget* row = layout_->itemAt(i)->widget();
        if (!row) continue;
        if (auto* label = row->findChild<QLabel*>(QStringLiteral("noticeText"))) texts << label->text();
    }
    return texts;
}

QWidget* ChatServiceNotices::addRow(const QString& name, const QString& text, const QString& buttonText,
                                   std::function<void()> action) {
    const AppColors& colors = AppTheme::of(this).colors();
    QColor background = colors.error;
    background.setAlpha(kBackgroundAlpha);
    auto* row = new QFrame(this);
    row->setObjectName(name);
    // The selector names the row because QLabel is a QFrame too, and a bare QFrame rule would tint
    // the label again. HexArgb keeps the alpha, which the default colour name drops.
    row->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 6px; }")
                           .arg(name, background.name(QColor::HexArgb)));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(kRowSpacing, kRowMargin, kRowMargin, kRowMargin);
    line->setSpacing(kRowSpacing);
    // The reason may be the server's own words.
    auto* label = plainLabel(shownBlock(text), row);
    label->setObjectName(QStringLiteral("noticeText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(label, 1);
    auto* button = new QPushButton(buttonText, row);
    button->setObjectName(QStringLiteral("noticeAction"));
    // Becomes null when the row is deleted, and removeRow accepts null.
    QPointer<QFrame> guard(row);
    connect(button, &QPushButton::clicked, this, [this, guard, action = std::move(action)] {
        // A row with an action stays after the click; the engine row goes only when
        // showEngineError runs again.
        if (action) {
            action();
        } else {
            removeRow(guard);
        }
    });
    line->addWidget(button, 0, Qt::AlignVCenter);
    layout_->addWidget(row);
    setVisible(true);
    return row;
}

// deleteLater() is needed because the call can come from the row's own button, which must survive
// its click handler. The row leaves the layout first, so the count below no longer includes it.
void ChatServiceNotices::removeRow(QWidget* row) {
    if (!row) return;
    layout_->removeWidget(row);
    row->hide();
    row->deleteLater();
    setVisible(layout_->count() > 0);
}

void ChatServiceNotices::showEngineError(const std::optional<QString>& reason) {
    removeRow(engineRow_);
    // Deletion is deferred, so the QPointer would still point to the old row if it were not reset
    // here.
    engineRow_ = nullptr;
    if (!reason) return;
    QPointer<ChatServiceNotices> self(this);
    engineRow_ = addRow(QStringLiteral("chatEngineNotice"), engineFailureText(*reason), QStringLiteral("重试"), [self] {
        // retrying_ keeps further clicks from starting a second retry while one is running.
        if (!self || self->retrying_) return;
        auto holder = self->container_.holder(authControllerProvider);
        AuthController* controller = holder->controller();
        if (!controller) return;
        // Set before the coroutine starts, since that can finish at once and a later assignment
        // would leave the flag stuck at true.
        self->retrying_ = true;
        auto run = [](QPointer<ChatServiceNotices> self, AuthController* controller) -> QCoro::Task<void> {
            co_await controller->retryChatEngine();
            // The widget may have been destroyed during the retry, so the flag is touched only if
            // it still exists.
            if (self) self->retrying_ = false;
        };
        fireAndForget(run(self, controller), QStringLiteral("chat engine retry"));
    });
}

// Reads the current notice each time, so it serves both the first display and the change signal.
// Without a notice the old row is just removed.
void ChatServiceNotices::showStorageNotice() {
    removeRow(storageRow_);
    storageRow_ = nullptr;
    const std::optional<QString>& notice = container_.read(chatRepositoryProvider)->storageNotice();
    if (!notice) return;
    // Goes by itself once storing works again; closing it only hides it until then.
    storageRow_ = addRow(QStringLiteral("storageNotice"), *notice, QStringLiteral("知道了"), {});
}

void ChatServiceNotices::showReplacements() {
    const AuthState auth = container_.read(authControllerProvider);
    // Returns before taking any report, so without a session none is used up unseen.
    if (!auth.session) return;
    const QString account = auth.session->userId();
    // Each report gets its own row, worded for the signed-in account, as the losses are counted
    // per account.
    for (const DamagedStoreReport& report : container_.read(localDatabaseProvider)->takeUntoldReplacements(account)) {
        addRow(QStringLiteral("damagedStoreNotice"), damagedStoreText(report, account), QStringLiteral("知道了"), {});
    }
}

}  // namespace orvane

#include "moc_chat_service_notices.cpp"
