#include "features/company/presentation/company_overview_pane.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_avatar_preview.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "domain/company/company_permissions.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/company/presentation/company_workspace_rules.h"
#include "features/providers/state_providers.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kIdentityAvatar = 48;
constexpr int kRowAvatar = 40;
constexpr int kOaIconBox = 40;
// Twice the 14px corner radius in the badge's style sheet, so a badge at its minimum width is a
// full circle. Change the two together.
constexpr int kBadgeMin = 28;
constexpr int kShortcutIcon = 18;
constexpr int kShortcutsPerRow = 3;
constexpr int kGap = 8;
// Limits the text alone. The 6px padding on each side comes on top, so a full tag is about 152px
// wide.
constexpr int kTagMaxWidth = 140;

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setContentsMargins(0, 12, 0, 4);
    return label;
}

// With alwaysCount a count of zero is still shown: role "财务" with 0 members gives "财务 · 0 人", and
// just "财务" without it. Joining a list leaves no stray separator when either part is absent, and
// the result is empty when both are.
QString joinedRoleAndCount(const CompanySummary& company, bool alwaysCount) {
    QStringList parts;
    if (!company.displayRoleName().isEmpty()) parts << company.displayRoleName();
    if (alwaysCount || company.memberCount > 0) parts << QString::number(company.memberCount) + QStringLiteral(" 人");
    return parts.join(QStringLiteral(" · "));
}

// A role name is the company's own word: a tag never grows past kTagMaxWidth.
QLabel* tag(const QString& text, AppIcon::Tint ink, QWidget* parent) {
    auto* label = plainLabel({}, parent);
    // The 12px size goes on a copy of the font used for measuring, because the label itself gets
    // that size through the style sheet below. The two sizes must agree, or the text is cut at the
    // wrong width.
    QFont font = label->font();
    font.setPixelSize(12);
    label->setText(elidedShownLine(QFontMetrics(font), text, Qt::ElideRight, kTagMaxWidth));
    // The ink is a function of the theme rather than a colour, so text and background can be
    // worked out anew for another theme. HexArgb matters for the background: name() alone drops
    // the alpha and would paint the solid ink behind text of the same colour.
    setThemedStyleSheet(label, [ink = std::move(ink)](const AppTheme& theme) {
        const QColor fg = ink(theme);
        return QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 2px 6px;"
                              " font-size: 12px;")
            .arg(fg.name(), withAlpha(fg, 0.12).name(QColor::HexArgb));
    });
    return label;
}

}  // namespace

