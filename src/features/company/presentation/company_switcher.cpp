/*
 * Shows the current company in the navigation rail and opens a popup for switching to another,
 * retrying a failed list, or creating or joining one. The anchor subscribes to the company list,
 * the current company and the connection state, copies what it needs into fields, and calls
 * refresh() to redraw from them. toggle() builds a new menu from those fields each time, so an
 * open menu is a snapshot that later provider updates do not change. The menu knows nothing of
 * providers: it reports through callbacks, and the anchor closes it before acting on a choice.
 * Creating or joining first asks in a dialog, then switches the desktop to the company section and
 * publishes the chosen action.
 */
#include "features/company/presentation/company_switcher.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/providers/state_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kSwitcherExpandedGlyph = 28;
constexpr int kSwitcherCompactGlyph = 32;
constexpr int kSwitcherHeaderGlyph = 36;
constexpr int kSwitcherRowGlyph = 28;
constexpr int kSwitcherMenuMinWidth = 280;
constexpr int kSwitcherMenuMaxWidth = 320;
constexpr int kSwitcherMenuMaxHeight = 420;
// Header and create row have this fixed width. With the menu's 6 px margins on both sides that
// makes 312, which fits between the minimum of 280 and the maximum of 320.
constexpr int kSwitcherSectionWidth = 300;
constexpr int kSwitcherRowHeight = 48;
constexpr int kSwitcherAnchorHeight = 44;
// QColor built from a QRgb ignores the alpha byte, so these two colours are opaque.
const QColor kSwitcherGlyphGrey(0xFFC6C6C6);
const QColor kSwitcherTile(0xFF0F62FE);

QLabel* switcherCheck(QWidget* parent) {
    auto* check = new QLabel(parent);
    // The theme colour is baked into the pixmap here, so the tick keeps the colour that was in
    // force when it was created.
    check->setPixmap(
        AppIcon::icon(AppIcons::kCheck, 16, AppTheme::of(parent).colors().primary).pixmap(16, 16));
    return check;
}

// A clickable row of the menu.
class SwitcherRow : public QWidget {
public:
    SwitcherRow(std::function<void()> onTap, bool tinted, QWidget* parent)
        : QWidget(parent), onTap_(std::move(onTap)), tinted_(tinted) {
        setCursor(Qt::PointingHandCursor);
    }
    void tap() {
        // Runs a local copy of the callback, because the call may close the menu and with it
        // destroy this row and onTap_. An empty callback is skipped.
        if (auto tap = onTap_) tap();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // A plain row paints only under the mouse. A tinted row is always filled and shows no
        // separate hover colour, since the tint is chosen first.
        if (!tinted_ && !underMouse()) return;
        QPainter painter(this);
        QColor fill = tinted_ ? AppTheme::of(this).colors().primary
                              : AppTheme::of(this).colors().surfaceContainerHighest;
        // 28 of 255 is about 11 percent opacity, so the text stays readable on the primary colour.
        if (tinted_) fill.setAlpha(28);
        painter.fillRect(rect(), fill);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acting on release inside the row lets the user cancel a press by dragging off it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
    }
    // paintEvent reads underMouse(), so entering and leaving must each request a repaint or the
    // hover fill would lag behind.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    std::function<void()> onTap_;
    bool tinted_;
};

}  // namespace

// ---- glyph ----

CompanyGlyph::CompanyGlyph(std::optional<CompanySummary> company, int size, QWidget* parent)
    : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    setCompany(std::move(company));
}

// Either an avatar child covers the glyph, or there is none and paintEvent draws the placeholder.
// The old avatar is dropped first, so two never stay in use together.
void CompanyGlyph::setCompany(std::optional<CompanySummary> company) {
    company_ = std::move(company);
    if (avatar_) {
        avatar_->deleteLater();
        avatar_ = nullptr;
    }
    if (company_) {
        auto* avatar =
            new AppAvatar(company_->name, company_->avatarUrl, size_, kSwitcherTile, false, {}, this);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        avatar->show();
        avatar_ = avatar;
    }
    update();
}

