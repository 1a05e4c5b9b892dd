#pragma once

// What the contacts screens (the friend and group panels, the profile dialog) are drawn and
// run with: labels, dividers, the centred scrolling column, the info rows, the plain message
// bar, and the busy wrapper of their server actions.

#include <QCoro/QCoroTask>
#include <QColor>
#include <QWidget>

#include <functional>

class AppElidedLabel;
class QFrame;
class QLabel;
class QVBoxLayout;

namespace orvane {

// The contacts screens' accent (links, focus, primary text buttons) and the group avatars' blue,
// the same in both themes.
inline const QColor kContactsAccent(0xFF0F62FE);
inline const QColor kContactsGroupColor(0xFF0043CE);

// A label and its value, the value trimmed or "未设置".
class ContactInfoRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 88;
    ContactInfoRow(const QString& label, const QString& value, QWidget* parent = nullptr);
    QString label() const { return label_; }
    QString value() const { return value_; }

private:
    QString label_;
    QString value_;
};

// The plain bar after a successful action, while `context` is shown.
void showContactMessage(QWidget* context, const QString& text);

// The parts both detail panels are drawn with: labels at a pixel size, a thin divider, and
// the scrolling column (at most 640 wide, centred, 32 from every edge) added to `outer`.
QLabel* contactLabel(const QString& text, QWidget* parent, int pixelSize, bool bold = false);
// A label for server text: at most `maxLines` lines wrapped at its width, cut with an ellipsis.
AppElidedLabel* contactTextLabel(const QString& text, QWidget* parent, int pixelSize, int maxLines = 1,
                                 bool bold = false);
QFrame* contactDivider(QWidget* parent);
QVBoxLayout* addPanelColumn(QWidget* panel, QVBoxLayout* outer);

// Runs one operation of a contacts panel unless `*busy` (a member of `owner`) is already set:
// sets it, calls `redraw`, awaits the operation, shows a failure as a red bar on `owner`, then
// clears it and calls `redraw` again, unless the owner is gone by then.
QCoro::Task<void> runContactOperation(QWidget* owner, bool* busy, std::function<void()> redraw,
                                      std::function<QCoro::Task<void>()> operation);

}  // namespace orvane