// The container is held by reference and used again on later clicks, so it must outlive the pane.
CompanyOverviewPane::CompanyOverviewPane(ProviderContainer& container, QString companyId,
                                         QList<CompanySummary> companies, std::optional<CompanyRoleAccess> access,
                                         CompanyOverviewActions actions, QWidget* parent)
    : QWidget(parent),
      container_(container),
      companyId_(std::move(companyId)),
      companies_(std::move(companies)),
      access_(std::move(access)),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("companyOverviewPane"));
    const AppIcon::Tint primaryInk = [](const AppTheme& theme) { return theme.colors().primary; };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(6);

    // Identity.
    column->addWidget(heading(QStringLiteral("当前身份"), page));
    identity_ = new QWidget(page);
    identity_->setObjectName(QStringLiteral("companyIdentityCard"));
    identity_->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no clicked signal. The card, like the approvals card and the company
    // rows below, therefore sends its mouse events through eventFilter.
    identity_->installEventFilter(this);
    auto* id = new QHBoxLayout(identity_);
    // Name, subtitle and picture are placeholders here; drawIdentity fills them at the end of the
    // constructor.
    identityAvatar_ = new AppAvatar(QStringLiteral("公司"), {}, kIdentityAvatar, kCompanyBlue, false, {}, identity_);
    id->addWidget(identityAvatar_);
    auto* idText = new QVBoxLayout;
    auto* nameRow = new QHBoxLayout;
    identityName_ = new AppElidedLabel(QString(), identity_);
    QFont bold = identityName_->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    identityName_->setFont(bold);
    nameRow->addWidget(identityName_, 1);
    nameRow->addWidget(tag(QStringLiteral("主身份"), primaryInk, identity_));
    nameRow->addStretch();
    idText->addLayout(nameRow);
    identitySub_ = new AppElidedLabel(QString(), identity_);
    identitySub_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
    idText->addWidget(identitySub_);
    id->addLayout(idText, 1);
    auto* chevron = new QLabel(identity_);
    chevron->setPixmap(AppIcon::pixmap(AppIcons::kChevronRight, 16, kCompanyGrey));
    id->addWidget(chevron);
    column->addWidget(identity_);

    // Approvals entry.
    oaCard_ = new QWidget(page);
    oaCard_->setObjectName(QStringLiteral("companyOaCard"));
    oaCard_->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps the tint on the card itself. Bare properties would also
    // apply to the labels and the button inside it.
    setThemedStyleSheet(oaCard_, [](const AppTheme& theme) {
        return QStringLiteral("#companyOaCard { background: %1; border-radius: 12px; }")
            .arg(withAlpha(theme.colors().primary, 0.08).name(QColor::HexArgb));
    });
    oaCard_->setCursor(Qt::PointingHandCursor);
    oaCard_->installEventFilter(this);
    auto* oa = new QHBoxLayout(oaCard_);
    oa->setContentsMargins(14, 12, 14, 12);
    auto* oaIcon = new QLabel(oaCard_);
    oaIcon->setFixedSize(kOaIconBox, kOaIconBox);
    oaIcon->setAlignment(Qt::AlignCenter);
    oaIcon->setPixmap(AppIcon::pixmap(AppIcons::kClipboardCheck, 20, Qt::white));
    setThemedStyleSheet(oaIcon, [](const AppTheme& theme) {
        return QStringLiteral("background: %1; border-radius: 10px;").arg(theme.colors().primary.name());
    });
    oa->addWidget(oaIcon);
    auto* oaTexts = new QVBoxLayout;
    auto* oaTitle = plainLabel(QStringLiteral("OA 审批"), oaCard_);
    oaTitle->setFont(bold);
    oaTexts->addWidget(oaTitle);
    oaText_ = plainLabel(QString(), oaCard_);
    oaText_->setWordWrap(true);
    oaTexts->addWidget(oaText_);
    oa->addLayout(oaTexts, 1);
    oaRetry_ = new QPushButton(QStringLiteral("重试"), oaCard_);
    oaRetry_->setObjectName(QStringLiteral("companyOaRetry"));
    oaRetry_->setProperty("variant", "text");
    oaRetry_->setAutoDefault(false);
    connect(oaRetry_, &QPushButton::clicked, this,
            [this] { container_.invalidate(workflowListProvider(QStringLiteral("todo"))); });
    oa->addWidget(oaRetry_);
    badge_ = plainLabel(QString(), oaCard_);
    badge_->setObjectName(QStringLiteral("companyOaBadge"));
    badge_->setAlignment(Qt::AlignCenter);
    // A round dot for one digit and a pill for more, never taller than the dot: the card's row
    // would otherwise stretch it into an upright oval.
    badge_->setMinimumWidth(kBadgeMin);
    badge_->setFixedHeight(kBadgeMin);
    setThemedStyleSheet(badge_, [](const AppTheme& theme) {
        return QStringLiteral("background: %1; color: white; font-weight: 700; border-radius: 14px;"
                              " padding: 0 6px;")
            .arg(theme.colors().primary.name());
    });
    oa->addWidget(badge_, 0, Qt::AlignVCenter);
    auto* oaChevron = new QLabel(oaCard_);
    oaChevron->setPixmap(AppIcon::pixmap(AppIcons::kChevronRight, 16, kCompanyGrey));
    oa->addWidget(oaChevron);
    column->addWidget(oaCard_);

    // My companies.
    column->addWidget(heading(QStringLiteral("我的公司"), page));
    auto* frame = new QWidget(page);
    frame->setObjectName(QStringLiteral("companyMyCompanies"));
    frame->setAttribute(Qt::WA_StyledBackground);
    // Scoped by name as well, since an unscoped border would be drawn around the widgets within
    // the rows too.
    setThemedStyleSheet(frame, [](const AppTheme& theme) {
        return QStringLiteral("#companyMyCompanies { border: 1px solid %1; border-radius: 10px; }")
            .arg(theme.colors().outlineVariant.name());
    });
    auto* rows = new QVBoxLayout(frame);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    for (const CompanySummary& company : companies_) {
        auto* row = new QWidget(frame);
        row->setCursor(Qt::PointingHandCursor);
        row->installEventFilter(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 8, 12, 8);
        const QString url = company.avatarUrl;
        // The avatar has a tap handler of its own that opens the picture, and does nothing for a
        // company without one. The URL is captured by value, so the handler does not depend on the
        // loop variable.
        h->addWidget(new AppAvatar(company.name, url, kRowAvatar, kCompanyBlue, false,
                                   [this, url] {
                                       if (url.isEmpty()) return;
                                       fireAndForget(showAvatarPreview(this, url), QStringLiteral("avatar preview"));
                                   },
                                   row));
        auto* texts = new QVBoxLayout;
        auto* name = new AppElidedLabel(company.name, row);
        QFont semi = name->font();
        semi.setWeight(QFont::DemiBold);
        name->setFont(semi);
        texts->addWidget(name);
        const QString sub = joinedRoleAndCount(company, true);
        auto* subLabel = new AppElidedLabel(sub, row);
        subLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
        texts->addWidget(subLabel);
        h->addLayout(texts, 1);
        const bool selected = company.id == companyId_;
        // The selected company reads "主身份" whatever its role. Another one shows its role name, or
        // "成员" when that is empty.
        const QString tagText = selected ? QStringLiteral("主身份")
                                         : (company.displayRoleName().isEmpty() ? QStringLiteral("成员")
                                                                                : company.displayRoleName());
        h->addWidget(tag(tagText, selected ? primaryInk : AppIcon::Tint([](const AppTheme&) { return kCompanyGrey; }), row));
        rows->addWidget(row);
        rows->addWidget(companyDivider(frame));
        // companyRows_ stays index for index with companies_: eventFilter turns a clicked widget
        // into a position and clickCompanyRow looks up the company at it. Skipping or reordering a
        // row here would make clicks select another company.
        companyRows_ << row;
        rowNames_ << company.name;
        // Keeps the full text, while the tag on screen may be shortened.
        rowTags_ << tagText;
        rowSubs_ << sub;
    }
    // Each row brings the divider below it, the last one thereby setting off the footer. With no
    // rows the footer still needs one.
    if (companies_.isEmpty()) rows->addWidget(companyDivider(frame));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(8, 4, 8, 4);
    auto* join = new QPushButton(QStringLiteral("加入其他公司"), frame);
    join->setObjectName(QStringLiteral("companyJoinOther"));
    join->setProperty("variant", "text");
    join->setAutoDefault(false);
    connect(join, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so an action the caller left out is checked for
        // and the click does nothing.
        if (actions_.discover) actions_.discover();
    });
    footer->addWidget(join);
    footer->addStretch();
    auto* create = new QPushButton(frame);
    create->setObjectName(QStringLiteral("companyCreateIcon"));
    create->setProperty("variant", "text");
    AppIcon::setThemedIcon(create, AppIcons::kPlus, 18, primaryInk);
    create->setToolTip(QStringLiteral("创建公司"));
    create->setAutoDefault(false);
    connect(create, &QPushButton::clicked, this, [this] {
        if (actions_.create) actions_.create();
    });
    footer->addWidget(create);
    rows->addLayout(footer);
    column->addWidget(frame);

    // Shortcuts: the role access alone decides them.
    column->addWidget(heading(QStringLiteral("常用功能"), page));
    auto* grid = new QGridLayout;
    grid->setSpacing(kGap);
    // Without role access the answer is false before companyPermAllows is asked, which hides the
    // shortcuts that depend on a permission.
    const auto allows = [this](std::initializer_list<const char*> codes) {
        QStringList list;
        for (const char* c : codes) list << QString::fromLatin1(c);
        return access_ && companyPermAllows(access_, std::nullopt, list);
    };
    using namespace company_perm;
    // shown is worked out once while the list is built; run is what the click calls and may be
    // empty.
    struct Shortcut {
        QString label;
        char32_t icon;
        bool shown;
        std::function<void()> run;
    };
    // Turns a view name into a click handler. The handler keeps its own copy of the name and looks
    // at openView when clicked, not when built.
    const auto view = [this](const char* name) {
        const QString v = QString::fromLatin1(name);
        return [this, v] {
            if (actions_.openView) actions_.openView(v);
        };
    };
    // Contacts and announcements are open to everyone. The broadcast entry depends on whether the
    // caller supplied its function, the others on permission codes.
    const QList<Shortcut> list{
        {QStringLiteral("成员"), AppIcons::kUsers, allows({kMemberInvite, kMemberRemove, kMemberEdit}), view("members")},
        {QStringLiteral("通讯录"), AppIcons::kContact, true, view("contacts")},
        {QStringLiteral("公告"), AppIcons::kMegaphone, true, view("announcements")},
        {QStringLiteral("全员群发"), AppIcons::kSend, bool(actions_.broadcast), actions_.broadcast},
        {QStringLiteral("加入审批"), AppIcons::kUserPlus, allows({kJoinRequestHandle}), view("approvals")},
        {QStringLiteral("数据统计"), AppIcons::kFilter, allows({kStatisticsView}), view("statistics")},
    };
    // Counts the buttons placed, not the entries passed, so a hidden shortcut leaves no gap in the
    // grid. With only "成员" hidden, "数据统计" is placed when the count is 4: row 4 / 3 = 1, column 4 %
    // 3 = 1.
    int placed = 0;
    for (const Shortcut& s : list) {
        if (!s.shown) continue;
        auto* button = companyOutlinedButton(s.label, page);
        AppIcon::setThemedIcon(button, s.icon, kShortcutIcon, primaryInk);
        // The list is local to the constructor, so each button's handler needs its own copy of the
        // function.
        auto run = s.run;
        connect(button, &QPushButton::clicked, this, [run] {
            if (run) run();
        });
        grid->addWidget(button, placed / kShortcutsPerRow, placed % kShortcutsPerRow);
        shortcuts_ << button;
        ++placed;
    }
    column->addLayout(grid);
    // Takes up the spare height, which keeps the sections together at the top of a tall window.
    column->addStretch();
    // The page was created without a parent and gets its owner here. QScrollArea expects the
    // widget's layout to be in place before this call, so it comes after the sections are added.
    scroll->setWidget(page);
    outer->addWidget(scroll);

    // Subscribing comes after the widgets are made, because a callback stores its value and at
    // once writes to the labels and buttons above.
    subscriptions_.push_back(container_.watch(companyDetailProvider(companyId_), this,
                                              [this](const AsyncValue<CompanyDetail>& v) {
                                                  detail_ = v;
                                                  drawIdentity();
                                              }));
    subscriptions_.push_back(container_.watch(workflowListProvider(QStringLiteral("todo")), this,
                                              [this](const AsyncValue<Json>& v) {
                                                  todo_ = v;
                                                  drawTodo();
                                              }));
    drawIdentity();
    drawTodo();
}