void CompanyGlyph::paintEvent(QPaintEvent*) {
    if (company_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSwitcherGlyphGrey);
    // The corner radius scales with the size: a glyph of 28 gets a radius of 7 and a building icon
    // of about 15 px.
    painter.drawRoundedRect(rect(), size_ / 4.0, size_ / 4.0);
    AppIcon::paint(painter, rect(), AppIcons::kBuilding, size_ * 0.55, Qt::white);
}

// ---- create or join ----

CreateOrJoinDialog::CreateOrJoinDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("createOrJoinDialog"));
    setWindowTitle(QStringLiteral("创建或加入企业"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(QStringLiteral("创建或加入企业"), this));
    auto* text = plainLabel(QStringLiteral("未加入企业也可正常聊天；加入后可使用公司通讯录与审批。"), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    discover_ = new QPushButton(QStringLiteral("发现并加入"), this);
    discover_->setProperty("variant", "text");
    // Push buttons in a QDialog are auto-default, so Enter could trigger this one. Turning that
    // off keeps Enter from choosing it by accident.
    discover_->setAutoDefault(false);
    create_ = companyFilledButton(QStringLiteral("创建公司"), this);
    buttons->addStretch();
    buttons->addWidget(discover_);
    buttons->addWidget(create_);
    layout->addLayout(buttons);
    connect(discover_, &QPushButton::clicked, this, [this] {
        // The choice is stored before accept(), because accept() ends the wait and the waiting
        // code then reads choice().
        choice_ = CompanyOrgAction::discover;
        accept();
    });
    connect(create_, &QPushButton::clicked, this, [this] {
        choice_ = CompanyOrgAction::create;
        accept();
    });
}

// ---- menu ----

CompanySwitcherMenu::CompanySwitcherMenu(const QList<CompanySummary>& companies,
                                         const std::optional<CompanySummary>& current,
                                         std::function<void(const QString&)> onSelect,
                                         std::function<void()> onCreateOrJoin, QWidget* parent, QString failure,
                                         std::function<void()> onRetry)
    : QFrame(parent, Qt::Popup) {
    // The style sheet below selects by this name, so the two must change together.
    setObjectName(QStringLiteral("companySwitcherMenu"));
    // Closing the popup also deletes it. The deletion is deferred to the event loop, which lets a
    // click handler inside the menu close it and still finish.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(kSwitcherMenuMinWidth);
    setMaximumSize(kSwitcherMenuMaxWidth, kSwitcherMenuMaxHeight);
    const AppTheme& theme = AppTheme::of(parent);
    // Palette roles, so that the menu follows the theme it is shown in.
    setStyleSheet(
        QStringLiteral("#companySwitcherMenu { background: palette(window); border: 1px solid palette(mid); "
                       "border-radius: 10px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* header = new QWidget(this);
    header->setFixedWidth(kSwitcherSectionWidth);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(10, 8, 10, 8);
    headerLayout->addWidget(new CompanyGlyph(current, kSwitcherHeaderGlyph, header), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    // A known company wins over a failure in the header. Only without one does the error replace
    // the "not joined" text, so a failed load is not mistaken for having no company.
    const bool failed = !current && !failure.isEmpty();
    headerName_ = new AppElidedLabel(current  ? current->name
                                     : failed ? QStringLiteral("企业列表加载失败")
                                              : QStringLiteral("未加入企业"),
                                     header, 2);
    QFont bold = headerName_->font();
    bold.setWeight(QFont::DemiBold);
    headerName_->setFont(bold);
    headerHint_ = plainLabel(current  ? QStringLiteral("当前企业身份")
                             : failed ? failure
                                      : QStringLiteral("消息仍可正常使用"),
                             header);
    // An error text can be long and may wrap; the two fixed hints stay on one line.
    headerHint_->setWordWrap(failed);
    headerHint_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
    names->addWidget(headerName_);
    names->addWidget(headerHint_);
    // Depends on the failure text alone, not on the current company. The anchor passes an empty
    // text when a company is current, so its menu then has no retry button.
    if (!failure.isEmpty()) {
        retry_ = new QPushButton(QStringLiteral("重试"), header);
        retry_->setObjectName(QStringLiteral("companySwitcherRetry"));
        retry_->setProperty("variant", "text");
        retry_->setCursor(Qt::PointingHandCursor);
        // Captured by value, since the constructor's parameter is gone by the time the button is
        // clicked.
        connect(retry_, &QPushButton::clicked, this, [onRetry] {
            if (onRetry) onRetry();
        });
        names->addWidget(retry_, 0, Qt::AlignLeft);
    }
    headerLayout->addLayout(names, 1);
    headerCheck_ = switcherCheck(header);
    headerCheck_->setVisible(current.has_value());
    headerLayout->addWidget(headerCheck_);
    layout->addWidget(header);

    if (!companies.isEmpty()) {
        layout->addWidget(companyDivider(this));
        // Created without a parent because setWidget() below hands it to the scroll area, which
        // then owns it.
        auto* rowsBox = new QWidget;
        auto* rowsLayout = new QVBoxLayout(rowsBox);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(0);
        for (const CompanySummary& company : companies) {
            // Compared by id, so two companies with the same name are not both marked as selected.
            const bool selected = current && current->id == company.id;
            // Copied for the callback, which outlives this loop and the list reference passed to
            // the constructor.
            const QString id = company.id;
            auto* row = new SwitcherRow([onSelect, id] { onSelect(id); }, selected, rowsBox);
            row->setFixedHeight(kSwitcherRowHeight);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(10, 4, 10, 4);
            rowLayout->addWidget(new AppAvatar(company.name, company.avatarUrl, kSwitcherRowGlyph,
                                               kSwitcherTile, false, {}, row));
            auto* text = new QVBoxLayout;
            text->setSpacing(0);
            auto* name = new AppElidedLabel(company.name, row);
            name->setObjectName(QStringLiteral("companyRowName"));
            if (selected) {
                QFont f = name->font();
                f.setWeight(QFont::DemiBold);
                name->setFont(f);
                setThemedTextColor(name, &AppColors::primary);
            }
            text->addWidget(name);
            const QString role = company.displayRoleName();
            auto* roleLabel = new AppElidedLabel(role, row);
            roleLabel->setObjectName(QStringLiteral("companyRowRole"));
            roleLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
            roleLabel->setVisible(!role.isEmpty());
            text->addWidget(roleLabel);
            rowLayout->addLayout(text, 1);
            if (selected) rowLayout->addWidget(switcherCheck(row));
            // Stored as a property so that rowSelected() can read the state back without knowing
            // how the row is drawn.
            row->setProperty("selectedRow", selected);
            rowsLayout->addWidget(row);
            rows_.append(row);
        }
        rowsArea_ = new QScrollArea(this);
        rowsArea_->setFrameShape(QFrame::NoFrame);
        rowsArea_->setWidgetResizable(true);
        rowsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        rowsArea_->setWidget(rowsBox);
        // These two calls must follow setWidget(), which turns on background filling for the
        // widget it receives. Otherwise the rows would cover the menu's own background.
        rowsArea_->viewport()->setAutoFillBackground(false);
        rowsBox->setAutoFillBackground(false);
        rowsArea_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        // The area is exactly as tall as its rows until the cap is reached: three companies need 3
        // * 48 = 144 px, and a list taller than the cap scrolls.
        rowsArea_->setFixedHeight(qMin(CompanySwitcherAnchor::kRowsMaxHeight,
                                       static_cast<int>(companies.size()) * kSwitcherRowHeight));
        layout->addWidget(rowsArea_);
    }
    layout->addWidget(companyDivider(this));
    auto* create = new SwitcherRow(std::move(onCreateOrJoin), false, this);
    create->setFixedWidth(kSwitcherSectionWidth);
    create->setFixedHeight(kSwitcherRowHeight);
    auto* createLayout = new QHBoxLayout(create);
    createLayout->setContentsMargins(10, 4, 10, 4);
    auto* icon = new QLabel(create);
    icon->setFixedSize(kSwitcherRowGlyph, kSwitcherRowGlyph);
    icon->setAlignment(Qt::AlignCenter);
    QColor tint = theme.colors().primary;
    tint.setAlpha(28);
    icon->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 6px;").arg(tint.name(QColor::HexArgb)));
    icon->setPixmap(AppIcon::icon(AppIcons::kUserPlus, 16, theme.colors().primary).pixmap(16, 16));
    createLayout->addWidget(icon);
    createLayout->addWidget(plainLabel(QStringLiteral("创建或加入企业"), create), 1);
    createRow_ = create;
    layout->addWidget(create);
}

QString CompanySwitcherMenu::headerName() const {
    // Returns the whole name even when the label shows it shortened.
    return headerName_->fullText();
}
QString CompanySwitcherMenu::headerHint() const {
    return headerHint_->text();
}
bool CompanySwitcherMenu::headerChecked() const {
    // isHidden() reports the explicit setting, whereas isVisible() would be false for every child
    // until the menu itself is on screen.
    return !headerCheck_->isHidden();
}

QStringList CompanySwitcherMenu::rowNames() const {
    QStringList names;
    for (QWidget* row : rows_)
        names << row->findChild<AppElidedLabel*>(QStringLiteral("companyRowName"))->fullText();
    return names;
}

QStringList CompanySwitcherMenu::rowRoles() const {
    QStringList roles;
    for (QWidget* row : rows_) {
        auto* role = row->findChild<AppElidedLabel*>(QStringLiteral("companyRowRole"));
        // A company without a role gives an empty string, so the result keeps one entry per row
        // and lines up with rowNames().
        roles << (role->isHidden() ? QString() : role->fullText());
    }
    return roles;
}

QList<bool> CompanySwitcherMenu::rowSelected() const {
    QList<bool> selected;
    for (QWidget* row : rows_) selected << row->property("selectedRow").toBool();
    return selected;
}

void CompanySwitcherMenu::clickRow(int index) {
    // An index out of range is ignored. The static_cast holds because rows_ is filled only with
    // SwitcherRow objects, and that class has no Q_OBJECT macro for qobject_cast to rely on.
    if (index >= 0 && index < rows_.size()) static_cast<SwitcherRow*>(rows_[index])->tap();
}

void CompanySwitcherMenu::clickCreateOrJoin() {
    static_cast<SwitcherRow*>(createRow_)->tap();
}

// ---- anchor ----

CompanySwitcherAnchor::CompanySwitcherAnchor(ProviderContainer& container, bool expanded, QWidget* parent)
    : QWidget(parent), container_(container), expanded_(expanded) {
    setObjectName(QStringLiteral("companySwitcherAnchor"));
    setCursor(Qt::PointingHandCursor);
    askCreateOrJoin = [](QWidget* context) -> QCoro::Task<CompanyOrgAction> {
        // The dialog is a child of the context widget and can be destroyed with it while the
        // coroutine waits. QPointer then turns null, and the answer becomes none.
        QPointer<CreateOrJoinDialog> dialog = new CreateOrJoinDialog(context);
        const int result = co_await awaitDialog(dialog);
        if (!dialog) co_return CompanyOrgAction::none;
        // Closing or rejecting the dialog counts as none, whatever choice() holds.
        const CompanyOrgAction choice =
            result == QDialog::Accepted ? dialog->choice() : CompanyOrgAction::none;
        dialog->deleteLater();
        co_return choice;
    };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    glyph_ = new CompanyGlyph(std::nullopt, expanded_ ? kSwitcherExpandedGlyph : kSwitcherCompactGlyph, this);
    name_ = new AppElidedLabel({}, this);
    chevron_ = new QLabel(this);
    chevron_->setPixmap(
        AppIcon::icon(AppIcons::kChevronDown, 14, AppTheme::of(this).iconColor()).pixmap(14, 14));
    layout->addWidget(glyph_, 0, Qt::AlignVCenter);
    layout->addWidget(name_, 1);
    layout->addWidget(chevron_);
    // Keeps the selected company among the user's companies while the rail is shown (the
    // sidecar assistant and the app chats need one too).
    guarded(QStringLiteral("CompanySwitcherAnchor"), [this] {
        // The callback is empty on purpose: holding the subscription is what counts, and its value
        // is not used.
        subscriptions_.push_back(container_.watch(selectedCompanySyncProvider, this, [](const NoValue&) {}));
        subscriptions_.push_back(
            container_.watch(companiesProvider, this, [this](const AsyncValue<QList<CompanySummary>>& v) {
                // An error empties the list even if the value still carries older data, so the
                // menu never offers rows from a failed load.
                companies_ = v.hasError() || !v.hasValue() ? QList<CompanySummary>() : v.value();
                // After this line and the next, failure_ is non-empty exactly when the value has
                // an error. A settled error gives its own text; one that is still reloading, or
                // has no text, gets the general message.
                failure_ = v.hasError() && !v.isLoading() ? companyErrorText(v.error()) : QString();
                if (v.hasError() && failure_.isEmpty()) failure_ = QStringLiteral("加载失败，请稍后重试");
                // Stays true once set. Until the first result or failure, currentName() returns an
                // empty string instead of claiming that no company was joined.
                listLoaded_ = listLoaded_ || v.hasValue() || !failure_.isEmpty();
                refresh();
            }));
        subscriptions_.push_back(
            container_.watch(currentCompanyProvider, this, [this](const std::optional<CompanySummary>& c) {
                current_ = c;
                refresh();
            }));
        // The rail outlives every section: a list that failed while the server was away is
        // loaded again once the connection is back, not when the company section is next opened.
        subscriptions_.push_back(container_.listen(
            realtimeStateProvider,
            [this](const std::optional<AsyncValue<RealtimeState>>& before, const AsyncValue<RealtimeState>& next) {
                const bool connected = next.valueOrNull() && *next.valueOrNull() == RealtimeState::connected;
                // A previous value that was still loading does not count as connected, as it may
                // only carry an old state along.
                const bool wasConnected = before && before->valueOrNull() && !before->isLoading() &&
                                          *before->valueOrNull() == RealtimeState::connected;
                // Reloads only on the step into connected and only after a failure. Going from
                // connecting to connected with an error invalidates the list; a repeated connected
                // state, or a list that loaded well, does nothing.
                if (connected && !wasConnected && !failure_.isEmpty()) container_.invalidate(companiesProvider);
            },
            ListenOptions{this, false}));
    });
    refresh();
}

CompanySwitcherAnchor::~CompanySwitcherAnchor() {
    if (menu_) menu_->deleteLater();
}

void CompanySwitcherAnchor::setExpanded(bool expanded) {
    expanded_ = expanded;
    refresh();
}

QString CompanySwitcherAnchor::currentName() const {
    // Order matters: a company to show comes first, then the failure, then "not joined", which is
    // claimed only after the list has been answered.
    if (const auto shown = shownCompany()) return shown->name;
    if (!failure_.isEmpty()) return QStringLiteral("企业列表加载失败");
    return listLoaded_ ? QStringLiteral("未加入企业") : QString();
}

// The current company; the first of a loaded list until the selection reconciled with it
// names one (that selection is the first company).
std::optional<CompanySummary> CompanySwitcherAnchor::shownCompany() const {
    if (current_) return current_;
    if (failure_.isEmpty() && !companies_.isEmpty()) return companies_.first();
    return std::nullopt;
}

bool CompanySwitcherAnchor::glyphIsEmpty() const {
    return glyph_->isEmptyGlyph();
}

void CompanySwitcherAnchor::refresh() {
    const int size = expanded_ ? kSwitcherExpandedGlyph : kSwitcherCompactGlyph;
    // The glyph is replaced, not resized, because CompanyGlyph fixes its size in the constructor
    // and the rail needs 28 px expanded but 32 px compact. Inserting at index 0 keeps it in front
    // of the name and the chevron.
    layout()->removeWidget(glyph_);
    glyph_->deleteLater();
    glyph_ = new CompanyGlyph(shownCompany(), size, this);
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, glyph_, 0, Qt::AlignCenter);
    name_->setFullText(currentName());
    name_->setVisible(expanded_);
    chevron_->setVisible(expanded_);
    // The compact rail hides the name, so only there does the tooltip supply it.
    setToolTip(expanded_ ? QString() : plainToolTip(currentName()));
    // sizeHint() depends on expanded_, and the parent layout asks for it again only after this
    // call.
    updateGeometry();
}

QSize CompanySwitcherAnchor::sizeHint() const {
    return {expanded_ ? 200 : 56, kSwitcherAnchorHeight};
}

void CompanySwitcherAnchor::paintEvent(QPaintEvent*) {
    if (!underMouse()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::of(this).colors().surfaceContainerHighest);
    // Inset by 4 px on the left and right: an anchor 200 px wide gets a hover shape of 192 px.
    painter.drawRoundedRect(rect().adjusted(4, 0, -4, 0), 8, 8);
}

void CompanySwitcherAnchor::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle();
}

void CompanySwitcherAnchor::toggle() {
    // With a menu still open, the call only closes it. Otherwise a new one is built from the
    // current fields.
    if (menu_) {
        menu_->close();
        return;
    }
    // The callbacks capture this without a guard, which holds because the menu is a child of the
    // anchor and cannot outlive it.
    menu_ = new CompanySwitcherMenu(
        companies_, current_, [this](const QString& id) { selectCompany(id); },
        [this] { fireAndForget(createOrJoin(), QStringLiteral("CompanySwitcher.createOrJoin")); }, this,
        current_ ? QString() : failure_, [this] {
            // Closes the menu first, since it still displays the old failure, then clears the
            // error and invalidates the provider so that the list is loaded again.
            if (menu_) menu_->close();
            failure_.clear();
            refresh();
            container_.invalidate(companiesProvider);
        });
    // The size is settled before the menu is shown. A popup is a top-level window, so the anchor's
    // bottom left corner has to be converted to global coordinates.
    menu_->adjustSize();
    menu_->move(mapToGlobal(QPoint(0, height())));
    menu_->show();
}

void CompanySwitcherAnchor::selectCompany(const QString& companyId) {
    // companyId refers to the string held by the row's callback. It stays valid after close()
    // because the menu's deletion is deferred.
    if (menu_) menu_->close();
    auto controller = container_.holder(selectedCompanyIdProvider)->shared();
    fireAndForget(controller->select(companyId), QStringLiteral("CompanySwitcher.select"));
}

QCoro::Task<void> CompanySwitcherAnchor::createOrJoin() {
    if (menu_) menu_->close();
    // The anchor may be destroyed while the question is open, so this guard is tested before any
    // field is touched after the co_await.
    QPointer<CompanySwitcherAnchor> self(this);
    // A local copy keeps the function alive in the coroutine frame, even if the member is replaced
    // or destroyed during the wait.
    auto ask = askCreateOrJoin;
    const CompanyOrgAction choice = co_await callHeld(ask, static_cast<QWidget*>(this));
    // The null test has to come first, as container_ below is read through this. With none chosen,
    // the section and the pending action stay as they were.
    if (!self || choice == CompanyOrgAction::none) co_return;
    container_.set(desktopSectionProvider, DesktopSection::company);
    container_.set(companyOrgActionProvider, choice);
}

}  // namespace orvane

#include "moc_company_switcher.cpp"
