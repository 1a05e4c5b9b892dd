#pragma once

// Small pieces the shell, its rail and its list share: awaited dialogs, the two-line menu
// row, the draggable dividers and the placeholder of a section that has no workspace yet.

#include "core/widgets/app_dialog_await.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QDialog>
#include <QWidget>

#include <functional>

class QMenu;

namespace orvane {


// A modal question with a cancel and a confirm button; true only for the confirm button.
QCoro::Task<bool> askConfirmation(QWidget* context, QString title, QString text, QString confirmText,
                                  bool danger);
// A modal message with one closing button.
QCoro::Task<void> showMessageDialog(QWidget* context, QString title, QString text, QString buttonText);

// A row of a pop-up menu: icon, title and optional subtitle; a click triggers `onChosen`
// after the menu closed. Rows added with addMenuRow.
void addMenuRow(QMenu* menu, char32_t icon, const QString& title, const QString& subtitle,
                std::function<void()> onChosen, bool danger = false, const QString& objectName = {});
// A menu's leading row for a person: the avatar (of `avatarName` while there is no picture), the
// title in bold over the subtitle, and a chevron.
void addMenuProfileRow(QMenu* menu, const QString& title, const QString& subtitle, const QString& avatarName,
                       const QString& avatarUrl, std::function<void()> onChosen, const QString& objectName = {});

// A thin vertical strip that turns horizontal drags into movements; the line takes the
// primary colour while hovered or dragged.
class ShellDivider : public QWidget {
    Q_OBJECT
public:
    enum class LineAt { Centre, Right };
    ShellDivider(int width, LineAt line, std::function<void(double)> onDrag, QWidget* parent = nullptr);
    bool isHighlighted() const { return hovered_ || dragging_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    LineAt line_;
    std::function<void(double)> onDrag_;
    bool hovered_ = false;
    bool dragging_ = false;
    double lastX_ = 0;
};

// The body of a section whose workspace comes later: its icon and name, centred.
class SectionPlaceholder : public QWidget {
    Q_OBJECT
public:
    SectionPlaceholder(char32_t icon, const QString& name, QWidget* parent = nullptr);
    QString sectionName() const { return name_; }

private:
    QString name_;
};

}  // namespace orvane