// The name comes from the user's company list, else from the loaded detail, else it is "当前公司".
// Subtitle and picture come from the list entry alone, so a company outside the list has an empty
// subtitle and the placeholder avatar.
void CompanyOverviewPane::drawIdentity() {
    const CompanySummary* company = nullptr;
    for (const CompanySummary& c : companies_)
        if (c.id == companyId_) {
            // Points into companies_ and is not kept beyond this call.
            company = &c;
            break;
        }
    QString name;
    if (company)
        name = company->name;
    else if (const CompanyDetail* d = detail_.valueOrNull(); d && !d->companyName.isEmpty())
        name = d->companyName;
    else
        name = QStringLiteral("当前公司");
    identityName_->setFullText(name);
    identitySub_->setFullText(company ? joinedRoleAndCount(*company, false) : QString());
    identityAvatar_->setName(company ? company->name : QStringLiteral("公司"));
    identityAvatar_->setImageUrl(company ? company->avatarUrl : QString());
}

void CompanyOverviewPane::drawTodo() {
    // An error that is being reloaded does not count as failed: it falls through to the lower
    // part, so the retry button goes away while the new load runs.
    if (todo_.hasError() && !todo_.isLoading()) {
        // A failed list is no "nothing pending": say so and offer a retry.
        oaText_->setText(formatDesktopApiError(todo_.error(), QStringLiteral("待办审批加载失败")));
        oaText_->setStyleSheet(QStringLiteral("color: %1;").arg(companyRed().name()));
        badge_->hide();
        oaRetry_->show();
        return;
    }
    oaRetry_->hide();
    // Set on each pass, since an earlier failure leaves the text red.
    oaText_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
    // A value still held during a reload is passed over. The count is then 0 and the card shows
    // its neutral line until the load ends; a finished list with 3 pending reads "待我处理的审批: 3".
    const Json* list = todo_.isLoading() ? nullptr : todo_.valueOrNull();
    const qint64 count = list ? companyTodoCount(*list) : 0;
    oaText_->setText(count == 0 ? QStringLiteral("请假、报销等待办审批")
                                : QStringLiteral("待我处理的审批: ") + QString::number(count));
    badge_->setText(companyTodoBadgeText(count));
    // Needed after a failure, which hides the badge. It is shown for a count of 0 as well, with
    // the text companyTodoBadgeText gives for that.
    badge_->show();
}

