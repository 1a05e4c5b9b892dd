#pragma once

// Shows one connector view and reports every choice of the user as one ConnectorAction; it
// never calls the server. A spinner while the view loads, a short notice for an empty,
// failed or bind-required view, else the form body (title, message, blocks, inputs and an
// action row) or the workspace body (greeting, skill grid, chips).
//
// Given the same view object again (the same shared pointer), the widget keeps its draft and
// its field widgets, so focus and typed text survive; another object rebuilds both.

#include "core/validation/view_input_validation.h"
#include "domain/apps/connector_view.h"
#include "features/apps/presentation/connector_form_schema.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QHash>
#include <QPointer>
#include <QTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace orvane {

// The date and time pickers of the form; tests put their own in place.
struct ConnectorPickers {
    std::function<QCoro::Task<std::optional<QDate>>(QWidget* parent, QDate initial, QDate first, QDate last)>
        pickDate;
    // `confirmButtons`: the time that follows a date (the shared clock has "确定" and "取消"
    // either way).
    std::function<QCoro::Task<std::optional<QTime>>(QWidget* parent, QTime initial, bool confirmButtons)> pickTime;
    static ConnectorPickers dialogs();
};

class ConnectorViewWidget : public QWidget {
    Q_OBJECT
public:
    using OnAction = std::function<void(const ConnectorAction&)>;

    ConnectorViewWidget(std::shared_ptr<const ConnectorView> view, OnAction onAction, bool allowWorkspace,
                        bool enabled, QWidget* parent = nullptr);
    ~ConnectorViewWidget() override;

    // The same object keeps the draft and the fields; another one starts over. A view opened
    // from another one is shown with `allowWorkspace` false: as a form with its blocks.
    // `keepDraft`: another object of the same form (a re-resolve) keeps what was typed into
    // the inputs it still has.
    void setView(std::shared_ptr<const ConnectorView> view,
                 std::optional<bool> allowWorkspace = std::nullopt, bool keepDraft = false);
    bool allowsWorkspace() const { return allowWorkspace_; }
    void setInteractive(bool enabled);
    bool interactive() const { return enabled_; }
    void setPickers(ConnectorPickers pickers) { pickers_ = std::move(pickers); }

    ConnectorBody body() const { return body_; }
    const Json& draft() const { return draft_; }
    const ViewInputMessages& messages() const { return messages_; }
    const std::vector<Json>& inputs() const { return schema_.inputs; }
    // The field of an input (line edit, text edit, select or picker button), for tests.
    QWidget* fieldOf(const QString& inputId) const { return fields_.value(inputId); }

    // Stores a value in the draft as a control does.
    void storeValue(const QString& inputId, const Json& value);
    // Emits the view's action object at `position` as the form's action row does.
    void emitAction(int position, bool asChoice);
    // Starts pick(inputId).
    void openPicker(const QString& inputId);
    // Asks the input's picker and stores the answer, if the widget is still there.
    QCoro::Task<void> pick(QString inputId);

protected:
    // A move under a parent of the other theme variant draws the view again in its colours.
    bool event(QEvent* event) override;

private:
    void rebuild();
    QWidget* buildLoading();
    QWidget* buildNotice();
    QWidget* buildForm();
    QWidget* buildWorkspace();
    QWidget* buildBlock(const Json& block);
    QWidget* buildInput(const Json& input);
    QWidget* buildActionRow();
    void refreshErrors();
    void applyEnabled();
    void reportAction(const Json& actionObject);

    std::shared_ptr<const ConnectorView> view_;
    OnAction onAction_;
    bool allowWorkspace_ = true;
    bool enabled_ = true;
    bool builtDark_ = false;
    ConnectorPickers pickers_;
    ConnectorBody body_ = ConnectorBody::Loading;
    ConnectorFormSchema schema_;
    Json draft_ = Json::object();
    ViewInputMessages messages_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> content_;
    QHash<QString, QWidget*> fields_;
    QHash<QString, QLabel*> errorLabels_;
    QList<QPointer<QWidget>> formControls_;
};

// Opens a link of a "url" action: only http and https, after the user saw the host and
// agreed; anything else shows "无法打开链接". `open` and `confirm` default to the desktop
// services and a dialog.
// Whether two views are the same form: the same state and title and the same inputs (ids and
// types, in order); a view without inputs is no form.
bool isSameConnectorForm(const ConnectorView& a, const ConnectorView& b);

QCoro::Task<void> openConnectorUrl(QWidget* context, ConnectorAction action,
                                   std::function<QCoro::Task<bool>(QWidget*, const QString& host)> confirm = {},
                                   std::function<void(const QUrl&)> open = {});

}  // namespace orvane