// Reacts to the release of the left button and passes other events on. Labels inside a card leave
// mouse events unhandled, so Qt carries them up to the card and a click on its text counts too.
bool CompanyOverviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == identity_) {
            clickIdentity();
            return true;
        }
        if (watched == oaCard_) {
            clickOaCard();
            return true;
        }
        // The cast serves the pointer comparison alone and nothing is read through it. An object
        // that is not a row gives -1.
        const int row = companyRows_.indexOf(static_cast<QWidget*>(watched));
        if (row >= 0) {
            // This call may end with the pane deleted, so no member may be touched after it. Qt
            // also requires a filter to return true when the watched object was deleted inside it.
            clickCompanyRow(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CompanyOverviewPane::clickIdentity() {
    if (actions_.openView) actions_.openView(QStringLiteral("settings"));
}

void CompanyOverviewPane::clickOaCard() {
    // Leaves the company workspace by changing the shared desktop section, where the other entries
    // go through the caller's actions.
    container_.set(desktopSectionProvider, DesktopSection::workflow);
}

// Compares with the button's own text, as companyOutlinedButton set it, and clicks the first
// match. A shortcut hidden for lack of rights has no button, so asking for it returns false.
bool CompanyOverviewPane::clickShortcut(const QString& label) {
    for (QPushButton* b : shortcuts_)
        if (b->text() == label) {
            b->click();
            return true;
        }
    return false;
}

// Returns false for a position outside the list, and true for a valid one even when no
// selectCompany action was given.
bool CompanyOverviewPane::clickCompanyRow(int row) {
    if (row < 0 || row >= companies_.size()) return false;
    // The handler may rebuild the workspace and with it this pane.
    const QString id = companies_[row].id;
    // Copied for the same reason as the id: a function called in place would be destroyed with the
    // pane while still running.
    const auto select = actions_.selectCompany;
    if (select) select(id);
    return true;
}

QString CompanyOverviewPane::identityName() const {
    return identityName_->fullText();
}
QString CompanyOverviewPane::identitySubtitle() const {
    return identitySub_->fullText();
}
QString CompanyOverviewPane::oaText() const {
    return oaText_->text();
}
QString CompanyOverviewPane::badgeText() const {
    // isVisibleTo asks whether the badge would be seen if the pane were, so the answer also holds
    // while the pane is off screen. isVisible would then be false for a badge that drawTodo has
    // shown.
    return badge_->isVisibleTo(this) ? badge_->text() : QString();
}
QStringList CompanyOverviewPane::shortcutLabels() const {
    QStringList labels;
    for (QPushButton* b : shortcuts_) labels << b->text();
    return labels;
}
QStringList CompanyOverviewPane::companyRowNames() const {
    return rowNames_;
}
QStringList CompanyOverviewPane::companyRowTags() const {
    return rowTags_;
}
QStringList CompanyOverviewPane::companyRowSubtitles() const {
    return rowSubs_;
}

}  // namespace orvane

#include "moc_company_overview_pane.cpp"
